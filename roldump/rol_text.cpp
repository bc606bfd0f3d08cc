/*
 * Prints a song as lines of text: song-wide values first, then one block per voice, then a closing
 * line. Floats pass through one formatter that tries ever more decimals until the text reads back
 * as the same value. Nothing is kept between calls, and output goes straight to the given stream.
 */
#include "roldump/rol_text.h"

#include <cmath>
#include <cstdlib>
#include "common/name_text.h"

static const int RD_FLOAT_DIGITS = 9;            // enough for any float to read back
static const double RD_PLAIN_FLOAT_LIMIT = 1e9;  // larger numbers take an exponent

// Plain decimals with as few places as read back, else 9 digits and an exponent.
std::string rd_float_text(float value) {
    char text[48];
    double wide = static_cast<double>(value);
    // NaN and infinities fail this test too and take the exponent form below.
    if (std::fabs(wide) < RD_PLAIN_FLOAT_LIMIT)
        for (int places = 0; places <= RD_FLOAT_DIGITS; places++) {
            std::snprintf(text, sizeof text, "%.*f", places, wide);
            // Compared as float, not double: 0.1f widens to 0.10000000149..., yet "0.1" reads back
            // equal, so one place is enough. A tiny value such as 1e-12f never matches and falls
            // through.
            if (std::strtof(text, nullptr) == value) return text;
        }
    std::snprintf(text, sizeof text, "%.*g", RD_FLOAT_DIGITS, wide);
    return text;
}

const char* rd_mode_name(int mode) {
    // Every other number reads as melodic, so the header prints the raw mode beside the name.
    return mode == RD_MODE_PERCUSSIVE ? "percussive" : "melodic";
}

static void rd_print_header(FILE* out, const RdSong& song) {
    std::fprintf(out, "format roldump %d\n", RD_TEXT_FORMAT);
    std::fprintf(out, "version %d %d\n", song.version_major, song.version_minor);
    std::fprintf(out, "ticks-per-beat %d\n", song.ticks_per_beat);
    std::fprintf(out, "beats-per-measure %d\n", song.beats_per_measure);
    std::fprintf(out, "mode %d %s\n", song.mode, rd_mode_name(song.mode));
    std::fprintf(out, "base-tempo %s\n", rd_float_text(song.base_tempo).c_str());
    // The last field is the resulting tempo: base 120 with value 0.5 gives 60.
    for (const RdValue& t : song.tempos)
        std::fprintf(out, "tempo %d %s %s\n", t.time, rd_float_text(t.value).c_str(),
                     rd_float_text(song.base_tempo * t.value).c_str());
}

// Records are grouped by kind, not merged by time.
static void rd_print_voice(FILE* out, int v, const RdVoice& voice) {
    std::fprintf(out, "voice %d length %d\n", v, voice.length);
    for (const RdNote& n : voice.notes)
        std::fprintf(out, "note %d %d %d %d\n", v, static_cast<int>(n.start), n.duration, n.number);
    for (const RdTimbre& t : voice.timbres)
        std::fprintf(out, "timbre %d %d %s\n", v, t.time, name_field_text(t.name).c_str());
    for (const RdValue& e : voice.volumes)
        std::fprintf(out, "volume %d %d %s\n", v, e.time, rd_float_text(e.value).c_str());
    for (const RdValue& e : voice.pitches)
        std::fprintf(out, "pitch %d %d %s\n", v, e.time, rd_float_text(e.value).c_str());
    std::fprintf(out, "summary %d notes %zu changes %d length %d\n", v, voice.notes.size(),
                 rd_instrument_changes(voice), voice.length);
}

void rd_print_song(FILE* out, const RdSong& song) {
    rd_print_header(out, song);
    // A voice without notes still gets its voice and summary lines.
    for (int v = 0; v < RD_VOICE_COUNT; v++) rd_print_voice(out, v, song.voices[v]);
    std::fputs("end\n", out);
}
