// Voice allocation: the merge of the track lists, ROL time, and the choice
// of a voice and an instrument for every note, driven through
// assign_voices and process_event on hand-made song models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/driver.h"
#include "converter/pool.h"
#include "converter/voices.h"
#include "instruments/rules.h"
#include "song_list_helpers.h"

namespace {

// Appends an event to the list of the track with the given index, as
// capture does, opening the tracks up to it.
void add_event(int track, uint32_t time, int kind, int channel, int data1, int data2 = 64) {
    add_song_event(track, time, kind, channel, data1, data2);
}

void note_on_at(int32_t time, int channel, int note, int track = 1) {
    process_event(&test_conversion(), time, static_cast<int16_t>(track), EV_NOTE_ON,
                  static_cast<int16_t>(channel), static_cast<int16_t>(note), 64);
}

void note_off_at(int32_t time, int channel, int note, int track = 1) {
    process_event(&test_conversion(), time, static_cast<int16_t>(track), EV_NOTE_OFF,
                  static_cast<int16_t>(channel), static_cast<int16_t>(note), 0);
}

void program_at(int32_t time, int channel, int program, int track = 1) {
    process_event(&test_conversion(), time, static_cast<int16_t>(track), EV_PROGRAM,
                  static_cast<int16_t>(channel), static_cast<int16_t>(program), 0);
}

// The notes of a voice as "start-end:note", with "+t"/"-t" for a transposition.
std::string notes(int v) {
    std::string out;
    for (const NoteNode* n = test_conversion().voices.voice_tracks[v].note_head->next; n;
         n = n->next) {
        if (!out.empty()) out += ' ';
        out += std::to_string(n->start) + "-" + std::to_string(n->end) + ":" +
               std::to_string(n->note);
        if (n->transpose > 0) out += "+" + std::to_string(n->transpose);
        if (n->transpose < 0) out += std::to_string(n->transpose);
    }
    return out;
}

// The timbre changes of a voice as "time:name".
std::string timbres(int v) {
    std::string out;
    for (const TimbreNode* t = test_conversion().voices.voice_tracks[v].timbre_head->next; t;
         t = t->next) {
        if (!out.empty()) out += ' ';
        out += std::to_string(t->time) + ":" + t->name;
    }
    return out;
}

int busy_voices() {
    int n = 0;
    for (const VoiceState& s : test_conversion().voices.voice_state) n += s.busy;
    return n;
}

class Voices : public ::testing::Test {
   protected:
    void SetUp() override {
        prepare_song_model();
        test_conversion().capture.midi_division = 96;
        free_rules(&test_conversion().rules);
        fresh_voices();
    }

    // The allocator's state as at process start, then the allocation set-up.
    static void fresh_voices() {
        std::memset(test_conversion().voices.voice_state, 0,
                    sizeof test_conversion().voices.voice_state);
        compute_base_tempo(&test_conversion());
        init_voices(&test_conversion());
    }
};

using VoicesFailure = Voices;

// The failure the conversion recorded, given back so that the next step
// starts without one: its message, "" while none.
std::string failure_taken() {
    Failure& failure = test_conversion().failure;
    std::string message = failure.out_of_memory ? "memory ran out" : failure.message;
    failure = Failure{};
    return message;
}

// ---------------------------------------------------------------- merge order

TEST_F(Voices, MergeTakesTimeThenKindThenTrack) {
    // Tempo events carry their origin in their value: 2^20 / k microseconds,
    // multipliers k against the slowest tempo 2^20.
    auto tempo = [](int track, uint32_t time, uint32_t us) {
        add_event(track, time, EV_TEMPO, 0, static_cast<int>((us >> 16) & 0xFF),
                  static_cast<int>((us >> 8) & 0xFF));
    };
    tempo(0, 96, 0x100000);  // latest time although first track
    tempo(1, 48, 0x080000);
    tempo(2, 48, 0x040000);  // same time: after track 2's
    tempo(2, 96, 0x020000);  // same time as track 1's: after it
    test_conversion().capture.slowest_tempo = 0x100000;
    fresh_voices();
    assign_voices(&test_conversion());
    // Of the changes at one tick the last in merge order is kept: track 2's
    // at tick 6, and at tick 12 track 2's, which comes after track 1's.
    EXPECT_EQ(tempos(), "6:4 12:8");
    for (int t = 0; t < test_conversion().capture.track_table.count; t++)
        EXPECT_EQ(test_conversion().capture.track_table.cursor[t], nullptr);
}

TEST_F(Voices, NoteOffOfALaterTrackComesBeforeANoteOnAtTheSameTime) {
    add_event(0, 0, EV_NOTE_ON, 0, 60);
    add_event(0, 96, EV_NOTE_ON, 0, 60);   // struck again at 96 ...
    add_event(1, 96, EV_NOTE_OFF, 0, 60);  // ... right after this ends it
    add_event(1, 192, EV_NOTE_OFF, 0, 60);
    assign_voices(&test_conversion());
    EXPECT_EQ(notes(0), "0-12:60 12-24:60");
    EXPECT_EQ(notes(1), "");
}

TEST_F(Voices, ProgramChangeOfALaterTrackComesBeforeANoteOnAtTheSameTime) {
    use_rules({rule("brass", -1, -1, 5, -1)});
    add_event(0, 96, EV_NOTE_ON, 3, 60);
    add_event(1, 96, EV_PROGRAM, 3, 5);
    assign_voices(&test_conversion());
    EXPECT_EQ(timbres(0), "12:brass");
}

TEST_F(Voices, MergeComparesTimesAsSignedNumbers) {
    // With a negative division a time with bit 31 set converts to a valid
    // ROL time; compared signed it is the earliest event of the song.
    test_conversion().capture.midi_division = -96;
    add_event(0, 0, EV_TEMPO, 0, 0x07, 0xA1);
    add_event(1, static_cast<uint32_t>(-96), EV_TEMPO, 0, 0x03, 0xD0);
    test_conversion().capture.slowest_tempo = 500000;
    fresh_voices();
    assign_voices(&test_conversion());
    EXPECT_EQ(tempos(), "12:2.00102448 0:1");
}

TEST_F(Voices, EventsOfOneTrackKeepTheirListOrder) {
    // Equal times and kinds inside one track: list order, not note order.
    add_event(0, 0, EV_NOTE_ON, 0, 70);
    add_event(0, 0, EV_NOTE_ON, 0, 50);
    add_event(0, 0, EV_NOTE_ON, 0, 60);
    assign_voices(&test_conversion());
    EXPECT_EQ(notes(0) + "|" + notes(1) + "|" + notes(2), "0-1:70|0-1:50|0-1:60");
}

TEST_F(Voices, EventBehindALaterKindInItsTrackWaitsForIt) {
    // Track 1 holds a note-on and then a tempo change at time 0; the tempo
    // change of track 2 at time 0 goes first, and track 1's comes only
    // after its note-on, so track 1's is the last at tick 0, the one kept.
    add_event(0, 0, EV_NOTE_ON, 0, 60);
    add_event(0, 0, EV_TEMPO, 0, 0x10, 0x00);
    add_event(1, 0, EV_TEMPO, 0, 0x08, 0x00);
    add_event(1, 0, EV_NOTE_ON, 0, 62);
    test_conversion().capture.slowest_tempo = 0x100000;
    fresh_voices();
    assign_voices(&test_conversion());
    EXPECT_EQ(tempos(), "0:1");
    EXPECT_EQ(notes(0) + "|" + notes(1), "0-1:60|0-1:62");
}

// ------------------------------------------------------------ time conversion

TEST_F(Voices, TimeIsConvertedToTwelveTicksPerQuarterTruncated) {
    note_on_at(95, 1, 61);
    note_on_at(96, 0, 60);
    note_off_at(95 + 96, 0, 60);  // 191 * 12 / 96 = 23.875
    EXPECT_EQ(notes(0), "11-12:61");
    EXPECT_EQ(notes(1), "12-23:60");
}

TEST_F(Voices, LastRolTickIsAcceptedForEventsThatPlaceNoNote) {
    note_on_at(0, 0, 60);
    note_off_at(8 * 32767, 0, 60);
    program_at(8 * 32767, 0, 1);
    process_event(&test_conversion(), 8 * 32767, 1, EV_TEMPO, 0, 0x07, -95);
    EXPECT_EQ(notes(0), "0-32767:60");
    EXPECT_EQ(tempos(), "32767:1");
}

TEST_F(Voices, ProductIsFormedAtFullWidth) {
    // 12 * 357913942 is 2^32 + 8: wrapped to 32 bits it would read as 8.
    test_conversion().capture.midi_division = 1;
    note_off_at(357913942, 0, 60);
    EXPECT_EQ(failure_taken(), "Error: Tune too long for ROL\n");
}

TEST_F(Voices, QuotientIsTruncatedTowardZero) {
    // -12 / 96 truncates to 0, where rounding down would give -1.
    program_at(-1, 0, 9);
    EXPECT_EQ(test_conversion().capture.channel_tables.current_program[0], 9);
}

class TooLongTime : public Voices, public ::testing::WithParamInterface<int> {};

TEST_P(TooLongTime, StopsTheRunWhateverTheKind) {
    process_event(&test_conversion(), 8 * 32768, 1, static_cast<int16_t>(GetParam()), 0, 60, 64);
    EXPECT_EQ(failure_taken(), "Error: Tune too long for ROL\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, TooLongTime,
                         ::testing::Values(EV_NOTE_OFF, EV_PROGRAM, EV_TEMPO, EV_NOTE_ON, 7, -3));

TEST_F(VoicesFailure, NoteOnAtTheLastTickIsTooLong) {
    // Its provisional end, one tick later, would not fit.
    note_on_at(8 * 32767, 0, 60);
    EXPECT_EQ(failure_taken(), "Error: Tune too long for ROL\n");
}

TEST_F(Voices, DroppedNoteOnsAtTheLastTickAreNoError) {
    use_rules({rule("mute", -1, 3, -1, -1)});
    note_on_at(0, 0, 60);
    note_on_at(8 * 32767, 0, 60);  // already sounding
    note_on_at(8 * 32767, 2, 61);  // muted
    note_on_at(8 * 32767, 0, 0);   // note 0
    EXPECT_EQ(notes(0), "0-1:60");
    EXPECT_EQ(busy_voices(), 1);
}

TEST_F(VoicesFailure, NegativeDivisionStopsAtTheFirstNonZeroTime) {
    test_conversion().capture.midi_division = -96;
    program_at(7, 0, 4);  // 84 / -96 truncates to 0
    EXPECT_EQ(test_conversion().capture.channel_tables.current_program[0], 4);
    program_at(8, 0, 5);
    EXPECT_EQ(failure_taken(), "Error: Tune too long for ROL\n");
}

TEST_F(VoicesFailure, DivisionZeroIsAnError) {
    test_conversion().capture.midi_division = 0;
    program_at(0, 0, 1);
    EXPECT_EQ(failure_taken(), "Error: MIDI file has a division of 0 ticks per quarter note\n");
}

// ------------------------------------------------------------- tempo values

TEST_F(Voices, BaseTempoWithoutTempoEventsIsTheDefaultWithoutItsLowBits) {
    test_conversion().capture.slowest_tempo = 0;
    compute_base_tempo(&test_conversion());
    unsigned char bytes[4];
    std::memcpy(bytes, &test_conversion().voices.base_tempo, 4);
    EXPECT_EQ(bytes[0], 0xEF);
    EXPECT_EQ(bytes[1], 0x03);
    EXPECT_EQ(bytes[2], 0xF0);
    EXPECT_EQ(bytes[3], 0x42);
    test_conversion().capture.slowest_tempo = 499968 +
                                              255;  // the same once the low bits are cleared
    compute_base_tempo(&test_conversion());
    EXPECT_EQ(std::memcmp(bytes, &test_conversion().voices.base_tempo, 4), 0);
    test_conversion().capture.slowest_tempo = 0x01000000 | 499968;  // bits above 23 are dropped too
    compute_base_tempo(&test_conversion());
    EXPECT_EQ(std::memcmp(bytes, &test_conversion().voices.base_tempo, 4), 0);
}

TEST_F(Voices, MultiplierIsRelativeToTheStoredBaseTempo) {
    test_conversion().capture.slowest_tempo = 500000;
    fresh_voices();
    process_event(&test_conversion(), 0, 1, EV_TEMPO, 0, 0x07,
                  static_cast<int8_t>(0xA1));  // 500000
    process_event(&test_conversion(), 96, 1, EV_TEMPO, 0, 0x03,
                  static_cast<int8_t>(0xD0));  // 250000
    ASSERT_NE(test_conversion().voices.tempo_head->next, nullptr);
    ASSERT_NE(test_conversion().voices.tempo_head->next->next, nullptr);
    EXPECT_EQ(test_conversion().voices.tempo_head->next->multiplier, 1.0f);
    EXPECT_EQ(test_conversion().voices.tempo_head->next->next->multiplier, 2.0010245f);
    EXPECT_EQ(test_conversion().voices.tempo_head->next->next->time, 12);
    EXPECT_EQ(test_conversion().voices.tempo_tail, test_conversion().voices.tempo_head->next->next);

    // At 1792 microseconds the single-precision base tempo is not exact,
    // and a tempo equal to the slowest one gives 0.99999994.
    test_conversion().capture.slowest_tempo = 1792;
    fresh_voices();
    process_event(&test_conversion(), 0, 1, EV_TEMPO, 0, 0, 7);
    EXPECT_EQ(test_conversion().voices.tempo_head->next->multiplier, 0.99999994f);
}

TEST_F(VoicesFailure, TempoBelow256MicrosecondsIsAnError) {
    test_conversion().capture.slowest_tempo = 500000;
    fresh_voices();
    process_event(&test_conversion(), 0, 1, EV_TEMPO, 0, 0, 0);
    EXPECT_EQ(failure_taken(),
              "Error: Tempo below 256 microseconds per quarter note cannot be converted\n");
    test_conversion().capture.slowest_tempo = 255;
    compute_base_tempo(&test_conversion());
    EXPECT_EQ(failure_taken(),
              "Error: Tempo below 256 microseconds per quarter note cannot be converted\n");
    test_conversion().capture.slowest_tempo = 0x01000080;
    compute_base_tempo(&test_conversion());
    EXPECT_EQ(failure_taken(),
              "Error: Tempo below 256 microseconds per quarter note cannot be converted\n");
}

// ------------------------------------------------------------------ note-offs

TEST_F(Voices, NoteOffEndsTheNoteWithItsNoteAndChannel) {
    note_on_at(0, 0, 60);
    note_on_at(0, 1, 60);
    note_off_at(48, 1, 60);
    note_off_at(96, 0, 61);  // no such note
    note_off_at(96, 2, 60);  // no such channel
    EXPECT_EQ(notes(0), "0-1:60");
    EXPECT_EQ(notes(1), "0-6:60");
    EXPECT_EQ(test_conversion().voices.voice_state[0].busy, 1);
    EXPECT_EQ(test_conversion().voices.voice_state[1].busy, 0);
    note_off_at(144, 0, 60);
    EXPECT_EQ(notes(0), "0-18:60");
    note_off_at(192, 0, 60);  // the voice is free now: nothing changes
    EXPECT_EQ(notes(0), "0-18:60");
}

// Channels outside 0..15 only reach the allocator from a hand-made song;
// their notes are found as surely as the others, and never stand in for a
// note of channel & 15.
TEST_F(Voices, NoteOffFindsNotesOfEveryChannelAndNoteNumber) {
    note_on_at(0, 20, 60);
    note_on_at(0, 4, 60);
    note_on_at(0, -3, 127);
    note_off_at(48, 20, 60);
    EXPECT_EQ(notes(0), "0-6:60");
    EXPECT_EQ(notes(1), "0-1:60");
    note_off_at(96, -3, 127);
    EXPECT_EQ(notes(2), "0-12:127");
    note_off_at(144, 4, -1);  // a key byte of 255 ends nothing
    EXPECT_EQ(test_conversion().voices.voice_state[1].busy, 1);
    note_off_at(144, 4, 60);
    EXPECT_EQ(notes(1), "0-18:60");
    EXPECT_EQ(busy_voices(), 0);
}

// A rule's name after its NUL may hold anything; only the characters up to
// it name the instrument, for choosing a voice as for muting.
TEST_F(Voices, InstrumentNamesCompareUpToTheirEnd) {
    struct Case {
        const char* first;  // instrument of a note on voice 1, then released
        const char* second;
        size_t second_size;  // bytes of second, junk after the NUL included
        int expected_voice;  // of a note with the second instrument
    };
    const Case cases[] = {
        {"brass", "brass\0zz", 8, 1},   {"abcdefgh", "abcdefgh", 9, 1},
        {"abcdefgh", "abcdefgi", 9, 0}, {"brass", "bras\0s", 7, 0},
        {"bras", "brass", 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        fresh_voices();
        AssignRule second = rule("", -1, 3, -1, -1);
        std::memcpy(second.name, c.second, c.second_size);
        use_rules({rule(c.first, -1, 2, -1, -1), second});
        note_on_at(0, 0, 60);  // voice 0: piano1
        note_on_at(0, 1, 60);  // voice 1: the first instrument
        note_off_at(96, 0, 60);
        note_off_at(96, 1, 60);
        note_on_at(192, 2, 60);
        EXPECT_EQ(notes(c.expected_voice).substr(notes(c.expected_voice).size() - 8), "24-25:60");
        // Voice 1 keeps its instrument; voice 0 changes from piano1.
        bool changed = timbres(c.expected_voice).find(" 24:") != std::string::npos;
        EXPECT_EQ(changed, c.expected_voice == 0);
    }
    fresh_voices();
    AssignRule mute = rule("", -1, -1, -1, -1);
    std::memcpy(mute.name, "mute\0ab", 8);
    use_rules({mute});
    note_on_at(0, 0, 60);
    EXPECT_EQ(busy_voices(), 0);
}

TEST_F(Voices, SingleNoteOnLastsOneTick) {
    note_on_at(96, 0, 60);
    EXPECT_EQ(notes(0), "12-13:60");
}

TEST_F(Voices, NoteEndedAtItsStartTickHasZeroLength) {
    note_on_at(96, 0, 60);
    note_off_at(100, 0, 60);  // 12.5 -> 12
    EXPECT_EQ(notes(0), "12-12:60");
}

// --------------------------------------------------------------- voice choice

// Notes on and off, in time order, with a rule that plays channel 2 on
// brass (channel 1 takes the default, piano1), and what the voices hold.
struct VoiceStep {
    bool on;
    int32_t time;
    int channel, note;
};
struct VoiceHolds {
    int voice;
    const char* notes;
    const char* timbres;  // nullptr: not checked
    const char* now;      // the instrument the voice is left with; nullptr: not checked
};
struct VoiceChoiceCase {
    const char* name;
    std::vector<VoiceStep> steps;
    std::vector<VoiceHolds> holds;
};
void PrintTo(const VoiceChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

const VoiceChoiceCase voice_choice_cases[] = {
    // Free: 0 and 1 (piano1), 3 to 8 (never used); none has brass.
    {"LowestFreeVoiceTakesANewNote",
     {{true, 0, 0, 60},
      {true, 0, 0, 62},
      {true, 0, 0, 64},
      {false, 96, 0, 60},
      {false, 96, 0, 62},
      {true, 192, 1, 70},
      {true, 192, 1, 72}},
     {{0, "0-12:60 24-25:70", "0:piano1 24:brass", nullptr},
      {1, "0-12:62 24-25:72", "0:piano1 24:brass", nullptr},
      {3, "", nullptr, nullptr}}},
    // Voice 0 plays piano1, voice 1 brass; no second change is recorded.
    {"FreeVoiceThatHasTheInstrumentIsPreferredEvenIfHigher",
     {{true, 0, 0, 60},
      {true, 0, 1, 70},
      {false, 96, 0, 60},
      {false, 96, 1, 70},
      {true, 192, 1, 72}},
     {{0, "0-12:60", nullptr, nullptr}, {1, "0-12:70 24-25:72", "0:brass", nullptr}}},
    // Voice 0 is free but plays piano1; it is still the lowest.
    {"LowestFreeVoiceWithoutTheInstrumentGetsATimbreChange",
     {{true, 0, 0, 60}, {false, 96, 0, 60}, {true, 192, 1, 70}},
     {{0, "0-12:60 24-25:70", "0:piano1 24:brass", "brass"}}},
    // Voice 0 has brass, still sounding.
    {"BusyVoiceWithTheInstrumentIsNotTaken",
     {{true, 0, 1, 70}, {true, 96, 1, 72}},
     {{1, "12-13:72", "12:brass", nullptr}}},
};

class VoiceChoice : public Voices, public ::testing::WithParamInterface<VoiceChoiceCase> {};

TEST_P(VoiceChoice, NoteGoesToTheVoiceTheTableNames) {
    use_rules({rule("brass", -1, 2, -1, -1)});
    for (const VoiceStep& s : GetParam().steps) {
        if (s.on)
            note_on_at(s.time, s.channel, s.note);
        else
            note_off_at(s.time, s.channel, s.note);
    }
    for (const VoiceHolds& h : GetParam().holds) {
        SCOPED_TRACE(testing::Message() << "voice " << h.voice);
        EXPECT_EQ(notes(h.voice), h.notes);
        if (h.timbres) {
            EXPECT_EQ(timbres(h.voice), h.timbres);
        }
        if (h.now) {
            EXPECT_STREQ(test_conversion().voices.voice_state[h.voice].timbre, h.now);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceChoice, ::testing::ValuesIn(voice_choice_cases),
                         [](const ::testing::TestParamInfo<VoiceChoiceCase>& info) {
                             return info.param.name;
                         });

TEST_F(Voices, TenthNoteCutsTheOldestAndEqualStartsGoToTheLowestVoice) {
    for (int i = 0; i < 9; i++) note_on_at(0, 0, 60 + i);
    note_on_at(96, 0, 80);
    EXPECT_EQ(notes(0), "0-12:60 12-13:80");
    EXPECT_EQ(test_conversion().voices.voice_state[0].note, 80);
    note_off_at(192, 0, 60);  // the cut note is gone: dropped
    EXPECT_EQ(notes(0), "0-12:60 12-13:80");
    // Voice 0 is now the newest; voices 1 to 8 tie at 0 and voice 1 goes.
    note_on_at(192, 0, 81);
    EXPECT_EQ(notes(1), "0-24:61 24-25:81");
    EXPECT_EQ(notes(9), "");
    EXPECT_EQ(notes(10), "");
}

TEST_F(Voices, OldestStartIsChosenWhereverItIs) {
    for (int i = 0; i < 9; i++) note_on_at(96 * (9 - i), 0, 60 + i);  // voice 8 starts first
    note_on_at(96 * 10, 0, 80);
    EXPECT_EQ(notes(8), "12-120:68 120-121:80");
}

TEST_F(Voices, PercussionModeLeavesSixMelodicVoices) {
    test_conversion().rules.percussion_mode = 1;
    for (int i = 0; i < 6; i++) note_on_at(0, 0, 60 + i);
    note_on_at(96, 0, 70);
    EXPECT_EQ(notes(0), "0-12:60 12-13:70");
    for (int v = 6; v < VOICE_COUNT; v++) EXPECT_EQ(notes(v), "") << "voice " << v;
    EXPECT_EQ(busy_voices(), 6);
}

TEST_F(Voices, PercussionNotesGoToTheirVoiceBusyOrNot) {
    test_conversion().rules.percussion_mode = 1;
    use_rules({rule("snare", -1, 10, -1, 38, 7), rule("hihat", -1, 10, -1, 42, 10),
               rule("tom", -1, 10, -1, 45, 2)});
    note_on_at(0, 9, 38);
    note_on_at(48, 9, 42);
    note_on_at(96, 9, 40);   // no rule: a melodic note on voice 0
    note_on_at(96, 9, 45);   // a percussion voice below 6 is used as it is
    note_on_at(144, 9, 38);  // already sounding: dropped
    EXPECT_EQ(notes(7), "0-1:38");
    EXPECT_EQ(notes(10), "6-7:42");
    EXPECT_EQ(notes(0), "12-13:40");
    EXPECT_EQ(notes(2), "12-13:45");
    EXPECT_EQ(timbres(7), "0:snare");
    note_off_at(150, 9, 38);
    use_rules({rule("snare", -1, 10, -1, -1, 7), rule("snare2", -1, 11, -1, -1, 7)});
    note_on_at(192, 9, 39);
    note_on_at(240, 10, 39);  // voice 7 is busy with note 39 of channel 10: cut
    EXPECT_EQ(notes(7), "0-18:38 24-30:39 30-31:39");
    EXPECT_EQ(timbres(7), "0:snare 30:snare2");
    // Two drums of the voice struck in one tick: the second cuts the first
    // before it sounds, and the tick's one instrument change is the second's;
    // struck once more with the first, the change goes back.
    note_on_at(288, 9, 50);
    note_on_at(288, 10, 50);
    note_on_at(336, 9, 51);
    EXPECT_EQ(notes(7), "0-18:38 24-30:39 30-36:39 36-36:50 36-42:50 42-43:51");
    EXPECT_EQ(timbres(7), "0:snare 30:snare2 36:snare2 42:snare");
    // Back and forth in one tick: the last instrument of the tick stands.
    note_on_at(384, 9, 52);
    note_on_at(384, 10, 52);
    note_on_at(384, 9, 53);
    EXPECT_EQ(timbres(7), "0:snare 30:snare2 36:snare2 42:snare 48:snare");
}

TEST_F(VoicesFailure, PercussionRuleWithoutPercussionModeStopsAtItsFirstNote) {
    use_rules({rule("bdrum", -1, 10, -1, 36, 6)});
    note_on_at(0, 9, 35);  // not matched: a melodic note
    program_at(0, 9, 3);
    note_off_at(96, 9, 36);
    EXPECT_EQ(failure_taken(), "");
    note_on_at(96, 9, 36);
    EXPECT_EQ(failure_taken(), "Error: Percussion timbre bdrum used but percussion mode not set\n");
}

TEST_F(VoicesFailure, PercussionErrorWinsOverTheLastTick) {
    // The note is refused before it is placed, so its end never matters.
    use_rules({rule("bdrum", -1, -1, -1, -1, 6)});
    note_on_at(8 * 32767, 9, 36);
    EXPECT_EQ(failure_taken(), "Error: Percussion timbre bdrum used but percussion mode not set\n");
}

TEST_F(Voices, MuteRuleDropsTheNote) {
    use_rules({rule("mute", 2, -1, -1, -1), rule("Mute", 3, -1, -1, -1)});
    note_on_at(0, 0, 60, 2);
    EXPECT_EQ(busy_voices(), 0);
    note_on_at(0, 0, 60, 3);  // "Mute" is an instrument name of its own
    EXPECT_EQ(notes(0), "0-1:60");
    EXPECT_EQ(timbres(0), "0:Mute");
    for (int v = 1; v < VOICE_COUNT; v++) EXPECT_EQ(timbres(v), "");
}

TEST_F(Voices, RepeatedNoteOnIsDroppedAndTheFirstNoteOffEndsIt) {
    note_on_at(0, 0, 60);
    note_on_at(48, 0, 60);
    note_off_at(96, 0, 60);
    note_off_at(144, 0, 60);
    EXPECT_EQ(notes(0), "0-12:60");
    EXPECT_EQ(notes(1), "");
    note_on_at(48 * 4, 1, 60);  // another channel is another note
    note_on_at(48 * 4, 0, 60);
    EXPECT_EQ(busy_voices(), 2);
}

TEST_F(Voices, NoteNumbersBelowOneAreIgnored) {
    note_on_at(0, 0, 0);
    note_on_at(0, 0, -128);  // a data byte of 128 widened with its sign
    note_on_at(0, 0, -1);
    EXPECT_EQ(busy_voices(), 0);
    for (int v = 0; v < VOICE_COUNT; v++) EXPECT_EQ(notes(v) + timbres(v), "");
    note_on_at(0, 0, 1);
    EXPECT_EQ(notes(0), "0-1:1");
}

TEST_F(Voices, ProgramChangeInOneTrackChangesOtherTracks) {
    use_rules({rule("brass", -1, 1, 5, -1), rule("organ", 2, -1, -1, -1)});
    add_event(0, 0, EV_PROGRAM, 0, 5);
    add_event(1, 96, EV_NOTE_ON, 0, 60);   // track 2: program 5 on channel 1
    add_event(2, 192, EV_NOTE_ON, 0, 62);  // track 3 as well
    add_event(2, 192, EV_NOTE_ON, 1, 64);  // channel 2 still has program 0
    assign_voices(&test_conversion());
    EXPECT_EQ(timbres(0), "12:brass");
    EXPECT_EQ(notes(1), "24-25:62");
    EXPECT_EQ(timbres(1), "24:brass");
    EXPECT_EQ(timbres(2), "24:piano1");
}

TEST_F(Voices, RuleReceivesTrackChannelPlusOneProgramAndNote) {
    use_rules({rule("t3c5p7", 3, 5, 7, 29, 0, -12), rule("p0", -1, 7, 0, -1)});
    note_on_at(0, 4, 29, 3);  // program still 0 on channel 5
    program_at(0, 4, 7, 1);
    note_on_at(0, 4, 29, 3);  // sounding already: dropped
    note_off_at(0, 4, 29, 3);
    note_on_at(0, 4, 29, 3);
    note_on_at(0, 6, 29, 2);  // channel 7 without program change: program 0
    EXPECT_EQ(notes(0), "0-0:29 0-1:29-12");
    // The note of no length that piano1 played is cut before it sounds: its
    // instrument change gives way to the one of the note that cut it, since
    // players take only the first of two changes at one tick.
    EXPECT_EQ(timbres(0), "0:t3c5p7");
    EXPECT_EQ(timbres(1), "0:p0");
}

TEST_F(Voices, TranspositionKeepsItsLowEightBitsSigned) {
    use_rules({rule("up", -1, 1, -1, -1, 0, 256 + 7), rule("down", -1, 2, -1, -1, 0, 200)});
    note_on_at(0, 0, 60);
    note_on_at(0, 1, 61);
    EXPECT_EQ(notes(0), "0-1:60+7");
    EXPECT_EQ(notes(1), "0-1:61-56");
}

// A second song in the same run starts afresh: empty lists, every voice
// free (else the oldest, voice 8, would be cut) and program 0 again.
TEST_F(Voices, InitVoicesStartsTheNextSongAfresh) {
    use_rules({rule("brass", -1, 1, 9, -1)});
    program_at(0, 0, 9);
    for (int i = 0; i < 9; i++) note_on_at(96 * (9 - i), 0, 60 + i);  // voice 8 starts first
    program_at(96 * 10, 0, 9);
    init_voices(&test_conversion());
    EXPECT_EQ(test_conversion().voices.tempo_head, test_conversion().voices.tempo_tail);
    EXPECT_EQ(test_conversion().voices.tempo_head->next, nullptr);
    for (int v = 0; v < VOICE_COUNT; v++) EXPECT_EQ(notes(v) + timbres(v), "") << "voice " << v;
    note_on_at(0, 0, 70);
    EXPECT_EQ(notes(0), "0-1:70");
    EXPECT_EQ(timbres(0), "0:piano1");
    EXPECT_EQ(notes(8), "");
}

}  // namespace
