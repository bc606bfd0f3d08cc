// The rule-file switches restrike, velocity, pitchbend, sustain and songend,
// and the one tempo event per ROL tick, through the real program: small
// songs per switch, each converted and its .ROL file read back with
// roldump's reader into event lists compared as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion_cases.h"
#include "rol_events.h"
#include "testkit/rol_layout.h"
#include "roldump/rol_reader.h"
#include "testkit/song_list_helpers.h"
#include "testkit/test_support.h"

namespace {

using cases::Track;

// Channel messages for Track::at take the one-byte delta 0 that it drops.

// The pitch-bend range set through registered parameter 0.
Track& bend_range(Track& t, uint32_t time, int channel, int semitones, int cents) {
    return t.at(time, controller(0, channel, 101, 0))
        .at(time, controller(0, channel, 100, 0))
        .at(time, controller(0, channel, 6, semitones))
        .at(time, controller(0, channel, 38, cents));
}

using rol_events::Converted;
using rol_events::convert;

std::string rules_with(const std::string& switches, const std::string& assigns = "") {
    return "bankfile BANK.BNK\n" + switches + assigns;
}

struct SwitchCase {
    const char* name;
    std::string switches;  // rule-file lines
    Bytes midi;
    std::string expected;  // events()
    std::string assigns = "";
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

// ------------------------------------------------------------------ restrike

std::vector<SwitchCase> restrike_cases() {
    Track again;  // 60 struck at 0 and again at 24, two note-offs
    again.on(0, 0, 60).on(24, 0, 60).off(48, 0, 60).off(72, 0, 60);
    Track chord;  // 64 sounds on voice 1 while 60 is struck again
    chord.on(0, 0, 60).on(0, 0, 64).on(48, 0, 60).off(96, 0, 64).off(96, 0, 60);
    Track same_tick;  // struck twice at one instant: the first lasts no time
    same_tick.on(0, 0, 60).on(0, 0, 60).off(96, 0, 60);
    // Notes shorter than a tick (8 MIDI ticks here): on and off in tick 0.
    Track short_again;  // 60 again in the next tick
    short_again.on(0, 0, 60).off(4, 0, 60).on(8, 0, 60).off(96, 0, 60);
    Track short_other;  // 62 in the same tick
    short_other.on(0, 0, 60).off(4, 0, 60).on(4, 0, 62).off(96, 0, 62);
    Track short_crowd;  // a short note, eight long ones and one more, all in tick 0
    short_crowd.on(0, 0, 60).off(2, 0, 60).on(4, 0, 62).off(96, 0, 62);
    for (int k = 0; k < 8; k++) short_crowd.on(3, 0, 40 + k).off(96, 0, 40 + k);
    Track short_stolen;  // eight long notes from tick 0; in tick 2 a short one and one more
    for (int k = 0; k < 8; k++) short_stolen.on(0, 0, 40 + k).off(96, 0, 40 + k);
    short_stolen.on(16, 0, 60).off(18, 0, 60).on(19, 0, 62).off(96, 0, 62);
    Track drums;  // two hits on one percussion voice, a tick apart and in one tick
    drums.on(0, 9, 36).off(2, 9, 36).on(8, 9, 36).off(10, 9, 36);
    drums.on(48, 9, 36).off(50, 9, 36).on(52, 9, 36).off(96, 9, 36);
    const std::string drum_rules = "percussion yes\nassign bdrum * 10 * *\n";
    // Voices that hold one note each from tick 0 to 12.
    auto long_notes = [](int first_voice, int first_note, int count) {
        std::string out;
        for (int k = 0; k < count; k++)
            out += "voice " + std::to_string(first_voice + k) +
                   " length 12 notes 0+12:" + std::to_string(first_note + k) +
                   " volume 0:0.75 pitch 0:1\n";
        return out;
    };
    return {
        {"restrike_off_drops_the_second", "", cases::song(96, {again}),
         "tempo 0:1\nvoice 0 length 6 notes 0+6:60 volume 0:0.75 pitch 0:1\n"},
        {"restrike_no_is_off", "restrike no\n", cases::song(96, {again}),
         "tempo 0:1\nvoice 0 length 6 notes 0+6:60 volume 0:0.75 pitch 0:1\n"},
        // The first note ends at the second strike; the second, on the freed
        // voice, ends at the next note-off; the last note-off finds nothing.
        {"restrike_ends_and_places", "restrike yes\n", cases::song(96, {again}),
         "tempo 0:1\nvoice 0 length 6 notes 0+3:60 3+3:60 volume 0:0.75 pitch 0:1\n"},
        {"restrike_keeps_other_notes", "restrike Y\n", cases::song(96, {chord}),
         "tempo 0:1\nvoice 0 length 12 notes 0+6:60 6+6:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 12 notes 0+12:64 volume 0:0.75 pitch 0:1\n"},
        {"restrike_at_one_instant", "restrike yes\n", cases::song(96, {same_tick}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"},
        // A note that ends in the tick it began lasts that tick, and no
        // other note takes its voice in that tick while a voice is free.
        {"restrike_off_short_note_has_no_length", "", cases::song(96, {short_again}),
         "tempo 0:1\nvoice 0 length 12 notes 1+11:60 volume 0:0.75 pitch 0:1\n"},
        {"restrike_short_note_lasts_a_tick", "restrike yes\n", cases::song(96, {short_again}),
         "tempo 0:1\nvoice 0 length 12 notes 0+1:60 1+11:60 volume 0:0.75 pitch 0:1\n"},
        {"restrike_off_short_note_gives_its_voice", "", cases::song(96, {short_other}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:62 volume 0:0.75 pitch 0:1\n"},
        {"restrike_short_note_keeps_its_voice", "restrike yes\n", cases::song(96, {short_other}),
         "tempo 0:1\nvoice 0 length 1 notes 0+1:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 12 notes 0+12:62 volume 0:0.75 pitch 0:1\n"},
        // No voice free: a short note's voice counts as one begun in this
        // tick. With all begun in it the lowest voice is taken, and the
        // short note on it is lost; else the oldest note is cut.
        {"restrike_short_note_in_a_full_tick", "restrike yes\n", cases::song(96, {short_crowd}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:62 volume 0:0.75 pitch 0:1\n" +
             long_notes(1, 40, 8)},
        {"restrike_short_note_outlives_an_older_one", "restrike yes\n",
         cases::song(96, {short_stolen}),
         "tempo 0:1\nvoice 0 length 12 notes 0+2:40 2+10:62 volume 0:0.75 pitch 0:1\n" +
             long_notes(1, 41, 7) + "voice 8 length 3 notes 2+1:60 volume 0:0.75 pitch 0:1\n"},
        {"restrike_short_drum_hits", "restrike yes\n", cases::song(96, {drums}),
         "tempo 0:1\nvoice 6 length 12 notes 0+1:36 1+1:36 6+6:36 volume 0:0.75 pitch 0:1\n",
         drum_rules},
        {"restrike_off_short_drum_hits", "", cases::song(96, {drums}),
         "tempo 0:1\nvoice 6 length 12 notes 1+1:36 6+6:36 volume 0:0.75 pitch 0:1\n", drum_rules},
    };
}

// ------------------------------------------------------------------ velocity

// Volume multipliers of the loudness curve, 1 + 40 log10(L) / 47.25 for the
// level L = velocity * volume * expression / 127^3:
//   127, 100, 127: 0.91212    64, 100, 127: 0.66017    127, 127, 127: 1
//   127, 50, 127:  0.6572     127, 100, 64: 0.66017     8, 100, 127: 0
std::vector<SwitchCase> velocity_cases() {
    Track steps;  // velocities 127, 64, 64, 32 one after another
    steps.on(0, 0, 60, 127).off(96, 0, 60).on(96, 0, 60, 64).off(192, 0, 60);
    steps.on(192, 0, 60, 64).off(288, 0, 60).on(288, 0, 60, 32).off(384, 0, 60);
    Track volume;  // channel volume 50 halfway through the note, expression 64 later
    volume.on(0, 0, 60, 127).at(48, controller(0, 0, 7, 50)).at(96, controller(0, 0, 11, 64));
    volume.off(192, 0, 60);
    Track full;  // volume 127 set at the note's own time holds for it
    full.at(0, controller(0, 0, 7, 127)).on(0, 0, 60, 127).off(96, 0, 60);
    Track other;  // a controller of channel 2 leaves the note of channel 1 alone
    other.on(0, 0, 60, 127).at(48, controller(0, 1, 7, 10)).off(96, 0, 60).on(96, 1, 62, 127);
    other.off(192, 1, 62);
    Track late;  // the voice's first note at tick 12: the default stands before it
    late.on(96, 0, 60, 8).off(192, 0, 60);
    Track ended;  // a change after the note's end writes nothing
    ended.on(0, 0, 60, 127).off(96, 0, 60).at(144, controller(0, 0, 7, 20));
    return {
        {"velocity_steps", "velocity yes\n", cases::song(96, {steps}),
         "tempo 0:1\nvoice 0 length 48 notes 0+12:60 12+12:60 24+12:60 36+12:60"
         " volume 0:0.91212 12:0.66017 36:0.40533 pitch 0:1\n"},
        {"velocity_controllers_during_a_note", "velocity yes\n", cases::song(96, {volume}),
         "tempo 0:1\nvoice 0 length 24 notes 0+24:60 volume 0:0.91212 6:0.65728 12:0.40533"
         " pitch 0:1\n"},
        {"velocity_volume_at_the_note", "velocity yes\n", cases::song(96, {full}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:1 pitch 0:1\n"},
        {"velocity_other_channel", "velocity yes\n", cases::song(96, {other}),
         "tempo 0:1\nvoice 0 length 24 notes 0+12:60 12+12:62 volume 0:0.91212 12:0.065563"
         " pitch 0:1\n"},
        {"velocity_first_note_later", "velocity yes\n", cases::song(96, {late}),
         "tempo 0:1\nvoice 0 length 24 notes 12+12:60 volume 0:0.75 12:0 pitch 0:1\n"},
        {"velocity_after_the_note", "velocity yes\n", cases::song(96, {ended}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.91212 pitch 0:1\n"},
        {"velocity_off", "", cases::song(96, {steps}),
         "tempo 0:1\nvoice 0 length 48 notes 0+12:60 12+12:60 24+12:60 36+12:60"
         " volume 0:0.75 pitch 0:1\n"},
    };
}

// ----------------------------------------------------------------- pitchbend

std::vector<SwitchCase> pitchbend_cases() {
    Track up;  // +1 semitone of the default range of 2, halfway through
    up.on(0, 0, 69)
        .at(48, pitch_bend(0, 0, 8192 + 4096))
        .at(96, pitch_bend(0, 0, 8192))
        .off(192, 0, 69);
    Track ranged;  // range 0 semitones and 50 cents: all the way up, then down
    bend_range(ranged, 0, 0, 0, 50).on(0, 0, 69).at(48, pitch_bend(0, 0, 16383));
    ranged.at(96, pitch_bend(0, 0, 0)).off(192, 0, 69);
    Track clamped;  // the whole default range up and down: clamped to 2 and 0
    clamped.on(0, 0, 69)
        .at(48, pitch_bend(0, 0, 16383))
        .at(96, pitch_bend(0, 0, 0))
        .off(192, 0, 69);
    Track carried;  // a bent channel's note starts bent; an unbent one's puts it back
    carried.at(0, pitch_bend(0, 0, 8192 + 4096))
        .on(0, 0, 60)
        .off(96, 0, 60)
        .on(96, 1, 62)
        .off(192, 1, 62);
    Track other_parameter;  // data entry for a non-registered parameter keeps the range
    bend_range(other_parameter, 0, 0, 12, 0)
        .at(0, controller(0, 0, 99, 0))
        .at(0, controller(0, 0, 98, 0))
        .at(0, controller(0, 0, 6, 1))
        .on(0, 0, 69)
        .at(48, pitch_bend(0, 0, 8192 + 341))
        .off(96, 0, 69);
    Track range_during;  // a new range while the note is bent moves the pitch
    range_during.on(0, 0, 69)
        .at(24, pitch_bend(0, 0, 8192 + 2048))
        .at(48, controller(0, 0, 101, 0));
    range_during.at(48, controller(0, 0, 100, 0)).at(48, controller(0, 0, 6, 4)).off(96, 0, 69);
    return {
        {"pitchbend_up_and_back", "pitchbend yes\n", cases::song(96, {up}),
         "tempo 0:1\nvoice 0 length 24 notes 0+24:69 volume 0:0.75 pitch 0:1 6:2 12:1\n"},
        {"pitchbend_registered_range", "pitchbend yes\n", cases::song(96, {ranged}),
         "tempo 0:1\nvoice 0 length 24 notes 0+24:69 volume 0:0.75 pitch 0:1 6:1.4999 12:0.5\n"},
        {"pitchbend_clamped", "pitchbend yes\n", cases::song(96, {clamped}),
         "tempo 0:1\nvoice 0 length 24 notes 0+24:69 volume 0:0.75 pitch 0:1 6:2 12:0\n"},
        {"pitchbend_carried_to_notes", "pitchbend yes\n", cases::song(96, {carried}),
         "tempo 0:1\nvoice 0 length 24 notes 0+12:60 12+12:62 volume 0:0.75 pitch 0:2 12:1\n"},
        {"pitchbend_other_parameter", "pitchbend yes\n", cases::song(96, {other_parameter}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:69 volume 0:0.75 pitch 0:1 6:1.4995\n"},
        {"pitchbend_range_during_a_bend", "pitchbend yes\n", cases::song(96, {range_during}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:69 volume 0:0.75 pitch 0:1 3:1.5 6:2\n"},
        {"pitchbend_off", "", cases::song(96, {up}),
         "tempo 0:1\nvoice 0 length 24 notes 0+24:69 volume 0:0.75 pitch 0:1\n"},
    };
}

// ------------------------------------------------------------------- sustain

std::vector<SwitchCase> sustain_cases() {
    Track held;  // two notes released under the pedal, which comes up at 96
    held.at(0, controller(0, 0, 64, 127)).on(0, 0, 60).off(24, 0, 60).on(24, 0, 62).off(48, 0, 62);
    held.at(96, controller(0, 0, 64, 0)).on(144, 0, 64).off(192, 0, 64);
    Track struck;  // 60 held, struck again under the pedal, released, then the pedal up
    struck.at(0, controller(0, 0, 64, 64)).on(0, 0, 60).off(24, 0, 60).on(48, 0, 60);
    struck.off(72, 0, 60).at(96, controller(0, 0, 64, 63));
    Track light;  // a pedal value of 63 is up
    light.at(0, controller(0, 0, 64, 63))
        .on(0, 0, 60)
        .off(24, 0, 60)
        .at(96, controller(0, 0, 64, 0));
    Track channels;  // the pedal of channel 1 holds nothing of channel 2
    channels.at(0, controller(0, 0, 64, 127)).on(0, 1, 60).off(24, 1, 60).on(0, 0, 64);
    channels.off(24, 0, 64).at(96, controller(0, 0, 64, 0));
    Track never, later;  // a chord under a pedal that is never lifted; another track ends at 288
    never.at(0, controller(0, 0, 64, 127)).on(0, 0, 60).on(0, 0, 64).on(0, 0, 67);
    never.off(96, 0, 60).off(96, 0, 64).off(96, 0, 67);
    later.at(288, meta_event(0, 0x01, "end"));
    Track short_never;  // a note of less than a tick under a pedal never lifted
    short_never.at(0, controller(0, 0, 64, 127)).on(0, 0, 60).off(4, 0, 60);
    // Voice 0 sounds a long note whose key stays down; eight notes from tick 1
    // are held by the pedal alone when a ninth and a tenth come: they take the
    // voices of held notes, never the one of the note still keyed.
    Track crowd;
    crowd.on(0, 0, 48).at(4, controller(0, 0, 64, 127));
    for (int k = 0; k < 8; k++) crowd.on(8, 0, 60 + k).off(16, 0, 60 + k);
    crowd.on(24, 0, 72).on(32, 0, 74).off(96, 0, 72).off(96, 0, 74).off(192, 0, 48);
    crowd.at(192, controller(0, 0, 64, 0));
    return {
        {"sustain_pedal_never_lifted", "sustain yes\n", cases::song(96, {never, later}),
         "tempo 0:1\nvoice 0 length 36 notes 0+36:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 36 notes 0+36:64 volume 0:0.75 pitch 0:1\n"
         "voice 2 length 36 notes 0+36:67 volume 0:0.75 pitch 0:1\n"},
        {"sustain_pedal_never_lifted_ends_at_the_last_event", "sustain yes\n",
         cases::song(96, {never}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 12 notes 0+12:64 volume 0:0.75 pitch 0:1\n"
         "voice 2 length 12 notes 0+12:67 volume 0:0.75 pitch 0:1\n"},
        {"sustain_pedal_never_lifted_off", "", cases::song(96, {never, later}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 12 notes 0+12:64 volume 0:0.75 pitch 0:1\n"
         "voice 2 length 12 notes 0+12:67 volume 0:0.75 pitch 0:1\n"},
        {"sustain_pedal_never_lifted_short_note", "sustain yes\nrestrike yes\n",
         cases::song(96, {short_never}),
         "tempo 0:1\nvoice 0 length 1 notes 0+1:60 volume 0:0.75 pitch 0:1\n"},
        // The track's clock runs past 2^32 ticks after the note-off, at a
        // controller that nothing keeps: the track ends at tick 6, before the
        // note-off at 12, and the note lasts to its note-off.
        {"sustain_never_lifted_in_a_track_whose_clock_wraps", "sustain yes\n",
         midi_file(96, {controller(0, 0, 64, 127) + note_on(0, 0, 60, 100) +
                        note_off(96, 0, 60, 0) + controller(0xFFFFFFD0u, 0, 0, 0)}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"},
        {"sustain_held_notes_give_way_first", "sustain yes\n", cases::song(96, {crowd}),
         "tempo 0:1\nvoice 0 length 24 notes 0+24:48 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 24 notes 1+2:60 3+21:72 volume 0:0.75 pitch 0:1\n"
         "voice 2 length 24 notes 1+3:61 4+20:74 volume 0:0.75 pitch 0:1\n"
         "voice 3 length 24 notes 1+23:62 volume 0:0.75 pitch 0:1\n"
         "voice 4 length 24 notes 1+23:63 volume 0:0.75 pitch 0:1\n"
         "voice 5 length 24 notes 1+23:64 volume 0:0.75 pitch 0:1\n"
         "voice 6 length 24 notes 1+23:65 volume 0:0.75 pitch 0:1\n"
         "voice 7 length 24 notes 1+23:66 volume 0:0.75 pitch 0:1\n"
         "voice 8 length 24 notes 1+23:67 volume 0:0.75 pitch 0:1\n"},
        {"sustain_holds_until_the_pedal", "sustain yes\n", cases::song(96, {held}),
         "tempo 0:1\nvoice 0 length 24 notes 0+12:60 18+6:64 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 12 notes 3+9:62 volume 0:0.75 pitch 0:1\n"},
        {"sustain_restruck_with_restrike", "sustain yes\nrestrike yes\n", cases::song(96, {struck}),
         "tempo 0:1\nvoice 0 length 12 notes 0+6:60 6+6:60 volume 0:0.75 pitch 0:1\n"},
        {"sustain_restruck_without_restrike", "sustain yes\n", cases::song(96, {struck}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"},
        {"sustain_pedal_63_is_up", "sustain yes\n", cases::song(96, {light}),
         "tempo 0:1\nvoice 0 length 3 notes 0+3:60 volume 0:0.75 pitch 0:1\n"},
        {"sustain_per_channel", "sustain yes\n", cases::song(96, {channels}),
         "tempo 0:1\nvoice 0 length 3 notes 0+3:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 12 notes 0+12:64 volume 0:0.75 pitch 0:1\n"},
        {"sustain_off", "", cases::song(96, {held}),
         "tempo 0:1\nvoice 0 length 24 notes 0+3:60 3+3:62 18+6:64 volume 0:0.75 pitch 0:1\n"},
    };
}

// The ticks at which each note number sounds, on any voice.
std::set<std::pair<int, int>> sounding(const Bytes& rol) {
    std::set<std::pair<int, int>> ticks;
    RdSong song;
    EXPECT_TRUE(rol::read_song(rol, &song));
    for (const RdVoice& voice : song.voices)
        for (const RdNote& n : voice.notes)
            for (int t = n.start; t < n.start + n.duration; t++) ticks.insert({n.number, t});
    return ticks;
}

// Small songs with pedals, held and never lifted, re-struck notes, short
// notes and more notes than voices, fixed and from a seeded generator. The
// generated ones hold down at most five keys at once (a ROL tick of 8 MIDI
// ticks counted to every note), fewer than percussion mode's six voices, so
// that only notes the pedal holds run out of voices.
std::vector<Bytes> pedal_songs() {
    std::vector<Bytes> songs;
    for (const SwitchCase& c : sustain_cases()) songs.push_back(c.midi);
    uint32_t seed = 20260521;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    const size_t most_keys = 5;
    constexpr uint32_t rol_tick = 8;
    for (int n = 0; n < 40; n++) {
        Track t, tail;
        uint32_t now = 0;
        std::vector<uint32_t> key_ends;  // of the keys held down, a tick later
        for (int e = 0; e < 60; e++) {
            now += next(3) == 0 ? 0 : next(20);
            int channel = static_cast<int>(next(2));
            switch (next(8)) {
                case 0: t.at(now, controller(0, channel, 64, next(2) ? 127 : 0)); break;
                case 1: t.at(now, program_change(0, channel, static_cast<int>(next(3)))); break;
                default: {
                    key_ends.erase(
                        std::remove_if(key_ends.begin(), key_ends.end(),
                                       [now](uint32_t end) { return end + rol_tick <= now; }),
                        key_ends.end());
                    if (key_ends.size() == most_keys) break;
                    int key = 60 + static_cast<int>(next(14));
                    uint32_t off = now + next(60);
                    t.on(now, channel, key).off(off, channel, key);
                    key_ends.push_back(off + rol_tick);
                }
            }
        }
        if (next(2)) tail.at(now + 100 + next(100), meta_event(0, 0x01, "end"));
        songs.push_back(cases::song(96, {t, tail}));
    }
    return songs;
}

// The sustain pedal only lengthens: every tick at which a note number
// sounds without the switch, it sounds with it too (the pedal may join a
// note and its repetition into one), with and without restrike, in both
// modes.
TEST(SustainSwitch, NoNoteIsShorterWithTheSwitchThanWithout) {
    const char* const others[] = {"", "restrike yes\n", "percussion yes\n",
                                  "percussion yes\nrestrike yes\n"};
    int song_number = 0;
    for (const Bytes& midi : pedal_songs()) {
        SCOPED_TRACE("song " + std::to_string(song_number++));
        for (const char* other : others) {
            SCOPED_TRACE(other);
            Converted without = convert(midi, rules_with(other));
            Converted with = convert(midi, rules_with(std::string(other) + "sustain yes\n"));
            ASSERT_EQ(without.run.status, 0) << without.run.err;
            ASSERT_EQ(with.run.status, 0) << with.run.err;
            std::set<std::pair<int, int>> plain = sounding(without.rol);
            std::set<std::pair<int, int>> held = sounding(with.rol);
            for (const auto& tick : plain)
                EXPECT_TRUE(held.count(tick)) << "note " << tick.first << " sounds at tick "
                                              << tick.second << " only without the switch:\n"
                                              << without.events << "with it:\n"
                                              << with.events;
        }
    }
}

// ------------------------------------------------------------------- songend

// Every voice that the mode plays is padded: 0 to 8 in melodic mode, all
// 11 in percussion mode.
std::vector<SwitchCase> songend_cases() {
    Track notes, tail;  // notes end at 96; another track's last event is at 384
    notes.on(0, 0, 60).off(96, 0, 60).on(0, 0, 64).off(48, 0, 64);
    tail.at(384, meta_event(0, 0x01, "end"));
    Track early;  // the last note ends after the last event of its own track
    early.on(0, 0, 60).off(100, 0, 60);
    return {
        {"songend_pads_every_voice", "songend yes\n", cases::song(96, {notes, tail}),
         "tempo 0:1\nvoice 0 length 48 notes 0+12:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 48 notes 0+6:64 volume 0:0.75 pitch 0:1\n"
         "voice 2 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 3 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 4 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 5 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 6 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 7 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 8 length 48 notes volume 0:0.75 pitch 0:1\n"},
        {"songend_percussion_mode_pads_all_eleven", "percussion yes\nsongend yes\n",
         cases::song(96, {notes, tail}),
         "tempo 0:1\nvoice 0 length 48 notes 0+12:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 48 notes 0+6:64 volume 0:0.75 pitch 0:1\n"
         "voice 2 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 3 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 4 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 5 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 6 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 7 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 8 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 9 length 48 notes volume 0:0.75 pitch 0:1\n"
         "voice 10 length 48 notes volume 0:0.75 pitch 0:1\n"},
        {"songend_off", "", cases::song(96, {notes, tail}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 6 notes 0+6:64 volume 0:0.75 pitch 0:1\n"},
        {"songend_at_the_last_note", "songend yes\n", cases::song(96, {early}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 12 notes volume 0:0.75 pitch 0:1\n"
         "voice 2 length 12 notes volume 0:0.75 pitch 0:1\n"
         "voice 3 length 12 notes volume 0:0.75 pitch 0:1\n"
         "voice 4 length 12 notes volume 0:0.75 pitch 0:1\n"
         "voice 5 length 12 notes volume 0:0.75 pitch 0:1\n"
         "voice 6 length 12 notes volume 0:0.75 pitch 0:1\n"
         "voice 7 length 12 notes volume 0:0.75 pitch 0:1\n"
         "voice 8 length 12 notes volume 0:0.75 pitch 0:1\n"},
    };
}

// ------------------------------------------------- one tempo event per tick

// Multipliers against the slowest tempo of each song; every tempo loses its
// lowest 8 bits first.
std::vector<SwitchCase> tempo_cases() {
    Track pair;  // 500000 then 1000000 at tick 0: the later holds
    pair.at(0, tempo_event(0, 500000)).at(0, tempo_event(0, 1000000)).on(0, 0, 60).off(96, 0, 60);
    Track reversed;
    reversed.at(0, tempo_event(0, 1000000)).at(0, tempo_event(0, 500000)).on(0, 0, 60);
    reversed.off(96, 0, 60);
    Track triple;  // three at tick 6, after one at 0
    triple.at(0, tempo_event(0, 1000000)).at(48, tempo_event(0, 500000));
    triple.at(48, tempo_event(0, 250000)).at(48, tempo_event(0, 1000000)).on(0, 0, 60);
    triple.off(96, 0, 60);
    Track near;  // MIDI ticks 96 and 100 are both ROL tick 12; 104 is 13
    near.at(0, tempo_event(0, 1000000)).at(96, tempo_event(0, 500000));
    near.at(100, tempo_event(0, 250000)).at(104, tempo_event(0, 500000)).on(0, 0, 60);
    near.off(192, 0, 60);
    // One tempo change each at tick 12 in two tracks: track 2's is later. In
    // track 1 the note-on of 60 comes before the note-off of 64, as listed,
    // so 60 takes another voice.
    Track first, second;
    first.at(96, tempo_event(0, 250000)).on(96, 0, 60).off(96, 0, 64).on(0, 0, 64);
    first.off(192, 0, 60);
    second.at(96, tempo_event(0, 1000000)).at(96, program_change(0, 0, 3));
    return {
        {"tempo_pair_at_tick_0", "", cases::song(96, {pair}),
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"},
        {"tempo_pair_at_tick_0_reversed", "", cases::song(96, {reversed}),
         "tempo 0:2\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"},
        {"tempo_triple", "", cases::song(96, {triple}),
         "tempo 0:1 6:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"},
        {"tempo_near_ticks", "", cases::song(96, {near}),
         "tempo 0:1 12:4.002 13:2\nvoice 0 length 24 notes 0+24:60 volume 0:0.75"
         " pitch 0:1\n"},
        {"tempo_ties_with_other_kinds_and_tracks", "", cases::song(96, {first, second}),
         "tempo 0:1 12:1\nvoice 0 length 12 notes 0+12:64 volume 0:0.75 pitch 0:1\n"
         "voice 1 length 24 notes 12+12:60 volume 0:0.75 pitch 0:1\n"},
    };
}

class Switches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, WriteTheExpectedEvents) {
    const SwitchCase& c = GetParam();
    std::string rules = rules_with(c.switches, c.assigns);
    Converted converted = convert(c.midi, rules);
    ASSERT_EQ(converted.run.status, 0) << converted.run.err;
    EXPECT_EQ(converted.run.err, cases::banner() + cases::bank_read);
    EXPECT_EQ(converted.events, c.expected);
}

std::vector<SwitchCase> all_switch_cases() {
    std::vector<SwitchCase> all;
    for (auto part : {restrike_cases, velocity_cases, pitchbend_cases, sustain_cases, songend_cases,
                      tempo_cases})
        for (const SwitchCase& c : part()) all.push_back(c);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, Switches, ::testing::ValuesIn(all_switch_cases()),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                             return std::string(info.param.name);
                         });

// -------------------------------------------------------- the switch lines

// A switch line as the percussion line is read: its keyword at the very
// start over its own length, a value beginning with y or Y switches on,
// any other value leaves the switch off, no value is a syntax error.
TEST(SwitchLines, AreReadAsThePercussionLine) {
    Track t;
    t.on(0, 0, 60, 64).off(96, 0, 60);
    const Bytes midi = cases::song(96, {t});
    const std::string on =
        "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.66017 pitch 0:1\n";
    const std::string off = "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n";
    struct Line {
        std::string rules;
        std::string events;  // empty: a syntax error for the line
    };
    const std::vector<Line> lines = {
        {"velocity yes\n", on},
        {"velocity Y\n", on},
        {"velocity\tyes please\n", on},
        {"velocityx yes\n", on},  // only the keyword's own length is compared
        {"velocity no\n", off},
        {"velocity 1\n", off},
        {"velocity yes\nvelocity no\n", on},            // a later no turns nothing off
        {"assign piano1 * * * *\nvelocity yes\n", on},  // after the assign lines too
        {"velocity yes\r\n", on},
        {"velocity\n", ""},
        {"velocity \n", ""},
        {" velocity yes\n", ""},
        {"Velocity yes\n", ""},
        {"volume yes\n", ""},
        {"songen yes\n", ""},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.rules);
        Converted c = convert(midi, rules_with(line.rules, ""));
        if (line.events.empty()) {
            EXPECT_EQ(c.run.status, 1);
            std::string bad = line.rules.substr(
                line.rules.find_last_of('\n', line.rules.size() - 2) + 1);
            EXPECT_EQ(c.run.err, cases::banner() + cases::bank_read + "Syntax error: " + bad);
            EXPECT_TRUE(c.rol.empty());
        } else {
            ASSERT_EQ(c.run.status, 0) << c.run.err;
            EXPECT_EQ(c.events, line.events);
        }
    }
}

// Each keyword switches its own behaviour only.
TEST(SwitchLines, EachKeywordHasItsOwnSwitch) {
    Track t;  // re-struck, loud, bent, pedalled, and a later end of track
    t.at(0, controller(0, 0, 64, 127))
        .on(0, 0, 60, 127)
        .on(24, 0, 60, 127)
        .at(48, pitch_bend(0, 0, 12288));
    t.off(72, 0, 60).at(96, controller(0, 0, 64, 0)).at(192, meta_event(0, 0x01, "end"));
    const Bytes midi = cases::song(96, {t});
    const std::string plain = "tempo 0:1\nvoice 0 length 9 notes 0+9:60 volume 0:0.75 pitch 0:1\n";
    struct Keyword {
        const char* line;
        std::string events;
    };
    const Keyword keywords[] = {
        {"restrike yes\n",
         "tempo 0:1\nvoice 0 length 9 notes 0+3:60 3+6:60 volume 0:0.75 pitch 0:1\n"},
        {"velocity yes\n", "tempo 0:1\nvoice 0 length 9 notes 0+9:60 volume 0:0.91212 pitch 0:1\n"},
        {"pitchbend yes\n",
         "tempo 0:1\nvoice 0 length 9 notes 0+9:60 volume 0:0.75 pitch 0:1 6:2\n"},
        {"sustain yes\n",  // held from the note-off at tick 9 to the pedal at 12
         "tempo 0:1\nvoice 0 length 12 notes 0+12:60 volume 0:0.75 pitch 0:1\n"},
        {"songend yes\n", ""},
    };
    for (const Keyword& k : keywords) {
        SCOPED_TRACE(k.line);
        Converted c = convert(midi, rules_with(k.line));
        ASSERT_EQ(c.run.status, 0) << c.run.err;
        if (k.events.empty()) {
            RdSong song;
            ASSERT_TRUE(rol::read_song(c.rol, &song));
            for (int v = 0; v < RD_MELODIC_MODE_VOICES; v++) EXPECT_EQ(song.voices[v].length, 24);
        } else {
            EXPECT_EQ(c.events, k.events);
        }
    }
    EXPECT_EQ(convert(midi, rules_with("")).events, plain);
}

// The conversion cases that read a rule file convert to the same bytes and
// print the same when the rule file turns every switch down.
TEST(SwitchLines, SwitchesOffLeaveEveryConversionCaseAsItWas) {
    const std::string down = "restrike no\nvelocity no\npitchbend no\nsustain no\nsongend no\n";
    int checked = 0;
    for (const cases::Case& c : cases::all()) {
        if (c.args.size() < 2 || !c.links.empty()) continue;
        auto rules = c.files.find(c.args[1]);
        if (rules == c.files.end() || rules->second.find("bankfile") == std::string::npos) continue;
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& f : c.files)
            write_file(dir.file(f.first), f.first == c.args[1] ? down + f.second : f.second);
        RunResult r = run_program(REZED_PATH, c.args, dir.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        if (!c.rol_path.empty()) {
            EXPECT_EQ(hex_dump(read_file(dir.file(c.rol_path))), hex_dump(c.rol));
        }
        checked++;
    }
    EXPECT_GE(checked, 3);
}

// ------------------------------------------------------------------ limits

TEST(SwitchLimits, SongEndPastTheLastTickIsTooLong) {
    Track t, tail;
    t.on(0, 0, 60).off(96, 0, 60);
    tail.at(8 * 32768, meta_event(0, 0x01, "end"));
    const Bytes midi = cases::song(96, {t, tail});
    Converted fits = convert(midi, rules_with(""));
    EXPECT_EQ(fits.run.status, 0) << fits.run.err;
    Converted c = convert(midi, rules_with("songend yes\n"));
    EXPECT_EQ(c.run.status, 1);
    EXPECT_EQ(c.run.err, cases::banner() + cases::bank_read + "Error: Tune too long for ROL\n");
    EXPECT_TRUE(c.rol.empty());
    Track last;
    last.at(8 * 32767, meta_event(0, 0x01, "end"));
    Converted longest = convert(cases::song(96, {t, last}), rules_with("songend yes\n"));
    ASSERT_EQ(longest.run.status, 0) << longest.run.err;
    EXPECT_NE(longest.events.find("voice 8 length 32767 notes volume"), std::string::npos);
    EXPECT_EQ(longest.events.find("voice 9 "), std::string::npos)
        << "melodic mode plays voices 0 to 8";
}

// A pedal never lifted in a song whose last event lies past the last tick
// of a ROL file holds its notes to that tick; the sustain switch alone does
// not make the song too long, as songend does.
TEST(SwitchLimits, PedalNeverLiftedHoldsToTheLastTickAtMost) {
    Track t, tail;
    t.at(0, controller(0, 0, 64, 127)).on(0, 0, 60).off(96, 0, 60);
    tail.at(8 * 40000, meta_event(0, 0x01, "end"));
    Converted c = convert(cases::song(96, {t, tail}), rules_with("sustain yes\n"));
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    EXPECT_EQ(c.events,
              "tempo 0:1\nvoice 0 length 32767 notes 0+32767:60 volume 0:0.75 pitch 0:1\n");
}

// A volume track counts its events in a signed 16-bit word: a note whose
// channel volume changes at every tick fills it at 32767 events, and one
// more change is refused.
TEST(SwitchLimits, VolumeEventsUpToTheLargestWordAreWrittenAndMoreAreRefused) {
    for (int changes : {32766, 32767}) {
        SCOPED_TRACE(changes);
        Track t;
        t.on(0, 0, 60, 127);
        for (int i = 1; i <= changes; i++)
            t.at(static_cast<uint32_t>(i), controller(0, 0, 7, 20 + i % 2));
        t.off(32767, 0, 60);
        Converted c = convert(cases::song(12, {t}), rules_with("velocity yes\n"));
        if (changes == 32766) {
            ASSERT_EQ(c.run.status, 0) << c.run.err;
            ASSERT_EQ(c.events.substr(0, 9), "tempo 0:1");
            size_t volumes = 0;
            for (size_t at = c.events.find(" volume "); c.events[at + 1] != 'p'; at++)
                if (c.events[at] == ':') volumes++;
            EXPECT_EQ(volumes, 32767u);
        } else {
            EXPECT_EQ(c.run.status, 1);
            EXPECT_EQ(c.run.err, cases::banner() + cases::bank_read +
                                     "Error: Too many volume or pitch changes for ROL\n");
            EXPECT_TRUE(c.rol.empty());
        }
    }
}

}  // namespace
