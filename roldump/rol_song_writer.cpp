// The file is written front to back, one writer per section in file order,
// and every value is checked before it is written as the reader checks it
// when it reads it back.
#include "roldump/rol_song_writer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/printf_format.h"

struct RdOutput {
    std::vector<uint8_t>* bytes;
    RdError* error;
};

// The fault of the field that would begin at the end of what is written.
PRINTF_FORMAT(2, 3)
static bool rd_refuse(RdOutput& out, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out.error->offset = out.bytes->size();
    out.error->message = text;
    return false;
}

static void rd_put_byte(RdOutput& out, uint8_t value) {
    out.bytes->push_back(value);
}

static void rd_put_field(RdOutput& out, const uint8_t* field, size_t size) {
    out.bytes->insert(out.bytes->end(), field, field + size);
}

static void rd_put_word(RdOutput& out, int16_t value) {
    uint8_t bytes[ROL_WORD_SIZE];
    rol_word_bytes(value, bytes);
    rd_put_field(out, bytes, sizeof bytes);
}

static void rd_put_float(RdOutput& out, float value) {
    uint8_t bytes[ROL_FLOAT_SIZE];
    rol_float_bytes(value, bytes);
    rd_put_field(out, bytes, sizeof bytes);
}

// A track's event count, written when it fits its word.
static bool rd_put_count(RdOutput& out, const char* track, size_t count) {
    if (count > static_cast<size_t>(ROL_COUNT_LIMIT))
        return rd_refuse(out, "%s: %zu events, more than the %d a track holds", track, count,
                         static_cast<int>(ROL_COUNT_LIMIT));
    rd_put_word(out, static_cast<int16_t>(count));
    return true;
}

// An event time: not negative, and not before the event before it.
static bool rd_check_time(RdOutput& out, const char* track, int16_t time, int16_t previous) {
    if (time < 0) return rd_refuse(out, "%s: negative event time %d", track, time);
    if (time < previous)
        return rd_refuse(out, "%s: event at tick %d comes after one at tick %d", track, time,
                         previous);
    return true;
}

static bool rd_write_header(RdOutput& out, const RdSong& song) {
    if (song.version_major != ROL_VERSION_MAJOR || song.version_minor != ROL_VERSION_MINOR)
        return rd_refuse(out, "version %d.%d is not the .ROL version this program writes (%d.%d)",
                         song.version_major, song.version_minor, ROL_VERSION_MAJOR,
                         ROL_VERSION_MINOR);
    rd_put_word(out, song.version_major);
    rd_put_word(out, song.version_minor);
    uint8_t signature[ROL_SIGNATURE_SIZE] = {};
    std::memcpy(signature, rol_signature, sizeof rol_signature - 1);
    rd_put_field(out, signature, sizeof signature);
    if (song.ticks_per_beat <= 0)
        return rd_refuse(out, "ticks per beat is %d; it must be at least 1", song.ticks_per_beat);
    rd_put_word(out, song.ticks_per_beat);
    if (song.beats_per_measure < 0)
        return rd_refuse(out, "beats per measure is %d; it must not be negative",
                         song.beats_per_measure);
    rd_put_word(out, song.beats_per_measure);
    rd_put_word(out, ROL_EDITOR_SCALE_Y);
    rd_put_word(out, ROL_EDITOR_SCALE_X);
    rd_put_byte(out, ROL_RESERVED_BYTE);
    if (song.mode != ROL_MODE_PERCUSSIVE && song.mode != ROL_MODE_MELODIC)
        return rd_refuse(out, "mode byte is %d; it must be 0 (percussive) or 1 (melodic)",
                         song.mode);
    rd_put_byte(out, song.mode);
    rd_put_field(out, rol_fixed_bytes, sizeof rol_fixed_bytes);
    rd_put_field(out, rol_tempo_track_name, sizeof rol_tempo_track_name);
    if (!std::isfinite(song.base_tempo) || song.base_tempo <= 0)
        return rd_refuse(out, "base tempo %g is not a positive number of beats per minute",
                         static_cast<double>(song.base_tempo));
    rd_put_float(out, song.base_tempo);
    return true;
}

// Events of a time and a float: the count, then the events, in time
// order, each value a finite number above 0, or at least 0 where zero is
// allowed.
static bool rd_write_value_events(RdOutput& out, const char* track, const char* value_name,
                                  bool zero_allowed, const std::vector<RdValue>& events) {
    if (!rd_put_count(out, track, events.size())) return false;
    int16_t previous = 0;
    for (const RdValue& event : events) {
        if (!rd_check_time(out, track, event.time, previous)) return false;
        bool valid = std::isfinite(event.value) &&
                     (zero_allowed ? event.value >= 0 : event.value > 0);
        if (!valid)
            return rd_refuse(out,
                             zero_allowed ? "%s: %s %g is not a number of at least 0"
                                          : "%s: %s %g is not positive",
                             track, value_name, static_cast<double>(event.value));
        rd_put_word(out, event.time);
        rd_put_float(out, event.value);
        previous = event.time;
    }
    return true;
}

// The note track: the notes and the rests merged into one run of records
// from tick 0 to the track's length, each beginning where the one before
// it ends. Where a note and a rest begin at one tick, the one of no
// duration comes first, as it must have been read.
static bool rd_write_note_track(RdOutput& out, int v, const RdVoice& voice) {
    char track[32];
    std::snprintf(track, sizeof track, "voice %d note track", v);
    rd_put_field(out, rol_note_track_name, sizeof rol_note_track_name);
    if (voice.length < 0) return rd_refuse(out, "%s: negative length %d", track, voice.length);
    rd_put_word(out, voice.length);
    size_t n = 0;
    size_t r = 0;
    int32_t sum = 0;
    while (n < voice.notes.size() || r < voice.rests.size()) {
        const RdNote* note = n < voice.notes.size() ? &voice.notes[n] : nullptr;
        const RdNote* rest = r < voice.rests.size() ? &voice.rests[r] : nullptr;
        bool note_here = note && note->start == sum;
        bool rest_here = rest && rest->start == sum;
        if (!note_here && !rest_here) {
            const RdNote* next = !rest || (note && note->start < rest->start) ? note : rest;
            if (next->start < sum)
                return rd_refuse(out,
                                 "%s: %s at tick %d begins before tick %d, where the one "
                                 "before it ends",
                                 track, next == note ? "note" : "rest",
                                 static_cast<int>(next->start), static_cast<int>(sum));
            return rd_refuse(out, "%s: nothing fills ticks %d to %d before the %s there", track,
                             static_cast<int>(sum), static_cast<int>(next->start),
                             next == note ? "note" : "rest");
        }
        if (note_here && rest_here && note->duration > 0 && rest->duration > 0)
            return rd_refuse(out, "%s: a note and a rest both begin at tick %d", track,
                             static_cast<int>(sum));
        bool take_note = note_here && (!rest_here || note->duration == 0);
        const RdNote& record = take_note ? *note : *rest;
        const char* kind = take_note ? "note" : "rest";
        if (take_note && record.number == 0)
            return rd_refuse(out, "%s: note at tick %d has number 0, which marks a rest", track,
                             static_cast<int>(sum));
        if (!take_note && record.number != 0)
            return rd_refuse(out, "%s: rest at tick %d has number %d; a rest's is 0", track,
                             static_cast<int>(sum), record.number);
        if (record.duration < 0)
            return rd_refuse(out, "%s: negative duration %d", track, record.duration);
        if (sum >= voice.length)
            return rd_refuse(out, "%s: %s at tick %d begins at the track's end", track, kind,
                             static_cast<int>(sum));
        if (sum + record.duration > voice.length)
            return rd_refuse(out, "%s: %s at tick %d of %d ticks goes past the track's length %d",
                             track, kind, static_cast<int>(sum), record.duration, voice.length);
        rd_put_word(out, record.number);
        rd_put_word(out, record.duration);
        sum += record.duration;
        (take_note ? n : r)++;
    }
    if (sum < voice.length)
        return rd_refuse(out, "%s: notes and rests end at tick %d, before the track's length %d",
                         track, static_cast<int>(sum), voice.length);
    return true;
}

static bool rd_write_timbre_track(RdOutput& out, int v, const RdVoice& voice) {
    char track[32];
    std::snprintf(track, sizeof track, "voice %d timbre track", v);
    rd_put_field(out, rol_timbre_track_name, sizeof rol_timbre_track_name);
    if (!rd_put_count(out, track, voice.timbres.size())) return false;
    int16_t previous = 0;
    for (const RdTimbre& event : voice.timbres) {
        if (!rd_check_time(out, track, event.time, previous)) return false;
        if (event.name.size() >= static_cast<size_t>(ROL_TIMBRE_NAME_SIZE))
            return rd_refuse(out, "%s: instrument name \"%s\" has %zu characters, more than %d",
                             track, event.name.c_str(), event.name.size(),
                             ROL_TIMBRE_NAME_SIZE - 1);
        if (event.name.find('\0') != std::string::npos)
            return rd_refuse(out, "%s: instrument name at tick %d holds a NUL byte", track,
                             event.time);
        rd_put_word(out, event.time);
        uint8_t name[ROL_TIMBRE_NAME_SIZE] = {};
        std::memcpy(name, event.name.data(), event.name.size());
        rd_put_field(out, name, sizeof name);
        rd_put_byte(out, 0);  // the filler byte
        rd_put_word(out, 0);
        previous = event.time;
    }
    return true;
}

static bool rd_write_value_track(RdOutput& out, int v, const char* kind, const uint8_t* name,
                                 const std::vector<RdValue>& events) {
    char track[32];
    std::snprintf(track, sizeof track, "voice %d %s track", v, kind);
    rd_put_field(out, name, ROL_NAME_FIELD_SIZE);
    return rd_write_value_events(out, track, kind, true, events);
}

bool rd_write_song(const RdSong& song, std::vector<uint8_t>* bytes, RdError* error) {
    bytes->clear();
    RdOutput out = {bytes, error};
    bool written = rd_write_header(out, song) &&
                   rd_write_value_events(out, "tempo track", "tempo multiplier", false,
                                         song.tempos);
    for (int v = 0; written && v < RD_VOICE_COUNT; v++) {
        const RdVoice& voice = song.voices[v];
        written = rd_write_note_track(out, v, voice) && rd_write_timbre_track(out, v, voice) &&
                  rd_write_value_track(out, v, "volume", rol_volume_track_name, voice.volumes) &&
                  rd_write_value_track(out, v, "pitch", rol_pitch_track_name, voice.pitches);
    }
    if (!written) bytes->clear();
    return written;
}
