// The rule-file lines steal, release, priority, resolution and report,
// through the real program: small songs per rule, each converted and its
// .ROL file read back into event lists compared as text, with and without
// the line; then the time grid and the report line as whole runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "conversion_cases.h"
#include "rol_events.h"
#include "testkit/rol_layout.h"
#include "roldump/rol_reader.h"
#include "testkit/test_support.h"

namespace {

using cases::Track;
using rol_events::convert;
using rol_events::Converted;

// Division 96 and 12 ticks per beat: 8 MIDI ticks to a ROL tick.
const uint16_t DIVISION = 96;
const std::string PERCUSSION = "percussion yes\n";  // six melodic voices, 0 to 5

// One voice of events() with the fixed volume and pitch tracks.
std::string voice(int v, int length, const std::string& notes) {
    return "voice " + std::to_string(v) + " length " + std::to_string(length) + " notes" + notes +
           " volume 0:0.75 pitch 0:1\n";
}

std::string rules(const std::string& lines) {
    return "bankfile BANK.BNK\n" + lines;
}

struct RuleCase {
    const char* name;
    std::string lines;  // the rule file after its bank line
    Bytes midi;
    std::string expected;  // events()
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

// Every note of the track ends at MIDI tick 192 (ROL tick 24).
Track& hold(Track& t, int channel, std::initializer_list<int> notes, uint32_t at) {
    for (int n : notes) t.on(at, channel, n).off(192, channel, n);
    return t;
}

// ---------------------------------------------------------------- steal

std::vector<RuleCase> steal_cases() {
    // Bass 36 and melody 84 from tick 0, a chord from tick 3, and at tick 6
    // one more note when all six voices sound.
    Track chord;
    hold(hold(chord, 0, {36, 84}, 0), 0, {60, 64, 67, 70}, 24);
    Track inner = chord, high = chord;
    hold(inner, 0, {62}, 48);
    hold(high, 0, {86}, 48);
    const std::string held_chord = voice(3, 24, " 3+21:64") + voice(4, 24, " 3+21:67") +
                                   voice(5, 24, " 3+21:70");
    // An inner note older than the chord: it goes before those of this tick.
    Track older;
    hold(hold(hold(older, 0, {36, 84, 60}, 0), 0, {64, 67, 70}, 48), 0, {62}, 52);
    // Only the inner notes of this tick are left: one of them goes, lost.
    Track fresh;
    hold(hold(hold(fresh, 0, {36, 84}, 0), 0, {60, 64, 67, 70}, 48), 0, {62}, 52);
    const std::string fresh_chord = voice(3, 24, " 6+18:64") + voice(4, 24, " 6+18:67") +
                                    voice(5, 24, " 6+18:70");
    // Of a chord struck at once, the note farthest from the outer ones goes.
    Track spread;
    hold(hold(hold(spread, 0, {48, 84}, 0), 0, {50, 52, 66, 82}, 24), 0, {62}, 48);
    // Of a chord struck at once, a note that began as the bass stays even
    // when a lower one came since and it lies farthest from the outer ones.
    Track former;
    hold(hold(hold(former, 0, {60, 62, 96}, 0), 0, {24, 90, 92}, 24), 0, {70}, 48);
    // Two pitches only: every note is the highest or the lowest.
    Track outer;
    for (int c = 0; c < 6; c++) hold(outer, c, {c % 2 ? 72 : 48}, static_cast<uint32_t>(8 * c));
    hold(outer, 6, {60}, 48);
    // Two hits of the bass drum: the second takes its voice as before.
    Track drums;
    drums.on(0, 9, 36).on(48, 9, 35).off(96, 9, 36).off(96, 9, 35);
    return {
        {"plain_takes_the_oldest_note_the_bass", PERCUSSION, cases::song(DIVISION, {chord, inner}),
         "tempo 0:1\n" + voice(0, 24, " 0+6:36 6+18:62") + voice(1, 24, " 0+24:84") +
             voice(2, 24, " 3+21:60") + held_chord},
        {"steal_oldest_is_the_plain_way", PERCUSSION + "steal oldest\n",
         cases::song(DIVISION, {chord, inner}),
         "tempo 0:1\n" + voice(0, 24, " 0+6:36 6+18:62") + voice(1, 24, " 0+24:84") +
             voice(2, 24, " 3+21:60") + held_chord},
        {"steal_outer_keeps_melody_and_bass", PERCUSSION + "steal outer\n",
         cases::song(DIVISION, {chord, inner}),
         "tempo 0:1\n" + voice(0, 24, " 0+24:36") + voice(1, 24, " 0+24:84") +
             voice(2, 24, " 3+3:60 6+18:62") + held_chord},
        // The new note counted: above the old melody, the old one is inner.
        {"steal_outer_new_note_above_the_melody", PERCUSSION + "steal outer\n",
         cases::song(DIVISION, {chord, high}),
         "tempo 0:1\n" + voice(0, 24, " 0+24:36") + voice(1, 24, " 0+6:84 6+18:86") +
             voice(2, 24, " 3+21:60") + held_chord},
        {"steal_outer_older_inner_note_first", PERCUSSION + "steal outer\n",
         cases::song(DIVISION, {older}),
         "tempo 0:1\n" + voice(0, 24, " 0+24:36") + voice(1, 24, " 0+24:84") +
             voice(2, 24, " 0+6:60 6+18:62") + fresh_chord},
        {"plain_with_older_inner_note", PERCUSSION, cases::song(DIVISION, {older}),
         "tempo 0:1\n" + voice(0, 24, " 0+6:36 6+18:62") + voice(1, 24, " 0+24:84") +
             voice(2, 24, " 0+24:60") + fresh_chord},
        {"steal_outer_inner_note_of_this_tick", PERCUSSION + "steal outer\n",
         cases::song(DIVISION, {fresh}),
         "tempo 0:1\n" + voice(0, 24, " 0+24:36") + voice(1, 24, " 0+24:84") +
             voice(2, 24, " 6+18:62") + fresh_chord},
        {"steal_outer_middle_of_a_chord", PERCUSSION + "steal outer\n",
         cases::song(DIVISION, {spread}),
         "tempo 0:1\n" + voice(0, 24, " 0+24:48") + voice(1, 24, " 0+24:84") +
             voice(2, 24, " 3+21:50") + voice(3, 24, " 3+21:52") + voice(4, 24, " 3+3:66 6+18:62") +
             voice(5, 24, " 3+21:82")},
        {"steal_outer_keeps_a_former_bass_of_its_chord", PERCUSSION + "steal outer\n",
         cases::song(DIVISION, {former}),
         "tempo 0:1\n" + voice(0, 24, " 0+24:60") + voice(1, 24, " 0+6:62 6+18:70") +
             voice(2, 24, " 0+24:96") + voice(3, 24, " 3+21:24") + voice(4, 24, " 3+21:90") +
             voice(5, 24, " 3+21:92")},
        {"steal_outer_every_note_outer", PERCUSSION + "steal outer\n",
         cases::song(DIVISION, {outer}),
         "tempo 0:1\n" + voice(0, 24, " 0+6:48 6+18:60") + voice(1, 24, " 1+23:72") +
             voice(2, 24, " 2+22:48") + voice(3, 24, " 3+21:72") + voice(4, 24, " 4+20:48") +
             voice(5, 24, " 5+19:72")},
        {"steal_outer_leaves_drums_alone",
         PERCUSSION + "steal outer\nassign bdrum * 10 * *\n", cases::song(DIVISION, {drums}),
         "tempo 0:1\n" + voice(6, 12, " 0+6:36 6+6:35")},
    };
}

// -------------------------------------------------------------- release

std::vector<RuleCase> release_cases() {
    // Six notes from tick 0; three end at ticks 6, 2 and 4, and a new note
    // comes at tick 7. Channel 2 plays strings, channel 3 brass, the rest
    // piano1.
    auto song = [](int new_channel) {
        Track t;
        t.on(0, 0, 60).on(0, 1, 61).on(0, 0, 62).off(48, 0, 60).off(16, 1, 61).off(32, 0, 62);
        hold(t, 0, {63, 64, 65}, 0);
        hold(t, new_channel, {67}, 56);
        return cases::song(DIVISION, {t});
    };
    const std::string instruments = "assign strings * 2 * *\nassign brass1 * 3 * *\n";
    const std::string long_notes =
        voice(3, 24, " 0+24:63") + voice(4, 24, " 0+24:64") + voice(5, 24, " 0+24:65");
    // In melodic mode a voice that never played is silent longest: the
    // new note's instrument is on no voice.
    Track unused;
    unused.on(0, 0, 60).off(16, 0, 60).on(24, 2, 62).off(48, 2, 62);
    // Piano1 ends on voices 0 and 2 at tick 6, just before the new piano1
    // note at tick 7; the strings of voice 1 ended at tick 2 (`rested`) or
    // at tick 5, less than a quarter of a beat (3 ticks) before it.
    auto just_released = [](bool rested) {
        Track t;
        t.on(0, 0, 60).on(0, 1, 61).on(0, 0, 62).off(48, 0, 60).off(rested ? 16 : 40, 1, 61);
        t.off(48, 0, 62);
        hold(t, 0, {63, 64, 65}, 0);
        hold(t, 0, {67}, 56);
        return cases::song(DIVISION, {t});
    };
    return {
        {"release_takes_a_rested_voice_before_one_of_its_instrument",
         PERCUSSION + instruments + "release yes\n", just_released(true),
         "tempo 0:1\n" + voice(0, 6, " 0+6:60") + voice(1, 24, " 0+2:61 7+17:67") +
             voice(2, 6, " 0+6:62") + long_notes},
        {"release_takes_its_instrument_when_no_voice_has_rested",
         PERCUSSION + instruments + "release yes\n", just_released(false),
         "tempo 0:1\n" + voice(0, 24, " 0+6:60 7+17:67") + voice(1, 5, " 0+5:61") +
             voice(2, 6, " 0+6:62") + long_notes},
        {"plain_takes_the_lowest_voice_of_the_instrument", PERCUSSION + instruments, song(0),
         "tempo 0:1\n" + voice(0, 24, " 0+6:60 7+17:67") + voice(1, 2, " 0+2:61") +
             voice(2, 4, " 0+4:62") + long_notes},
        {"release_takes_the_voice_of_the_instrument_silent_longest",
         PERCUSSION + instruments + "release yes\n", song(0),
         "tempo 0:1\n" + voice(0, 6, " 0+6:60") + voice(1, 2, " 0+2:61") +
             voice(2, 24, " 0+4:62 7+17:67") + long_notes},
        {"plain_takes_the_lowest_free_voice", PERCUSSION + instruments, song(2),
         "tempo 0:1\n" + voice(0, 24, " 0+6:60 7+17:67") + voice(1, 2, " 0+2:61") +
             voice(2, 4, " 0+4:62") + long_notes},
        {"release_takes_the_free_voice_silent_longest",
         PERCUSSION + instruments + "release yes\n", song(2),
         "tempo 0:1\n" + voice(0, 6, " 0+6:60") + voice(1, 24, " 0+2:61 7+17:67") +
             voice(2, 4, " 0+4:62") + long_notes},
        {"plain_reuses_a_released_voice", instruments, cases::song(DIVISION, {unused}),
         "tempo 0:1\n" + voice(0, 6, " 0+2:60 3+3:62")},
        {"release_takes_a_voice_that_never_played", instruments + "release yes\n",
         cases::song(DIVISION, {unused}),
         "tempo 0:1\n" + voice(0, 2, " 0+2:60") + voice(1, 6, " 3+3:62")},
    };
}

// ------------------------------------------------------------- priority

std::vector<RuleCase> priority_cases() {
    // Channel 2's note from tick 0, five of channel 1 from tick 1, and one
    // more of channel 1 at tick 3.
    Track t;
    hold(t, 1, {72}, 0);
    hold(t, 0, {60, 62, 64, 65, 67}, 8);
    hold(t, 0, {69}, 24);
    const Bytes one_track = cases::song(DIVISION, {t});
    // The same notes, channel 2's on a track of its own.
    Track first, second;
    hold(first, 0, {72}, 0);
    hold(hold(second, 0, {60, 62, 64, 65, 67}, 8), 0, {69}, 24);
    const Bytes two_tracks = cases::song(DIVISION, {first, second});
    const std::string rest =
        voice(2, 24, " 1+23:62") + voice(3, 24, " 1+23:64") + voice(4, 24, " 1+23:65") +
        voice(5, 24, " 1+23:67");
    const std::string plain = "tempo 0:1\n" + voice(0, 24, " 0+3:72 3+21:69") +
                               voice(1, 24, " 1+23:60") + rest;
    const std::string spared = "tempo 0:1\n" + voice(0, 24, " 0+24:72") +
                               voice(1, 24, " 1+2:60 3+21:69") + rest;
    // Every note sounding is one a priority line selects.
    Track all;
    hold(all, 1, {72}, 0);
    hold(all, 1, {60, 62, 64, 65, 67}, 8);
    hold(all, 0, {69}, 24);
    // Priority before outer: the notes spared are inner, the others outer.
    Track mixed;
    hold(hold(hold(mixed, 0, {36, 84}, 0), 1, {60, 64, 67, 70}, 24), 0, {62}, 48);
    return {
        {"plain_takes_the_oldest_note", PERCUSSION, one_track, plain},
        {"priority_spares_the_channel", PERCUSSION + "priority * 2\n", one_track, spared},
        {"priority_of_another_channel", PERCUSSION + "priority * 3\n", one_track, plain},
        {"priority_spares_the_track", PERCUSSION + "priority 1 *\n", two_tracks, spared},
        {"priority_lines_add_up", PERCUSSION + "priority 2 1\npriority 1 1\n", two_tracks,
         "tempo 0:1\n" + voice(0, 24, " 0+3:72 3+21:69") + voice(1, 24, " 1+23:60") + rest},
        {"priority_note_goes_when_every_note_has_it", PERCUSSION + "priority * 2\n",
         cases::song(DIVISION, {all}), plain},
        {"priority_before_steal_outer", PERCUSSION + "priority * 2\nsteal outer\n",
         cases::song(DIVISION, {mixed}),
         "tempo 0:1\n" + voice(0, 24, " 0+6:36 6+18:62") + voice(1, 24, " 0+24:84") +
             voice(2, 24, " 3+21:60") + voice(3, 24, " 3+21:64") + voice(4, 24, " 3+21:67") +
             voice(5, 24, " 3+21:70")},
    };
}

std::vector<RuleCase> all_rule_cases() {
    std::vector<RuleCase> all;
    for (auto part : {steal_cases, release_cases, priority_cases})
        for (const RuleCase& c : part()) all.push_back(c);
    return all;
}

class VoiceRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(VoiceRules, WriteTheExpectedEvents) {
    const RuleCase& c = GetParam();
    Converted converted = convert(c.midi, rules(c.lines));
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    EXPECT_EQ(converted.run.err, cases::banner() + cases::bank_read);
    EXPECT_EQ(converted.events, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceRules, ::testing::ValuesIn(all_rule_cases()),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             return std::string(info.param.name);
                         });

// ----------------------------------------------------------- the time grid

struct GridCase {
    const char* name;
    std::string lines;
    Bytes midi;
    int status;
    std::string err;  // after the banner and the bank's line
    int ticks_per_beat;
    std::string expected;  // events(); empty when no file is written
};

void PrintTo(const GridCase& c, std::ostream* os) {
    *os << c.name;
}

std::string auto_line(int ticks) {
    return "Resolution auto: " + std::to_string(ticks) + " ticks per beat\n";
}

std::vector<GridCase> grid_cases() {
    Track quarter;
    quarter.on(0, 0, 60).off(96, 0, 60);
    // Half a tick at 12 per beat is 4 MIDI ticks: it rounds up. 64 comes
    // first (MIDI tick 3, ROL tick 0 either way) and takes voice 0.
    Track halves;
    halves.on(4, 0, 60).off(100, 0, 60).on(3, 1, 64).off(12, 1, 64);
    // The song's end at MIDI tick 65534 is tick 32767 at 48 per beat; one
    // tick later it is 32768 there (32767.5 rounded), and fits 24.
    auto ending = [](uint32_t end) {
        Track t;
        t.at(end, meta_event(0, 0x01, "end"));
        return t;
    };
    Track too_long;
    too_long.on(0, 0, 60).off(8 * 32768, 0, 60);
    Track volumes;  // channel volume at MIDI 52: tick 6.5 of 12, 13 of 24
    volumes.on(0, 0, 60, 127).at(52, controller(0, 0, 7, 50)).off(192, 0, 60);
    return {
        {"truncated_without_the_line", "", cases::song(DIVISION, {halves}), 0, "", 12,
         "tempo 0:1\n" + voice(0, 1, " 0+1:64") + voice(1, 12, " 0+12:60")},
        {"rounded_at_half_a_tick", "resolution 12\n", cases::song(DIVISION, {halves}), 0, "",
         12, "tempo 0:1\n" + voice(0, 2, " 0+2:64") + voice(1, 13, " 1+12:60")},
        {"resolution_24", "resolution 24\n", cases::song(DIVISION, {quarter}), 0, "", 24,
         "tempo 0:1\n" + voice(0, 24, " 0+24:60")},
        {"resolution_60", "resolution 60\n", cases::song(DIVISION, {quarter}), 0, "", 60,
         "tempo 0:1\n" + voice(0, 60, " 0+60:60")},
        {"auto_fits_48", "resolution auto\n", cases::song(DIVISION, {quarter, ending(65534)}), 0,
         auto_line(48), 48, "tempo 0:1\n" + voice(0, 48, " 0+48:60")},
        {"auto_needs_24", "resolution auto\n", cases::song(DIVISION, {quarter, ending(65535)}),
         0, auto_line(24), 24, "tempo 0:1\n" + voice(0, 24, " 0+24:60")},
        {"auto_fits_nowhere", "resolution auto\n", cases::song(DIVISION, {too_long}), 1,
         auto_line(12) + "Error: Tune too long for ROL\n", 0, ""},
        // A resolution of its own is not checked against the song's end:
        // only events are converted.
        {"resolution_of_its_own_converts_events_only", "resolution 60\n",
         cases::song(DIVISION, {quarter, ending(65535)}), 0, "", 60,
         "tempo 0:1\n" + voice(0, 60, " 0+60:60")},
        {"songend_rounded", "resolution 12\nsongend yes\n",
         cases::song(DIVISION, {quarter, ending(100)}), 0, "", 12,
         "tempo 0:1\n" + voice(0, 13, " 0+12:60") + voice(1, 13, "") + voice(2, 13, "") +
             voice(3, 13, "") + voice(4, 13, "") + voice(5, 13, "") + voice(6, 13, "") +
             voice(7, 13, "") + voice(8, 13, "")},
        {"songend_truncated", "songend yes\n", cases::song(DIVISION, {quarter, ending(100)}), 0,
         "", 12,
         "tempo 0:1\n" + voice(0, 12, " 0+12:60") + voice(1, 12, "") + voice(2, 12, "") +
             voice(3, 12, "") + voice(4, 12, "") + voice(5, 12, "") + voice(6, 12, "") +
             voice(7, 12, "") + voice(8, 12, "")},
        {"volume_events_on_the_grid", "resolution 24\nvelocity yes\n",
         cases::song(DIVISION, {volumes}), 0, "", 24,
         "tempo 0:1\nvoice 0 length 48 notes 0+48:60 volume 0:0.91212 13:0.65728 pitch 0:1\n"},
    };
}

class TimeGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(TimeGrid, HeaderAndTimes) {
    const GridCase& c = GetParam();
    Converted converted = convert(c.midi, rules(c.lines));
    EXPECT_EQ(converted.run.status, c.status);
    EXPECT_EQ(converted.run.err, cases::banner() + cases::bank_read + c.err);
    EXPECT_EQ(converted.events, c.expected);
    if (c.expected.empty()) {
        EXPECT_TRUE(converted.rol.empty());
        return;
    }
    RdSong song;
    ASSERT_TRUE(rol::read_song(converted.rol, &song));
    EXPECT_EQ(song.ticks_per_beat, c.ticks_per_beat);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeGrid, ::testing::ValuesIn(grid_cases()),
                         [](const ::testing::TestParamInfo<GridCase>& info) {
                             return std::string(info.param.name);
                         });

// Notes between the ticks of 24 in a song too long for 48: auto takes a
// grid between, on which every onset lies within 10 ms of its MIDI time;
// the same song on the grid of 24 keeps 24.
TEST(TimeGridAuto, TakesAFinerGridWhen24MissesTheOnsets) {
    for (uint32_t offset : {0u, 2u}) {
        SCOPED_TRACE(offset);
        Track notes, end;
        notes.at(0, tempo_event(0, 500000));
        for (uint32_t k = 0; k < 64; k++)
            notes.on(4 * k * 5 + offset, 0, 60 + k % 12).off(4 * k * 5 + offset + 8, 0, 60 + k % 12);
        end.at(65535, meta_event(0, 0x01, "end"));
        Converted c = convert(cases::song(DIVISION, {notes, end}), rules("resolution auto\n"));
        ASSERT_EQ(c.run.status, 0) << c.run.err;
        RdSong song;
        ASSERT_TRUE(rol::read_song(c.rol, &song));
        int tpb = song.ticks_per_beat;
        EXPECT_EQ(c.run.err, cases::banner() + cases::bank_read + auto_line(tpb));
        if (offset == 0) {
            EXPECT_EQ(tpb, 24);
        } else {
            EXPECT_GT(tpb, 24);
            EXPECT_LT(tpb, 48);
        }
        // One tempo throughout: a tick lasts 60 / (tpb * base tempo) seconds.
        ASSERT_EQ(song.tempos.size(), 1u);
        double tick = 60.0 / (tpb * static_cast<double>(song.base_tempo));
        size_t onsets = 0;
        for (const RdVoice& v : song.voices) {
            for (const RdNote& n : v.notes) {
                double midi_time = -1;  // the MIDI onset of that number nearest to it
                for (uint32_t k = 0; k < 64; k++) {
                    double t = (4 * k * 5 + offset) * 0.5 / DIVISION;
                    if (60 + static_cast<int>(k % 12) == n.number &&
                        (midi_time < 0 || std::fabs(t - n.start * tick) < std::fabs(midi_time - n.start * tick)))
                        midi_time = t;
                }
                EXPECT_LE(std::fabs(n.start * tick - midi_time), 0.010 + 1e-9) << "tick " << n.start;
                onsets++;
            }
        }
        EXPECT_EQ(onsets, 64u);
    }
}

// A note-on that would land on the last tick of 48 per beat, where its
// provisional end would not fit, keeps the song off that grid.
TEST(TimeGridAuto, ANoteOnAtTheLastTickOf48TakesACoarserGrid) {
    Track t;
    t.on(0, 0, 60).off(96, 0, 60).on(65534, 0, 62);  // tick 32767 at 48 per beat
    Converted fixed = convert(cases::song(DIVISION, {t}), rules("resolution 48\n"));
    EXPECT_EQ(fixed.run.status, 1);
    EXPECT_EQ(fixed.run.err, cases::banner() + cases::bank_read + "Error: Tune too long for ROL\n");
    Converted c = convert(cases::song(DIVISION, {t}), rules("resolution auto\n"));
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    RdSong song;
    ASSERT_TRUE(rol::read_song(c.rol, &song));
    EXPECT_LT(song.ticks_per_beat, 48);
    EXPECT_GE(song.ticks_per_beat, 24);
    EXPECT_EQ(c.run.err, cases::banner() + cases::bank_read + auto_line(song.ticks_per_beat));
}

// With a resolution line a tempo keeps all its bits: 504003 microseconds
// per quarter note, which the plain conversion keeps as 503808, and half of it.
TEST(TimeGridTempo, KeepsEveryBitOfTheTempoWithAResolutionLine) {
    Track t;
    t.at(0, tempo_event(0, 504003)).on(0, 0, 60).at(96, tempo_event(0, 252001)).off(192, 0, 60);
    const Bytes midi = cases::song(DIVISION, {t});
    struct Expect {
        const char* lines;
        double base, multiplier;
    };
    const Expect expects[] = {
        {"", 60e6 / 503808, 2.0},
        {"resolution 12\n", 60e6 / 504003, 504003.0 / 252001},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.lines);
        Converted c = convert(midi, rules(e.lines));
        ASSERT_EQ(c.run.status, 0) << c.run.err;
        RdSong song;
        ASSERT_TRUE(rol::read_song(c.rol, &song));
        EXPECT_EQ(song.base_tempo, static_cast<float>(e.base));
        ASSERT_EQ(song.tempos.size(), 2u);
        EXPECT_NEAR(song.tempos[0].value, 1.0, 1e-7);
        EXPECT_EQ(song.tempos[1].time, 12);
        EXPECT_NEAR(song.tempos[1].value, e.multiplier, 1e-6);
    }
}

// ------------------------------------------------------------------ report

struct ReportCase {
    const char* name;
    std::string lines;
    Bytes midi;
    std::string err;  // after the banner and the bank's line
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ReportCase> report_cases() {
    // Percussion mode: seven notes at tick 0 on six voices (the seventh
    // takes the first, lost in its tick), one more at tick 4 (which cuts
    // the seventh short), and 61 struck again without restrike.
    Track crowd;
    hold(crowd, 0, {60, 61, 62, 63, 64, 65, 66}, 0);
    hold(crowd, 0, {70}, 32);
    crowd.on(40, 0, 61);
    const Bytes crowded = cases::song(DIVISION, {crowd});
    // Fifteen notes whole, one struck again without restrike: shares of
    // 93.75 % and 6.25 % round up.
    Track sixteen;
    sixteen.on(0, 0, 60).off(192, 0, 60).on(96, 0, 60);
    for (int k = 0; k < 14; k++) sixteen.on(static_cast<uint32_t>(8 * k), 1, 61 + k)
        .off(static_cast<uint32_t>(8 * k + 8), 1, 61 + k);
    Track empty;
    empty.at(96, meta_event(0, 0x01, "end"));
    const std::string crowded_line =
        "Report: 9 notes: 6 placed whole (66.7 %), 1 cut short (11.1 %), 1 lost to the voice "
        "limit (11.1 %), 1 lost otherwise (11.1 %)\n";
    return {
        {"report_counts_each_fate", PERCUSSION + "report yes\n", crowded, crowded_line},
        {"report_no_prints_nothing", PERCUSSION + "report no\n", crowded, ""},
        {"report_shares_round_half_up", "report yes\n", cases::song(DIVISION, {sixteen}),
         "Report: 16 notes: 15 placed whole (93.8 %), 0 cut short (0.0 %), 0 lost to the voice "
         "limit (0.0 %), 1 lost otherwise (6.3 %)\n"},
        {"report_of_no_notes", "report yes\n", cases::song(DIVISION, {empty}),
         "Report: 0 notes: 0 placed whole (0.0 %), 0 cut short (0.0 %), 0 lost to the voice "
         "limit (0.0 %), 0 lost otherwise (0.0 %)\n"},
        // With restrike the second strike ends the first note, which stays
        // whole, and is placed.
        {"report_with_restrike", PERCUSSION + "report yes\nrestrike yes\n", crowded,
         "Report: 9 notes: 7 placed whole (77.8 %), 1 cut short (11.1 %), 1 lost to the voice "
         "limit (11.1 %), 0 lost otherwise (0.0 %)\n"},
        {"report_after_the_resolution_line", PERCUSSION + "resolution auto\nreport yes\n", crowded,
         auto_line(48) + crowded_line},
    };
}

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, OneLineOnStandardErrorAfterTheConversion) {
    const ReportCase& c = GetParam();
    Converted converted = convert(c.midi, rules(c.lines));
    EXPECT_EQ(converted.run.status, 0);
    EXPECT_EQ(converted.run.err, cases::banner() + cases::bank_read + c.err);
    EXPECT_EQ(converted.run.out.substr(converted.run.out.size() - 21), "Conversion complete.\n");
    EXPECT_FALSE(converted.rol.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Report, ::testing::ValuesIn(report_cases()),
                         [](const ::testing::TestParamInfo<ReportCase>& info) {
                             return std::string(info.param.name);
                         });

// A conversion that fails prints its error and no report.
TEST(ReportFailure, NoReportAfterAnError) {
    Track t;
    t.on(0, 0, 60).off(8 * 32768, 0, 60);
    Converted c = convert(cases::song(DIVISION, {t}), rules("report yes\n"));
    EXPECT_EQ(c.run.status, 1);
    EXPECT_EQ(c.run.err, cases::banner() + cases::bank_read + "Error: Tune too long for ROL\n");
}

}  // namespace
