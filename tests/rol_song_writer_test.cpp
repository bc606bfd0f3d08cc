// roldump's .ROL writer against its reader: the converter's files read and
// written again come back byte for byte, a song written reads back to the
// same record, and what cannot be read back the same is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "api/adlib_tools.h"
#include "conversion_cases.h"
#include "testkit/test_support.h"

namespace {

// The pointer looks into the string's own buffer, so the string must outlive each use of it and
// stay unchanged meanwhile. Callers keep the bytes in a named variable for that reason.
const uint8_t* bytes_of(const Bytes& bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

// The first field in which two songs differ, empty when they are equal.
std::string difference(const RdSong& a, const RdSong& b) {
    // The sizes are compared first, which keeps the index into y in range. Values are compared
    // exactly, without a tolerance: a float stored as its four bytes must come back as the same
    // number. NaN differs even from itself, and -0 equals 0.
    auto values = [](const std::vector<RdValue>& x, const std::vector<RdValue>& y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); i++)
            if (x[i].time != y[i].time || x[i].value != y[i].value) return false;
        return true;
    };
    // Serves both notes and rests, since the two lists hold the same type. Order counts: the same
    // notes in another order are a difference.
    auto notes = [](const std::vector<RdNote>& x, const std::vector<RdNote>& y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); i++)
            if (x[i].start != y[i].start || x[i].duration != y[i].duration ||
                x[i].number != y[i].number)
                return false;
        return true;
    };
    // Each check returns at once, so a difference in the header hides whatever differs in the
    // voices.
    if (a.version_major != b.version_major || a.version_minor != b.version_minor) return "version";
    if (a.ticks_per_beat != b.ticks_per_beat) return "ticks per beat";
    if (a.beats_per_measure != b.beats_per_measure) return "beats per measure";
    if (a.mode != b.mode) return "mode";
    if (a.base_tempo != b.base_tempo) return "base tempo";
    if (!values(a.tempos, b.tempos)) return "tempos";
    for (int v = 0; v < RD_VOICE_COUNT; v++) {
        const RdVoice& x = a.voices[v];
        const RdVoice& y = b.voices[v];
        std::string voice = "voice " + std::to_string(v) + " ";
        if (x.length != y.length) return voice + "length";
        if (!notes(x.notes, y.notes)) return voice + "notes";
        if (!notes(x.rests, y.rests)) return voice + "rests";
        // The count is checked on its own so that the loop can index both lists, and so that a
        // lost event is told apart from a changed one.
        if (x.timbres.size() != y.timbres.size()) return voice + "timbre count";
        for (size_t i = 0; i < x.timbres.size(); i++)
            if (x.timbres[i].time != y.timbres[i].time || x.timbres[i].name != y.timbres[i].name)
                return voice + "timbre " + std::to_string(i);
        if (!values(x.volumes, y.volumes)) return voice + "volumes";
        if (!values(x.pitches, y.pitches)) return voice + "pitches";
    }
    return "";
}

// The .ROL files the converter writes: the golden files, the expected
// files of the whole-program cases, and the example song and a song of
// every kind of track converted through the library.
std::vector<std::pair<std::string, Bytes>> converter_files() {
    std::vector<std::pair<std::string, Bytes>> files = {
        {"golden/demo.rol", read_file(SOURCE_DIR "/tests/golden/demo.rol")},
        {"golden/generated.rol", read_file(SOURCE_DIR "/tests/golden/generated.rol")},
    };
    // Cases that expect a failure or no .ROL file have no bytes to read back and are left out.
    for (const cases::Case& c : cases::all())
        if (c.status == 0 && !c.rol.empty()) files.push_back({"case " + c.name, c.rol});

    const Bytes bank = read_file(SOURCE_DIR "/examples/GM.BNK");
    const Bytes demo = read_file(SOURCE_DIR "/examples/demo.mid");
    TimedTrack lead;
    // Notes begin every 30 ticks on channels 0 to 3 in turn. Every fifth lasts 60 ticks instead of
    // 25: note 5 sounds from 150 to 210, over note 6 that begins at 180 on the next channel. One
    // channel's notes begin 120 ticks apart, so they never overlap each other.
    for (int i = 0; i < 40; i++) {
        uint32_t at = static_cast<uint32_t>(i) * 30;
        lead.on(at, i % 4, 48 + i % 24, 40 + i).off(at + (i % 5 ? 25 : 60), i % 4, 48 + i % 24);
    }
    // These events carry absolute ticks that lie among the notes already added. They change tempo,
    // channel volume, pitch bend and program in the middle of the song, so that the converted
    // tracks can hold more than their opening events.
    lead.at(0, time_signature(0, 3, 2))
        .at(90, tempo_event(0, 400000))
        .at(300, controller(0, 0, 7, 70))
        .at(330, pitch_bend(0, 1, 12000))
        .at(600, program_change(0, 2, 40))
        .at(900, tempo_event(0, 700000));
    const Bytes generated = midi_file(96, {lead.bytes()});
    // The second string is a rule file in the examples folder, the rule text itself, or empty for
    // no rules. A newline in it marks it as text, so text given here needs at least one.
    const std::vector<std::vector<std::string>> runs = {
        {"demo.mid", "demo.rules"},
        {"demo.mid", "gm-melodic.rules"},
        {"demo.mid", "gm-percussion.rules"},
        {"generated.mid", ""},
        {"generated.mid",
         "bankfile GM.BNK\npercussion yes\nvelocity yes\npitchbend yes\nsongend yes\n"
         "assign piano1 * * * *\n"},
    };
    for (const auto& run : runs) {
        // A reference, not a copy: the request below keeps a pointer to these bytes while the
        // conversion runs.
        const Bytes& midi = run[0] == "demo.mid" ? demo : generated;
        ConvertRequest r;
        r.midi = bytes_of(midi);
        r.midi_size = midi.size();
        r.midi_path = run[0];
        // Must be set before the rule text is chosen, which reads a file only when there are
        // rules. With an empty string the path and the text both stay empty.
        r.has_rules = !run[1].empty();
        r.rules_path = run[1].find('\n') == std::string::npos ? run[1] : "song.rules";
        r.rules_text = run[1].find('\n') == std::string::npos && r.has_rules
                           ? read_file(std::string(SOURCE_DIR "/examples/") + run[1])
                           : run[1];
        r.bank = bytes_of(bank);
        r.bank_size = bank.size();
        ToolResult converted = tools_convert(r);
        // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot stand in
        // a function that returns one.
        EXPECT_EQ(converted.status, 0) << run[0] << " " << r.rules_path << converted.err_text;
        files.push_back({"converted " + run[0] + " with " + r.rules_path,
                         Bytes(converted.output.begin(), converted.output.end())});
    }
    return files;
}

TEST(RolSongWriter, ConverterFilesComeBackByteForByte) {
    int percussive = 0;
    int with_values = 0;
    // The two golden files and the five conversions make 7, so the lower bound of 15 at the end
    // also demands at least 8 files from the whole-program cases.
    std::vector<std::pair<std::string, Bytes>> files = converter_files();
    for (const auto& file : files) {
        SCOPED_TRACE(file.first);
        RdSong song;
        RdError error;
        ASSERT_TRUE(rd_read_song(bytes_of(file.second), file.second.size(), &song, &error))
            << error.message;
        // Filled beforehand, so that a writer that appended to the vector instead of replacing its
        // contents would fail the comparison below.
        std::vector<uint8_t> written = {1, 2, 3};
        ASSERT_TRUE(rd_write_song(song, &written, &error)) << error.message;
        EXPECT_EQ(Bytes(written.begin(), written.end()), file.second);
        if (song.mode == RD_MODE_PERCUSSIVE) percussive++;
        // The break counts a file once, however many of its voices have such tracks.
        for (const RdVoice& voice : song.voices)
            if (voice.volumes.size() > 1 || voice.pitches.size() > 1) {
                with_values++;
                break;
            }
    }
    // The files reach both modes and volume and pitch tracks of more than
    // the one default event.
    EXPECT_GE(files.size(), 15u);
    EXPECT_GT(percussive, 0);
    EXPECT_GT(with_values, 0);
}

// A song from elsewhere: its names and fixed bytes differ from the
// converter's, so only the record is the same again.
TEST(RolSongWriter, ThirdPartySongReadsBackToTheSameRecord) {
    const std::string path = SHARED_DATA_DIR "/HIP_D.ROL";
    // The song is not required for a test run: without it the test is reported as skipped, not
    // failed.
    if (!file_exists(path)) GTEST_SKIP() << path << " is not there";
    const Bytes file = read_file(path);
    RdSong song;
    RdError error;
    ASSERT_TRUE(rd_read_song(bytes_of(file), file.size(), &song, &error)) << error.message;
    std::vector<uint8_t> written;
    ASSERT_TRUE(rd_write_song(song, &written, &error)) << error.message;
    // Names fill fields of fixed width, so other names do not change the size; a lost or added
    // event or note would.
    EXPECT_EQ(written.size(), file.size());
    RdSong again;
    ASSERT_TRUE(rd_read_song(written.data(), written.size(), &again, &error)) << error.message;
    EXPECT_EQ(difference(song, again), "");
    // The first writing may replace names and fixed bytes, but a second one must change nothing
    // more. Comparing bytes also catches what the record comparison lets pass, such as the sign of
    // a zero.
    std::vector<uint8_t> twice;
    ASSERT_TRUE(rd_write_song(again, &twice, &error)) << error.message;
    EXPECT_EQ(twice, written);
}

// A small song the writer takes: voice 0 has a note and a rest, every
// voice the converter's single instrument, volume and pitch events.
RdSong small_song() {
    RdSong song;
    song.version_major = 0;
    song.version_minor = 4;
    song.ticks_per_beat = 4;
    song.beats_per_measure = 4;
    song.mode = RD_MODE_MELODIC;
    song.base_tempo = 120.0f;
    song.tempos = {{0, 1.0f}};
    for (RdVoice& voice : song.voices) {
        voice.length = 0;
        voice.timbres = {{0, "piano1"}};
        voice.volumes = {{0, 0.75f}};
        voice.pitches = {{0, 1.0f}};
    }
    // The note fills ticks 0 to 8 and the rest 8 to 12, which is exactly the length. The cases
    // below rely on these numbers: a length of 5 cuts into the note, and one of 20 leaves 8 ticks
    // unfilled.
    song.voices[0].length = 12;
    song.voices[0].notes = {{0, 8, 60}};
    song.voices[0].rests = {{8, 4, 0}};
    return song;
}

// One change to a fresh small song and what the writer must make of it. As the unchanged song is
// accepted, a refusal comes from the change alone.
struct SongCase {
    const char* name;
    std::function<void(RdSong&)> change;
    std::string message;  // empty: the song is written and reads back the same
    size_t offset;        // where the refused field would begin; 0 for a written song
};

// Marks a refusal whose message is compared but not its offset. The largest size_t cannot be
// mistaken for a position in a file.
const size_t not_checked = std::numeric_limits<size_t>::max();

// A float as the messages print it.
std::string printed(float value) {
    // Needed for NaN, whose spelling is left to the C library, so a literal in the expected
    // message would not hold on every platform.
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

TEST(RolSongWriter, RefusesWhatCannotBeReadBackAndWritesTheRest) {
    const size_t tempo_count_at = ROL_HEADER_SIZE;
    // Skips the 2-byte event count and the small song's single tempo event, 2 bytes of time and 4
    // of value. It holds only for cases that leave the tempo track alone.
    const size_t voice0_at = tempo_count_at + 2 + 6;
    const std::vector<SongCase> songs = {
        {"small song", [](RdSong&) {}, "", 0},
        {"zero-length notes before a rest and between notes, the mode percussive",
         [](RdSong& s) {
             // Items of no length may share a tick with others. A note and a rest of 0 ticks stand
             // at tick 0 beside the note that lasts to 8, and two notes of 0 ticks stand at 8
             // beside the rest that lasts to 12. The durations still add up to the length: 8 + 4 =
             // 12.
             s.mode = RD_MODE_PERCUSSIVE;
             s.voices[0].length = 12;
             s.voices[0].notes = {{0, 0, 50}, {0, 8, 60}, {8, 0, 61}, {8, 0, 62}};
             s.voices[0].rests = {{0, 0, 0}, {8, 4, 0}};
         },
         "", 0},
        {"no events anywhere, a name of 8 characters, times equal",
         [](RdSong& s) {
             // Empty tracks are valid, as are an empty instrument name, several events at one tick
             // and a volume of exactly 0. Eight characters is the longest name accepted.
             s.tempos.clear();
             s.voices[1].timbres = {{0, "abcdefgh"}, {0, ""}, {7, "x"}};
             s.voices[2].timbres.clear();
             s.voices[2].volumes = {{3, 0.0f}, {3, 1.0f}};
             s.voices[3].pitches.clear();
         },
         "", 0},
        {"32767 tempo events",
         [](RdSong& s) {
             // The largest count a signed 16-bit word holds; the refused case further down has one
             // more. The first event need not be at tick 0.
             s.tempos.assign(32767, {5, 2.0f});
         },
         "", 0},
        {"a note at the last tick",
         [](RdSong& s) {
             // The rest ends at 32766 and the note adds the last tick, which reaches the largest
             // 16-bit length. The note number is negative on purpose: only 0 is reserved, for
             // rests.
             s.voices[4].length = 32767;
             s.voices[4].rests = {{0, 32766, 0}};
             s.voices[4].notes = {{32766, 1, -5}};
         },
         "", 0},

        {"version", [](RdSong& s) { s.version_major = 1; },
         "version 1.4 is not the .ROL version this program writes (0.4)", 0},
        {"ticks per beat", [](RdSong& s) { s.ticks_per_beat = 0; },
         "ticks per beat is 0; it must be at least 1", 44},
        {"beats per measure", [](RdSong& s) { s.beats_per_measure = -1; },
         "beats per measure is -1; it must not be negative", 46},
        {"mode", [](RdSong& s) { s.mode = 2; },
         "mode byte is 2; it must be 0 (percussive) or 1 (melodic)", 53},
        {"base tempo", [](RdSong& s) { s.base_tempo = -120.0f; },
         "base tempo -120 is not a positive number of beats per minute", 197},
        {"32768 tempo events",
         [](RdSong& s) {
             s.tempos.assign(32768, {0, 1.0f});
         },
         "tempo track: 32768 events, more than the 32767 a track holds", tempo_count_at},
        {"tempo multiplier",
         [](RdSong& s) {
             // The second event is the wrong one, so the expected offset skips the count and the
             // first event: 2 + 6 bytes.
             s.tempos = {{0, 1.0f}, {4, 0.0f}};
         },
         "tempo track: tempo multiplier 0 is not positive", tempo_count_at + 2 + 6},
        {"tempo order",
         [](RdSong& s) {
             s.tempos = {{10, 1.0f}, {5, 1.0f}};
         },
         "tempo track: event at tick 5 comes after one at tick 10", tempo_count_at + 2 + 6},
        {"negative time",
         [](RdSong& s) {
             s.voices[0].pitches = {{-1, 1.0f}};
         },
         "voice 0 pitch track: negative event time -1", not_checked},
        {"volume",
         [](RdSong& s) {
             s.voices[2].volumes = {{0, -0.5f}};
         },
         "voice 2 volume track: volume -0.5 is not a number of at least 0", not_checked},
        {"NaN volume",
         [](RdSong& s) {
             // NaN fails every ordered comparison, so a check that only asked whether the volume
             // is below 0 would let it through.
             s.voices[2].volumes = {{0, std::numeric_limits<float>::quiet_NaN()}};
         },
         "voice 2 volume track: volume " + printed(std::numeric_limits<float>::quiet_NaN()) +
             " is not a number of at least 0",
         not_checked},
        {"negative length", [](RdSong& s) { s.voices[0].length = -1; },
         "voice 0 note track: negative length -1", voice0_at + ROL_NAME_FIELD_SIZE},
        {"overlap",
         [](RdSong& s) {
             // The length is 15, where the second note ends, so that the overlap of ticks 5 to 10
             // is the only fault. The expected offset skips the voice's name field, the 2-byte
             // length and the first note's 4 bytes.
             s.voices[0].length = 15;
             s.voices[0].notes = {{0, 10, 60}, {5, 10, 62}};
             s.voices[0].rests.clear();
         },
         "voice 0 note track: note at tick 5 begins before tick 10, where the one before it ends",
         voice0_at + ROL_NAME_FIELD_SIZE + 2 + 4},
        {"notes out of order",
         [](RdSong& s) {
             // Sorted, these notes would fill ticks 0 to 12 exactly. They are refused because the
             // list order counts: the note at 8 comes first, with nothing before it.
             s.voices[0].notes = {{8, 4, 60}, {0, 8, 62}};
             s.voices[0].rests.clear();
         },
         "voice 0 note track: nothing fills ticks 0 to 8 before the note there", not_checked},
        {"gap",
         [](RdSong& s) {
             s.voices[0].length = 17;
             s.voices[0].notes = {{0, 10, 60}, {12, 5, 62}};
             s.voices[0].rests.clear();
         },
         "voice 0 note track: nothing fills ticks 10 to 12 before the note there", not_checked},
        {"a note and a rest at one tick",
         [](RdSong& s) {
             // Both last longer than 0 ticks, unlike the accepted items that share a tick above,
             // so neither can go before the other without an overlap.
             s.voices[0].rests = {{0, 4, 0}, {8, 4, 0}};
         },
         "voice 0 note track: a note and a rest both begin at tick 0", not_checked},
        {"note number 0", [](RdSong& s) { s.voices[0].notes[0].number = 0; },
         "voice 0 note track: note at tick 0 has number 0, which marks a rest", not_checked},
        {"rest number", [](RdSong& s) { s.voices[0].rests[0].number = 5; },
         "voice 0 note track: rest at tick 8 has number 5; a rest's is 0", not_checked},
        {"negative duration",
         [](RdSong& s) {
             s.voices[0].notes = {{0, 8, 60}, {8, -3, 61}};
             s.voices[0].rests.clear();
         },
         "voice 0 note track: negative duration -3", not_checked},
        {"past the length", [](RdSong& s) { s.voices[0].length = 5; },
         "voice 0 note track: note at tick 0 of 8 ticks goes past the track's length 5",
         not_checked},
        {"a note at the track's end",
         [](RdSong& s) {
             // A note of 0 ticks is accepted inside the track but not at its end. Records are read
             // only until their durations reach the length, so one that begins at tick 12 of 12
             // would not be read back.
             s.voices[0].notes.push_back({12, 0, 64});
         },
         "voice 0 note track: note at tick 12 begins at the track's end", not_checked},
        {"notes in a track of length 0",
         [](RdSong& s) {
             s.voices[5].notes = {{0, 0, 64}};
         },
         "voice 5 note track: note at tick 0 begins at the track's end", not_checked},
        {"short of the length", [](RdSong& s) { s.voices[0].length = 20; },
         "voice 0 note track: notes and rests end at tick 12, before the track's length 20",
         not_checked},
        {"name of 9 characters", [](RdSong& s) { s.voices[10].timbres[0].name = "abcdefghi"; },
         "voice 10 timbre track: instrument name \"abcdefghi\" has 9 characters, more than 8",
         not_checked},
        {"name with a NUL",
         [](RdSong& s) {
             // The explicit size of 3 keeps the bytes after the NUL; built from the literal alone,
             // the string would be just "a". Names are padded with NULs in the file, so one inside
             // a name could not be told from padding.
             s.voices[0].timbres = {{0, "piano1"}, {3, std::string("a\0b", 3)}};
         },
         "voice 0 timbre track: instrument name at tick 3 holds a NUL byte", not_checked},
        {"32768 timbre events",
         [](RdSong& s) {
             s.voices[7].timbres.assign(32768, {0, "a"});
         },
         "voice 7 timbre track: 32768 events, more than the 32767 a track holds", not_checked},
    };
    for (const SongCase& c : songs) {
        SCOPED_TRACE(c.name);
        RdSong song = small_song();
        c.change(song);
        // The vector and the error start with contents of their own, so that a refusal has to
        // clear the one and overwrite the other to pass.
        std::vector<uint8_t> bytes = {9};
        RdError error{7, "before"};
        bool written = rd_write_song(song, &bytes, &error);
        if (!c.message.empty()) {
            EXPECT_FALSE(written);
            EXPECT_EQ(error.message, c.message);
            if (c.offset != not_checked) {
                EXPECT_EQ(error.offset, c.offset);
            }
            EXPECT_TRUE(bytes.empty());
            continue;
        }
        ASSERT_TRUE(written) << error.message;
        RdSong read;
        ASSERT_TRUE(rd_read_song(bytes.data(), bytes.size(), &read, &error)) << error.message;
        EXPECT_EQ(difference(song, read), "");
    }
}

// Songs made at random, many of them wrong in one field or another: every
// one the writer takes reads back to the same record, and every one it
// refuses leaves nothing written.
TEST(RolSongWriter, WhatItWritesTheReaderReadsBackTheSame) {
    // The fixed seed repeats the same songs on every run with the same standard library. The
    // distributions may give other numbers with another one.
    std::mt19937 random(20261221);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // True once in 200 draws. A song makes some 250 such draws on average, so songs without a
    // fault and songs with one or more both turn up often.
    auto rarely = [&]() { return pick(0, 199) == 0; };
    // Not all of these are wrong everywhere: 0 is a valid volume but not a valid tempo multiplier.
    // A NaN has to be refused in any track, because a song that holds one never equals what is
    // read back.
    const float odd_values[] = {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
    auto value = [&]() { return rarely() ? odd_values[pick(0, 4)] : pick(1, 400) / 100.0f; };
    auto events = [&](std::vector<RdValue>* list) {
        int16_t time = 0;
        for (int i = pick(0, 4); i > 0; i--) {
            // Usually the time advances by 0 to 9 ticks, so equal times occur. The rare step back
            // gives events out of order, or a negative time when it starts from tick 0.
            time = static_cast<int16_t>(rarely() ? time - pick(1, 3) : time + pick(0, 9));
            list->push_back({time, value()});
        }
    };
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 3000; round++) {
        RdSong song = small_song();
        if (rarely()) song.ticks_per_beat = static_cast<int16_t>(pick(-1, 0));
        if (rarely()) song.beats_per_measure = -1;
        if (rarely()) song.mode = static_cast<uint8_t>(pick(2, 255));
        // Half of the songs become percussive here, which also overwrites half of the invalid
        // modes set just before.
        song.mode = pick(0, 1) ? song.mode : RD_MODE_PERCUSSIVE;
        if (rarely()) song.base_tempo = odd_values[pick(0, 4)];
        song.tempos.clear();
        events(&song.tempos);
        for (RdVoice& voice : song.voices) {
            // Drops the small song's notes and events, so that the lists and the length come from
            // the draws below alone.
            voice = RdVoice();
            int32_t sum = 0;
            for (int i = pick(0, 6); i > 0; i--) {
                bool rest = pick(0, 2) == 0;
                int16_t duration = static_cast<int16_t>(rarely() ? -1 : pick(0, 12));
                // The rare shift of up to 2 ticks makes an overlap or a gap, or nothing when it
                // draws 0.
                int32_t start = rarely() ? sum + pick(-2, 2) : sum;
                int16_t number = static_cast<int16_t>(rest ? (rarely() ? 1 : 0)
                                                           : (rarely() ? 0 : pick(1, 127)));
                (rest ? voice.rests : voice.notes).push_back({start, duration, number});
                // Counts from the shifted start, so that one misplaced item does not put all later
                // ones out of place as well.
                sum = start + duration;
            }
            voice.length = static_cast<int16_t>(rarely() ? sum + pick(-2, 2) : sum);
            int16_t time = 0;
            for (int i = pick(0, 3); i > 0; i--) {
                time = static_cast<int16_t>(rarely() ? time - 1 : time + pick(0, 20));
                // Nine characters is one more than a name may have; lengths 0 to 8 are all valid.
                std::string name(static_cast<size_t>(rarely() ? 9 : pick(0, 8)), 'a');
                if (rarely() && !name.empty()) name[0] = '\0';
                voice.timbres.push_back({time, name});
            }
            events(&voice.volumes);
            events(&voice.pitches);
        }
        std::vector<uint8_t> bytes;
        RdError error;
        if (!rd_write_song(song, &bytes, &error)) {
            // A refusal must leave no partial file behind and must give a reason, whichever field
            // was wrong.
            EXPECT_TRUE(bytes.empty());
            EXPECT_FALSE(error.message.empty());
            refused++;
            continue;
        }
        accepted++;
        RdSong read;
        ASSERT_TRUE(rd_read_song(bytes.data(), bytes.size(), &read, &error))
            << "round " << round << ": offset " << error.offset << ": " << error.message;
        ASSERT_EQ(difference(song, read), "") << "round " << round;
    }
    // Both ways are taken often.
    EXPECT_GT(accepted, 300);
    // Without these bounds the test could pass while the writer took nearly everything or refused
    // nearly everything, and one of the two promises would go untested.
    EXPECT_GT(refused, 300);
}

}  // namespace
