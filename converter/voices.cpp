#include "converter/voices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "converter/capture.h"
#include "converter/pool.h"
#include "instruments/rule_index.h"
#include "instruments/rules.h"

VoiceState voice_state[VOICE_COUNT];
VoiceTracks voice_tracks[VOICE_COUNT];
TempoNode* tempo_head;
TempoNode* tempo_tail;
float base_tempo;
int16_t ticks_per_beat;

static const double MICROSECONDS_PER_MINUTE = 60000000.0;
static const uint32_t TEMPO_BITS = 0x00FFFF00;  // the bits of a tempo that events keep

[[noreturn]] static void allocation_error(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

void compute_base_tempo() {
    uint32_t tempo = slowest_tempo != 0 ? slowest_tempo : 500000u;
    tempo &= TEMPO_BITS;
    if (tempo == 0)
        allocation_error("Error: Tempo below 256 microseconds per quarter note cannot be converted\n");
    base_tempo = static_cast<float>(MICROSECONDS_PER_MINUTE / tempo);
}

template <typename Node>
static Node* new_node() {
    return static_cast<Node*>(pool_alloc(static_cast<int16_t>(sizeof(Node))));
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

// The name of the rule that silences its notes, in a name's full size.
static const char mute_name[TIMBRE_NAME_SIZE] = "mute";
static const uint64_t MUTE_KEY = name_key(mute_name);

// The voice sounding each note of each channel, plus 1, or 0: the voice
// that a note-off ends without a search over the voices. A note sounds on
// at most one voice, since a note that already sounds is not placed again.
// Notes outside 1..127 or channels outside 0..15 never enter it; such
// notes are looked for among the voices.
static const int NOTE_RANGE = 128;
static int8_t sounding_index[CHANNEL_COUNT][NOTE_RANGE];

static bool indexed(int16_t note, int16_t channel) {
    return note >= 1 && note < NOTE_RANGE && channel >= 0 && channel < CHANNEL_COUNT;
}

// The rules are final once allocation begins; their index is built at the
// first note that needs it, and again for a table put in place later.
struct IndexedRules {
    bool built;
    const AssignRule* table;
    int16_t count;
};
static IndexedRules indexed_rules;

static const AssignRule* note_rule(int16_t track, int16_t channel, int16_t program, int16_t note) {
    IndexedRules& i = indexed_rules;
    if (!i.built || i.table != rule_table || i.count != rule_count) {
        build_rule_index();
        i = {true, rule_table, rule_count};
    }
    return find_rule_indexed(track, channel, program, note);
}

// A note whose transposed number is no MIDI note cannot be placed: below
// 1 it would read as a rest, above 127 as no note at all.
static bool transposed_note_fits(int16_t note, const AssignRule* rule) {
    int transposed = note + static_cast<int8_t>(static_cast<uint8_t>(rule->transpose & 0xFF));
    return transposed >= 1 && transposed <= 127;
}

void init_voices() {
    indexed_rules.built = false;
    tempo_head = tempo_tail = new_node<TempoNode>();
    tempo_head->next = nullptr;
    std::memset(sounding_index, 0, sizeof sounding_index);
    for (int v = 0; v < VOICE_COUNT; v++) {
        voice_state[v].busy = 0;
        VoiceTracks& t = voice_tracks[v];
        t.note_head = t.note_tail = new_node<NoteNode>();
        t.note_head->next = nullptr;
        t.timbre_head = t.timbre_tail = new_node<TimbreNode>();
        t.timbre_head->next = nullptr;
    }
    for (int c = 0; c < CHANNEL_COUNT; c++) channel_tables.current_program[c] = 0;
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
void assign_voices() {
    int count = track_table.count;
    for (int t = 0; t < count; t++) track_table.cursor[t] = track_table.head[t]->next;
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
        const SongEvent* e = t < count ? track_table.cursor[t] : nullptr;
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
        const SongEvent* e = track_table.cursor[t];
        after[t] = e && e->next ? merge_key(e->next, t) : MERGE_NO_EVENT;
    }

    while (best < MERGE_END_KEY) {
        int best_track = merge_key_track(best);
        SongEvent* e = track_table.cursor[best_track];
        uint64_t key = after[best_track];
        SongEvent* next = e->next;
        track_table.cursor[best_track] = next;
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
        if (best_time < previous_time[best_track]) allocation_error("Error: Tune too long for ROL\n");
        previous_time[best_track] = best_time;
        process_event(best_time, e->track, e->kind, e->channel, e->data1, e->data2);
    }
}

// The last conversion: the merge hands over the events of one instant in a
// row, and a 64-bit division for each of them costs more than the rest of
// an event's handling.
struct RolTimeMemo {
    bool valid;
    int32_t time;
    int16_t ticks_per_beat;
    int16_t division;
    int16_t result;
};
static RolTimeMemo rol_time_memo;

static int16_t rol_time(int32_t time) {
    const RolTimeMemo& m = rol_time_memo;
    if (m.valid && m.time == time && m.division == midi_division &&
        m.ticks_per_beat == ticks_per_beat)
        return m.result;
    if (midi_division == 0)
        allocation_error("Error: MIDI file has a division of 0 ticks per quarter note\n");
    int64_t r = static_cast<int64_t>(ticks_per_beat) * time / midi_division;
    if (r < 0 || r > ROL_TIME_LIMIT) allocation_error("Error: Tune too long for ROL\n");
    rol_time_memo = {true, time, ticks_per_beat, midi_division, static_cast<int16_t>(r)};
    return static_cast<int16_t>(r);
}

static void end_note(int v, int16_t r) {
    VoiceState& s = voice_state[v];
    voice_tracks[v].note_tail->end = r;
    s.busy = 0;
    if (indexed(s.note, s.channel)) sounding_index[s.channel][s.note] = 0;
}

static int sounding_voice(int16_t note, int16_t channel) {
    if (indexed(note, channel)) return sounding_index[channel][note] - 1;
    for (int v = 0; v < VOICE_COUNT; v++) {
        const VoiceState& s = voice_state[v];
        if (s.busy && s.note == note && s.channel == channel) return v;
    }
    return -1;
}

// The voices chosen from are looked at all at once, as bit sets, so that
// the choice costs no branch per voice.
static int choose_melodic_voice(uint64_t timbre) {
    const int MELODIC_VOICES = 9;
    int n = percussion_mode ? 6 : MELODIC_VOICES;
    uint32_t free = 0;
    for (int v = 0; v < MELODIC_VOICES; v++)
        free |= static_cast<uint32_t>(voice_state[v].busy == 0) << v;
    free &= (1u << n) - 1;
    if (free) {
        uint32_t same = 0;
        for (int v = 0; v < MELODIC_VOICES; v++)
            same |= static_cast<uint32_t>(name_key(voice_state[v].timbre) == timbre) << v;
        same &= free;
        return __builtin_ctz(same ? same : free);
    }
    int oldest = 0;
    int16_t oldest_start = voice_state[0].start;
    for (int v = 1; v < n; v++) {
        if (voice_state[v].start < oldest_start) {
            oldest = v;
            oldest_start = voice_state[v].start;
        }
    }
    return oldest;
}

static void place_note(int16_t r, int16_t track, int16_t channel, int16_t note) {
    if (note < 1) return;
    if (sounding_voice(note, channel) >= 0) return;
    const AssignRule* rule = note_rule(track, static_cast<int16_t>(channel + 1),
                                       static_cast<int8_t>(channel_tables.current_program[channel & 0x0F]),
                                       note);
    uint64_t key = name_key(rule->name);
    if (key == MUTE_KEY) return;
    if (!transposed_note_fits(note, rule)) return;
    int v;
    if (rule->percussion_voice != 0) {
        if (!percussion_mode) {
            std::fprintf(stderr, "Error: Percussion timbre %s used but percussion mode not set\n",
                         rule->name);
            std::exit(1);
        }
        v = rule->percussion_voice;
    } else {
        v = choose_melodic_voice(key);
    }
    // The note's provisional end, one tick later, must fit a ROL time too.
    if (r >= ROL_TIME_LIMIT) allocation_error("Error: Tune too long for ROL\n");
    VoiceState& s = voice_state[v];
    VoiceTracks& t = voice_tracks[v];
    if (s.busy) end_note(v, r);
    if (name_key(s.timbre) != key) {
        TimbreNode* change = new_node<TimbreNode>();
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
    NoteNode* placed = new_node<NoteNode>();
    placed->start = r;
    placed->end = static_cast<int16_t>(r + 1);
    placed->note = static_cast<int8_t>(static_cast<uint8_t>(note & 0xFF));
    placed->transpose = static_cast<int8_t>(static_cast<uint8_t>(rule->transpose & 0xFF));
    placed->next = nullptr;
    t.note_tail->next = placed;
    t.note_tail = placed;
    s.busy = 1;
    s.start = r;
    s.note = note;
    s.channel = channel;
    if (indexed(note, channel)) sounding_index[channel][note] = static_cast<int8_t>(v + 1);
}

void process_event(int32_t time, int16_t track, int16_t kind, int16_t channel, int16_t data1,
                   int16_t data2) {
    int16_t r = rol_time(time);
    switch (kind) {
        case EV_NOTE_OFF: {
            int v = sounding_voice(data1, channel);
            if (v >= 0) end_note(v, r);
            break;
        }
        case EV_PROGRAM:
            channel_tables.current_program[channel & 0x0F] = static_cast<uint8_t>(data1 & 0xFF);
            break;
        case EV_TEMPO: {
            uint32_t v = (static_cast<uint32_t>(data1 & 0xFF) << 16) |
                         (static_cast<uint32_t>(data2 & 0xFF) << 8);
            if (v == 0)
                allocation_error(
                    "Error: Tempo below 256 microseconds per quarter note cannot be converted\n");
            TempoNode* change = new_node<TempoNode>();
            change->time = r;
            change->multiplier = static_cast<float>((MICROSECONDS_PER_MINUTE / v) / base_tempo);
            change->next = nullptr;
            tempo_tail->next = change;
            tempo_tail = change;
            break;
        }
        case EV_NOTE_ON:
            place_note(r, track, channel, data1);
            break;
        default:
            break;
    }
}
