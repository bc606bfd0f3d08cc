// ROL time: the base tempo, the grid of the resolution line and the
// conversion of MIDI times to ROL ticks.
#include "converter/voices.h"

#include <cstdint>

#include "common/console.h"
#include "converter/resolution.h"
#include "converter/voice_steps.h"

static const uint32_t TEMPO_BITS = 0x00FFFF00;      // the bits of a tempo that events keep
static const uint32_t TEMPO_ALL_BITS = 0x00FFFFFF;  // those a resolution line keeps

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

bool rounded_times(Conversion* cv) {
    return cv->rules.voice_rules.resolution != RESOLUTION_NO_LINE;
}

int16_t rol_time(Conversion* cv, int32_t time) {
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
