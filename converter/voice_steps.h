// The steps of voice allocation that its files share: the conversion of
// MIDI times to ROL time (rol_time.cpp), the switches' controllers
// (switches.cpp), the choice of a voice for a note (allocation.cpp), the
// merge of the tracks (merge.cpp), and the dispatch of each event with the
// lists' nodes (voices.cpp).
#pragma once
#include <cstdint>

#include "common/failure.h"
#include "converter/conversion.h"
#include "converter/pool.h"

static const double MICROSECONDS_PER_MINUTE = 60000000.0;

// Records the failure that ends the conversion; false, for the caller to
// return. Every step after it is left out.
bool allocation_error(Conversion* cv, const char* message);

// ROL time (rol_time.cpp).
bool rounded_times(Conversion* cv);  // a resolution line: times rounded, tempos whole
// The ROL tick of a MIDI time; 0 with the failure recorded when it has none.
int16_t rol_time(Conversion* cv, int32_t time);

// The switches' controllers (switches.cpp).
bool init_controls(Conversion* cv);  // false when memory ran out
// A note just placed on voice v: its velocity, and the voice's volume and
// pitch brought to the note's.
void start_note_values(Conversion* cv, int v, int16_t r, int16_t velocity);
// A note-off under the pedal holds the note instead of ending it.
bool hold_note(Conversion* cv, int v, int16_t channel, int16_t r);
void process_controller(Conversion* cv, int16_t r, int16_t channel, int16_t controller,
                        int16_t data);
void process_bend(Conversion* cv, int16_t r, int16_t channel, int16_t low, int16_t high);
// The notes the pedal still holds at the end of the song end there.
void end_held_notes(Conversion* cv);

// The choice of a voice (allocation.cpp).
// The voice sounding the note of the channel; -1 when none does.
int sounding_voice(Conversion* cv, int16_t note, int16_t channel);
void end_note(Conversion* cv, int v, int16_t r);
// A note-off: the note ends, a note of no length lasting a tick with the
// restrike switch.
void release_note(Conversion* cv, int v, int16_t r);
void place_note(Conversion* cv, int16_t r, int16_t track, int16_t channel, int16_t note,
                int16_t velocity);

// The merge (merge.cpp): the held notes ended and the songend switch's
// length, after the last event.
void set_song_end(Conversion* cv);

// List nodes from the conversion's pool; null, with memory that ran out
// recorded, when the pool has none.
template <typename Node>
inline Node* new_node(Conversion* cv) {
    void* node = pool_alloc(&cv->pool, static_cast<int16_t>(sizeof(Node)));
    if (!node) fail_out_of_memory(&cv->failure);
    return static_cast<Node*>(node);
}

// A player takes one event per tick of a track: the event of a tempo,
// volume or pitch list at tick r, which is its tail when the list already
// has one there, else a new tail.
template <typename Node>
inline bool has_event_at(const Node* tail, const Node* head, int16_t r) {
    return tail != head && tail->time == r;
}

template <typename Node>
inline Node* event_at(Conversion* cv, Node*& tail, Node* head, int16_t r) {
    if (has_event_at(tail, head, r)) return tail;
    Node* node = new_node<Node>(cv);
    if (!node) return nullptr;
    node->time = r;
    node->next = nullptr;
    tail->next = node;
    tail = node;
    return node;
}
