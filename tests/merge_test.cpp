// The merge of assign_voices over many tracks: it must hand process_event
// the events in the order of a plain linear search over the track heads
// (earliest time, then lowest kind, both signed, then lowest track), for
// songs of 1 to 128 tracks full of ties in time and kind, with tracks of
// very different lengths, empty tracks, times with bit 31 set, and kinds
// that process_event ignores.
//
// The order is observed through the model that process_event builds: the
// songs are replayed through process_event in the order of a reference
// merge written here, and both models must be equal. Tempo changes carry
// unique values, so the tempo list spells out the order of all of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/driver.h"
#include "converter/pool.h"
#include "converter/voices.h"
#include "death_tests.h"
#include "instruments/rules.h"
#include "song_list_helpers.h"

namespace {

struct Random {
    uint32_t state;
    uint32_t below(uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    }
};

// ------------------------------------------------------- the reference merge

enum class Order { signed_fields, unsigned_time, highest_track_first, ignore_kind };

bool earlier(const SongEvent* a, const SongEvent* b, Order order) {
    if (order == Order::unsigned_time && a->time != b->time) return a->time < b->time;
    int32_t ta = static_cast<int32_t>(a->time), tb = static_cast<int32_t>(b->time);
    if (ta != tb) return ta < tb;
    return order != Order::ignore_kind && a->kind < b->kind;
}

// The linear search: a track's first remaining event competes; only an
// event strictly before the start value (largest time, kind 100) is taken.
std::vector<const SongEvent*> reference_order(Order order = Order::signed_fields) {
    std::vector<const SongEvent*> at;
    for (int t = 0; t < test_conversion().capture.track_table.count; t++)
        at.push_back(test_conversion().capture.track_table.head[t]->next);
    std::vector<const SongEvent*> merged;
    for (;;) {
        int best = -1;
        for (int t = 0; t < static_cast<int>(at.size()); t++) {
            const SongEvent* e = at[static_cast<size_t>(t)];
            if (!e) continue;
            if (static_cast<int32_t>(e->time) == INT32_MAX && e->kind >= 100) continue;
            if (best < 0 || earlier(e, at[static_cast<size_t>(best)], order) ||
                (order == Order::highest_track_first &&
                 !earlier(at[static_cast<size_t>(best)], e, order)))
                best = t;
        }
        if (best < 0) return merged;
        merged.push_back(at[static_cast<size_t>(best)]);
        at[static_cast<size_t>(best)] = at[static_cast<size_t>(best)]->next;
    }
}

// ------------------------------------------------------------------ the model

size_t tempo_count() {
    size_t n = 0;
    for (const TempoNode* t = test_conversion().voices.tempo_head->next; t; t = t->next) n++;
    return n;
}

// The tempo changes of a merged song that are kept: the last of each run of
// changes at one ROL tick (at division 12 or -12 a MIDI tick is one).
size_t kept_tempo_count(const std::vector<const SongEvent*>& events) {
    size_t n = 0;
    bool any = false;
    int32_t last = 0;
    for (const SongEvent* e : events) {
        if (e->kind != EV_TEMPO) continue;
        int32_t tick = static_cast<int32_t>(e->time);
        if (!any || tick != last) n++;
        any = true;
        last = tick;
    }
    return n;
}

std::string model() {
    std::string out = "tempo " + tempos() + "\n";
    for (int v = 0; v < VOICE_COUNT; v++) {
        out += "voice " + std::to_string(v) + " notes";
        for (const NoteNode* n = test_conversion().voices.voice_tracks[v].note_head->next; n;
             n = n->next)
            out += " " + std::to_string(n->start) + "-" + std::to_string(n->end) + ":" +
                   std::to_string(n->note) + "/" + std::to_string(n->transpose);
        out += " timbres";
        for (const TimbreNode* t = test_conversion().voices.voice_tracks[v].timbre_head->next; t;
             t = t->next)
            out += " " + std::to_string(t->time) + ":" + t->name;
        const VoiceState& s = test_conversion().voices.voice_state[v];
        out += std::string(" state ") + s.timbre + " " + std::to_string(s.busy) + " " +
               std::to_string(s.start) + " " + std::to_string(s.note) + " " +
               std::to_string(s.channel) + "\n";
    }
    out += "programs";
    for (int c = 0; c < CHANNEL_COUNT; c++)
        out += " " + std::to_string(test_conversion().capture.channel_tables.current_program[c]);
    return out + "\n";
}

// The allocator as at process start, then its set-up.
void fresh_allocation() {
    std::memset(test_conversion().voices.voice_state, 0,
                sizeof test_conversion().voices.voice_state);
    compute_base_tempo(&test_conversion());
    init_voices(&test_conversion());
}

std::string replay(const std::vector<const SongEvent*>& events) {
    fresh_allocation();
    for (const SongEvent* e : events)
        process_event(&test_conversion(), static_cast<int32_t>(e->time), e->track, e->kind,
                      e->channel, e->data1, e->data2);
    return model();
}

// ------------------------------------------------------------------ the songs

struct SongShape {
    const char* name;
    int tracks;
    int min_events, max_events;  // per track, chosen at random in between
    int time_choices;            // a time advances by 0 to time_choices - 1 steps
    int empty_every;             // every n-th track holds no event; 0 for none
    bool negative_times;         // times from far below 0 up to 0 (bit 31 set)
    bool notes;                  // note-ons, note-offs and programs besides tempos
};

void PrintTo(const SongShape& shape, std::ostream* os) {
    *os << shape.name;
}

// Kinds that process_event ignores, on both sides of the real ones.
const int spacer_kinds[] = {-128, -3, -1, 4, 7, 99, 100, 127};

int tempo_serial;

void add_tempo(int track, int32_t time) {
    uint32_t us = 0x010000u + 256u * static_cast<uint32_t>(++tempo_serial);
    add_song_event(track, static_cast<uint32_t>(time), EV_TEMPO, 0,
                   static_cast<int>((us >> 16) & 0xFF), static_cast<int>((us >> 8) & 0xFF));
}

void build_song(const SongShape& shape, uint32_t seed) {
    Random rng{seed};
    tempo_serial = 0;
    // Division 12 gives ROL ticks equal to MIDI ticks; a negative division
    // turns times at or below 0 into ROL times at or above 0.
    test_conversion().capture.midi_division = shape.negative_times ? -12 : 12;
    test_conversion().capture.slowest_tempo = 0x7FFF00;
    open_song_tracks(shape.tracks);
    for (int t = 0; t < shape.tracks; t++) {
        if (shape.empty_every && t % shape.empty_every == shape.empty_every - 1) continue;
        int events = shape.min_events + static_cast<int>(rng.below(static_cast<uint32_t>(
                                            shape.max_events - shape.min_events + 1)));
        // Below 0, about half of a track's events end up at time 0.
        int32_t time = shape.negative_times ? -3 * shape.max_events : 0;
        int channel = t % 5;
        for (int i = 0; i < events; i++) {
            time += 6 * static_cast<int32_t>(rng.below(static_cast<uint32_t>(shape.time_choices)));
            if (shape.negative_times && time > 0) time = 0;
            uint32_t pick = rng.below(shape.notes ? 10 : 4);
            int note = 50 + static_cast<int>(rng.below(6));
            if (pick == 0) {
                add_song_event(t, static_cast<uint32_t>(time), spacer_kinds[rng.below(8)], channel,
                               note, 1);
            } else if (pick <= 3) {
                add_tempo(t, time);
            } else if (pick <= 5) {
                add_song_event(t, static_cast<uint32_t>(time), EV_NOTE_OFF, channel, note, 0);
            } else if (pick == 6) {
                add_song_event(t, static_cast<uint32_t>(time), EV_PROGRAM, channel,
                               static_cast<int>(rng.below(3)), 0);
            } else {
                add_song_event(t, static_cast<uint32_t>(time), EV_NOTE_ON, channel, note, 64);
            }
        }
    }
}

class Merge : public ::testing::TestWithParam<SongShape> {
   protected:
    void SetUp() override {
        prepare_song_model();
        test_conversion().rules.percussion_mode = 0;
        // The instrument of a note tells its track and its channel's program.
        use_rules({rule("brass", -1, -1, 1, -1, 0, 0), rule("organ", 3, -1, -1, -1, 0, 2),
                   rule("strings", 40, -1, -1, -1, 0, -5), rule("flute", -1, -1, 2, -1, 0, 12)});
    }
    void TearDown() override { free_rules(&test_conversion().rules); }
};

const SongShape shapes[] = {
    {"OneTrack", 1, 200, 200, 3, 0, false, true},
    {"TwoTracks", 2, 50, 300, 2, 0, false, true},
    {"ThreeTracksAtOneInstant", 3, 40, 40, 1, 0, false, false},
    {"SeventeenUneven", 17, 0, 150, 2, 0, false, true},
    {"SixtyFourWithEmptyTracks", 64, 1, 60, 2, 3, false, true},
    {"AllTempoAtFewTimes", 127, 10, 40, 2, 0, false, false},
    {"FullTableAtFewTimes", 128, 5, 30, 2, 0, false, true},
    {"FullTableLongAndShort", 128, 0, 120, 4, 7, false, true},
    {"FullTableOneInstant", 128, 8, 8, 1, 0, false, false},
    {"NegativeTimes", 40, 5, 50, 3, 0, true, true},
    {"FullTableNegativeTimes", 128, 1, 25, 2, 5, true, false},
};

INSTANTIATE_TEST_SUITE_P(Shapes, Merge, ::testing::ValuesIn(shapes),
                         [](const ::testing::TestParamInfo<SongShape>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(Merge, HandsOverTheEventsInTheOrderOfTheLinearSearch) {
    const SongShape& shape = GetParam();
    build_song(shape, 0xC0FFEEu + static_cast<uint32_t>(shape.tracks));
    std::vector<const SongEvent*> expected = reference_order();
    std::string wanted = replay(expected);

    fresh_allocation();
    assign_voices(&test_conversion());
    std::string merged = model();
    EXPECT_EQ(tempo_count(), kept_tempo_count(expected));
    EXPECT_GT(static_cast<size_t>(tempo_serial), tempo_count()) << "no tempo changes share a tick";
    EXPECT_EQ(merged, wanted);
    for (int t = 0; t < test_conversion().capture.track_table.count; t++)
        EXPECT_EQ(test_conversion().capture.track_table.cursor[t], nullptr) << t;

    // The song does tell orders apart: breaking ties towards the higher
    // track, or between kinds by track alone, gives another model wherever
    // tracks tie, and so does comparing times unsigned where times have bit
    // 31 set.
    if (shape.tracks > 1) {
        EXPECT_NE(replay(reference_order(Order::highest_track_first)), wanted);
        // Kinds that matter tie only where notes and programs meet tempos.
        if (shape.notes) {
            EXPECT_NE(replay(reference_order(Order::ignore_kind)), wanted);
        }
    }
    if (shape.negative_times) {
        EXPECT_NE(replay(reference_order(Order::unsigned_time)), wanted);
    }
}

// ------------------------------------------------- the end of the linear search

class MergeEnd : public ::testing::Test {
   protected:
    void SetUp() override {
        prepare_song_model();
        free_rules(&test_conversion().rules);
        test_conversion().capture.midi_division = 96;
        test_conversion().capture.slowest_tempo = 0x7FFF00;
    }
};

using MergeEndFailure = MergeEnd;

// An event at the largest time with a kind of 100 or more is never merged,
// and neither is anything behind it in its track; the other tracks are.
TEST_F(MergeEnd, EventsAtTheLargestTimeWithKindsFrom100AreNeverMerged) {
    tempo_serial = 0;
    for (int kind : {100, 127}) {
        for (int track : {0, 5, 127}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", track " + std::to_string(track));
            prepare_song_model();
            open_song_tracks(128);
            add_tempo(track, 0);
            add_song_event(track, INT32_MAX, kind, 0, 0, 0);
            add_tempo(track, INT32_MAX);
            add_tempo(track == 0 ? 1 : 0, 96);
            fresh_allocation();
            assign_voices(&test_conversion());
            EXPECT_EQ(tempo_count(), 2u);
            EXPECT_EQ(test_conversion().capture.track_table.cursor[track],
                      test_conversion().capture.track_table.head[track]->next->next);
            std::string merged = model();
            EXPECT_EQ(replay(reference_order()), merged);
        }
    }
}

// Kind 99 at the largest time is taken, and its time does not fit a ROL time.
TEST_F(MergeEndFailure, KindBelow100AtTheLargestTimeIsMerged) {
    for (int track : {0, 64, 127}) {
        prepare_song_model();
        open_song_tracks(128);
        add_song_event(track, INT32_MAX, 99, 0, 0, 0);
        fresh_allocation();
        EXPECT_FALSE(assign_voices(&test_conversion()));
        EXPECT_EQ(test_conversion().failure.message, "Error: Tune too long for ROL\n");
    }
}

}  // namespace
