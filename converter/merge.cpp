// The time-ordered merge of all tracks, each event handed to process_event.
#include "converter/voices.h"

#include <cstdint>

#include "converter/voice_steps.h"

// The merge order of a track's first remaining event as one number: the
// time and the kind, each with its sign bit flipped so that the numbers
// compare unsigned as time and kind compare signed, then the track index.
// No two heads share a key, since no two share a track.
static uint64_t merge_key(const SongEvent* e, int track) {
    uint64_t time = static_cast<uint32_t>(e->time) ^ 0x80000000u;
    uint64_t kind = static_cast<uint8_t>(e->kind) ^ 0x80u;
    return (time << 16) | (kind << 8) | static_cast<uint64_t>(track);
}

static int merge_key_track(uint64_t key) {
    return static_cast<int>(key & 0xFF);
}

// The merge is a search that starts from the largest time and kind 100 and
// takes an event only when it comes strictly before: an event at the
// largest time with a kind of 100 or more is never taken, and the merge
// ends when nothing else is left.
static const uint64_t MERGE_END_KEY =
    (static_cast<uint64_t>(static_cast<uint32_t>(INT32_MAX) ^ 0x80000000u) << 16) |
    (static_cast<uint64_t>(100u ^ 0x80u) << 8);

// An exhausted track, and a leaf beyond the last track, plays with a key
// that loses to every other.
static const uint64_t MERGE_NO_EVENT = UINT64_MAX;

// A track's events lie back to back in the pool, as capture appended them,
// so the memory a few events ahead of its head is what the track needs
// next. With many tracks each one is read at long intervals and that
// memory has left the cache in between.
static void merge_prefetch(const SongEvent* e) {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(e) + 512));
}

bool assign_voices(Conversion* cv) {
    int count = cv->capture.track_table.count;
    for (int t = 0; t < count; t++)
        cv->capture.track_table.cursor[t] = cv->capture.track_table.head[t]->next;
    // A track's times only go back when its clock ran past 2^32 ticks (a
    // delta time of more than four bytes can do that in one step): such an
    // event lies far beyond what a ROL time can hold.
    int32_t previous_time[MAX_TRACKS];
    for (int t = 0; t < count; t++) previous_time[t] = INT32_MIN;

    int leaves = 1;
    while (leaves < count) leaves *= 2;
    uint64_t loser[MAX_TRACKS];       // inner nodes 1 .. leaves - 1
    uint64_t winner[2 * MAX_TRACKS];  // winners while the tree is built
    for (int t = 0; t < leaves; t++) {
        const SongEvent* e = t < count ? cv->capture.track_table.cursor[t] : nullptr;
        winner[leaves + t] = e ? merge_key(e, t) : MERGE_NO_EVENT;
    }
    for (int node = leaves - 1; node >= 1; node--) {
        uint64_t a = winner[2 * node], b = winner[2 * node + 1];
        winner[node] = a < b ? a : b;
        loser[node] = a < b ? b : a;
    }
    uint64_t best = winner[1];
    // The key of the event after each track's head, worked out while the
    // head waits: when the track wins, its next key is at hand and the
    // matches can be replayed at once.
    uint64_t after[MAX_TRACKS];
    for (int t = 0; t < count; t++) {
        const SongEvent* e = cv->capture.track_table.cursor[t];
        after[t] = e && e->next ? merge_key(e->next, t) : MERGE_NO_EVENT;
    }

    while (best < MERGE_END_KEY) {
        int best_track = merge_key_track(best);
        SongEvent* e = cv->capture.track_table.cursor[best_track];
        uint64_t key = after[best_track];
        SongEvent* next = e->next;
        cv->capture.track_table.cursor[best_track] = next;
        if (next) {
            merge_prefetch(next);
            after[best_track] = next->next ? merge_key(next->next, best_track) : MERGE_NO_EVENT;
        }
        for (int node = (leaves + best_track) / 2; node >= 1; node /= 2) {
            uint64_t other = loser[node];
            bool lost = other < key;
            loser[node] = lost ? key : other;
            key = lost ? other : key;
        }
        best = key;
        int32_t best_time = static_cast<int32_t>(e->time);
        if (best_time < previous_time[best_track])
            return allocation_error(cv, "Error: Tune too long for ROL\n");
        previous_time[best_track] = best_time;
        process_event(cv, best_time, e->track, e->kind, e->channel, e->data1, e->data2,
                      e->kind == EV_TEMPO ? e->data3 : 0);
        if (cv->failure.status) return false;
    }
    set_song_end(cv);
    return cv->failure.status == 0;
}

// With the songend switch, the song lasts until the MIDI file's last event.
void set_song_end(Conversion* cv) {
    end_held_notes(cv);
    if (cv->rules.conversion_switches.songend)
        cv->voices.rol_song_end = rol_time(cv, static_cast<int32_t>(cv->capture.song_end_time));
}
