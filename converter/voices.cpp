/*
 * Prepares empty voices, then applies the song's events to them one at a time. init_voices must
 * come first, since process_event appends to lists whose heads it makes. Each event's MIDI time
 * becomes a ROL tick before its kind picks the step that handles it; a failure is left in
 * cv->failure, where the caller must look, as process_event returns nothing.
 */
#include "converter/voices.h"

#include <cstdint>
#include <cstring>

#include "converter/voice_steps.h"

// Records the failure that ends the conversion; false, for the caller to
// return. Every step after it is left out.
bool allocation_error(Conversion* cv, const char* message) {
    return fail(&cv->failure, "%s", message);
}

bool init_voices(Conversion* cv) {
    cv->voices.indexed_rules.built = false;
    // The head holds no event and its time stays unset: event_at reads a time only from a tail
    // that is not the head.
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

void process_event(Conversion* cv, int32_t time, int16_t track, int16_t kind, int16_t channel,
                   int16_t data1, int16_t data2, int16_t data3) {
    int16_t r = rol_time(cv, time);
    // Tick 0 is also a valid result, so only the status tells a failed conversion.
    if (cv->failure.status) return;
    switch (kind) {
        case EV_NOTE_OFF: {
            int v = sounding_voice(cv, data1, channel);
            // A note-off that finds no voice is dropped. hold_note is asked first, since a note
            // the pedal holds must not be released yet.
            if (v >= 0 && !hold_note(cv, v, channel, r)) release_note(cv, v, r);
            break;
        }
        case EV_PROGRAM:
            cv->capture.channel_tables.current_program[channel & 0x0F] = static_cast<uint8_t>(
                data1 & 0xFF);
            break;
        case EV_TEMPO: {
            // Bytes 07 A1 20 give 499968 here and 500000 once the low byte is added: 120 beats per
            // minute, a multiplier of 1.2 over a base tempo of 100.
            uint32_t v = (static_cast<uint32_t>(data1 & 0xFF) << 16) |
                         (static_cast<uint32_t>(data2 & 0xFF) << 8);
            // Tested before the low byte joins, so 1 to 255 microseconds are refused even with a
            // resolution line.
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
