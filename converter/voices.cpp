#include "converter/voices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/failure.h"
#include "common/loudness.h"
#include "common/low_byte.h"
#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/pool.h"
#include "converter/resolution.h"
#include "instruments/rule_index.h"
#include "instruments/rules.h"

static const double MICROSECONDS_PER_MINUTE = 60000000.0;
static const uint32_t TEMPO_BITS = 0x00FFFF00;      // the bits of a tempo that events keep
static const uint32_t TEMPO_ALL_BITS = 0x00FFFFFF;  // those a resolution line keeps

// Records the failure that ends the conversion; false, for the caller to
// return. Every step after it is left out.
static bool allocation_error(Conversion* cv, const char* message) {
    return fail(&cv->failure, "%s", message);
}

static bool rounded_times(Conversion* cv);

// Tempos as the events keep them lose their lowest 8 bits, so that a
// song plays up to 0.05 % fast (504003 microseconds per quarter note as
// 503808: 0.23 s early after ten minutes); with a resolution line they
// keep all 24 bits. A tempo below 256 microseconds is refused either way.
bool compute_base_tempo(Conversion* cv) {
    uint32_t tempo = cv->capture.slowest_tempo != 0 ? cv->capture.slowest_tempo : 500000u;
    if ((tempo & TEMPO_BITS) == 0)
        return allocation_error(
            cv, "Error: Tempo below 256 microseconds per quarter note cannot be converted\n");
    tempo &= rounded_times(cv) ? TEMPO_ALL_BITS : TEMPO_BITS;
    cv->voices.base_tempo = static_cast<float>(MICROSECONDS_PER_MINUTE / tempo);
    return true;
}

template <typename Node>
static Node* new_node(Conversion* cv) {
    void* node = pool_alloc(&cv->pool, static_cast<int16_t>(sizeof(Node)));
    if (!node) fail_out_of_memory(&cv->failure);
    return static_cast<Node*>(node);
}

// An instrument name of at most 8 characters as one number, its bytes up
// to the terminating NUL and zeros after it: two names are equal exactly
// when their numbers are, and the allocator compares numbers, not strings,
// on every note.
static uint64_t name_key(const char* name) {
    uint64_t bytes;
    std::memcpy(&bytes, name, sizeof bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap64(bytes);
#endif
    // The lowest flagged byte is the first NUL; bytes above it may be flagged
    // wrongly, but are cut off anyway.
    uint64_t zero = (bytes - 0x0101010101010101ull) & ~bytes & 0x8080808080808080ull;
    uint64_t keep = zero ? ((zero & (~zero + 1)) >> 7) - 1 : ~0ull;
    return bytes & keep;
}

// The name_key of "mute", the rule that silences its notes, written out so
// that it needs no initialisation when the program starts: the bytes of
// the name as a little-endian number.
static const uint64_t MUTE_KEY = 0x6574756dull;

static bool indexed(int16_t note, int16_t channel) {
    return note >= 1 && note < NOTE_RANGE && channel >= 0 && channel < CHANNEL_COUNT;
}

static const AssignRule* note_rule(Conversion* cv, int16_t track, int16_t channel, int16_t program,
                                   int16_t note) {
    IndexedRules& i = cv->voices.indexed_rules;
    if (!i.built || i.table != cv->rules.rule_table || i.count != cv->rules.rule_count) {
        if (!build_rule_index(&cv->rule_index, cv->rules)) {
            fail_out_of_memory(&cv->failure);
            return nullptr;
        }
        i = {true, cv->rules.rule_table, cv->rules.rule_count};
    }
    return find_rule_indexed(&cv->rule_index, cv->rules, track, channel, program, note);
}

// A note whose transposed number is no MIDI note cannot be placed: below
// 1 it would read as a rest, above 127 as no note at all.
static bool transposed_note_fits(int16_t note, const AssignRule* rule) {
    int transposed = note + low_byte(static_cast<uint32_t>(rule->transpose));
    return transposed >= 1 && transposed <= 127;
}

static bool init_controls(Conversion* cv);

bool init_voices(Conversion* cv) {
    cv->voices.indexed_rules.built = false;
    cv->voices.tempo_head = cv->voices.tempo_tail = new_node<TempoNode>(cv);
    if (!cv->voices.tempo_head) return false;
    cv->voices.tempo_head->next = nullptr;
    std::memset(cv->voices.sounding_index, 0, sizeof cv->voices.sounding_index);
    for (int v = 0; v < VOICE_COUNT; v++) {
        cv->voices.voice_state[v].busy = 0;
        VoiceTracks& t = cv->voices.voice_tracks[v];
        t.note_head = t.note_tail = new_node<NoteNode>(cv);
        if (!t.note_head) return false;
        t.note_head->start = t.note_head->end = 0;
        t.note_head->cut = 0;
        t.note_head->next = nullptr;
        t.timbre_head = t.timbre_tail = new_node<TimbreNode>(cv);
        if (!t.timbre_head) return false;
        t.timbre_head->next = nullptr;
    }
    for (int c = 0; c < CHANNEL_COUNT; c++) cv->capture.channel_tables.current_program[c] = 0;
    cv->voices.voice_rule_state = VoiceRuleState{};
    return init_controls(cv);
}

// ------------------------------------------------ the switches' conversion

// General MIDI's values before a channel's first controller.
static const uint8_t GM_DEFAULT_VOLUME = 100;
static const uint8_t GM_DEFAULT_EXPRESSION = 127;
static const uint8_t GM_DEFAULT_RANGE = 2;
static const uint8_t NO_PARAMETER = 127;
static const int PEDAL_DOWN = 64;
static const int BEND_CENTRE = 8192;
static const int32_t ROL_EVENT_LIMIT = 32767;  // the largest event count of a track

// The loudness level of a note is the product of its velocity, the
// channel's volume and its expression, each a fraction of 127.
float note_volume(int velocity, int volume, int expression) {
    double level = (velocity / 127.0) * (volume / 127.0) * (expression / 127.0);
    return static_cast<float>(loudness_multiplier(level));
}

static bool init_controls(Conversion* cv) {
    cv->voices.rol_song_end = 0;
    for (int c = 0; c < CHANNEL_COUNT; c++) {
        ChannelControls& k = cv->voices.channel_controls[c];
        k.volume = GM_DEFAULT_VOLUME;
        k.expression = GM_DEFAULT_EXPRESSION;
        k.pedal = 0;
        k.parameter_coarse = k.parameter_fine = NO_PARAMETER;
        k.range_semitones = GM_DEFAULT_RANGE;
        k.range_cents = 0;
        k.bend = 0;
    }
    for (int v = 0; v < VOICE_COUNT; v++) {
        VoiceControls& vc = cv->voices.voice_controls[v];
        vc = VoiceControls{};
        vc.volume = ROL_DEFAULT_VOLUME;
        vc.pitch = ROL_DEFAULT_PITCH;
        VoiceValueTracks& t = cv->voices.voice_value_tracks[v];
        t = VoiceValueTracks{};
        if (cv->rules.conversion_switches.velocity) {
            t.volume_head = t.volume_tail = new_node<ValueNode>(cv);
            if (!t.volume_head) return false;
            t.volume_head->next = nullptr;
        }
        if (cv->rules.conversion_switches.pitchbend) {
            t.pitch_head = t.pitch_tail = new_node<ValueNode>(cv);
            if (!t.pitch_head) return false;
            t.pitch_head->next = nullptr;
        }
    }
    return true;
}

// A data byte as a controller value: 0..127, a malformed byte of 128 or
// more (read back negative) as 127, as a note's velocity.
static uint8_t data_value(int16_t data) {
    return data < 0 || data > 127 ? 127 : static_cast<uint8_t>(data);
}

// A player takes one event per tick of a track: the event of a tempo,
// volume or pitch list at tick r, which is its tail when the list already
// has one there, else a new tail.
template <typename Node>
static bool has_event_at(const Node* tail, const Node* head, int16_t r) {
    return tail != head && tail->time == r;
}

template <typename Node>
static Node* event_at(Conversion* cv, Node*& tail, Node* head, int16_t r) {
    if (has_event_at(tail, head, r)) return tail;
    Node* node = new_node<Node>(cv);
    if (!node) return nullptr;
    node->time = r;
    node->next = nullptr;
    tail->next = node;
    tail = node;
    return node;
}

// Sets the value of a voice's volume or pitch from tick r on; a second
// change at the same tick replaces the first.
static void set_voice_value(Conversion* cv, ValueNode*& tail, ValueNode* head, float& current,
                            int32_t& count, int16_t r, float value) {
    if (value == current) return;
    current = value;
    if (!has_event_at(tail, head, r)) {
        // Before the first event at a tick above 0 the track holds the default.
        count += (tail == head && r > 0) ? 2 : 1;
        if (count > ROL_EVENT_LIMIT) {
            allocation_error(cv, "Error: Too many volume or pitch changes for ROL\n");
            return;
        }
    }
    ValueNode* event = event_at(cv, tail, head, r);
    if (event) event->value = value;
}

static void set_voice_volume(Conversion* cv, int v, int16_t r) {
    VoiceValueTracks& t = cv->voices.voice_value_tracks[v];
    if (!t.volume_head) return;
    VoiceControls& vc = cv->voices.voice_controls[v];
    const ChannelControls& k = cv->voices
                                   .channel_controls[cv->voices.voice_state[v].channel & 0x0F];
    set_voice_value(cv, t.volume_tail, t.volume_head, vc.volume, vc.volume_count, r,
                    note_volume(vc.velocity, k.volume, k.expression));
}

// The variation of a channel's bend: 1 + the bend in semitones, where the
// player takes 0..2 as one semitone down to one up.
static float channel_pitch(const ChannelControls& k) {
    double range = k.range_semitones + k.range_cents / 100.0;
    double variation = 1.0 + range * (k.bend / static_cast<double>(BEND_CENTRE));
    if (variation < 0) variation = 0;
    if (variation > 2) variation = 2;
    return static_cast<float>(variation);
}

static void set_voice_pitch(Conversion* cv, int v, int16_t r) {
    VoiceValueTracks& t = cv->voices.voice_value_tracks[v];
    if (!t.pitch_head) return;
    VoiceControls& vc = cv->voices.voice_controls[v];
    set_voice_value(
        cv, t.pitch_tail, t.pitch_head, vc.pitch, vc.pitch_count, r,
        channel_pitch(cv->voices.channel_controls[cv->voices.voice_state[v].channel & 0x0F]));
}

// A note just placed on voice v: its velocity, and the voice's volume and
// pitch brought to the note's.
static void start_note_values(Conversion* cv, int v, int16_t r, int16_t velocity) {
    VoiceControls& vc = cv->voices.voice_controls[v];
    vc.held = 0;
    vc.velocity = data_value(velocity);
    set_voice_volume(cv, v, r);
    set_voice_pitch(cv, v, r);
}

// A note-off under the pedal holds the note instead of ending it.
static bool hold_note(Conversion* cv, int v, int16_t channel, int16_t r) {
    if (!cv->rules.conversion_switches.sustain ||
        !cv->voices.channel_controls[channel & 0x0F].pedal)
        return false;
    cv->voices.voice_controls[v].held = 1;
    cv->voices.voice_controls[v].held_at = r;
    return true;
}

static void release_note(Conversion* cv, int v, int16_t r);

// The voices that sound a note of the channel take its new volume or pitch.
static void update_channel_voices(Conversion* cv, int16_t channel, int16_t r,
                                  void (*set)(Conversion*, int, int16_t)) {
    for (int v = 0; v < VOICE_COUNT; v++)
        if (cv->voices.voice_state[v].busy && cv->voices.voice_state[v].channel == channel)
            set(cv, v, r);
}

static void process_controller(Conversion* cv, int16_t r, int16_t channel, int16_t controller,
                               int16_t data) {
    ChannelControls& k = cv->voices.channel_controls[channel & 0x0F];
    uint8_t value = data_value(data);
    switch (controller) {
        case CC_VOLUME:
        case CC_EXPRESSION:
            if (!cv->rules.conversion_switches.velocity) return;
            (controller == CC_VOLUME ? k.volume : k.expression) = value;
            update_channel_voices(cv, channel, r, set_voice_volume);
            return;
        case CC_SUSTAIN:
            if (!cv->rules.conversion_switches.sustain) return;
            if (value >= PEDAL_DOWN) {
                k.pedal = 1;
                return;
            }
            k.pedal = 0;
            for (int v = 0; v < VOICE_COUNT; v++) {
                const VoiceState& s = cv->voices.voice_state[v];
                if (s.busy && s.channel == channel && cv->voices.voice_controls[v].held)
                    release_note(cv, v, r);
            }
            return;
        case CC_RPN:
        case CC_RPN_FINE:
        case CC_NRPN:
        case CC_NRPN_FINE:
            if (!cv->rules.conversion_switches.pitchbend) return;
            // A non-registered parameter leaves no registered one selected.
            if (controller == CC_NRPN || controller == CC_NRPN_FINE)
                k.parameter_coarse = k.parameter_fine = NO_PARAMETER;
            else
                (controller == CC_RPN ? k.parameter_coarse : k.parameter_fine) = value;
            return;
        case CC_DATA_ENTRY:
        case CC_DATA_ENTRY_FINE:
            if (!cv->rules.conversion_switches.pitchbend) return;
            if (k.parameter_coarse != 0 || k.parameter_fine != 0) return;
            (controller == CC_DATA_ENTRY ? k.range_semitones : k.range_cents) = value;
            update_channel_voices(cv, channel, r, set_voice_pitch);
            return;
        default: return;
    }
}

static void process_bend(Conversion* cv, int16_t r, int16_t channel, int16_t low, int16_t high) {
    if (!cv->rules.conversion_switches.pitchbend) return;
    cv->voices.channel_controls[channel & 0x0F].bend = static_cast<int16_t>(
        ((data_value(high) << 7) | data_value(low)) - BEND_CENTRE);
    update_channel_voices(cv, channel, r, set_voice_pitch);
}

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

// The first events of all tracks meet in a tournament tree: every inner
// node keeps the key that lost the match played there, and the winner of
// the whole tree is the next event. When the winning track moves on, its
// new key replays the matches on the path from its leaf to the root, one
// comparison per level, so an event costs the same few steps however many
// tracks there are. The result is the order of a search over all tracks for
// the earliest time, then the lowest kind, then the lowest track.
static void set_song_end(Conversion* cv);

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

static bool rounded_times(Conversion* cv) {
    return cv->rules.voice_rules.resolution != RESOLUTION_NO_LINE;
}

static int16_t rol_time(Conversion* cv, int32_t time) {
    const RolTimeMemo& m = cv->voices.rol_time_memo;
    bool rounded = rounded_times(cv);
    if (m.valid && m.time == time && m.division == cv->capture.midi_division &&
        m.ticks_per_beat == cv->voices.ticks_per_beat && m.rounded == rounded)
        return m.result;
    if (cv->capture.midi_division == 0) {
        allocation_error(cv, "Error: MIDI file has a division of 0 ticks per quarter note\n");
        return 0;
    }
    int64_t r = rol_ticks(static_cast<int64_t>(cv->voices.ticks_per_beat) * time,
                          cv->capture.midi_division, rounded);
    if (r < 0 || r > ROL_TIME_LIMIT) {
        allocation_error(cv, "Error: Tune too long for ROL\n");
        return 0;
    }
    cv->voices.rol_time_memo = {true,
                                rounded,
                                time,
                                cv->voices.ticks_per_beat,
                                cv->capture.midi_division,
                                static_cast<int16_t>(r)};
    return static_cast<int16_t>(r);
}

// A pedal that is never lifted holds its notes to the end of the song, the
// MIDI file's last event, or to the last tick a ROL time holds when that
// event lies beyond it (the songend switch refuses such a song, the
// sustain switch alone does not). A note never ends before its note-off:
// a track whose clock ran past 2^32 ticks after its last captured event
// ends earlier than that event.
static void end_held_notes(Conversion* cv) {
    bool any = false;
    for (int v = 0; v < VOICE_COUNT; v++)
        any = any || (cv->voices.voice_state[v].busy && cv->voices.voice_controls[v].held);
    if (!any) return;
    int64_t end = rol_ticks(static_cast<int64_t>(cv->voices.ticks_per_beat) *
                                static_cast<int64_t>(cv->capture.song_end_time),
                            cv->capture.midi_division, rounded_times(cv));
    int16_t song_end = static_cast<int16_t>(end > ROL_TIME_LIMIT ? ROL_TIME_LIMIT : end);
    for (int v = 0; v < VOICE_COUNT; v++) {
        const VoiceControls& vc = cv->voices.voice_controls[v];
        if (cv->voices.voice_state[v].busy && vc.held)
            release_note(cv, v, song_end > vc.held_at ? song_end : vc.held_at);
    }
}

void choose_resolution(Conversion* cv) {
    if (cv->rules.voice_rules.resolution == RESOLUTION_NO_LINE) return;
    if (cv->rules.voice_rules.resolution != RESOLUTION_AUTO) {
        cv->voices.ticks_per_beat = cv->rules.voice_rules.resolution;
        return;
    }
    cv->voices.ticks_per_beat = auto_resolution(cv->capture);
    console_printf(cv->console.err, "Resolution auto: %d ticks per beat\n",
                   cv->voices.ticks_per_beat);
}

// With the songend switch, the song lasts until the MIDI file's last event.
static void set_song_end(Conversion* cv) {
    end_held_notes(cv);
    if (cv->rules.conversion_switches.songend)
        cv->voices.rol_song_end = rol_time(cv, static_cast<int32_t>(cv->capture.song_end_time));
}

static void end_note(Conversion* cv, int v, int16_t r) {
    VoiceState& s = cv->voices.voice_state[v];
    cv->voices.voice_tracks[v].note_tail->end = r;
    s.busy = 0;
    if (indexed(s.note, s.channel)) cv->voices.sounding_index[s.channel][s.note] = 0;
}

// A note-off in the tick its note began would leave a note of no length,
// which a player never sounds. With the restrike switch such a note lasts
// one tick, the shortest a ROL file holds, and its voice stays in use to
// the end of that tick.
static void release_note(Conversion* cv, int v, int16_t r) {
    end_note(cv, v, r);
    NoteNode* note = cv->voices.voice_tracks[v].note_tail;
    if (cv->rules.conversion_switches.restrike && note->start == r)
        note->end = static_cast<int16_t>(r + 1);
}

// A voice is in use at tick r while a note sounds on it, and while a short
// note that has ended lasts beyond r.
static bool voice_in_use(Conversion* cv, int v, int16_t r) {
    return cv->voices.voice_state[v].busy || cv->voices.voice_tracks[v].note_tail->end > r;
}

static int sounding_voice(Conversion* cv, int16_t note, int16_t channel) {
    if (indexed(note, channel)) return cv->voices.sounding_index[channel][note] - 1;
    for (int v = 0; v < VOICE_COUNT; v++) {
        const VoiceState& s = cv->voices.voice_state[v];
        if (s.busy && s.note == note && s.channel == channel) return v;
    }
    return -1;
}

// The note number a voice's latest note is written with.
static int written_number(Conversion* cv, int v) {
    const NoteNode* n = cv->voices.voice_tracks[v].note_tail;
    return n->note + n->transpose;
}

// Of the voices in the set, the one whose latest note began first, the
// lowest-numbered among equal starts.
static int oldest_voice(Conversion* cv, uint32_t voices) {
    int oldest = -1;
    for (int v = 0; voices >> v; v++) {
        if (!((voices >> v) & 1)) continue;
        if (oldest < 0 || cv->voices.voice_state[v].start < cv->voices.voice_state[oldest].start)
            oldest = v;
    }
    return oldest;
}

// Of the free voices in the set, the one silent longest: a voice that never
// played first, then the one whose last note ended first, the
// lowest-numbered among equals.
static int silent_longest(Conversion* cv, uint32_t voices) {
    int chosen = -1;
    int32_t chosen_since = 0;
    for (int v = 0; voices >> v; v++) {
        if (!((voices >> v) & 1)) continue;
        const VoiceTracks& t = cv->voices.voice_tracks[v];
        int32_t since = t.note_tail == t.note_head ? -1 : t.note_tail->end;
        if (chosen < 0 || since < chosen_since) {
            chosen = v;
            chosen_since = since;
        }
    }
    return chosen;
}

// Of the free voices in the set, those whose last note ended a quarter of
// a beat or more before tick r (or that never played): their release has
// rung out.
static uint32_t rested_voices(Conversion* cv, uint32_t voices, int16_t r) {
    int32_t quarter = cv->voices.ticks_per_beat / 4 > 0 ? cv->voices.ticks_per_beat / 4 : 1;
    uint32_t rested = 0;
    for (int v = 0; voices >> v; v++) {
        if (!((voices >> v) & 1)) continue;
        const VoiceTracks& t = cv->voices.voice_tracks[v];
        if (t.note_tail == t.note_head || r - t.note_tail->end >= quarter) rested |= 1u << v;
    }
    return rested;
}

// Of the voices in the set whose notes began with the oldest, the one whose
// written number lies farthest from both the highest and the lowest, the
// lowest-numbered among equals: of a chord struck at once, a middle note.
static int innermost_of_oldest(Conversion* cv, uint32_t voices, int highest, int lowest) {
    int16_t start = cv->voices.voice_state[oldest_voice(cv, voices)].start;
    int chosen = -1, chosen_depth = -1;
    for (int v = 0; voices >> v; v++) {
        if (!((voices >> v) & 1) || cv->voices.voice_state[v].start != start) continue;
        int number = written_number(cv, v);
        int depth = number - lowest < highest - number ? number - lowest : highest - number;
        if (depth > chosen_depth) {
            chosen = v;
            chosen_depth = depth;
        }
    }
    return chosen;
}

// The voice to take when all n are in use, under the voice rules: notes no
// priority line selects go first, and of those the notes that only the
// sustain pedal holds (`held`). With "steal outer" the oldest of them
// that is neither the highest nor the lowest note sounding (the new note,
// written as `written`, counted), so that one placed in this tick goes only
// when no older one is left, and of several as old the innermost; when
// every one is outer, the oldest.
static int voice_to_take(Conversion* cv, int n, int written, uint32_t held) {
    uint32_t all = (1u << n) - 1;
    uint32_t spare = 0;
    for (int v = 0; v < n; v++)
        spare |= static_cast<uint32_t>(!cv->voices.voice_rule_state.priority[v]) << v;
    uint32_t candidates = spare ? spare : all;
    if (held & candidates) candidates &= held;
    if (cv->rules.voice_rules.steal == STEAL_OUTER) {
        int highest = written, lowest = written;
        for (int v = 0; v < n; v++) {
            int number = written_number(cv, v);
            if (number > highest) highest = number;
            if (number < lowest) lowest = number;
        }
        uint32_t inner = 0;
        for (int v = 0; v < n; v++) {
            int number = written_number(cv, v);
            inner |= static_cast<uint32_t>(number != highest && number != lowest) << v;
        }
        if (inner & candidates) return innermost_of_oldest(cv, inner & candidates, highest, lowest);
    }
    return oldest_voice(cv, candidates);
}

// The voices chosen from are looked at all at once, as bit sets, so that
// the choice costs no branch per voice. A voice whose short note lasts to
// the end of the tick is taken only when no voice is free; it then counts
// as one whose note began in this tick.
static int choose_melodic_voice(Conversion* cv, uint64_t timbre, int16_t r, int written) {
    int n = cv->rules.percussion_mode ? PERCUSSION_MODE_MELODIC : MELODIC_MODE_VOICES;
    uint32_t free = 0;
    for (int v = 0; v < MELODIC_MODE_VOICES; v++)
        free |= static_cast<uint32_t>(!voice_in_use(cv, v, r)) << v;
    free &= (1u << n) - 1;
    if (free) {
        uint32_t same = 0;
        for (int v = 0; v < MELODIC_MODE_VOICES; v++)
            same |= static_cast<uint32_t>(name_key(cv->voices.voice_state[v].timbre) == timbre)
                    << v;
        same &= free;
        uint32_t usable = same ? same : free;
        if (cv->rules.conversion_switches.release) {
            uint32_t rested = rested_voices(cv, free, r);
            if (same & rested) return silent_longest(cv, same & rested);
            if (rested) return silent_longest(cv, rested);
            return silent_longest(cv, usable);
        }
        return __builtin_ctz(usable);
    }
    // A note that only the sustain pedal holds gives way before one whose
    // key is still down: it has already lasted as long as it would have
    // without the pedal.
    uint32_t held = 0;
    for (int v = 0; v < n; v++)
        held |= static_cast<uint32_t>(cv->voices.voice_state[v].busy &&
                                      cv->voices.voice_controls[v].held)
                << v;
    if (cv->rules.voice_rules.steal == STEAL_OUTER || cv->rules.voice_rules.priority_lines > 0)
        return voice_to_take(cv, n, written, held);
    return oldest_voice(cv, held ? held : (1u << n) - 1);
}

// A note struck again while it sounds: with the restrike switch it ends
// here and the new one is placed; without it the new one is dropped.
static bool restrike_note(Conversion* cv, int16_t r, int16_t channel, int16_t note) {
    int v = sounding_voice(cv, note, channel);
    if (v < 0) return true;
    if (!cv->rules.conversion_switches.restrike) {
        // A note that the pedal held is keyed again by the strike that is
        // left out: it now lasts until that strike's own note-off.
        cv->voices.voice_controls[v].held = 0;
        cv->voices.voice_rule_state.left_out++;
        return false;
    }
    end_note(cv, v, r);
    return true;
}

static void place_note(Conversion* cv, int16_t r, int16_t track, int16_t channel, int16_t note,
                       int16_t velocity) {
    if (note < 1) return;
    if (!restrike_note(cv, r, channel, note)) return;
    const AssignRule* rule = note_rule(
        cv, track, static_cast<int16_t>(channel + 1),
        static_cast<int8_t>(cv->capture.channel_tables.current_program[channel & 0x0F]), note);
    if (!rule) return;
    uint64_t key = name_key(rule->name);
    if (key == MUTE_KEY) return;
    if (!transposed_note_fits(note, rule)) return;
    int v;
    if (rule->percussion_voice != 0) {
        if (!cv->rules.percussion_mode) {
            fail(&cv->failure, "Error: Percussion timbre %s used but percussion mode not set\n",
                 rule->name);
            return;
        }
        v = rule->percussion_voice;
    } else {
        v = choose_melodic_voice(cv, key, r,
                                 note + low_byte(static_cast<uint32_t>(rule->transpose)));
    }
    // The note's provisional end, one tick later, must fit a ROL time too.
    if (r >= ROL_TIME_LIMIT) {
        allocation_error(cv, "Error: Tune too long for ROL\n");
        return;
    }
    VoiceState& s = cv->voices.voice_state[v];
    VoiceTracks& t = cv->voices.voice_tracks[v];
    if (s.busy) {
        t.note_tail->cut = 1;
        end_note(cv, v, r);
    } else if (t.note_tail->end > r) {
        t.note_tail->end = r;  // a short note gives up its tick
        t.note_tail->cut = 1;
    }
    if (name_key(s.timbre) != key && t.timbre_tail != t.timbre_head && t.timbre_tail->time == r) {
        // The voice took another instrument in this very tick, for a note
        // that this one cuts before it sounds: the one change of the tick
        // names this instrument. Players take the first of two instrument
        // events at one tick and then none of that voice's later ones.
        std::memset(t.timbre_tail->name, 0, sizeof t.timbre_tail->name);
        std::strcpy(t.timbre_tail->name, rule->name);
        std::strcpy(s.timbre, rule->name);
    } else if (name_key(s.timbre) != key) {
        TimbreNode* change = new_node<TimbreNode>(cv);
        if (!change) return;
        change->time = r;
        std::memset(change->name, 0, sizeof change->name);
        std::strcpy(change->name, rule->name);
        change->filler = 0;
        change->word = 0;
        change->next = nullptr;
        t.timbre_tail->next = change;
        t.timbre_tail = change;
        std::strcpy(s.timbre, rule->name);
    }
    NoteNode* placed = new_node<NoteNode>(cv);
    if (!placed) return;
    placed->start = r;
    placed->end = static_cast<int16_t>(r + 1);
    placed->note = low_byte(static_cast<uint32_t>(note));
    placed->transpose = low_byte(static_cast<uint32_t>(rule->transpose));
    placed->cut = 0;
    placed->next = nullptr;
    t.note_tail->next = placed;
    t.note_tail = placed;
    s.busy = 1;
    s.start = r;
    s.note = note;
    s.channel = channel;
    cv->voices.voice_rule_state.priority[v] = cv->rules.voice_rules.priority_lines > 0 &&
                                              priority_selects(cv->rules, track,
                                                               static_cast<int16_t>(channel + 1));
    if (indexed(note, channel))
        cv->voices.sounding_index[channel][note] = static_cast<int8_t>(v + 1);
    start_note_values(cv, v, r, velocity);
}

void process_event(Conversion* cv, int32_t time, int16_t track, int16_t kind, int16_t channel,
                   int16_t data1, int16_t data2, int16_t data3) {
    int16_t r = rol_time(cv, time);
    if (cv->failure.status) return;
    switch (kind) {
        case EV_NOTE_OFF: {
            int v = sounding_voice(cv, data1, channel);
            if (v >= 0 && !hold_note(cv, v, channel, r)) release_note(cv, v, r);
            break;
        }
        case EV_PROGRAM:
            cv->capture.channel_tables.current_program[channel & 0x0F] = static_cast<uint8_t>(
                data1 & 0xFF);
            break;
        case EV_TEMPO: {
            uint32_t v = (static_cast<uint32_t>(data1 & 0xFF) << 16) |
                         (static_cast<uint32_t>(data2 & 0xFF) << 8);
            if (v == 0) {
                allocation_error(
                    cv,
                    "Error: Tempo below 256 microseconds per quarter note cannot be converted\n");
                return;
            }
            if (rounded_times(cv)) v |= static_cast<uint32_t>(data3 & 0xFF);
            float multiplier = static_cast<float>((MICROSECONDS_PER_MINUTE / v) /
                                                  cv->voices.base_tempo);
            // A player takes the first tempo event of a tick, the MIDI file
            // the last: of the changes at one tick only the last is kept.
            TempoNode* event = event_at(cv, cv->voices.tempo_tail, cv->voices.tempo_head, r);
            if (event) event->multiplier = multiplier;
            break;
        }
        case EV_NOTE_ON: place_note(cv, r, track, channel, data1, data2); break;
        case EV_CONTROL: process_controller(cv, r, channel, data1, data2); break;
        case EV_BEND: process_bend(cv, r, channel, data1, data2); break;
        default: break;
    }
}
