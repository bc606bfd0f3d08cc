// The choice of a voice and an instrument for every note.
#include "converter/voices.h"

#include <cstdint>
#include <cstring>

#include "common/low_byte.h"
#include "converter/voice_steps.h"
#include "instruments/rule_index.h"
#include "instruments/rules.h"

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

void end_note(Conversion* cv, int v, int16_t r) {
    VoiceState& s = cv->voices.voice_state[v];
    cv->voices.voice_tracks[v].note_tail->end = r;
    s.busy = 0;
    if (indexed(s.note, s.channel)) cv->voices.sounding_index[s.channel][s.note] = 0;
}

// A note-off in the tick its note began would leave a note of no length,
// which a player never sounds. With the restrike switch such a note lasts
// one tick, the shortest a ROL file holds, and its voice stays in use to
// the end of that tick.
void release_note(Conversion* cv, int v, int16_t r) {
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

int sounding_voice(Conversion* cv, int16_t note, int16_t channel) {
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
    if (!voices) return -1;
    int oldest = __builtin_ctz(voices);
    int16_t oldest_start = cv->voices.voice_state[oldest].start;
    for (uint32_t left = voices & (voices - 1); left; left &= left - 1) {
        int v = __builtin_ctz(left);
        if (cv->voices.voice_state[v].start < oldest_start) {
            oldest = v;
            oldest_start = cv->voices.voice_state[v].start;
        }
    }
    return oldest;
}

// Of the free voices in the set, the one silent longest: a voice that never
// played first, then the one whose last note ended first, the
// lowest-numbered among equals.
static int silent_longest(Conversion* cv, uint32_t voices) {
    int chosen = -1;
    int32_t chosen_since = 0;
    for (uint32_t left = voices; left; left &= left - 1) {
        int v = __builtin_ctz(left);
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
    for (uint32_t left = voices; left; left &= left - 1) {
        int v = __builtin_ctz(left);
        const VoiceTracks& t = cv->voices.voice_tracks[v];
        if (t.note_tail == t.note_head || r - t.note_tail->end >= quarter) rested |= 1u << v;
    }
    return rested;
}

// Of the voices in the set whose notes began with the oldest, those whose
// note was neither the highest nor the lowest when it was placed (when
// there are such), and of them the one whose written number lies farthest
// from both the highest and the lowest, the lowest-numbered among equals:
// of a chord struck at once, a middle note, and never the one that was its
// bass or its melody before a lower or a higher note came.
static int innermost_of_oldest(Conversion* cv, uint32_t voices, int highest, int lowest) {
    int16_t start = cv->voices.voice_state[oldest_voice(cv, voices)].start;
    const VoiceRuleState& state = cv->voices.voice_rule_state;
    uint32_t oldest = 0, inner_then = 0;
    for (uint32_t left = voices; left; left &= left - 1) {
        int v = __builtin_ctz(left);
        if (cv->voices.voice_state[v].start != start) continue;
        oldest |= 1u << v;
        inner_then |= static_cast<uint32_t>(!state.highest_at_start[v] && !state.lowest_at_start[v])
                      << v;
    }
    if (inner_then) oldest = inner_then;
    int chosen = -1, chosen_depth = -1;
    for (uint32_t left = oldest; left; left &= left - 1) {
        int v = __builtin_ctz(left);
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
// when no older one is left, and of several as old one that was inner
// when it began, the innermost; when every one is outer, the oldest.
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
            same |= static_cast<uint32_t>(cv->voices.voice_state[v].timbre_key == timbre) << v;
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

// Whether the melodic note just placed on voice v at tick r is the highest
// or the lowest sounding; the notes placed before it in the same tick, which
// began with it, lose the mark it takes from them.
static void mark_outer_at_start(Conversion* cv, int v, int16_t r) {
    int n = cv->rules.percussion_mode ? PERCUSSION_MODE_MELODIC : MELODIC_MODE_VOICES;
    VoiceRuleState& state = cv->voices.voice_rule_state;
    int written = written_number(cv, v);
    uint8_t highest = 1, lowest = 1;
    for (int u = 0; u < n; u++) {
        if (u == v || !voice_in_use(cv, u, r)) continue;
        int number = written_number(cv, u);
        if (number > written) highest = 0;
        if (number < written) lowest = 0;
        if (cv->voices.voice_state[u].start == r) {
            if (written > number) state.highest_at_start[u] = 0;
            if (written < number) state.lowest_at_start[u] = 0;
        }
    }
    state.highest_at_start[v] = highest;
    state.lowest_at_start[v] = lowest;
}

void place_note(Conversion* cv, int16_t r, int16_t track, int16_t channel, int16_t note,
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
    if (s.timbre_key != key && t.timbre_tail != t.timbre_head && t.timbre_tail->time == r) {
        // The voice took another instrument in this very tick, for a note
        // that this one cuts before it sounds: the one change of the tick
        // names this instrument. Players take the first of two instrument
        // events at one tick and then none of that voice's later ones.
        std::memset(t.timbre_tail->name, 0, sizeof t.timbre_tail->name);
        std::strcpy(t.timbre_tail->name, rule->name);
        std::strcpy(s.timbre, rule->name);
        s.timbre_key = key;
    } else if (s.timbre_key != key) {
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
        s.timbre_key = key;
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
    if (cv->rules.voice_rules.steal == STEAL_OUTER && rule->percussion_voice == 0)
        mark_outer_at_start(cv, v, r);
    cv->voices.voice_rule_state.priority[v] = cv->rules.voice_rules.priority_lines > 0 &&
                                              priority_selects(cv->rules, track,
                                                               static_cast<int16_t>(channel + 1));
    if (indexed(note, channel))
        cv->voices.sounding_index[channel][note] = static_cast<int8_t>(v + 1);
    start_note_values(cv, v, r, velocity);
}
