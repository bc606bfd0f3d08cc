// Whole-program conversion cases: the files of a run, its command line,
// and everything it must print and write. The exact-bytes test runs them
// all; the player test plays every .ROL file that they write.
#pragma once
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console_texts.h"
#include "testkit/rol_layout.h"
#include "testkit/test_support.h"

namespace cases {

using Track = TimedTrack;

inline Bytes song(uint16_t division, const std::vector<Track>& tracks) {
    std::vector<Bytes> events;
    for (const Track& t : tracks) events.push_back(t.bytes());
    return midi_file(division, events);
}

// An instrument bank whose instruments really sound: make_bank's records
// with OPL2 operator settings in the 28 bytes after the percussive flag and
// the voice (per operator: key scaling, multiplier, feedback, attack,
// sustain level, sustaining, decay, release, output level, tremolo,
// vibrato, envelope scaling, connection; then the two wave selects).
inline Bytes sounding_bank() {
    // Sorted by name, as banks are: the player searches the names by halves.
    const std::vector<BankEntry> entries = {{"BDRUM", 1, 6},   {"BRASS1", 0, 0}, {"CYMBAL", 1, 9},
                                            {"HIHAT", 1, 10},  {"PIANO1", 0, 0}, {"SNARE", 1, 7},
                                            {"STRINGS", 0, 0}, {"TOM", 1, 8}};
    Bytes bank = make_bank(entries);
    const size_t data_at = 28 + 12 * entries.size();
    const int melodic[28] = {0, 1, 3,  14, 4, 1, 3, 6, 20, 0, 0, 0, 0, 0,
                             1, 0, 13, 3,  1, 2, 6, 0, 0,  0, 0, 0, 0, 0};
    const int brassy[28] = {0, 1, 5,  12, 2, 1, 2, 5, 18, 0, 1, 0, 0, 0,
                            2, 0, 12, 2,  1, 2, 5, 0, 0,  1, 0, 0, 0, 1};
    const int drum[28] = {0, 0, 4,  15, 6, 0, 6, 7, 8, 0, 0, 0, 0, 0,
                          0, 0, 15, 4,  0, 5, 7, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < entries.size(); i++) {
        const int* data = entries[i].percussive ? drum
                                                : (entries[i].name == "BRASS1" ? brassy : melodic);
        for (size_t b = 0; b < 28; b++) bank[data_at + 30 * i + 2 + b] = static_cast<char>(data[b]);
    }
    return bank;
}

inline std::string banner() {
    return REZED_BANNER;
}

// The console output of a run from the MIDI scan on.
inline std::string scanned(const std::string& midi, const std::string& channels,
                           const std::string& programs = " None.\n") {
    return "Scanning Midi File: " + midi + "\nScanning done.\nChannels used:" + channels +
           "\nPatches (programs) used:\n" + programs;
}

inline std::string rules_read(int count) {
    return "Scanning rule file...\nScanning done.\n    " + std::to_string(count) +
           " assignment rules.\n";
}

inline std::string converted(const std::string& rol) {
    return "Assigning voices.\nBuilding .ROL file: " + rol + "\nConversion complete.\n";
}

inline const std::string& bank_read = BANK_READ;

struct Case {
    std::string name;
    std::map<std::string, Bytes> files;  // relative path -> contents
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::string rol_path;  // the file written; empty when none
    Bytes rol;
    std::map<std::string, std::string> links = {};  // symbolic links: name -> target
    // How long the song lasts by the MIDI file's own clock: its ticks at
    // its tempos, each without its lowest 8 bits, and at the slowest one
    // before the first tempo event.
    double seconds = 0;
};

// Seconds of MIDI quarter notes at a tempo in microseconds, as converted.
inline double quarters(double count, uint32_t tempo) {
    return count * (tempo & 0xFFFF00u) / 1e6;
}

// Cases are named by their name in test output.
inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Percussion song: melodic notes on channel 1 (7 at once, so that the 7th
// cuts one of the 6 melodic voices), drums on channel 10.
inline Case percussion_case() {
    Track t;
    t.at(0, time_signature(0, 4, 2));
    for (int i = 0; i < 6; i++) t.on(0, 0, 60 + i);
    t.on(0, 9, 36).on(0, 9, 42);
    t.off(24, 9, 42);
    t.off(48, 9, 36).on(48, 9, 42).on(48, 0, 66);
    t.off(72, 9, 42);
    t.on(96, 9, 38).on(96, 9, 42);
    t.off(120, 9, 42);
    t.off(144, 9, 38).on(144, 9, 45);  // the tom has no note-off: one tick
    for (int i = 0; i < 7; i++) t.off(192, 0, 60 + i);
    rol::Song rol;
    rol.beats_per_measure = 4;
    rol.percussive = true;
    rol.voices.assign(11, rol::empty_voice());
    rol.voices[0] = rol::voice(24, {{60, 6}, {66, 18}});
    for (int i = 1; i < 6; i++) rol.voices[static_cast<size_t>(i)] = rol::voice(24, {{60 + i, 24}});
    rol.voices[6] = rol::voice(6, {{36, 6}}, {{0, "bdrum"}});
    rol.voices[7] = rol::voice(18, {{0, 12}, {38, 6}}, {{0, "snare"}});
    rol.voices[8] = rol::voice(19, {{0, 18}, {45, 1}}, {{0, "tom"}});
    rol.voices[10] = rol::voice(15, {{42, 3}, {0, 3}, {42, 3}, {0, 3}, {42, 3}}, {{0, "hihat"}});
    const char* rules =
        "bankfile BANK.BNK\n"
        "percussion yes\n"
        "assign bdrum * 10 * 36\n"
        "assign snare * 10 * 38\n"
        "assign hihat * 10 * 42\n"
        "assign tom * 10 * 45\n"
        "assign cymbal * 10 * 49\n";
    Case c{"percussion_mode",
           {{"song.mid", song(96, {t})}, {"rules.txt", rules}, {"BANK.BNK", sounding_bank()}},
           {"song.mid", "rules.txt"},
           0,
           rules_read(5) + scanned("song.mid", " 1 10") + converted("song.rol"),
           banner() + bank_read,
           "song.rol",
           rol.bytes()};
    c.seconds = quarters(2, 500000);
    return c;
}

// Melodic song with rules: a program that selects an instrument, a mute
// channel, a transposed channel, tempo changes, and a free voice that keeps
// its instrument taking a later note.
inline Case melodic_rules_case() {
    Track one, two;
    one.at(0, tempo_event(0, 500000)).at(0, program_change(0, 0, 5)).on(0, 0, 60);
    one.off(96, 0, 60).at(96, tempo_event(0, 250000)).at(96, program_change(0, 0, 0));
    one.on(96, 0, 62).off(192, 0, 62);
    two.on(0, 1, 67, 90).on(0, 3, 50, 90);
    two.on(48, 2, 72, 90).off(48, 3, 50);
    two.off(96, 2, 72).off(192, 1, 67);
    rol::Song rol;
    rol.tempos = {{0, 1.0f}, {12, 2.0010245f}};
    rol.voices.assign(11, rol::empty_voice());
    rol.voices[0] = rol::voice(12, {{60, 12}}, {{0, "strings"}});
    rol.voices[1] = rol::voice(24, {{67, 24}}, {{0, "brass1"}});
    rol.voices[2] = rol::voice(24, {{0, 6}, {60, 6}, {62, 12}});
    const char* rules =
        "# instruments of the test song\n"
        "bankfile BANK.BNK\n"
        "assign mute * 4 * *\n"
        "assign strings * 1 5 *\n"
        "assign BRASS1 * 2 * *\n"
        "assign piano1 * 3 * * -12\n";
    Case c{
        "melodic_rules",
        {{"song.mid", song(96, {one, two})}, {"rules.txt", rules}, {"BANK.BNK", sounding_bank()}},
        {"song.mid", "rules.txt"},
        0,
        rules_read(4) + scanned("song.mid", " 1 2 3 4", " Channel 1: 5 0\n") +
            converted("song.rol"),
        banner() + bank_read,
        "song.rol",
        rol.bytes()};
    c.seconds = quarters(1, 500000) + quarters(1, 250000);
    return c;
}

// The percussion song on a grid of 24 ticks per beat: every time twice as
// many ticks, the tom's note without a note-off still one tick, and the
// base tempo from all the bits of the default tempo.
inline Case percussion_resolution_24_case() {
    Case c = percussion_case();
    c.name = "percussion_mode_resolution_24";
    c.files["rules.txt"] += "resolution 24\n";
    rol::Song rol;
    rol.ticks_per_beat = 24;
    rol.base_tempo = 120.0f;
    rol.beats_per_measure = 4;
    rol.percussive = true;
    rol.voices.assign(11, rol::empty_voice());
    rol.voices[0] = rol::voice(48, {{60, 12}, {66, 36}});
    for (int i = 1; i < 6; i++) rol.voices[static_cast<size_t>(i)] = rol::voice(48, {{60 + i, 48}});
    rol.voices[6] = rol::voice(12, {{36, 12}}, {{0, "bdrum"}});
    rol.voices[7] = rol::voice(36, {{0, 24}, {38, 12}}, {{0, "snare"}});
    rol.voices[8] = rol::voice(37, {{0, 36}, {45, 1}}, {{0, "tom"}});
    rol.voices[10] = rol::voice(30, {{42, 6}, {0, 6}, {42, 6}, {0, 6}, {42, 6}}, {{0, "hihat"}});
    c.rol = rol.bytes();
    c.seconds = 2 * 0.5;
    return c;
}

// Two overlapping notes and one after, with the default instrument.
inline Track melody() {
    Track t;
    t.at(0, time_signature(0, 3, 2));
    t.on(0, 0, 60).off(96, 0, 60).on(96, 0, 62).on(144, 0, 64).off(192, 0, 62).off(288, 0, 64);
    return t;
}

inline rol::Song melody_rol() {
    rol::Song rol;
    rol.beats_per_measure = 3;
    rol.voices.assign(11, rol::empty_voice());
    rol.voices[0] = rol::voice(24, {{60, 12}, {62, 12}});
    rol.voices[1] = rol::voice(36, {{0, 18}, {64, 18}});
    return rol;
}

inline Case default_case(const std::string& name, const std::string& midi_path,
                         const std::string& rol_path) {
    Case c{name,
           {{midi_path, song(96, {melody()})}},
           {midi_path},
           0,
           scanned(midi_path, " 1") + converted(rol_path),
           banner(),
           rol_path,
           melody_rol().bytes()};
    c.seconds = quarters(3, 500000);
    return c;
}

// The melody with "resolution auto", which takes 48 ticks per beat and
// says so, and "report yes", whose line ends standard error.
inline Case resolution_auto_report_case() {
    rol::Song rol;
    rol.ticks_per_beat = 48;
    rol.base_tempo = 120.0f;
    rol.beats_per_measure = 3;
    rol.voices.assign(11, rol::empty_voice());
    rol.voices[0] = rol::voice(96, {{60, 48}, {62, 48}});
    rol.voices[1] = rol::voice(144, {{0, 72}, {64, 72}});
    Case c{"resolution_auto_and_report",
           {{"song.mid", song(96, {melody()})},
            {"rules.txt", "bankfile BANK.BNK\nresolution auto\nreport yes\n"},
            {"BANK.BNK", sounding_bank()}},
           {"song.mid", "rules.txt"},
           0,
           rules_read(0) + scanned("song.mid", " 1") + converted("song.rol"),
           banner() + bank_read + "Resolution auto: 48 ticks per beat\n" +
               "Report: 3 notes: 3 placed whole (100.0 %), 0 cut short (0.0 %), 0 lost to the "
               "voice limit (0.0 %), 0 lost otherwise (0.0 %)\n",
           "song.rol",
           rol.bytes()};
    c.seconds = 3 * 0.5;
    return c;
}

inline Case failing(const std::string& name, const Bytes& midi, const std::string& out,
                    const std::string& error) {
    return {name, {{"song.mid", midi}}, {"song.mid"}, 1, out, banner() + error, "", ""};
}

inline std::vector<Case> all() {
    std::vector<Case> list;
    list.push_back(default_case("melodic_default", "song.mid", "song.rol"));
    list.push_back(melodic_rules_case());
    list.push_back(percussion_case());
    list.push_back(percussion_resolution_24_case());
    list.push_back(resolution_auto_report_case());

    const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
                             std::string(100, 'f') + "/song.mid";
    list.push_back(
        default_case("path_over_128_bytes", deep, deep.substr(0, deep.size() - 4) + ".rol"));
    const std::string longest = std::string(251, 'n');  // name and extension: 255 bytes
    list.push_back(default_case("name_of_255_bytes", longest + ".mid", longest + ".rol"));
    list.push_back(default_case("dotted_folder", "music.v2/song", "music.v2/song.rol"));
    list.push_back(default_case("dos_separator", "x.y\\song", "x.y\\song.rol"));

    // Without a header there is no song; a header that announces no track is one.
    list.push_back(failing("empty_midi_file", "", "Scanning Midi File: song.mid\n",
                           "Error: expecting MThd\n"));
    list.push_back({"header_without_tracks",
                    {{"song.mid", midi_header(0, 0, 96)}},
                    {"song.mid"},
                    0,
                    scanned("song.mid", "") + converted("song.rol"),
                    banner(),
                    "song.rol",
                    rol::Song().bytes()});
    {
        // Division 0 matters only when a time is converted.
        Bytes midi = midi_header(0, 1, 0) + midi_track(meta_event(0, 0x2F, ""));
        list.push_back({"division_0_without_events",
                        {{"song.mid", midi}},
                        {"song.mid"},
                        0,
                        scanned("song.mid", "") + converted("song.rol"),
                        banner(),
                        "song.rol",
                        rol::Song().bytes()});
    }
    {
        // A tempo change at the last ROL tick is accepted; a note cannot start there.
        Track t;
        t.at(0, tempo_event(0, 500000)).on(0, 0, 60).off(96, 0, 60);
        t.at(8 * 32767, tempo_event(0, 250000));
        rol::Song rol;
        rol.tempos = {{0, 1.0f}, {32767, 2.0010245f}};
        rol.voices.assign(11, rol::empty_voice());
        rol.voices[0] = rol::voice(12, {{60, 12}});
        list.push_back({"tempo_at_last_tick",
                        {{"song.mid", song(96, {t})}},
                        {"song.mid"},
                        0,
                        scanned("song.mid", " 1") + converted("song.rol"),
                        banner(),
                        "song.rol",
                        rol.bytes()});
        list.back().seconds = quarters(1, 500000);
    }

    // Errors: status 1, nothing written.
    {
        Track t;
        t.on(0, 0, 60).off(96, 0, 60);
        list.push_back(failing("division_0", song(0, {t}),
                               scanned("song.mid", " 1") + "Assigning voices.\n",
                               "Error: MIDI file has a division of 0 ticks per quarter note\n"));
        // Frames-per-second timing stops the reading at the header.
        list.push_back(
            failing("negative_division", song(0xFFA0, {t}), "Scanning Midi File: song.mid\n",
                    "Error: SMPTE division 0xffa0 (frames-per-second timing) is not supported\n"));
    }
    {
        Track t;
        t.at(0, tempo_event(0, 255)).on(0, 0, 60);
        list.push_back(failing("slowest_tempo_below_256", song(96, {t}), scanned("song.mid", " 1"),
                               "Error: Tempo below 256 microseconds per quarter note cannot be "
                               "converted\n"));
        Track u;
        u.at(0, tempo_event(0, 500000)).on(0, 0, 60).at(96, tempo_event(0, 100));
        list.push_back(failing("tempo_event_below_256", song(96, {u}),
                               scanned("song.mid", " 1") + "Assigning voices.\n",
                               "Error: Tempo below 256 microseconds per quarter note cannot be "
                               "converted\n"));
    }
    {
        Track t;
        t.on(0, 0, 60).off(8 * 32768, 0, 60);
        list.push_back(failing("note_off_past_last_tick", song(96, {t}),
                               scanned("song.mid", " 1") + "Assigning voices.\n",
                               "Error: Tune too long for ROL\n"));
        Track u;
        u.on(8 * 32767, 0, 60);
        list.push_back(failing("note_on_at_last_tick", song(96, {u}),
                               scanned("song.mid", " 1") + "Assigning voices.\n",
                               "Error: Tune too long for ROL\n"));
    }
    {
        Track t;
        t.on(0, 0, 60).on(0, 9, 35).on(96, 9, 36);
        list.push_back({"percussion_without_percussion_mode",
                        {{"song.mid", song(96, {t})},
                         {"rules.txt", "bankfile BANK.BNK\nassign bdrum * 10 * 36\n"},
                         {"BANK.BNK", sounding_bank()}},
                        {"song.mid", "rules.txt"},
                        1,
                        rules_read(1) + scanned("song.mid", " 1 10") + "Assigning voices.\n",
                        banner() + bank_read +
                            "Error: Percussion timbre bdrum used but percussion mode not set\n",
                        "",
                        ""});
    }

    // The output would replace an input file: refused, the input intact.
    const Bytes tune = song(96, {melody()});
    const std::string replaced = "Error: Output file song.rol would replace an input file\n";
    list.push_back({"midi_named_rol",
                    {{"song.rol", tune}},
                    {"song.rol"},
                    1,
                    scanned("song.rol", " 1") + "Assigning voices.\n",
                    banner() + replaced,
                    "",
                    ""});
    list.push_back({"rule_file_named_like_output",
                    {{"song.mid", tune}, {"song.rol", "# no rules\n"}},
                    {"song.mid", "song.rol"},
                    1,
                    rules_read(0) + scanned("song.mid", " 1") + "Assigning voices.\n",
                    banner() + replaced,
                    "",
                    ""});
    list.push_back({"rule_file_spelled_otherwise",
                    {{"song.mid", tune}, {"song.rol", "# no rules\n"}},
                    {"song.mid", "./song.rol"},
                    1,
                    rules_read(0) + scanned("song.mid", " 1") + "Assigning voices.\n",
                    banner() + replaced,
                    "",
                    ""});
    list.push_back(
        {"bank_named_like_output",
         {{"song.mid", tune}, {"rules.txt", "bankfile song.rol\n"}, {"song.rol", sounding_bank()}},
         {"song.mid", "rules.txt"},
         1,
         rules_read(0) + scanned("song.mid", " 1") + "Assigning voices.\n",
         banner() + "    Reading instrument bank file song.rol\n" + replaced,
         "",
         ""});
    list.push_back({"output_links_to_rule_file",
                    {{"song.mid", tune}, {"rules.txt", "# no rules\n"}},
                    {"song.mid", "rules.txt"},
                    1,
                    rules_read(0) + scanned("song.mid", " 1") + "Assigning voices.\n",
                    banner() + replaced,
                    "",
                    "",
                    {{"song.rol", "rules.txt"}}});
    return list;
}

}  // namespace cases
