/*
 * Feeds a MIDI file to the reader, whose handlers collect the notes of each track into a Reading,
 * and then compares these with the notes of the song. The handlers find their state through two
 * file-level pointers: midi_problem sets check, and read_body sets reading for the length of one
 * read, so reads cannot nest. The first complaint wins, one from the reader going before one from
 * the handlers, and compare runs only when neither has any.
 */
#include "fuzz/midi_check.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

#include "midi/midi_reader.h"

namespace {

struct Note {
    int channel, key;
    long start, end;
    // Orders by all four fields, so that two sorted lists are equal exactly when they hold the
    // same notes, duplicates included.
    bool operator<(const Note& o) const {
        return std::tie(channel, key, start, end) < std::tie(o.channel, o.key, o.start, o.end);
    }
    bool operator==(const Note& o) const { return !(*this < o) && !(o < *this); }
};

static const size_t PROBLEM_SIZE = 256;

// The check's input and result; the reader's first complaint is kept as
// it came, in a buffer of its own.
struct Check {
    const std::string* bytes;
    const RdSong* song;
    char problem[PROBLEM_SIZE];
};

// What the reader delivered.
struct Reading {
    const std::string* bytes;
    size_t at;
    int format, header_tracks, division;
    std::vector<std::vector<Note>> tracks;
    std::vector<int> ends;  // End of Track events per track
    // Notes of the current track still waiting for their note-off; their end stays 0 until then.
    std::vector<Note> sounding;
    std::string problem;
};

Reading* reading;
Check* check;

int next_byte(void*) {
    if (reading->at >= reading->bytes->size()) return -1;
    // The cast keeps a 0xFF byte at 255, apart from the -1 that means the end.
    return static_cast<uint8_t>((*reading->bytes)[reading->at++]);
}

void on_error(MidiReader*, const char* message) {
    if (check->problem[0] == '\0')
        std::snprintf(check->problem, PROBLEM_SIZE, "reader: %s", message);
}

void on_header(MidiReader*, uint16_t format, uint16_t tracks, uint16_t division) {
    reading->format = format;
    reading->header_tracks = tracks;
    reading->division = division;
}

void on_track_start(MidiReader*) {
    reading->tracks.emplace_back();
    reading->ends.push_back(0);
    reading->sounding.clear();
}

// Searches from the oldest note, so equal keys on one channel pair first in, first out: notes
// begun at 0 and 10 with note-offs at 20 and 30 become 0 to 20 and 10 to 30.
void on_note_off(MidiReader* reader, int16_t channel, int16_t key, int16_t) {
    std::vector<Note>& sounding = reading->sounding;
    for (size_t i = 0; i < sounding.size(); i++)
        if (sounding[i].channel == channel && sounding[i].key == key) {
            Note n = sounding[i];
            n.end = static_cast<long>(reader->track_time);
            reading->tracks.back().push_back(n);
            sounding.erase(sounding.begin() + static_cast<long>(i));
            return;
        }
    if (reading->problem.empty()) reading->problem = "a note-off without its note";
}

void on_note_on(MidiReader* reader, int16_t channel, int16_t key, int16_t velocity) {
    // In MIDI a note-on with velocity 0 is a note-off.
    if (velocity == 0) return on_note_off(reader, channel, key, 0);
    reading->sounding.push_back({channel, key, static_cast<long>(reader->track_time), 0});
}

void on_end_of_track(MidiReader*) {
    // Counted rather than flagged, so that compare can refuse a second end as well as a missing
    // one.
    reading->ends.back()++;
    if (!reading->sounding.empty() && reading->problem.empty())
        reading->problem = "a note still sounding at the end of its track";
}

std::string compare(const Reading& r, const RdSong& song);

void read_body(void*) {
    // The header fields start at -1, so a header that never arrived cannot pass for a valid one.
    Reading r{check->bytes, 0, -1, -1, -1, {}, {}, {}, ""};
    reading = &r;
    MidiReader reader;
    reader_init(&reader);
    reader.handlers.get_byte = next_byte;
    reader.handlers.on_error = on_error;
    reader.handlers.on_header = on_header;
    reader.handlers.on_track_start = on_track_start;
    reader.handlers.on_note_on = on_note_on;
    reader.handlers.on_note_off = on_note_off;
    reader.handlers.on_end_of_track_meta = on_end_of_track;
    // Covers a read that fails without having called on_error.
    if (!read_midi_file(&reader) && check->problem[0] == '\0')
        std::snprintf(check->problem, PROBLEM_SIZE, "reader: %s",
                      reader.stop == READER_FAULT ? reader.fault_message : "stopped");
    reader_free(&reader);
    if (check->problem[0] == '\0') {
        std::string problem = r.problem.empty() ? compare(r, *check->song) : r.problem;
        std::snprintf(check->problem, PROBLEM_SIZE, "%s", problem.c_str());
    }
    reading = nullptr;
}

// General MIDI drums of voices 6 to 10; any tom for voice 8.
bool is_drum_of(int voice, int key) {
    // Indexed by voice - 6, so the voice must be 6 to 10; the -1 only fills the place of voice 8,
    // which the toms answer for.
    static const int drums[] = {36, 38, -1, 49, 42};
    static const int toms[] = {41, 43, 45, 47, 48, 50};
    if (voice != 8) return key == drums[voice - 6];
    return std::find(std::begin(toms), std::end(toms), key) != std::end(toms);
}

std::string compare(const Reading& r, const RdSong& song) {
    if (r.at != r.bytes->size()) return "bytes after the last track";
    if (r.format != 1) return "format " + std::to_string(r.format);
    if (r.header_tracks != static_cast<int>(r.tracks.size()))
        return "header says " + std::to_string(r.header_tracks) + " tracks, " +
               std::to_string(r.tracks.size()) + " follow";
    int tpb = song.ticks_per_beat;
    // Accepts only the smallest multiple of the ticks per beat that reaches 96. For 5 ticks per
    // beat that is 100: 95 is too small, and 105 fails because 105 - 5 is still at least 96.
    if (r.division < 96 || r.division % tpb != 0 || r.division - tpb >= 96)
        return "division " + std::to_string(r.division) + " for " + std::to_string(tpb) +
               " ticks per beat";
    for (size_t t = 0; t < r.ends.size(); t++)
        if (r.ends[t] != 1)
            return "track " + std::to_string(t + 1) + " has " + std::to_string(r.ends[t]) + " ends";
    // MIDI ticks per song tick: with division 100 and 5 ticks per beat the scale is 20, so a note
    // at tick 3 is expected at 60.
    long scale = r.division / tpb;
    // The first track belongs to no voice, and its notes are not looked at.
    size_t track = 1;
    for (int v = 0; v < RD_VOICE_COUNT; v++) {
        const RdVoice& voice = song.voices[v];
        // A silent voice has no track, so later ones move up: if only voices 0 and 2 have notes,
        // they are in tracks 1 and 2.
        if (voice.notes.empty()) continue;
        if (track >= r.tracks.size()) return "no track for voice " + std::to_string(v);
        bool drum = song.mode == RD_MODE_PERCUSSIVE && v >= RD_FIRST_PERCUSSION_VOICE;
        // Channels count from 0, so 9 is the drum channel. Melodic voices step over it: voice 8
        // stays on 8, voice 9 goes to 10.
        int channel = drum ? 9 : v < 9 ? v : v + 1;
        std::vector<Note> expected, got = r.tracks[track++];
        for (const RdNote& n : voice.notes)
            if (n.number >= 0 && n.number <= 127 && n.duration > 0)
                expected.push_back({channel, drum ? 0 : n.number, n.start * scale,
                                    (n.start + n.duration) * scale});
        for (Note& n : got) {
            if (drum && !is_drum_of(v, n.key))
                return "voice " + std::to_string(v) + ": drum " + std::to_string(n.key);
            // The drum key was checked above; setting it to 0, as in the expected notes, leaves
            // only channel and times to compare.
            if (drum) n.key = 0;
        }
        // The read notes come in the order of their note-offs and the expected ones in song order,
        // so both are sorted first.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        if (!(got == expected)) return "voice " + std::to_string(v) + ": notes differ";
    }
    // Each voice with notes has used up one track; a track left over belongs to none.
    if (track != r.tracks.size()) return "tracks without notes";
    return "";
}

}  // namespace

std::string midi_problem(const std::string& midi, const RdSong& song) {
    // Lives on this stack frame, so check is cleared before returning.
    Check c{&midi, &song, ""};
    check = &c;
    // The reader returns its faults: a stop is a problem like any other.
    read_body(nullptr);
    check = nullptr;
    return c.problem;
}
