// The switches' conversion: volume, expression, the pedal and the pitch
// bend as the voices' volume and pitch events.
#include "converter/voices.h"

#include <cstdint>

#include "common/loudness.h"
#include "converter/resolution.h"
#include "converter/voice_steps.h"
#include "midi/midi_constants.h"

// ------------------------------------------------ the switches' conversion

// General MIDI's values before a channel's first controller.
static const uint8_t GM_DEFAULT_VOLUME = 100;
static const uint8_t GM_DEFAULT_EXPRESSION = 127;
static const uint8_t GM_DEFAULT_RANGE = 2;
static const int32_t ROL_EVENT_LIMIT = 32767;  // the largest event count of a track

// The loudness level of a note is the product of its velocity, the
// channel's volume and its expression, each a fraction of 127.
float note_volume(int velocity, int volume, int expression) {
    double level = (velocity / 127.0) * (volume / 127.0) * (expression / 127.0);
    return static_cast<float>(loudness_multiplier(level));
}

bool init_controls(Conversion* cv) {
    cv->voices.rol_song_end = 0;
    for (int c = 0; c < CHANNEL_COUNT; c++) {
        ChannelControls& k = cv->voices.channel_controls[c];
        k.volume = GM_DEFAULT_VOLUME;
        k.expression = GM_DEFAULT_EXPRESSION;
        k.pedal = 0;
        k.parameter_coarse = k.parameter_fine = static_cast<uint8_t>(RPN_NONE);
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
    return data < 0 || data > MIDI_DATA_MAX ? MIDI_DATA_MAX : static_cast<uint8_t>(data);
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
    double variation = 1.0 + range * (k.bend / static_cast<double>(MIDI_BEND_CENTRE));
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
void start_note_values(Conversion* cv, int v, int16_t r, int16_t velocity) {
    VoiceControls& vc = cv->voices.voice_controls[v];
    vc.held = 0;
    vc.velocity = data_value(velocity);
    set_voice_volume(cv, v, r);
    set_voice_pitch(cv, v, r);
}

// A note-off under the pedal holds the note instead of ending it.
bool hold_note(Conversion* cv, int v, int16_t channel, int16_t r) {
    if (!cv->rules.conversion_switches.sustain ||
        !cv->voices.channel_controls[channel & 0x0F].pedal)
        return false;
    cv->voices.voice_controls[v].held = 1;
    cv->voices.voice_controls[v].held_at = r;
    return true;
}

// The voices that sound a note of the channel take its new volume or pitch.
static void update_channel_voices(Conversion* cv, int16_t channel, int16_t r,
                                  void (*set)(Conversion*, int, int16_t)) {
    for (int v = 0; v < VOICE_COUNT; v++)
        if (cv->voices.voice_state[v].busy && cv->voices.voice_state[v].channel == channel)
            set(cv, v, r);
}

void process_controller(Conversion* cv, int16_t r, int16_t channel, int16_t controller,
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
                k.parameter_coarse = k.parameter_fine = static_cast<uint8_t>(RPN_NONE);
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

void process_bend(Conversion* cv, int16_t r, int16_t channel, int16_t low, int16_t high) {
    if (!cv->rules.conversion_switches.pitchbend) return;
    cv->voices.channel_controls[channel & 0x0F].bend = static_cast<int16_t>(
        ((data_value(high) << 7) | data_value(low)) - MIDI_BEND_CENTRE);
    update_channel_voices(cv, channel, r, set_voice_pitch);
}

// A pedal that is never lifted holds its notes to the end of the song, the
// MIDI file's last event, or to the last tick a ROL time holds when that
// event lies beyond it (the songend switch refuses such a song, the
// sustain switch alone does not). A note never ends before its note-off:
// a track whose clock ran past 2^32 ticks after its last captured event
// ends earlier than that event.
void end_held_notes(Conversion* cv) {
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
