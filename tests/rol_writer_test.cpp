// The .ROL writer on small hand-made song models, compared byte for byte
// with files built from the layout, and the output name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/driver.h"
#include "converter/pool.h"
#include "converter/rol_writer.h"
#include "converter/voices.h"
#include "instruments/rules.h"
#include "testkit/rol_layout.h"
#include "testkit/song_list_helpers.h"

namespace {

using rol::Record;
using rol::Timbre;

// The node comes from the conversion's own pool, as the writer's input does in a real run. Zeroing
// it leaves next null, which ends the list once the node is linked as the tail, and clears
// whatever fields the helpers below do not set.
template <typename Node>
Node* node() {
    Node* n = static_cast<Node*>(pool_alloc(&test_conversion().pool, sizeof(Node)));
    std::memset(n, 0, sizeof(Node));
    return n;
}

// Appends to the voice's list through note_tail, which must already point at a node, so
// init_voices has to run first. Nothing is sorted or checked: tests depend on this to build
// overlapping or backward notes. Times are narrowed to 16 bits, so 32767 is the largest usable
// tick. Note and transpose are stored apart in 8 bits each, so their sum can exceed what either
// holds, as in 100 + 100 = 200.
void add_note(int v, int start, int end, int note, int transpose = 0) {
    NoteNode* n = node<NoteNode>();
    n->start = static_cast<int16_t>(start);
    n->end = static_cast<int16_t>(end);
    n->note = static_cast<int8_t>(note);
    n->transpose = static_cast<int8_t>(transpose);
    test_conversion().voices.voice_tracks[v].note_tail->next = n;
    test_conversion().voices.voice_tracks[v].note_tail = n;
}

void add_timbre(int v, int time, const char* name) {
    TimbreNode* t = node<TimbreNode>();
    t->time = static_cast<int16_t>(time);
    // snprintf cuts a name that is too long for the field and still terminates it.
    std::snprintf(t->name, sizeof t->name, "%s", name);
    test_conversion().voices.voice_tracks[v].timbre_tail->next = t;
    test_conversion().voices.voice_tracks[v].timbre_tail = t;
}

// The tempo list belongs to the whole song, unlike the note and timbre lists, which each voice has
// for itself.
void add_tempo(int time, float multiplier) {
    TempoNode* t = node<TempoNode>();
    t->time = static_cast<int16_t>(time);
    t->multiplier = multiplier;
    test_conversion().voices.tempo_tail->next = t;
    test_conversion().voices.tempo_tail = t;
}

struct Written {
    std::string bytes;
    std::string err;  // what the writer has standard error show
};

// Writes the current model into fresh strings, so a test can call this twice and compare the
// results without one run's bytes or messages mixing with the other's.
Written write_song() {
    Written w;
    write_rol_song(test_conversion(), &w.bytes, &w.err);
    return w;
}

// Compares as hexadecimal lines of 16, so that a failure shows where.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(hex_dump(actual), hex_dump(expected))

class RolWriter : public ::testing::Test {
   protected:
    // Puts the model into a known state before each test. The tempo figure is set before
    // compute_base_tempo, and init_voices comes last so that the lists are ready for the add
    // helpers. Tests override fields such as base_tempo afterwards; set earlier, they would be
    // overwritten here.
    void SetUp() override {
        prepare_song_model();
        std::memset(test_conversion().voices.voice_state, 0,
                    sizeof test_conversion().voices.voice_state);
        test_conversion().rules.percussion_mode = 0;
        test_conversion().capture.slowest_tempo = 0;
        compute_base_tempo(&test_conversion());
        init_voices(&test_conversion());
    }
};

// Size of a voice without notes and with one timbre event. The empty song is 209 + 11 * 94 = 1243
// bytes. Each note record adds 4 bytes, so fixed offsets to a later voice hold only while the
// voices before it are empty.
const int VOICE_SECTION = 94;
const int VOICES_AT = 201 + 8;  // after the header and a one-event tempo track

TEST_F(RolWriter, EmptySongIs1243BytesOfFixedLayout) {
    Written w = write_song();
    // A fatal check, because the substr calls below would throw if the file were shorter than
    // their offsets.
    ASSERT_EQ(w.bytes.size(), 1243u);
    EXPECT_BYTES(w.bytes, rol::Song().bytes());
    EXPECT_EQ(w.err, "");
    // Figures of the layout spelled out where they are easy to get wrong.
    EXPECT_EQ(w.bytes.substr(0, 4), rol::raw({0, 0, 4, 0}));
    // The terminator is added by hand, since building a string from a literal drops it: 13
    // characters and the zero make 14 bytes.
    EXPECT_EQ(w.bytes.substr(4, 14), std::string("\\roll\\default") + '\0');
    // The last of these bytes, at offset 53, is 1 here and 0 in percussion mode, the reverse of
    // percussion_mode itself. The two at offset 46 are the beats per measure, low byte first.
    EXPECT_EQ(w.bytes.substr(44, 10), rol::raw({12, 0, 0, 0, 48, 0, 56, 0, 0, 1}));
    EXPECT_EQ(w.bytes.substr(70, 2), rol::raw({0x16, 0}));
    EXPECT_EQ(w.bytes.substr(90, 4), rol::raw({1, 0, 2, 0}));
    EXPECT_EQ(w.bytes.substr(142, 4), rol::raw({1, 0, 0, 0}));
    // The base tempo as a little-endian float, 0x42F003EF or about 120.008, so not exactly 120.
    EXPECT_EQ(w.bytes.substr(197, 4), rol::raw({0xEF, 0x03, 0xF0, 0x42}));
    // One tempo event: a 16-bit count of 1, a 16-bit time of 0 and the float 1.0, which is where
    // the 8 in VOICES_AT comes from.
    EXPECT_EQ(w.bytes.substr(201, 8), rol::raw({1, 0, 0, 0, 0, 0, 0x80, 0x3F}));
    // Ties the constant to the layout builder, so that the offsets below cannot drift from it
    // unnoticed.
    EXPECT_EQ(rol::empty_voice().size(), static_cast<size_t>(VOICE_SECTION));
    for (int v = 0; v < VOICE_COUNT; v++)
        EXPECT_BYTES(
            w.bytes.substr(static_cast<size_t>(VOICES_AT + VOICE_SECTION * v), VOICE_SECTION),
            rol::empty_voice())
            << "voice " << v;
}

TEST_F(RolWriter, HeaderCarriesModeMeasureAndBaseTempo) {
    test_conversion().rules.percussion_mode = 1;
    test_conversion().capture.largest_numerator = 6;
    // Set directly, after SetUp computed its own value, to show that the writer copies the stored
    // base tempo. 96.5 is exact in binary.
    test_conversion().voices.base_tempo = 96.5f;
    Written w = write_song();
    rol::Song expected;
    expected.percussive = true;
    expected.beats_per_measure = 6;
    expected.base_tempo = 96.5f;
    EXPECT_BYTES(w.bytes, expected.bytes());
    EXPECT_EQ(w.bytes[53], 0);
    EXPECT_EQ(w.bytes.substr(46, 2), rol::raw({6, 0}));
}

struct TempoCase {
    const char* name;
    std::vector<std::pair<int, float>> changes;  // the tempo list after its sentinel
    // The events expected in the file, again as time and multiplier. There is at least one, even
    // when the change list is empty.
    std::vector<std::pair<int, float>> written;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of a dump of the object's bytes, so it must stay in the namespace of its type.
void PrintTo(const TempoCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the parameter through WithParamInterface, because RolWriter already derives from Test and
// TestWithParam would bring in a second Test base.
class TempoTrack : public RolWriter, public ::testing::WithParamInterface<TempoCase> {};

TEST_P(TempoTrack, SentinelIsReplacedOnlyByAFirstChangeAtTimeZero) {
    test_conversion().voices.tempo_head->time = 77;  // the writer sets the sentinel itself
    test_conversion().voices.tempo_head->multiplier = 3.0f;
    for (const auto& c : GetParam().changes) add_tempo(c.first, c.second);
    rol::Song expected;
    expected.tempos = GetParam().written;
    EXPECT_BYTES(write_song().bytes, expected.bytes());
}

// A change at 24 leaves the default event of 1.0 at 0 in front of it, while a change at 0 takes
// its place. Only the first change does so: with two at 0, both are written and no default is. The
// case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TempoTrack,
    ::testing::Values(
        TempoCase{"none", {}, {{0, 1.0f}}},
        TempoCase{"first_at_0", {{0, 2.0010245f}, {48, 0.5f}}, {{0, 2.0010245f}, {48, 0.5f}}},
        TempoCase{"first_at_24", {{24, 1.5f}}, {{0, 1.0f}, {24, 1.5f}}},
        TempoCase{"two_at_0", {{0, 1.25f}, {0, 0.75f}}, {{0, 1.25f}, {0, 0.75f}}}),
    [](const ::testing::TestParamInfo<TempoCase>& info) { return info.param.name; });

// One voice's note list, and the note track that the writer must make of it.
struct NoteCase {
    const char* name;
    std::vector<std::vector<int>> notes;  // start, end, note, transpose
    // The end of the voice's last note, in ticks. In these cases it equals the sum of the record
    // lengths, which is why the test expects no message.
    int total;
    // Pitch and length pairs in file order, with pitch 0 for a rest.
    std::vector<Record> records;
};
void PrintTo(const NoteCase& c, std::ostream* os) {
    *os << c.name;
}

class NoteTrack : public RolWriter, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(NoteTrack, RestsAndNotesAddUpToTheTotal) {
    const NoteCase& c = GetParam();
    for (const auto& n : c.notes) add_note(3, n[0], n[1], n[2], n[3]);
    // An explicit piano1 at 0 gives the same bytes as the default timbre, so the expected voice
    // needs no timbre list.
    add_timbre(3, 0, "piano1");
    test_conversion().voices.voice_tracks[3].note_head->end =
        99;  // the writer sets the sentinel itself
    Written w = write_song();
    rol::Song expected;
    expected.voices.assign(11, rol::empty_voice());
    expected.voices[3] = rol::voice(c.total, c.records);
    EXPECT_BYTES(w.bytes, expected.bytes());
    EXPECT_EQ(w.err, "");
}

// A zero-length note gets one tick if the gap to the next note is at least 2, and the rest shrinks
// to match: a note at 10 with the next at 15 gives 1 tick of sound and 4 of rest. With a gap of 1
// or 0, or with no note after it, it is dropped, though its end still counts toward the total. In
// the transposed case 5 - 5 gives pitch 0, the same record as a rest, and 100 + 100 gives 200,
// which a signed byte could not hold. Order matters, since a later test uses the first 11 cases by
// index.
const NoteCase note_cases[] = {
    NoteCase{"single_note", {{0, 12, 60, 0}}, 12, {{60, 12}}},
    NoteCase{"rest_before_first", {{48, 60, 62, 0}}, 60, {{0, 48}, {62, 12}}},
    NoteCase{"rest_between", {{0, 6, 60, 0}, {10, 12, 61, 0}}, 12, {{60, 6}, {0, 4}, {61, 2}}},
    NoteCase{"back_to_back", {{0, 6, 60, 0}, {6, 12, 61, 0}}, 12, {{60, 6}, {61, 6}}},
    NoteCase{"zero_length_gap_5",
             {{10, 10, 60, 0}, {15, 20, 61, 0}},
             20,
             {{0, 10}, {60, 1}, {0, 4}, {61, 5}}},
    NoteCase{"zero_length_gap_2", {{0, 0, 60, 0}, {2, 3, 61, 0}}, 3, {{60, 1}, {0, 1}, {61, 1}}},
    NoteCase{
        "zero_length_gap_1", {{10, 10, 60, 0}, {11, 15, 61, 0}}, 15, {{0, 10}, {0, 1}, {61, 4}}},
    NoteCase{"zero_length_gap_0", {{4, 4, 60, 0}, {4, 8, 61, 0}}, 8, {{0, 4}, {61, 4}}},
    NoteCase{"zero_length_last", {{0, 10, 60, 0}, {20, 20, 61, 0}}, 20, {{60, 10}, {0, 10}}},
    NoteCase{"only_zero_length_at_0", {{0, 0, 60, 0}}, 0, {}},
    NoteCase{"only_zero_length_later", {{7, 7, 60, 0}}, 7, {{0, 7}}},
    NoteCase{"transposed",
             {{0, 1, 60, -12}, {1, 2, 5, -5}, {2, 3, 100, 100}},
             3,
             {{48, 1}, {0, 1}, {200, 1}}},
    NoteCase{"longest", {{0, 32767, 60, 0}}, 32767, {{60, 32767}}}};

INSTANTIATE_TEST_SUITE_P(Cases, NoteTrack, ::testing::ValuesIn(note_cases),
                         [](const ::testing::TestParamInfo<NoteCase>& info) {
                             return info.param.name;
                         });

TEST_F(RolWriter, VoicesOfDifferentLengthsKeepTheirOwnNoteTracks) {
    // The cases above on voices 0 to 10 at once, their nodes mixed in the
    // pool as voice allocation mixes them, and two voices inconsistent.
    const size_t voices = 11;
    std::vector<size_t> at(voices, 0);
    // Each pass adds one note to every voice that still has some, and the loop ends after a pass
    // that adds nothing.
    for (bool adding = true; adding;) {
        adding = false;
        for (size_t v = 0; v < voices; v++) {
            const auto& notes = note_cases[v].notes;
            if (at[v] == notes.size()) continue;
            const auto& n = notes[at[v]++];
            add_note(static_cast<int>(v), n[0], n[1], n[2], n[3]);
            adding = true;
        }
    }
    // The voice's note ran from 48 to 60, so this one starts before that end. No rest is written
    // and its 10 ticks are added in full: 48 + 12 + 10 = 70, against a last end of 50.
    add_note(1, 40, 50, 70);  // before the end of the voice's note
    add_note(7, 3, 5, 71);
    // Gives notes 9-12, 12-20, 25-26 and 30-31 after the zero-length note at 7. That note was
    // dropped when it was the last one; now the gap of 2 lets it sound for one tick, followed by a
    // rest of 1.
    for (int n : {9, 12, 25, 30}) add_note(10, n, n < 12 ? 12 : n < 25 ? 20 : n + 1, 63 + n);
    Written w = write_song();
    rol::Song expected;
    for (size_t v = 0; v < voices; v++)
        expected.voices.push_back(rol::voice(note_cases[v].total, note_cases[v].records));
    expected.voices[1] = rol::voice(50, {{0, 48}, {62, 12}, {70, 10}});
    expected.voices[7] = rol::voice(5, {{0, 4}, {61, 4}, {71, 2}});
    expected.voices[10] = rol::voice(
        31, {{0, 7}, {60, 1}, {0, 1}, {72, 3}, {75, 8}, {0, 5}, {88, 1}, {0, 4}, {93, 1}});
    EXPECT_BYTES(w.bytes, expected.bytes());
    // One line per inconsistent voice, in voice order. The other nine voices add nothing.
    EXPECT_EQ(w.err,
              "Inconsistent track length voice:1 last:50 sum:70\n"
              "Inconsistent track length voice:7 last:5 sum:10\n");
}

TEST_F(RolWriter, OverlappingNotesReportTheInconsistencyAndGoOn) {
    add_note(4, 0, 10, 60);
    add_note(4, 5, 12, 61);  // starts before the first ends
    add_note(9, 2, 4, 62);
    Written w = write_song();
    EXPECT_EQ(w.err, "Inconsistent track length voice:4 last:12 sum:17\n");
    rol::Song expected;
    expected.voices.assign(11, rol::empty_voice());
    // Both notes keep their full length, 10 and 12 - 5 = 7, so the records sum to 17 while the
    // last note ends at 12. The overlap is reported, not trimmed.
    expected.voices[4] = rol::voice(12, {{60, 10}, {61, 7}});
    expected.voices[9] = rol::voice(4, {{0, 2}, {62, 2}});
    EXPECT_BYTES(w.bytes, expected.bytes());
}

TEST_F(RolWriter, FirstTimbreEventIsWrittenAtTimeZero) {
    add_note(0, 100, 112, 60);
    add_timbre(0, 100, "brass1");
    add_timbre(0, 200, "organ2");
    add_note(0, 200, 212, 62);
    add_timbre(10, 30, "hihat");  // a timbre change without notes
    Written w = write_song();
    rol::Song expected;
    expected.voices.assign(11, rol::empty_voice());
    // Only the first timbre event moves, from 100 to 0; the second stays at 200. The notes keep
    // their times, with a rest of 200 - 112 = 88 between them.
    expected.voices[0] = rol::voice(212, {{0, 100}, {60, 12}, {0, 88}, {62, 12}},
                                    {{0, "brass1"}, {200, "organ2"}});
    // The total is 0 because it comes from the notes alone; the timbre event at 30 does not
    // lengthen the voice.
    expected.voices[10] = rol::voice(0, {}, {{0, "hihat"}});
    EXPECT_BYTES(w.bytes, expected.bytes());
}

TEST_F(RolWriter, VoiceWithoutTimbreEventsGetsPiano1) {
    // The sentinel holds whatever the pool left there; the writer fills it.
    std::memset(test_conversion().voices.voice_tracks[5].timbre_head->name, 'x', TIMBRE_NAME_SIZE);
    test_conversion().voices.voice_tracks[5].timbre_head->time = 55;
    test_conversion().voices.voice_tracks[5].timbre_head->filler = 7;
    test_conversion().voices.voice_tracks[5].timbre_head->word = 7;
    add_note(5, 0, 3, 70);
    Written w = write_song();
    // Voices 0 to 4 are empty, so voice 5 is still at its fixed offset. The extra 4 bytes are its
    // single note record.
    EXPECT_BYTES(w.bytes.substr(VOICES_AT + VOICE_SECTION * 5, VOICE_SECTION + 4),
                 rol::voice(3, {{70, 3}}));
}

TEST_F(RolWriter, WritingLeavesTheModelAsItWas) {
    // The sentinels and the first events, which the file shows at tick 0
    // or in place of an empty list, keep what they hold.
    test_conversion().voices.tempo_head->time = 77;
    test_conversion().voices.tempo_head->multiplier = 3.0f;
    add_tempo(24, 1.5f);
    // This voice has no notes, and its expected section is an empty voice: a sentinel end of 99
    // must not turn into a length.
    test_conversion().voices.voice_tracks[2].note_head->end = 99;
    add_note(0, 100, 112, 60);
    add_timbre(0, 100, "brass1");
    std::memset(test_conversion().voices.voice_tracks[5].timbre_head->name, 'x', TIMBRE_NAME_SIZE);
    test_conversion().voices.voice_tracks[5].timbre_head->time = 55;
    Written first = write_song();
    EXPECT_EQ(test_conversion().voices.tempo_head->time, 77);
    EXPECT_EQ(test_conversion().voices.tempo_head->multiplier, 3.0f);
    EXPECT_EQ(test_conversion().voices.voice_tracks[2].note_head->end, 99);
    // The file shows this event at 0, yet the node must keep 100.
    EXPECT_EQ(test_conversion().voices.voice_tracks[0].timbre_head->next->time, 100);
    EXPECT_EQ(test_conversion().voices.voice_tracks[5].timbre_head->time, 55);
    EXPECT_EQ(
        std::string(test_conversion().voices.voice_tracks[5].timbre_head->name, TIMBRE_NAME_SIZE),
        std::string(TIMBRE_NAME_SIZE, 'x'));
    rol::Song expected;
    expected.tempos = {{0, 1.0f}, {24, 1.5f}};
    expected.voices.assign(11, rol::empty_voice());
    expected.voices[0] = rol::voice(112, {{0, 100}, {60, 12}}, {{0, "brass1"}});
    EXPECT_BYTES(first.bytes, expected.bytes());
    // A second run from the same model must give the same file, which would fail if the first had
    // changed anything it reads.
    EXPECT_BYTES(write_song().bytes, first.bytes);
}

TEST_F(RolWriter, SongFromVoiceAllocationIsWrittenWhole) {
    // Models built by process_event, as a conversion builds them.
    test_conversion().capture.midi_division = 96;
    test_conversion().capture.largest_numerator = 3;
    process_event(&test_conversion(), 0, 1, EV_NOTE_ON, 0, 60, 64);
    // Starts while the first note is still sounding, so it goes to voice 1.
    process_event(&test_conversion(), 48, 1, EV_NOTE_ON, 0, 64, 64);
    process_event(&test_conversion(), 96, 1, EV_NOTE_OFF, 0, 60, 0);
    process_event(&test_conversion(), 120, 1, EV_NOTE_OFF, 0, 64, 0);
    process_event(&test_conversion(), 192, 1, EV_TEMPO, 0, 0x03, static_cast<int8_t>(0xD0));
    // Has no note-off. It goes to voice 0, free again by then, and is written with a length of 1,
    // from 24 to 25.
    process_event(&test_conversion(), 192, 1, EV_NOTE_ON, 0, 67, 64);
    Written w = write_song();
    rol::Song expected;
    expected.beats_per_measure = 3;
    expected.tempos = {{0, 1.0f}, {24, 2.0010245f}};
    expected.voices.assign(11, rol::empty_voice());
    expected.voices[0] = rol::voice(25, {{60, 12}, {0, 12}, {67, 1}});
    expected.voices[1] = rol::voice(15, {{0, 6}, {64, 9}});
    EXPECT_BYTES(w.bytes, expected.bytes());
    EXPECT_EQ(w.err, "");
}

// The runs a sink is handed, each kept whole.
void keep_run(void* context, const std::string& bytes) {
    // The cast must match the vector pointer that the tests put into RolSink, since the context
    // arrives untyped.
    static_cast<std::vector<std::string>*>(context)->push_back(bytes);
}

TEST_F(RolWriter, SinkIsHandedTheSameFileInRunsAfterWholeTracks) {
    // Notes of 2 ticks on every voice: each note track is 40 KB, more
    // than half a run, so that a run ends after one track or two.
    for (int v = 0; v < 11; v++)
        for (int i = 0; i < 10000; i++) add_note(v, 2 * i, 2 * i + 2, 48 + (i + v) % 24);
    add_timbre(3, 0, "brass1");
    Written whole = write_song();
    std::vector<std::string> runs;
    std::string err;
    write_rol_song(test_conversion(), RolSink{keep_run, &runs}, &err);
    EXPECT_EQ(err, whole.err);
    std::string joined;
    for (const std::string& run : runs) joined += run;
    EXPECT_BYTES(joined, whole.bytes);
    // Fatal, because runs.back() below needs at least one run.
    ASSERT_GE(runs.size(), 5u);
    // The last run is left out, since it holds whatever remains and may be shorter than
    // ROL_SINK_RUN. The others end at the first track boundary past that size, which keeps them
    // under twice it here.
    for (size_t i = 0; i + 1 < runs.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_GE(runs[i].size(), ROL_SINK_RUN);
        EXPECT_LT(runs[i].size(), 2 * ROL_SINK_RUN);
    }
    EXPECT_FALSE(runs.back().empty());
}

TEST_F(RolWriter, SinkOfASmallSongIsHandedOneRun) {
    add_note(0, 0, 12, 60);
    Written whole = write_song();
    std::vector<std::string> runs;
    std::string err;
    write_rol_song(test_conversion(), RolSink{keep_run, &runs}, &err);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_BYTES(runs[0], whole.bytes);
}

struct PathCase {
    const char* midi;
    const char* rol;
};
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.midi << " -> " << c.rol;
}

// Needs no song model, so it does not build on RolWriter.
class OutputPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPath, ExtensionOfTheLastComponentIsReplaced) {
    EXPECT_EQ(rol_output_path(GetParam().midi), GetParam().rol);
}

// Only a dot after the last slash or backslash counts, so the one in music.v2 stays and .rol is
// appended to song. Only the last such dot is cut: a.b.mid becomes a.b.rol. A name that is all
// extension, such as .mid, becomes .rol. These cases have no name generator, since paths contain
// characters that test names may not.
INSTANTIATE_TEST_SUITE_P(Cases, OutputPath,
                         ::testing::Values(PathCase{"SONG.MID", "SONG.rol"},
                                           PathCase{"song", "song.rol"},
                                           PathCase{"a.b.mid", "a.b.rol"}, PathCase{".mid", ".rol"},
                                           PathCase{"music.v2/song", "music.v2/song.rol"},
                                           PathCase{"music.v2/song.mid", "music.v2/song.rol"},
                                           PathCase{"dir/.mid", "dir/.rol"},
                                           PathCase{"dir\\x.y\\song", "dir\\x.y\\song.rol"},
                                           PathCase{"C:\\TUNES\\SONG.MID", "C:\\TUNES\\SONG.rol"},
                                           PathCase{"song.", "song.rol"},
                                           PathCase{"song.rol", "song.rol"}));

TEST(OutputPathLength, NamesLongerThan128BytesAreKept) {
    std::string dir(300, 'd');
    // The whole path is 309 bytes, and the directory must come back uncut.
    EXPECT_EQ(rol_output_path((dir + "/tune.mid").c_str()), dir + "/tune.rol");
}

}  // namespace
