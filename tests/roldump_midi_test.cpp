// roldump --midi: the exact bytes written for small songs; every written
// file read again by midicsv, with the notes of roldump's text form; the
// way back to a .ROL file through rezed; the real song rendered by
// TiMidity++ against adplay's rendering of the .ROL file; and the songs
// that the fuzz seeds convert to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/fuzz_fixtures.h"
#include "players.h"
#include "program_case_judge.h"
#include "testkit/rol_layout.h"
#include "roldump/rol_reader.h"
#include "testkit/song_list_helpers.h"
#include "testkit/test_support.h"

namespace {

// ---- Expected MIDI bytes, event by event ------------------------------------------

Bytes end_of_track(uint32_t delta) {
    return meta_event(delta, 0x2F, "");
}

// The start of a melodic voice's track: its name and a bend range of one
// semitone (RPN 0 = 1 semitone 0 cents, then RPN none).
Bytes melodic_start(const std::string& name, int channel) {
    return meta_event(0, 0x03, name) + controller(0, channel, 101, 0) +
           controller(0, channel, 100, 0) + controller(0, channel, 6, 1) +
           controller(0, channel, 38, 0) + controller(0, channel, 101, 127) +
           controller(0, channel, 100, 127);
}

// An instrument event: its name, then its program.
Bytes instrument(uint32_t delta, int channel, const std::string& name, int program) {
    return meta_event(delta, 0x04, name) + program_change(0, channel, program);
}

// What the converter's voices hold at tick 0: piano1 (program 0 without
// rules), volume 0.75 and no bend. Through rezed's loudness curve a note of
// velocity 127 plays at 0.75 under a channel volume of 127 * 10^(-0.25 *
// 47.25 / 40) = 64.34, so CC 7 = 64.
Bytes converter_defaults(int channel) {
    return instrument(0, channel, "piano1", 0) + controller(0, channel, 7, 64) +
           pitch_bend(0, channel, 8192);
}

// Melodic notes at velocity 127, their loudness in the channel's volume.
Bytes on(uint32_t delta, int channel, int key) {
    return note_on(delta, channel, key, 127);
}

// The start of a drum's track: its name, the drums' channel volume at 127;
// each drum note then carries its voice's volume in its velocity.
Bytes drum_start(const std::string& name) {
    return meta_event(0, 0x03, name) + controller(0, 9, 7, 127);
}

// A drum note at the volume 0.75: velocity 64.
Bytes drum_on(uint32_t delta, int key) {
    return note_on(delta, 9, key, 64);
}

Bytes off(uint32_t delta, int channel, int key) {
    return note_off(delta, channel, key, 0);
}

Bytes conductor(const std::string& title, const Bytes& events) {
    return midi_track(meta_event(0, 0x03, title) + events);
}

struct BytesCase {
    const char* label;
    rol::Song song;
    std::string rules;  // written as r.rules and given with --rules when not empty
    Bytes midi;         // expected t.mid
    std::string err;    // expected standard error
};

std::vector<BytesCase> bytes_cases() {
    std::vector<BytesCase> cases;
    {
        // 12 ticks per beat: division 96, 8 MIDI ticks a ROL tick. Rests
        // before, between and after nothing; a tempo change at tick 24.
        rol::Song s;
        s.beats_per_measure = 4;
        s.base_tempo = 120.0f;
        s.tempos = {{0, 1.0f}, {24, 2.0f}};
        s.voices = {rol::voice(30, {{0, 6}, {60, 12}, {0, 6}, {62, 6}})};
        Bytes midi = midi_header(1, 2, 96) +
                     conductor("t.rol", time_signature(0, 4, 2) + tempo_event(0, 500000) +
                                            tempo_event(192, 250000) + end_of_track(48)) +
                     midi_track(melodic_start("voice 0", 0) + converter_defaults(0) +
                                on(48, 0, 60) + off(96, 0, 60) + on(48, 0, 62) + off(48, 0, 62) +
                                end_of_track(0));
        cases.push_back({"rests and tempo changes", s, "", midi, ""});
    }
    {
        // No tempo event at tick 0: the base tempo starts the song. The
        // converter's base tempo 120.00768 is 499968 microseconds a quarter.
        rol::Song s;
        s.tempos = {{12, 1.5f}};
        s.voices = {rol::empty_voice(), rol::voice(12, {{72, 12}})};
        Bytes midi = midi_header(1, 2, 96) +
                     conductor("t.rol",
                               tempo_event(0, 499968) + tempo_event(96, 333312) + end_of_track(0)) +
                     midi_track(melodic_start("voice 1", 1) + converter_defaults(1) + on(0, 1, 72) +
                                off(96, 1, 72) + end_of_track(0));
        cases.push_back({"first tempo event after tick 0", s, "", midi, ""});
    }
    {
        // Instrument changes; the programs come from the rule file: the
        // first line that names the instrument with a fixed program.
        rol::Song s;
        s.base_tempo = 120.0f;
        s.voices = {rol::voice(36, {{60, 12}, {62, 12}, {64, 12}},
                               {{0, "piano1"}, {12, "brass"}, {24, "piano1"}})};
        std::string rules =
            "bankfile TEST.BNK\n"
            "# assign brass * * 70 *\n"
            "assign piano1 * * * *\n"
            "assign BRASS * 2 0061 60 12\n"  // numbers as rezed reads them
            "assign brass * * 62 *\n"
            "assign Piano1\t* 2 +5 *\n";
        Bytes midi = midi_header(1, 2, 96) +
                     conductor("t.rol", tempo_event(0, 500000) + end_of_track(288)) +
                     midi_track(melodic_start("voice 0", 0) + instrument(0, 0, "piano1", 5) +
                                controller(0, 0, 7, 64) + pitch_bend(0, 0, 8192) + on(0, 0, 60) +
                                off(96, 0, 60) + instrument(0, 0, "brass", 61) + on(0, 0, 62) +
                                off(96, 0, 62) + instrument(0, 0, "piano1", 5) + on(0, 0, 64) +
                                off(96, 0, 64) + end_of_track(0));
        cases.push_back({"instrument changes with programs from rules", s, rules, midi, ""});
    }
    {
        // Percussive mode: voice 0 on channel 1, the drums on channel 10
        // with General MIDI drum notes, their volume in the velocity and
        // no bend; the tom by octave (30: octave 2, 43; 60: octave 5, 48).
        rol::Song s;
        s.percussive = true;
        s.base_tempo = 120.0f;
        s.voices = {rol::voice(12, {{50, 12}}),
                    rol::empty_voice(),
                    rol::empty_voice(),
                    rol::empty_voice(),
                    rol::empty_voice(),
                    rol::empty_voice(),
                    rol::voice(6, {{40, 6}}),
                    rol::voice(6, {{50, 6}}),
                    rol::voice(18, {{30, 6}, {0, 6}, {60, 6}}),
                    rol::voice(12, {{0, 6}, {70, 6}}),
                    rol::voice(6, {{80, 6}})};
        // Every track ends at the song's end, tick 18.
        Bytes midi = midi_header(1, 7, 96) +
                     conductor("t.rol", tempo_event(0, 500000) + end_of_track(144)) +
                     midi_track(melodic_start("voice 0", 0) + converter_defaults(0) + on(0, 0, 50) +
                                off(96, 0, 50) + end_of_track(48)) +
                     midi_track(drum_start("bass drum") + instrument(0, 9, "piano1", 0) +
                                drum_on(0, 36) + off(48, 9, 36) + end_of_track(96)) +
                     midi_track(drum_start("snare drum") + instrument(0, 9, "piano1", 0) +
                                drum_on(0, 38) + off(48, 9, 38) + end_of_track(96)) +
                     midi_track(drum_start("tom-tom") + instrument(0, 9, "piano1", 0) +
                                drum_on(0, 43) + off(48, 9, 43) + drum_on(48, 48) + off(48, 9, 48) +
                                end_of_track(0)) +
                     midi_track(drum_start("cymbal") + instrument(0, 9, "piano1", 0) +
                                drum_on(48, 49) + off(48, 9, 49) + end_of_track(48)) +
                     midi_track(drum_start("hi-hat") + instrument(0, 9, "piano1", 0) +
                                drum_on(0, 42) + off(48, 9, 42) + end_of_track(96));
        cases.push_back({"percussive mode", s, "", midi, ""});
    }
    {
        // Melodic voices 8, 9 and 10 play on channels 9, 11 and 12.
        rol::Song s;
        s.base_tempo = 120.0f;
        s.voices = std::vector<Bytes>(8, rol::empty_voice());
        for (int key : {40, 41, 42}) s.voices.push_back(rol::voice(12, {{key, 12}}));
        Bytes midi = midi_header(1, 4, 96) +
                     conductor("t.rol", tempo_event(0, 500000) + end_of_track(96));
        const int channels[] = {8, 10, 11};
        for (int i = 0; i < 3; i++)
            midi += midi_track(melodic_start("voice " + std::to_string(8 + i), channels[i]) +
                               converter_defaults(channels[i]) + on(0, channels[i], 40 + i) +
                               off(96, channels[i], 40 + i) + end_of_track(0));
        cases.push_back({"channel 10 skipped", s, "", midi, ""});
    }
    {
        // Volume: round(127 * 10^((value - 1) * 47.25 / 40)), at most 127
        // (0.75: 64.34, 0.5: 32.60); pitch: round(8192 * value) within
        // 0..16383; at one tick the volume comes first.
        rol::Song s;
        s.base_tempo = 120.0f;
        s.voices = {rol::voice(24, {{60, 24}}, {{0, "piano1"}},
                               {{0, 0.75f}, {6, 0.5f}, {12, 1.0f}, {18, 3.0f}},
                               {{0, 1.0f}, {6, 1.5f}, {12, 0.0f}, {18, 2.0f}, {20, 0.99995f}})};
        Bytes midi = midi_header(1, 2, 96) +
                     conductor("t.rol", tempo_event(0, 500000) + end_of_track(192)) +
                     midi_track(melodic_start("voice 0", 0) + instrument(0, 0, "piano1", 0) +
                                controller(0, 0, 7, 64) + pitch_bend(0, 0, 8192) + on(0, 0, 60) +
                                controller(48, 0, 7, 33) + pitch_bend(0, 0, 12288) +
                                controller(48, 0, 7, 127) + pitch_bend(0, 0, 0) +
                                controller(48, 0, 7, 127) + pitch_bend(0, 0, 16383) +
                                pitch_bend(16, 0, 8192) + off(32, 0, 60) + end_of_track(0));
        cases.push_back({"volume and pitch events", s, "", midi, ""});
    }
    {
        // Note numbers below 0 and above 127 are left out and counted; a
        // note of no ticks is left out too, silently.
        rol::Song s;
        s.base_tempo = 120.0f;
        s.voices = {rol::voice(24, {{-3, 6}, {60, 6}, {200, 6}, {61, 0}, {62, 6}})};
        Bytes midi = midi_header(1, 2, 96) +
                     conductor("t.rol", tempo_event(0, 500000) + end_of_track(192)) +
                     midi_track(melodic_start("voice 0", 0) + converter_defaults(0) +
                                on(48, 0, 60) + off(48, 0, 60) + on(48, 0, 62) + off(48, 0, 62) +
                                end_of_track(0));
        cases.push_back({"notes outside 0-127", s, "", midi,
                         "roldump: 2 notes outside the MIDI range 0-127 left out\n"});
    }
    {
        // 7 ticks per beat: division 98, 14 MIDI ticks a ROL tick.
        rol::Song s;
        s.ticks_per_beat = 7;
        s.base_tempo = 60.0f;
        s.beats_per_measure = 3;
        s.voices = {rol::voice(7, {{60, 7}})};
        Bytes midi = midi_header(1, 2, 98) +
                     conductor("t.rol", time_signature(0, 3, 2) + tempo_event(0, 1000000) +
                                            end_of_track(98)) +
                     midi_track(melodic_start("voice 0", 0) + converter_defaults(0) + on(0, 0, 60) +
                                off(98, 0, 60) + end_of_track(0));
        cases.push_back({"division a multiple of the ticks per beat", s, "", midi, ""});
    }
    {
        // No notes: only the conductor track, which lasts as long as the
        // voices' timbre events (one at tick 40).
        rol::Song s;
        s.ticks_per_beat = 4;
        s.base_tempo = 120.0f;
        s.voices = {rol::voice(0, {}, {{0, "piano1"}, {40, "organ"}})};
        Bytes midi = midi_header(1, 1, 96) +
                     conductor("t.rol", tempo_event(0, 500000) + end_of_track(960));
        cases.push_back({"a song without notes", s, "", midi, ""});
    }
    return cases;
}

// ---- roldump's text form and midicsv's -------------------------------------------

// A sounding note as a MIDI reader sees it.
struct MidiNote {
    int track;    // from 1, the conductor being 1
    int channel;  // from 0
    int key;
    long start;
    long end;
    bool operator<(const MidiNote& o) const {
        return std::tie(track, channel, key, start, end) <
               std::tie(o.track, o.channel, o.key, o.start, o.end);
    }
    bool operator==(const MidiNote& o) const { return !(*this < o) && !(o < *this); }
};

std::ostream& operator<<(std::ostream& out, const MidiNote& n) {
    return out << "track " << n.track << " channel " << n.channel << " key " << n.key << " "
               << n.start << "-" << n.end;
}

// General MIDI drums of the percussion voices 6 to 10, and the toms by octave.
const int gm_drum_of_voice[5] = {36, 38, 45, 49, 42};
const int gm_tom_of_octave[11] = {41, 41, 43, 45, 47, 48, 50, 50, 50, 50, 50};

struct TextSong {
    int ticks_per_beat = 0;
    bool percussive = false;
    std::vector<MidiNote> notes;  // what the MIDI file must hold
};

// The notes of roldump's text form as the MIDI file must hold them: one
// track per voice with notes, notes 0..127 of at least one tick.
TextSong expected_notes(const std::string& text) {
    TextSong song;
    std::map<int, std::vector<std::vector<long>>> by_voice;
    for (const std::string& line : lines_of(text)) {
        std::istringstream in(line);
        std::string keyword;
        in >> keyword;
        if (keyword == "ticks-per-beat") in >> song.ticks_per_beat;
        if (keyword == "mode") {
            int mode;
            in >> mode;
            song.percussive = mode == 0;
        }
        if (keyword == "note") {
            long v, start, duration, number;
            in >> v >> start >> duration >> number;
            by_voice[static_cast<int>(v)].push_back({start, duration, number});
        }
    }
    int scale = 1;
    while (song.ticks_per_beat * scale < 96) scale++;
    int track = 2;
    for (const auto& voice : by_voice) {
        int v = voice.first;
        bool drum = song.percussive && v >= 6;
        int channel = drum ? 9 : v < 9 ? v : v + 1;
        for (const std::vector<long>& n : voice.second) {
            if (n[2] < 0 || n[2] > 127 || n[1] == 0) continue;
            int key = static_cast<int>(n[2]);
            if (drum) key = v == 8 ? gm_tom_of_octave[key / 12] : gm_drum_of_voice[v - 6];
            song.notes.push_back({track, channel, key, n[0] * scale, (n[0] + n[1]) * scale});
        }
        track++;
    }
    std::sort(song.notes.begin(), song.notes.end());
    return song;
}

struct CsvSong {
    std::string problem;  // midicsv's complaint, or an unmatched note
    int format = -1, tracks = -1, division = -1;
    std::vector<MidiNote> notes;
};

// midicsv's reading of a MIDI file: its header and its notes, note-ons
// paired with the note-offs (or note-ons of velocity 0) of their key.
CsvSong midicsv_notes(const std::string& dir, const std::string& midi) {
    CsvSong song;
    RunResult r = run_program("/usr/bin/midicsv", {midi}, dir);
    if (r.status != 0 || !r.err.empty()) {
        song.problem = "midicsv: status " + std::to_string(r.status) + ": " + r.err;
        return song;
    }
    std::map<std::tuple<int, int, int>, std::vector<long>> sounding;
    for (std::string line : lines_of(r.out)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream in(line);
        int track;
        long time;
        std::string kind;
        in >> track >> time >> kind;
        if (kind == "Header") in >> song.format >> song.tracks >> song.division;
        if (kind != "Note_on_c" && kind != "Note_off_c") continue;
        int channel, key, velocity;
        in >> channel >> key >> velocity;
        std::vector<long>& starts = sounding[std::make_tuple(track, channel, key)];
        if (kind == "Note_on_c" && velocity > 0) {
            starts.push_back(time);
        } else if (starts.empty()) {
            song.problem = "a note-off without its note: " + line;
        } else {
            song.notes.push_back({track, channel, key, starts.front(), time});
            starts.erase(starts.begin());
        }
    }
    for (const auto& s : sounding)
        if (!s.second.empty()) song.problem = "a note without its note-off";
    std::sort(song.notes.begin(), song.notes.end());
    return song;
}

bool have_midicsv() {
    return access("/usr/bin/midicsv", X_OK) == 0;
}

// midicsv reads the MIDI file without complaint, and its notes are those
// of roldump's text form of the .ROL file.
void expect_midicsv_agrees(const std::string& dir, const std::string& midi,
                           const std::string& rol) {
    RunResult text = run_program(ROLDUMP_PATH, {rol}, dir);
    ASSERT_EQ(text.status, 0) << text.err;
    TextSong expected = expected_notes(text.out);
    CsvSong read = midicsv_notes(dir, midi);
    ASSERT_EQ(read.problem, "");
    EXPECT_EQ(read.format, 1);
    EXPECT_EQ(read.division % expected.ticks_per_beat, 0);
    EXPECT_GE(read.division, 96);
    EXPECT_EQ(read.notes.size(), expected.notes.size());
    EXPECT_TRUE(read.notes == expected.notes);
    for (size_t i = 0; i < std::min(read.notes.size(), expected.notes.size()); i++)
        if (!(read.notes[i] == expected.notes[i])) {
            ADD_FAILURE() << "first difference: " << read.notes[i] << " read, " << expected.notes[i]
                          << " expected";
            break;
        }
}

// ---- The exact bytes ---------------------------------------------------------------

TEST(RoldumpMidi, ExactBytesOfSmallSongs) {
    for (const BytesCase& c : bytes_cases()) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir.file("t.rol"), c.song.bytes());
        std::vector<std::string> args = {"--midi", "t.mid", "t.rol"};
        std::vector<std::string> files = {"t.mid", "t.rol"};
        if (!c.rules.empty()) {
            write_file(dir.file("r.rules"), c.rules);
            args = {"--midi", "t.mid", "--rules", "r.rules", "t.rol"};
            files.insert(files.begin(), "r.rules");
        }
        RunResult r = run_program(ROLDUMP_PATH, args, dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(folder_entries(dir.path), files);
        EXPECT_EQ(hex_dump(read_file(dir.file("t.mid"))), hex_dump(c.midi));
        if (have_midicsv()) expect_midicsv_agrees(dir.path, "t.mid", "t.rol");
    }
}

// --rules reads the lines that rezed reads, through the same line reader:
// a Ctrl-Z ends the file, a UTF-8 byte-order mark at the start is skipped,
// CR LF ends a line. Each rule file gives the MIDI file of its reference.
TEST(RoldumpMidi, RulesAreReadLineByLineAsRezedReadsThem) {
    rol::Song s;
    s.base_tempo = 120.0f;
    s.voices = {rol::voice(24, {{60, 12}, {62, 12}}, {{0, "piano1"}, {12, "brass"}})};
    const struct {
        const char* label;
        Bytes rules, reference;
    } cases[] = {
        {"Ctrl-Z before a later assign line",
         "bankfile X\nassign brass * * 61 *\n\032assign piano1 * * 5 *\n",
         "bankfile X\nassign brass * * 61 *\n"},
        {"Ctrl-Z inside an assign line",
         "bankfile X\nassign brass * * 61 *\nassign piano1 * * 5\0324 *\n",
         "bankfile X\nassign brass * * 61 *\nassign piano1 * * 5\n"},
        {"UTF-8 byte-order mark before an assign line", "\357\273\277assign piano1 * * 5 *\n",
         "assign piano1 * * 5 *\n"},
        {"DOS line ends", "assign piano1 * * 5 *\r\nassign brass * * 61 *\r\n",
         "assign piano1 * * 5 *\nassign brass * * 61 *\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir.file("t.rol"), s.bytes());
        write_file(dir.file("r.rules"), c.rules);
        write_file(dir.file("ref.rules"), c.reference);
        RunResult r = run_program(ROLDUMP_PATH, {"--midi", "t.mid", "--rules", "r.rules", "t.rol"},
                                  dir.path);
        RunResult ref = run_program(
            ROLDUMP_PATH, {"--midi", "ref.mid", "--rules", "ref.rules", "t.rol"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(ref.status, 0) << ref.err;
        EXPECT_EQ(hex_dump(read_file(dir.file("t.mid"))), hex_dump(read_file(dir.file("ref.mid"))));
    }
}

// The switch lines of the shipped rule files as --rules-out writes them for
// a song without volume and pitch events, and the voice lines around the
// song's grid.
static const std::string SWITCHES_WITHOUT_EVENTS =
    "#\n# The faithful conversion; leave a line out, or say no, to turn it off.\n"
    "# a note struck again while it sounds is played again; a note shorter than a tick lasts one\n"
    "restrike yes\n# the sustain pedal (CC 64) holds the notes it catches\nsustain yes\n"
    "# the song lasts until the MIDI file's last event\nsongend yes\n";
static const std::string VOICE_LINES_FIRST =
    "#\n# How voices are taken, and the time grid; leave a line out for the plain way.\n"
    "# when no voice is free, take the oldest note that is neither the highest nor the lowest\n"
    "steal outer\n# a free voice is taken silent longest, so that released notes ring out\n"
    "release yes\n";
static const std::string VOICE_LINES_LAST =
    "# after the conversion, one line counts the notes whole, cut short and lost\nreport yes\n";

TEST(RoldumpMidi, RuleFileForTheWayBack) {
    // One assign line per instrument of each track; instruments that a
    // rule file cannot name, or that share a program within their track,
    // in comments.
    rol::Song s;
    s.percussive = true;
    s.voices = {
        rol::voice(24, {{60, 12}, {62, 12}},
                   {{0, "piano1"}, {6, "brass"}, {8, "organ"}, {12, "piano1"}, {14, "mute"}}),
        rol::voice(0, {}, {{0, "strings"}}),
        rol::voice(12, {{50, 12}}, {{0, "longname9"}, {4, "a b"}, {5, "bass"}})};
    for (int v = 3; v < 7; v++) s.voices.push_back(rol::empty_voice());
    s.voices.push_back(rol::voice(6, {{38, 6}}, {{0, "snare"}}));
    TempDir dir;
    write_file(dir.file("song.rol"), s.bytes());
    write_file(dir.file("gm.rules"),
               "bankfile GM.BNK\nassign PIANO1 * * 0 *\nassign BRASS * * 61 *\n");
    RunResult r = run_program(ROLDUMP_PATH,
                              {"--midi", "back.mid", "--rules", "gm.rules", "--rules-out",
                               "back.rules", "--bank", "my.bnk", "song.rol"},
                              dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("back.rules")),
              "# Made by roldump from song.rol, for converting its MIDI file back with rezed.\n"
              "# assign INSTRUMENT TRACK CHANNEL PROGRAM NOTE\n"
              "bankfile my.bnk\n"
              "percussion yes\n" +
                  SWITCHES_WITHOUT_EVENTS + VOICE_LINES_FIRST + VOICE_LINES_LAST +
                  "# track 2: voice 0\n"
              "assign piano1   2 1 0 *\n"
              "assign brass    2 1 61 *\n"
              "# instrument organ has program 0 as piano1 has\n"
              "# instrument mute is named mute, which silences notes\n"
              "# track 3: voice 2\n"
              "# instrument longname9 has a name longer than 8 characters\n"
              "# instrument a\\x20b has a blank or a control character in its name\n"
              "assign bass     3 3 0 *\n"
              "# track 4: snare drum\n"
              "assign snare    4 10 0 *\n");
    // rezed converts the MIDI file back with it, given a bank that holds
    // the instruments it names.
    write_file(dir.file("my.bnk"),
               make_bank({{"PIANO1", 0, 0}, {"BRASS", 0, 0}, {"BASS", 0, 0}, {"SNARE", 1, 7}}));
    RunResult back = run_program(REZED_PATH, {"back.mid", "back.rules"}, dir.path);
    EXPECT_EQ(back.status, 0) << back.err;
    RunResult plain = run_program(ROLDUMP_PATH,
                                  {"--midi", "-", "--rules-out", "-.rules", "song.rol"}, dir.path);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.compare(0, 4, "MThd"), 0);
    EXPECT_NE(read_file(dir.file("-.rules")).find("bankfile STANDARD.BNK\n"), std::string::npos);
}

// A song on another grid than 12 ticks per beat comes back on its own
// through a resolution line, as far as the line reaches.
TEST(RoldumpMidi, RuleFileKeepsTheSongsGrid) {
    const struct {
        int ticks_per_beat;
        std::string line;  // after the bank line; empty: none
    } cases[] = {
        {12, ""},
        {48, "# the song's own grid, 48 ticks per beat\nresolution 48\n"},
        {1, "# the song's own grid, 1 ticks per beat\nresolution 1\n"},
        {60, "# the song's own grid, 60 ticks per beat\nresolution 60\n"},
        {61, "# the song's 61 ticks per beat are outside what a resolution line takes (1 to 60): "
             "it comes back at 12\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks_per_beat);
        rol::Song s;
        s.ticks_per_beat = c.ticks_per_beat;
        s.voices.assign(11, rol::empty_voice());
        s.voices[0] = rol::voice(24, {{60, 24}});
        TempDir dir;
        write_file(dir.file("song.rol"), s.bytes());
        RunResult r = run_program(
            ROLDUMP_PATH, {"--midi", "back.mid", "--rules-out", "back.rules", "song.rol"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("back.rules")),
                  "# Made by roldump from song.rol, for converting its MIDI file back with rezed.\n"
                  "# assign INSTRUMENT TRACK CHANNEL PROGRAM NOTE\n"
                  "bankfile STANDARD.BNK\n" + SWITCHES_WITHOUT_EVENTS + VOICE_LINES_FIRST + c.line +
                      VOICE_LINES_LAST + "# track 2: voice 0\nassign piano1   2 1 0 *\n");
    }
}

// ---- The way back through rezed ----------------------------------------------------

// A note of a .ROL file as the round trip keeps it.
struct RolNote {
    int32_t start;
    int duration;
    int number;
    std::string instrument;
    bool operator<(const RolNote& o) const {
        return std::tie(start, duration, number, instrument) <
               std::tie(o.start, o.duration, o.number, o.instrument);
    }
    bool operator==(const RolNote& o) const { return !(*this < o) && !(o < *this); }
};

RdSong read_song(const Bytes& bytes) {
    RdSong song;
    std::string problem;
    EXPECT_TRUE(rol::read_song(bytes, &song, &problem)) << problem;
    return song;
}

std::vector<RolNote> notes_of(const RdSong& song) {
    std::vector<RolNote> notes;
    for (const RdVoice& voice : song.voices)
        for (const RdNote& n : voice.notes) {
            std::string name;
            for (const RdTimbre& t : voice.timbres)
                if (t.time <= n.start) name = t.name;
            notes.push_back({n.start, n.duration, n.number, name});
        }
    std::sort(notes.begin(), notes.end());
    return notes;
}

// Tempo events as (tick, beats per minute).
std::vector<std::pair<int, double>> tempos_of(const RdSong& song) {
    std::vector<std::pair<int, double>> tempos;
    for (const RdValue& t : song.tempos)
        tempos.push_back(
            {t.time, static_cast<double>(song.base_tempo) * static_cast<double>(t.value)});
    return tempos;
}

struct RoundTrip {
    std::string name;
    Bytes midi;
    std::string rules;
    std::vector<BankEntry> bank;  // written as TEST.BNK; empty: the example bank
};

const std::vector<BankEntry> round_trip_bank = {
    {"PIANO1", 0, 0}, {"FLUTE", 0, 0}, {"TRUMPET", 0, 0}, {"BASS", 0, 0},   {"ORGAN", 0, 0},
    {"BDRUM", 1, 6},  {"SNARE", 1, 7}, {"TOM", 1, 8},     {"CYMBAL", 1, 9}, {"HIHAT", 1, 10}};

std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> songs;
    songs.push_back({"example",
                     read_file(std::string(SOURCE_DIR) + "/examples/demo.mid"),
                     read_file(std::string(SOURCE_DIR) + "/examples/gm-melodic.rules"),
                     {}});
    {
        // Tempo changes, a meter, two programs on one channel, a
        // transposed bass, rests and notes back to back.
        Bytes lead = time_signature(0, 3, 2) + tempo_event(0, 600000) + program_change(0, 0, 73);
        for (int i = 0; i < 12; i++)
            lead += note_on(i == 6 ? 48 : 0, 0, 60 + i, 90) + note_off(96, 0, 60 + i, 0);
        lead += tempo_event(0, 400000) + program_change(0, 0, 56);
        for (int i = 0; i < 8; i++) lead += note_on(0, 0, 72 - i, 90) + note_off(48, 0, 72 - i, 0);
        Bytes bass = program_change(0, 1, 33);
        for (int i = 0; i < 10; i++)
            bass += note_on(96, 1, 36 + i % 5, 90) + note_off(144, 1, 36 + i % 5, 0);
        std::string rules =
            "bankfile TEST.BNK\n"
            "assign flute 1 1 73 * 0\n"
            "assign trumpet * 1 56 *\n"
            "assign bass * 2 33 * 12\n"
            "assign piano1 * * * *\n";
        songs.push_back({"melodies", midi_file(96, {lead, bass}), rules, round_trip_bank});
    }
    {
        // Percussion mode: one instrument per drum, whose notes are the
        // General MIDI drums (45 is the tom of octave 3), and a melody.
        Bytes drums;
        const int kit[] = {36, 38, 45, 49, 42};
        for (int i = 0; i < 20; i++)
            drums += note_on(i ? 24 : 0, 9, kit[i % 5], 100) + note_off(24, 9, kit[i % 5], 0);
        Bytes tune = tempo_event(0, 500000) + program_change(0, 0, 19);
        for (int i = 0; i < 6; i++)
            tune += note_on(0, 0, 50 + 2 * i, 80) + note_off(160, 0, 50 + 2 * i, 0);
        std::string rules =
            "bankfile TEST.BNK\n"
            "percussion yes\n"
            "assign bdrum * 10 * 36\n"
            "assign snare * 10 * 38\n"
            "assign tom * 10 * 45\n"
            "assign cymbal * 10 * 49\n"
            "assign hihat * 10 * 42\n"
            "assign organ * * 19 *\n";
        songs.push_back({"percussion", midi_file(48, {drums, tune}), rules, round_trip_bank});
    }
    {
        // More notes at once than voices: the converter cuts some, and
        // what it kept comes back whole.
        Bytes chords;
        for (int c = 0; c < 4; c++) {
            for (int k = 0; k < 11; k++) chords += note_on(0, 0, 48 + 3 * k, 90);
            for (int k = 0; k < 11; k++) chords += note_off(k ? 0 : 192, 0, 48 + 3 * k, 0);
        }
        songs.push_back({"chords", midi_file(96, {chords}),
                         "bankfile TEST.BNK\nassign piano1 * * * *\n", round_trip_bank});
    }
    {
        // The song lasts two bars past its last note, to an event of
        // another track: the length a player plays comes back.
        Bytes tune;
        for (int i = 0; i < 24; i++) tune += note_on(0, 0, 60 + i, 90) + note_off(48, 0, 60 + i, 0);
        songs.push_back({"a song longer than its notes",
                         midi_file(96, {tune, meta_event(24 * 48 + 8 * 96, 0x01, "end")}),
                         "bankfile TEST.BNK\nsongend yes\nassign piano1 * * * *\n",
                         round_trip_bank});
    }
    return songs;
}

TEST(RoldumpMidi, RoundTripThroughRezedKeepsNotesTemposAndLength) {
    for (const RoundTrip& song : round_trips()) {
        SCOPED_TRACE(song.name);
        TempDir dir;
        write_file(dir.file("song.mid"), song.midi);
        write_file(dir.file("song.rules"), song.rules);
        std::string bank = "TEST.BNK";
        if (song.bank.empty()) {
            bank = "GM.BNK";
            write_file(dir.file(bank), read_file(std::string(SOURCE_DIR) + "/examples/GM.BNK"));
        } else {
            write_file(dir.file(bank), make_bank(song.bank));
        }
        RunResult first = run_program(REZED_PATH, {"song.mid", "song.rules"}, dir.path);
        ASSERT_EQ(first.status, 0) << first.err;
        RunResult midi = run_program(ROLDUMP_PATH,
                                     {"--midi", "back.mid", "--rules", "song.rules", "--rules-out",
                                      "back.rules", "--bank", bank, "song.rol"},
                                     dir.path);
        ASSERT_EQ(midi.status, 0) << midi.err;
        EXPECT_EQ(midi.err, "");
        RunResult second = run_program(REZED_PATH, {"back.mid", "back.rules"}, dir.path);
        ASSERT_EQ(second.status, 0) << second.err;

        RdSong before = read_song(read_file(dir.file("song.rol")));
        RdSong after = read_song(read_file(dir.file("back.rol")));
        std::vector<RolNote> notes = notes_of(before);
        EXPECT_GT(notes.size(), 20u);
        EXPECT_TRUE(notes_of(after) == notes);
        EXPECT_EQ(notes_of(after).size(), notes.size());
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.beats_per_measure, before.beats_per_measure);
        EXPECT_EQ(rd_song_end(after), rd_song_end(before));
        // The length a player plays: its longest voice.
        int32_t played_before = 0, played_after = 0;
        for (const RdVoice& v : before.voices)
            played_before = std::max<int32_t>(played_before, v.length);
        for (const RdVoice& v : after.voices)
            played_after = std::max<int32_t>(played_after, v.length);
        EXPECT_EQ(played_after, played_before);
        std::vector<std::pair<int, double>> t0 = tempos_of(before), t1 = tempos_of(after);
        ASSERT_EQ(t1.size(), t0.size());
        for (size_t i = 0; i < t0.size(); i++) {
            EXPECT_EQ(t1[i].first, t0[i].first);
            EXPECT_NEAR(t1[i].second, t0[i].second, t0[i].second * 1e-5);
        }
        if (have_midicsv()) expect_midicsv_agrees(dir.path, "back.mid", "song.rol");
    }
}

TEST(RoldumpMidi, RoundTripOfTheExampleWithDrumsLosesOnlyWhatTheManualSays) {
    // The example's own rules play five drums with seven instruments: on
    // the way back the drums keep their times, take the General MIDI drum
    // notes, and the first instrument of each drum; the melodic voices
    // come back whole.
    TempDir dir;
    for (const char* name : {"demo.mid", "demo.rules", "GM.BNK"})
        write_file(dir.file(name), read_file(std::string(SOURCE_DIR) + "/examples/" + name));
    ASSERT_EQ(run_program(REZED_PATH, {"demo.mid", "demo.rules"}, dir.path).status, 0);
    RunResult midi = run_program(ROLDUMP_PATH,
                                 {"--midi", "back.mid", "--rules", "demo.rules", "--rules-out",
                                  "back.rules", "--bank", "GM.BNK", "demo.rol"},
                                 dir.path);
    ASSERT_EQ(midi.status, 0) << midi.err;
    ASSERT_EQ(run_program(REZED_PATH, {"back.mid", "back.rules"}, dir.path).status, 0);
    RdSong before = read_song(read_file(dir.file("demo.rol")));
    RdSong after = read_song(read_file(dir.file("back.rol")));
    ASSERT_EQ(before.mode, RD_MODE_PERCUSSIVE);
    RdSong melodic_before = before, melodic_after = after;
    for (int v = RD_FIRST_PERCUSSION_VOICE; v < RD_VOICE_COUNT; v++) {
        melodic_before.voices[v] = RdVoice();
        melodic_after.voices[v] = RdVoice();
    }
    EXPECT_GT(notes_of(melodic_before).size(), 100u);
    EXPECT_TRUE(notes_of(melodic_after) == notes_of(melodic_before));
    bool lost_an_instrument = false;
    for (int v = RD_FIRST_PERCUSSION_VOICE; v < RD_VOICE_COUNT; v++) {
        SCOPED_TRACE(v);
        const RdVoice &b = before.voices[v], &a = after.voices[v];
        ASSERT_EQ(a.notes.size(), b.notes.size());
        ASSERT_FALSE(b.timbres.empty());
        for (size_t i = 0; i < b.notes.size(); i++) {
            EXPECT_EQ(a.notes[i].start, b.notes[i].start);
            EXPECT_EQ(a.notes[i].duration, b.notes[i].duration);
            int key = v == 8 ? gm_tom_of_octave[b.notes[i].number / 12] : gm_drum_of_voice[v - 6];
            EXPECT_EQ(a.notes[i].number, key);
        }
        ASSERT_FALSE(a.timbres.empty());
        for (const RdTimbre& t : a.timbres) EXPECT_EQ(t.name, b.timbres[0].name);
        lost_an_instrument = lost_an_instrument || rd_instrument_changes(b) > 0;
    }
    EXPECT_TRUE(lost_an_instrument);  // the example shows the loss
    EXPECT_EQ(rd_song_end(after), rd_song_end(before));
}

// ---- Real songs, other readers, other players --------------------------------------

// ---- Volumes and pitches on the way back --------------------------------------

// A volume multiplier as the channel volume, in controller steps, that
// gives it through rezed's loudness curve at velocity 127: one step is one
// unit here. The curve's own constants, so that the test does not read
// them from the code it checks.
double controller_steps(float volume) {
    if (volume <= 0) return 127 * std::pow(10.0, -47.25 / 40);
    return 127 * std::pow(10.0, (std::min(1.0, static_cast<double>(volume)) - 1) * 47.25 / 40);
}

// The value of a volume or pitch track in force at a tick.
float value_at(const std::vector<RdValue>& values, int32_t tick, float before) {
    float value = before;
    for (const RdValue& e : values)
        if (e.time <= tick) value = e.value;
    return value;
}

// Per note (start, length, number, instrument), what it sounds with: the
// volume in controller steps and the pitch in bend steps at each of its
// ticks. The drums come back with General MIDI drum notes and the first
// instrument of each drum, on their own voices: they are told apart by
// their voice (as the number -voice), and as their volume travels in the
// note's velocity and their bends are not written, only the volume at a
// drum note's start counts.
typedef std::map<RolNote, std::vector<std::vector<double>>> NoteSound;

NoteSound note_sound(const RdSong& song) {
    NoteSound sound;
    for (int v = 0; v < RD_VOICE_COUNT; v++) {
        const RdVoice& voice = song.voices[v];
        bool drum = song.mode == RD_MODE_PERCUSSIVE && v >= RD_FIRST_PERCUSSION_VOICE;
        for (const RdNote& n : voice.notes) {
            if (n.number == 0) continue;  // a rest
            std::string name;
            for (const RdTimbre& t : voice.timbres)
                if (t.time <= n.start && !drum) name = t.name;
            std::vector<double> profile;
            for (int32_t t = n.start; t < (drum ? n.start + 1 : n.start + n.duration); t++) {
                profile.push_back(controller_steps(value_at(voice.volumes, t, 0.75f)));
                if (!drum) profile.push_back(8192.0 * value_at(voice.pitches, t, 1.0f));
            }
            sound[{n.start, n.duration, drum ? -v : n.number, name}].push_back(profile);
        }
    }
    for (auto& note : sound) std::sort(note.second.begin(), note.second.end());
    return sound;
}

// Songs with velocities, channel volume, expression, bends and bend ranges
// on three channels and the drums, from a seeded generator.
Bytes loudness_song(uint32_t seed) {
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % range);
    };
    TimedTrack t;
    const int drum_keys[] = {36, 38, 45, 49, 42};
    for (uint32_t now = 0; now < 96 * 64; now += static_cast<uint32_t>(next(3) * 24)) {
        int channel = next(4);
        if (channel == 3) {
            int key = drum_keys[next(5)];
            t.on(now, 9, key, 1 + next(127)).off(now + 24, 9, key);
            if (next(4) == 0) t.at(now + 8, controller(0, 9, 7, next(128)));
            continue;
        }
        switch (next(6)) {
            case 0: t.at(now, controller(0, channel, 7, next(128))); break;
            case 1: t.at(now, controller(0, channel, 11, next(128))); break;
            case 2: t.at(now, pitch_bend(0, channel, next(16384))); break;
            case 3:
                t.at(now, controller(0, channel, 101, 0)).at(now, controller(0, channel, 100, 0));
                t.at(now, controller(0, channel, 6, next(3)));
                break;
            default: {
                int key = 48 + next(24);
                uint32_t off = now + 24 + static_cast<uint32_t>(next(4)) * 24;
                t.on(now, channel, key, 1 + next(127)).off(off, channel, key);
            }
        }
    }
    return midi_file(96, {t.bytes()});
}

// rezed, then roldump --midi with --rules-out, then rezed again: every note
// comes back with its volume within one controller step and its pitch
// within one bend step, at every tick it sounds.
TEST(RoldumpMidi, RoundTripKeepsEveryVolumeAndPitch) {
    struct Song {
        std::string name;
        Bytes midi;
        std::string rules;  // with GM.BNK beside it
    };
    std::vector<Song> songs = {
        {"demo with gm-percussion.rules", read_file(std::string(SOURCE_DIR) + "/examples/demo.mid"),
         read_file(std::string(SOURCE_DIR) + "/examples/gm-percussion.rules")},
        {"demo with gm-melodic.rules", read_file(std::string(SOURCE_DIR) + "/examples/demo.mid"),
         read_file(std::string(SOURCE_DIR) + "/examples/gm-melodic.rules")},
    };
    for (uint32_t seed = 1; seed <= 6; seed++)
        songs.push_back({"generated " + std::to_string(seed), loudness_song(seed),
                         read_file(std::string(SOURCE_DIR) + "/examples/" +
                                   (seed % 2 ? "gm-percussion.rules" : "gm-melodic.rules"))});
    for (const Song& song : songs) {
        SCOPED_TRACE(song.name);
        TempDir dir;
        write_file(dir.file("song.mid"), song.midi);
        write_file(dir.file("song.rules"), song.rules);
        write_file(dir.file("GM.BNK"), read_file(std::string(SOURCE_DIR) + "/examples/GM.BNK"));
        RunResult first = run_program(REZED_PATH, {"song.mid", "song.rules"}, dir.path);
        ASSERT_EQ(first.status, 0) << first.err;
        RunResult midi = run_program(ROLDUMP_PATH,
                                     {"--midi", "back.mid", "--rules", "song.rules", "--rules-out",
                                      "back.rules", "--bank", "GM.BNK", "song.rol"},
                                     dir.path);
        ASSERT_EQ(midi.status, 0) << midi.err;
        RunResult second = run_program(REZED_PATH, {"back.mid", "back.rules"}, dir.path);
        ASSERT_EQ(second.status, 0) << second.err;
        std::string rules = read_file(dir.file("back.rules"));
        EXPECT_NE(rules.find("\nvelocity yes\n"), std::string::npos);
        NoteSound before = note_sound(read_song(read_file(dir.file("song.rol"))));
        NoteSound after = note_sound(read_song(read_file(dir.file("back.rol"))));
        ASSERT_GT(before.size(), 30u);
        int compared = 0, off = 0;
        double largest = 0;
        for (const auto& note : before) {
            auto found = after.find(note.first);
            ASSERT_NE(found, after.end()) << "a note at tick " << note.first.start << " is lost";
            ASSERT_EQ(found->second.size(), note.second.size());
            for (size_t i = 0; i < note.second.size(); i++) {
                ASSERT_EQ(found->second[i].size(), note.second[i].size());
                for (size_t k = 0; k < note.second[i].size(); k++, compared++) {
                    double difference = std::fabs(found->second[i][k] - note.second[i][k]);
                    largest = std::max(largest, difference);
                    if (difference <= 1.0 + 1e-6) continue;
                    if (off++ < 5)
                        ADD_FAILURE() << "note " << note.first.number << " at tick "
                                      << note.first.start << ": " << note.second[i][k]
                                      << " comes back as " << found->second[i][k];
                }
            }
        }
        EXPECT_EQ(off, 0) << "of " << compared << " volumes and pitches";
        std::printf("%s: %zu notes, %d volumes and pitches, largest difference %.3f steps\n",
                    song.name.c_str(), before.size(), compared, largest);
    }
}

// A tempo under 256 microseconds per quarter, which rezed refuses, is
// written as 256, and one slower than three bytes hold as 16777215; the
// rule file says so in a comment, and rezed converts the song back.
TEST(RoldumpMidi, TemposOutOfRangeAreClampedWithAComment) {
    rol::Song s;
    s.base_tempo = 120.0f;
    // 120 * 2000 = 240000 beats per minute: 250 microseconds; 120 * 1e-6:
    // 5e11 microseconds; 120 * 1900: 263.16, which rounds to 263 and stays.
    s.tempos = {{0, 1.0f}, {12, 2000.0f}, {24, 1e-6f}, {36, 1900.0f}};
    s.voices = {rol::voice(48, {{60, 48}})};
    TempDir dir;
    write_file(dir.file("t.rol"), s.bytes());
    write_file(dir.file("STANDARD.BNK"), make_bank({{"PIANO1", 0, 0}}));
    RunResult r = run_program(ROLDUMP_PATH, {"--midi", "t.mid", "--rules-out", "t.rules", "t.rol"},
                              dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes midi = read_file(dir.file("t.mid"));
    for (uint32_t microseconds : {500000u, 256u, 16777215u, 263u}) {
        Bytes event = tempo_event(0, microseconds).substr(1);
        EXPECT_NE(midi.find(event), std::string::npos) << microseconds;
    }
    std::string rules = read_file(dir.file("t.rules"));
    EXPECT_NE(rules.find("# the tempo at tick 12, 240000 beats per minute, is faster than rezed "
                         "converts: written as 256 microseconds per quarter\n"),
              std::string::npos)
        << rules;
    EXPECT_NE(rules.find("# the tempo at tick 24, 0.00012 beats per minute, is slower "
                         "than a MIDI file holds: written as 16777215 microseconds per quarter\n"),
              std::string::npos)
        << rules;
    EXPECT_EQ(rules.find("tick 36"), std::string::npos);
    RunResult back = run_program(REZED_PATH, {"t.mid", "t.rules"}, dir.path);
    EXPECT_EQ(back.status, 0) << back.err;
}

TEST(RoldumpMidi, TheSongsOfTheFuzzSeedsConvert) {
    if (!have_midicsv()) GTEST_SKIP() << "midicsv is not installed (Debian package midicsv)";
    int converted = 0;
    for (const auto& seed : fuzzing::midi_seeds()) {
        SCOPED_TRACE(seed.first);
        TempDir dir;
        write_file(dir.file("seed.mid"), seed.second);
        RunResult rezed = run_program(REZED_PATH, {"seed.mid"}, dir.path);
        if (rezed.status != 0) continue;  // seeds of faults the converter reports
        converted++;
        RunResult r = run_program(ROLDUMP_PATH, {"--midi", "out.mid", "seed.rol"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        expect_midicsv_agrees(dir.path, "out.mid", "seed.rol");
    }
    EXPECT_GT(converted, 5);
}

// Seconds that TiMidity++ renders past the last note: measured on a file
// of one half-second note.
double timidity_tail(const std::string& dir) {
    write_file(dir + "/one.mid", midi_file(96, {note_on(0, 0, 60, 100) + note_off(96, 0, 60, 0)}));
    RunResult r = play_midi(dir + "/one.mid", dir + "/one.wav");
    Wave w = read_wave(read_file(dir + "/one.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(w.valid);
    return w.valid && w.rate > 0 ? static_cast<double>(w.frames) / w.rate - 0.5 : 0;
}

TEST(RoldumpMidi, RealSongPlaysAsLongInTimidityAsInAdplay) {
    std::string path = std::string(SHARED_DATA_DIR) + "/HIP_D.ROL";
    std::string bank = std::string(SHARED_DATA_DIR) + "/standard.bnk";
    if (!file_exists(path) || !file_exists(bank))
        GTEST_SKIP() << "the shared data folder is absent";
    if (!have_midicsv()) GTEST_SKIP() << "midicsv is not installed (Debian package midicsv)";
    if (find_program("timidity").empty())
        GTEST_SKIP() << "timidity is not installed (Debian package timidity)";
    if (find_program("adplay").empty())
        GTEST_SKIP() << "adplay is not installed (Debian package adplay)";
    TempDir dir;
    write_file(dir.file("hip_d.rol"), read_file(path));
    write_file(dir.file("standard.bnk"), read_file(bank));
    RunResult r = run_program(ROLDUMP_PATH, {"--midi", "hip_d.mid", "hip_d.rol"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expect_midicsv_agrees(dir.path, "hip_d.mid", "hip_d.rol");

    RunResult adplay = play(dir.file("hip_d.rol"), dir.file("adplay.wav"));
    ASSERT_EQ(adplay.status, 0) << adplay.err;
    RunResult timidity = play_midi(dir.file("hip_d.mid"), dir.file("timidity.wav"));
    ASSERT_EQ(timidity.status, 0) << timidity.err;
    Wave a = read_wave(read_file(dir.file("adplay.wav")));
    Wave t = read_wave(read_file(dir.file("timidity.wav")));
    ASSERT_TRUE(a.valid && a.rate > 0);
    ASSERT_TRUE(t.valid && t.rate > 0);
    double adplay_seconds = static_cast<double>(a.frames) / a.rate;
    double timidity_seconds = static_cast<double>(t.frames) / t.rate;
    double tail = timidity_tail(dir.path);
    std::printf(
        "HIP_D: adplay %.3f s, timidity %.3f s, of which %.3f s its tail after the last note\n",
        adplay_seconds, timidity_seconds, tail);
    EXPECT_GT(tail, 0.0);
    EXPECT_LT(tail, 5.0);
    EXPECT_NEAR(timidity_seconds - tail, adplay_seconds, adplay_seconds * 0.02);
    EXPECT_GT(t.peak, 1000) << "silent";
    EXPECT_GT(a.peak, 1000) << "silent";
}

// Seconds from the start of a .ROL song to its end, through its tempo events.
double song_seconds(const RdSong& song) {
    double seconds = 0, bpm = song.base_tempo;
    int32_t at = 0;
    for (const auto& tempo : tempos_of(song)) {
        seconds += (tempo.first - at) * 60.0 / (bpm * song.ticks_per_beat);
        at = tempo.first;
        bpm = tempo.second;
    }
    return seconds + (rd_song_end(song) - at) * 60.0 / (bpm * song.ticks_per_beat);
}

// The README's example: the converted demo as a MIDI file again. TiMidity++
// renders it exactly as long as the MIDI file it came from, and adplay
// renders the .ROL file as long as the song; TiMidity++ goes on while the
// last notes ring out, so its renderings are the longer.
TEST(RoldumpMidi, ConvertedDemoPlaysInTimidityAsLongAsTheOriginal) {
    if (find_program("timidity").empty())
        GTEST_SKIP() << "timidity is not installed (Debian package timidity)";
    if (find_program("adplay").empty())
        GTEST_SKIP() << "adplay is not installed (Debian package adplay)";
    TempDir dir;
    for (const char* name : {"demo.mid", "demo.rules", "GM.BNK"})
        write_file(dir.file(name), read_file(std::string(SOURCE_DIR) + "/examples/" + name));
    write_file(dir.file("standard.bnk"), read_file(dir.file("GM.BNK")));
    ASSERT_EQ(run_program(REZED_PATH, {"demo.mid", "demo.rules"}, dir.path).status, 0);
    RunResult r = run_program(ROLDUMP_PATH, {"--midi", "again.mid", "demo.rol"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    if (have_midicsv()) expect_midicsv_agrees(dir.path, "again.mid", "demo.rol");

    RunResult adplay = play(dir.file("demo.rol"), dir.file("adplay.wav"));
    ASSERT_EQ(adplay.status, 0) << adplay.err;
    RunResult again = play_midi(dir.file("again.mid"), dir.file("again.wav"));
    ASSERT_EQ(again.status, 0) << again.err;
    RunResult original = play_midi(dir.file("demo.mid"), dir.file("demo.wav"));
    ASSERT_EQ(original.status, 0) << original.err;
    Wave a = read_wave(read_file(dir.file("adplay.wav")));
    Wave t = read_wave(read_file(dir.file("again.wav")));
    Wave o = read_wave(read_file(dir.file("demo.wav")));
    ASSERT_TRUE(a.valid && a.rate > 0 && t.valid && t.rate > 0 && o.valid && o.rate > 0);
    double adplay_seconds = static_cast<double>(a.frames) / a.rate;
    double again_seconds = static_cast<double>(t.frames) / t.rate;
    double original_seconds = static_cast<double>(o.frames) / o.rate;
    double song = song_seconds(read_song(read_file(dir.file("demo.rol"))));
    std::printf("demo: song %.3f s, adplay %.3f s, timidity %.3f s (demo.mid: %.3f s)\n", song,
                adplay_seconds, again_seconds, original_seconds);
    EXPECT_NEAR(again_seconds, original_seconds, 0.05);
    EXPECT_NEAR(adplay_seconds, song, 0.05);
    EXPECT_GT(again_seconds, song);
    EXPECT_GT(t.peak, 1000) << "silent";
    EXPECT_GT(a.peak, 1000) << "silent";
}

}  // namespace
