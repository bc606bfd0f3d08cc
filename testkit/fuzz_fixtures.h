// The small files from which the fuzz targets start, and the fixed files
// next to the input that a target needs.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "testkit/import_fixtures.h"
#include "testkit/test_support.h"

namespace fuzzing {

namespace fixtures_detail {

inline Bytes with_format(Bytes file, unsigned format) {
    file[8] = static_cast<char>(format >> 8);
    file[9] = static_cast<char>(format & 0xFF);
    return file;
}

// Notes on a channel, one after another, each a quarter long at division 96.
inline Bytes melody(int channel, std::vector<int> keys) {
    Bytes out;
    for (int key : keys) out += note_on(0, channel, key, 100) + note_off(96, channel, key, 0);
    return out;
}

// A bank whose name records are out of the order of their data records,
// with a record not in use between them and data records to spare.
inline Bytes shuffled_bank() {
    Bytes names;
    auto name_record = [](unsigned index, int in_use, std::string name) {
        name.resize(9, '\0');
        return le16(index) + static_cast<char>(in_use) + name;
    };
    names += name_record(2, 1, "HIHAT");
    names += name_record(7, 0, "UNUSED");
    names += name_record(0, 1, "PIANO1");
    names += name_record(1, 1, "ORGAN");
    unsigned names_at = 28 + 6;  // six spare bytes after the header
    unsigned data_at = names_at + static_cast<unsigned>(names.size());
    Bytes header = le16(0x0001) + "ADLIB-" + le16(3) + le16(4) + le32(names_at) + le32(data_at) +
                   Bytes(8, '\x55');
    Bytes data;
    for (int k = 0; k < 4; k++) {
        Bytes record(30, static_cast<char>(k));
        record[0] = k == 2 ? 1 : 0;
        record[1] = k == 2 ? 10 : 0;
        data += record;
    }
    return header + Bytes(6, '\0') + names + data;
}

}  // namespace fixtures_detail

using NamedBytes = std::vector<std::pair<std::string, Bytes>>;
using namespace fixtures_detail;

// The bank that the rule-file target's rules may name, under the name
// BANK.BNK: melodic and percussive instruments, among them percussion
// voices that the converter must refuse or put up with (3, 12, -2, 0).
inline Bytes fixed_bank() {
    return make_bank({{"PIANO1", 0, 0},
                      {"BASS1", 0, 0},
                      {"LEAD", 0, 0},
                      {"BDRUM", 1, 6},
                      {"SNARE", 1, 7},
                      {"TOM", 1, 8},
                      {"CYMBAL", 1, 9},
                      {"HIHAT", 1, 10},
                      {"ODDVOICE", 1, 3},
                      {"BIGVOICE", 1, 12},
                      {"NEGVOICE", 1, -2},
                      {"ZEROPERC", 1, 0}});
}

// What the switches of the rule file act on: the pedal over a re-struck
// note, channel volume and expression, a bend range and bends.
inline Bytes expressive(int channel) {
    return controller(0, channel, 7, 90) + controller(0, channel, 101, 0) +
           controller(0, channel, 100, 0) + controller(0, channel, 6, 12) +
           controller(0, channel, 64, 127) + note_on(0, channel, 60, 100) +
           pitch_bend(24, channel, 12000) + note_off(24, channel, 60, 0) +
           note_on(12, channel, 60, 40) + controller(12, channel, 11, 50) +
           note_on(12, channel, 60, 127) + pitch_bend(0, channel, 0) +
           controller(24, channel, 64, 0) + note_off(12, channel, 60, 0) +
           controller(0, channel, 99, 1) + controller(0, channel, 6, 3);
}

// The song that the rule-file target converts under the fuzzed rules:
// three tracks, channels 1, 2, 3, 10 and 11, program changes and drums,
// controllers and bends, and an end of track later than the last note.
inline Bytes fixed_song() {
    Bytes conductor = time_signature(0, 4, 2) + tempo_event(0, 500000) + meta_event(0, 3, "Song") +
                      tempo_event(384, 400000) + tempo_event(0, 300000) + meta_event(960, 1, "end");
    Bytes lead = program_change(0, 0, 0) + melody(0, {60, 62, 64, 65}) + program_change(0, 0, 32) +
                 melody(0, {48, 50}) + melody(2, {67, 69}) + expressive(2);
    Bytes rhythm = program_change(0, 1, 32) + note_on(0, 1, 36, 90) + note_on(0, 9, 36, 100) +
                   note_on(0, 9, 38, 100) + note_on(0, 10, 42, 80) + note_off(48, 9, 36, 0) +
                   note_off(0, 9, 38, 0) + note_off(0, 10, 42, 0) + note_off(48, 1, 36, 0) +
                   melody(1, {40, 43, 45});
    return midi_file(96, {conductor, lead, rhythm});
}

// Seeds, one list per target.
inline NamedBytes midi_seeds() {
    Bytes two_notes = midi_file(96, {note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)});
    Bytes chords;
    for (int k = 0; k < 10; k++) chords += note_on(0, 0, 50 + k, 90);
    for (int k = 0; k < 10; k++) chords += note_off(k == 0 ? 96 : 0, 0, 50 + k, 0);
    Bytes zero_length = note_on(0, 0, 60, 90) + note_off(0, 0, 60, 0) + note_on(5, 0, 61, 90) +
                        note_off(0, 0, 61, 0) + note_on(1, 0, 62, 90) + note_off(0, 0, 62, 0) +
                        note_on(0, 0, 62, 90) + note_on(0, 0, 0, 90);
    // Running status, velocity 0 as note off, and the kinds of events that
    // the converter reads past.
    Bytes assorted = Bytes("\x00\x90\x3C\x40\x30\x3C\x00\x00\x3E\x40", 10) +
                     Bytes("\x00\xF0\x05\x7E\x7F\x09\x01\xF7\x00\xF7\x02\xF3\x01", 13) +
                     Bytes("\x00\xB0\x07\x64\x00\xE0\x00\x40\x00\xA0\x3E\x10\x00\xD0\x20", 15) +
                     meta_event(0, 0x00, Bytes("\x00\x07", 2)) +
                     meta_event(0, 0x54, Bytes("\x01\x02\x03\x04\x05", 5)) +
                     meta_event(0, 0x59, Bytes("\xFD\x00", 2)) + meta_event(0, 0x7F, "ab") +
                     meta_event(0, 0x21, Bytes(1, '\0')) + meta_event(0, 0x01, "tab\there\xE9") +
                     meta_event(0, 0x2F, "") + Bytes("\x60\x3E\x00", 3);
    Bytes near_limit = midi_file(96, {note_on(0, 0, 60, 64) + note_off(8 * 32766, 0, 60, 0)});
    Bytes long_header = "MThd" + be32(10) + be16(1) + be16(1) + be16(480) + Bytes(4, '\x01') +
                        midi_track(note_on(0, 3, 70, 1) + note_off(480, 3, 70, 64));
    Bytes trailing = two_notes + Bytes(2, '\0');
    std::vector<Bytes> many;
    for (int t = 0; t < 20; t++)
        many.push_back(note_on(static_cast<uint32_t>(t), t % 16, 40 + t, 60));
    Bytes tempos = midi_file(
        24, {tempo_event(0, 600000) + tempo_event(24, 250000) + note_on(0, 4, 72, 9) +
             tempo_event(48, 1000000) + note_off(0, 4, 72, 0)});
    Bytes same_tick_tempos = midi_file(
        96, {tempo_event(0, 500000) + tempo_event(0, 1000000) + note_on(0, 0, 60, 90) +
             tempo_event(96, 400000) + tempo_event(4, 300000) + tempo_event(0, 200000) +
             note_off(0, 0, 60, 0)});
    return {
        {"two_notes.mid", two_notes},
        {"song.mid", fixed_song()},
        {"percussion.mid", with_format(fixed_song(), 2)},
        {"chords.mid", midi_file(96, {chords})},
        {"zero_length.mid", midi_file(96, {zero_length})},
        {"assorted.mid", midi_file(96, {assorted})},
        {"near_limit.mid", near_limit},
        {"long_header.mid", long_header},
        {"trailing.mid", trailing},
        {"many_tracks.mid", midi_file(48, many)},
        {"tempos.mid", tempos},
        {"same_tick_tempos.mid", same_tick_tempos},
        // Bit 2 of the format's low byte switches the five switches on.
        {"switches.mid", with_format(fixed_song(), 4)},
        {"switches_percussion.mid", with_format(fixed_song(), 6)},
        {"expressive.mid", with_format(midi_file(96, {expressive(0) + expressive(9)}), 4)},
        {"header_only.mid", midi_header(0, 0, 96)},
        // No header, fewer tracks than announced, frames-per-second timing.
        {"empty.mid", ""},
        {"missing_tracks.mid", midi_header(1, 3, 96) + midi_track(note_on(0, 0, 60, 64))},
        {"smpte.mid", midi_header(1, 1, 0xE728) + midi_track(note_on(0, 0, 60, 64))},
    };
}

inline NamedBytes rule_seeds() {
    return {
        {"full.txt",
         "# rules for the test song\n"
         "bankfile bank.bnk\n"
         "percussion y\n"
         "assign piano1 * 1 * * 0\n"
         "assign snare * 10 * 38\n"
         "assign bdrum * 10 * *\n"
         "assign bass1 * * 32 * -12\n"
         "assign mute 3 * * *\n"},
        {"melodic.txt",
         "bankfile bank.bnk\n"
         "assign Piano1 1 * * *\n"
         "assign bass1\t*\t2\t*\t*\t12\n"
         "assign lead 2 1 0 60 *\n"},
        {"percussion_off.txt", "bankfile bank.bnk\nassign snare * * * *\n"},
        {"odd_voices.txt",
         "bankfile bank.bnk\npercussions yes\nassign oddvoice * 11 * *\nassign zeroperc * * * *\n"},
        {"dos.txt", "bankfile bank.bnk\r\nassign hihat * 10 * * 200\r\npercussion Y\r\n\x1a junk"},
        {"long_comment.txt",
         "#" + std::string(140, '-') + "\nbankfile bank.bnk\nassign mute * * * *\n"},
        {"big_voice.txt", "bankfile bank.bnk\npercussion y\nassign bigvoice * * * *\n"},
        {"numbers.txt", "bankfile bank.bnk\nassignment tom -1 128 200 256 5x\n"},
        // Long lines: a comment whose tail reads as a rule, an assign line
        // and a bank line longer than the line buffer.
        {"long_comment_tail.txt",
         "#" + std::string(130, '-') +
             "assign mute * * * *\nbankfile bank.bnk\nassign lead * * * *\n"},
        {"long_assign.txt",
         "bankfile bank.bnk\nassign piano1 1 2 3 4" + std::string(120, ' ') + "5\n"},
        {"long_bank.txt", "bankfile " + std::string(200, 'b') + ".bnk\nassign lead * * * *\n"},
        // Numbers: the ends of every range, then tokens out of range or no
        // whole numbers, and transpositions that push notes out of 1..127.
        {"ranges.txt",
         "bankfile bank.bnk\nassign piano1 128 16 127 127 127\nassign bass1 0 0 0 0 -127\n"
         "assign lead -1 -1 -1 -1 +5\nassign lead 1 * * * -0\n"},
        {"out_of_range.txt", "bankfile bank.bnk\nassign mute 1000 * * *\nassign lead * 266 * *\n"},
        {"bad_tokens.txt", "bankfile bank.bnk\nassign lead x1 * 1.5 +- 300\n"},
        {"transposed_out.txt",
         "bankfile bank.bnk\nassign lead * 1 * * 127\nassign bass1 * 2 * * -127\n"
         "assign piano1 * * * * -60\n"},
        {"switches.txt",
         "restrike yes\nvelocity yes\nbankfile bank.bnk\npercussion y\npitchbend Y\n"
         "assign snare * 10 * 38\nassign bass1 * * 32 * -12\nsustain yes\nsongend yes\n"},
        {"some_switches.txt",
         "bankfile bank.bnk\nvelocity no\nsustained yes\nrestrike\tyes\npitchbend 1\n"
         "songend y\nassign lead * 3 * *\n"},
        // Byte-order marks, and fixed programs that roldump reads as well:
        // a Ctrl-Z before a later assign line ends what both read.
        {"utf8_mark.txt",
         "\357\273\277bankfile bank.bnk\nassign lead * * 5 *\nassign bass1 * 2 32 * -12\n"
         "assign lead * * 7 *\n\032assign piano1 * * 9 *\n"},
        {"utf16_mark.txt", std::string("\377\376b\0a\0n\0k\0", 10)},
        // The voice rules: the outer voices spared, released voices rested,
        // priority lines, the grid; and a fixed grid, a second steal line.
        {"voice_rules.txt",
         "steal outer\nrelease yes\npriority * 1\npriority 2 10\nresolution auto\n"
         "report yes\nbankfile bank.bnk\npercussion y\nassign snare * 10 * 38\n"
         "assign lead * 1 * *\nrestrike yes\n"},
        {"grid.txt", "bankfile bank.bnk\nresolution 60\nsteal oldest\nsteal outer\n"},
    };
}

inline NamedBytes bank_seeds() {
    return {
        {"fixed.bnk", fixed_bank()},
        {"empty.bnk", make_bank({})},
        {"one.bnk", make_bank({{"PIANO1", 0, 0}})},
        {"percussive.bnk", make_bank({{"SNARE", 1, 7}, {"BDRUM", 1, 6}, {"HIHAT", 1, 0x80}})},
        {"shuffled.bnk", shuffled_bank()},
    };
}

// bnktool's inputs: the first byte chooses what the target does with the
// rest (see fuzz_bnk.cpp).
inline NamedBytes bnk_seeds() {
    using namespace import_fixtures;
    const std::string fields =
        " ksl 1 multiple 1 feedback 3 attack 15 sustain-level 5 sustaining 0 decay 4 release 4"
        " output 30 tremolo 0 vibrato 1 ksr 0 connection 1 wave 2";
    const std::string text =
        "format bnktool 1\n"
        "# a comment\n"
        "header version 1 0 signature ADLIB- in-use 2 names 3 names-at 28 data-at 64 reserved "
        "00FF\n"
        "name 0 index 1 used 1 snare\n"
        "name 1 index 0 used 1 PIANO1 tail 00AB\n"
        "name 2 index 7 used 0 \\x2d\n"
        "data 0 percussive 0 voice 0 modulator" +
        fields + " carrier" + fields +
        "\n"
        "data 1 percussive 1 voice 7 modulator" +
        fields + " carrier" + fields +
        "\n"
        "bytes 124 00FF00\n"
        "end\n";
    // Data records over the name records, and bytes over the header.
    const std::string overlapping =
        "format bnktool 1\n"
        "header version 1 0 signature ADLIB- in-use 1 names 1 names-at 40 data-at 28\n"
        "name 0 index 0 used 1 PIANO1\n"
        "data 0 percussive 1 voice 7 modulator" +
        fields + " carrier" + fields +
        "\n"
        "bytes 0 0100\n"
        "end\n";
    Operator m = {0x21, 0x4F, 0xF2, 0x54, 0x01}, c = {0x01, 0x00, 0xC3, 0x45, 0x00};
    Bytes record = register_record(m, c, 0x0E);
    std::vector<GmInstrument> gm = {{0, 0, m, c, 0x0E, -12, "Piano"},
                                    {1, 60, c, m, 0x01, 0, "Drum"}};
    Bytes lump = genmidi_lump(gm);
    return {
        {"text.txt", Bytes(1, '\0') + text},
        {"canonical.txt", Bytes(1, '\1') + text},
        {"overlapping.txt", Bytes(1, '\0') + overlapping},
        {"sbi.sbi", Bytes(1, '\2') + sbi_file("Lead", record)},
        {"ibk.ibk", Bytes(1, '\2') + ibk_file({{"ONE", record}, {"two", record}})},
        {"genmidi.op2", Bytes(1, '\2') + lump},
        {"pwad.wad", Bytes(1, '\2') + wad_file("PWAD", {{"DEMO1", "xyz"}, {"GENMIDI", lump}})},
        {"fixed.bnk", Bytes(1, '\3') + fixed_bank()},
        {"shuffled.bnk", Bytes(1, '\3') + shuffled_bank()},
    };
}

}  // namespace fuzzing
