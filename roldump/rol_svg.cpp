// The picture is laid out first (time scale, lanes, instrument colours)
// and then drawn back to front: title, grid, lanes, notes, instrument
// changes, legend. The width follows the length of the song and the
// height the pitch range of every voice. A drum voice without notes gets
// no lane, only a mention under the lanes.
#include "roldump/rol_svg.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/name_text.h"
#include "roldump/rol_text.h"

// Sizes in pixels.
static const double SVG_LEFT = 136;  // voice labels
static const double SVG_RIGHT = 28;
static const double SVG_TITLE_HEIGHT = 54;
static const double SVG_TEMPO_HEIGHT = 16;
static const double SVG_RULER_HEIGHT = 18;
static const double SVG_LANE_GAP = 6;
static const double SVG_NAME_STRIP = 14;  // instrument names at the top of a lane
static const double SVG_CHANGE_TICK = 9;  // an instrument change's mark, down from the lane's top
static const double SVG_SEMITONE = 5;
static const int SVG_MIN_SEMITONES = 5;   // the smallest pitch span a lane shows
static const double SVG_MIN_LANE = 48;    // room for the three label lines
static const double SVG_BEAT_WIDTH = 24;  // width of a beat, unless the song is very short or long
static const double SVG_MIN_MUSIC_WIDTH = 900;
static const double SVG_MAX_MUSIC_WIDTH = 24000;
static const double SVG_MIN_WIDTH = 780;
static const double SVG_CHAR_WIDTH = 6.2;  // of a 10-pixel sans-serif character, for fitting labels
static const double SVG_MIN_NUMBER_GAP = 32;  // between numbers on the ruler
static const double SVG_MIN_LINE_GAP = 6;     // between beat lines
static const double SVG_LEGEND_ROW = 20;
static const double SVG_NOTE_ROW = 16;  // the line that names the drums left out
static const double SVG_BOTTOM = 12;
static const double SVG_TAG_EVERY = 1200;  // lanes of a wide picture are named again this often
static const int SVG_NOTES_PER_OCTAVE = 12;

// Note colours, one per instrument in order of first use, then again.
static const char* const svg_palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                          "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#7f7f7f",
                                          "#393b79", "#ad494a", "#637939", "#843c39", "#5254a3"};
static const int SVG_PALETTE_SIZE = sizeof svg_palette / sizeof svg_palette[0];

// Pitch names within an octave; note 60 is C4.
static const char* const svg_pitch_names[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                              "F#", "G",  "G#", "A",  "A#", "B"};

struct SvgLane {
    int voice;
    int low;  // pitch range shown
    int high;
    double top;
    double height;
};

struct SvgLayout {
    int32_t ticks;  // length of the song
    double tick_width;
    double width;
    double height;
    double lanes_top;
    double lanes_bottom;
    std::vector<SvgLane> lanes;
    std::vector<std::string> instruments;                   // in order of first use; index = colour
    std::unordered_map<std::string, int> instrument_index;  // name -> index in instruments
};

// Text for an attribute or an element: markup characters as entities,
// bytes outside printable ASCII as '?'.
static std::string svg_escape(const std::string& text) {
    std::string out;
    for (char byte : text) {
        unsigned char c = static_cast<unsigned char>(byte);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c < ' ' || c > '~')
            out += '?';
        else
            out += static_cast<char>(c);
    }
    return out;
}

static std::string svg_pitch_name(int number) {
    // Floor division, so that transposed notes below 0 are named too.
    int octave = (number >= 0 ? number : number - (SVG_NOTES_PER_OCTAVE - 1)) /
                 SVG_NOTES_PER_OCTAVE;
    return std::string(svg_pitch_names[number - octave * SVG_NOTES_PER_OCTAVE]) +
           std::to_string(octave - 1);
}

static double svg_text_width(const std::string& text) {
    return static_cast<double>(text.size()) * SVG_CHAR_WIDTH;
}

static void svg_add_instrument(SvgLayout& layout, const std::string& name) {
    int next = static_cast<int>(layout.instruments.size());
    if (layout.instrument_index.emplace(name, next).second) layout.instruments.push_back(name);
}

static const char* svg_colour(int instrument) {
    return svg_palette[instrument % SVG_PALETTE_SIZE];
}

static const char* svg_instrument_colour(const SvgLayout& layout, const std::string& name) {
    return svg_colour(layout.instrument_index.at(name));
}

static bool svg_is_drum(const RdSong& song, int v) {
    return song.mode == RD_MODE_PERCUSSIVE && v >= RD_FIRST_PERCUSSION_VOICE;
}

// Melodic voices of the mode always get a lane, drums only with notes.
static bool svg_voice_played(const RdSong& song, int v) {
    if (!song.voices[v].notes.empty()) return true;
    return !svg_is_drum(song, v) && v < RD_MELODIC_MODE_VOICES;
}

// The drum voices left without a lane, as "voice 9 cymbal, voice 10
// hi-hat"; empty when every drum plays.
static std::string svg_silent_drums(const RdSong& song) {
    std::string list;
    for (int v = RD_FIRST_PERCUSSION_VOICE; v < RD_VOICE_COUNT; v++) {
        if (!svg_is_drum(song, v) || svg_voice_played(song, v)) continue;
        if (!list.empty()) list += ", ";
        list += "voice " + std::to_string(v) + " " + rd_drum_names[v - RD_FIRST_PERCUSSION_VOICE];
    }
    return list;
}

static double svg_x(const SvgLayout& layout, int32_t tick) {
    return SVG_LEFT + tick * layout.tick_width;
}

// Smallest power of two of units whose spacing is at least gap.
static int svg_step(double unit_width, double gap) {
    int step = 1;
    while (step * unit_width < gap && step < (1 << 20)) step *= 2;
    return step;
}

static SvgLayout svg_layout(const RdSong& song) {
    SvgLayout layout = SvgLayout();
    int32_t ticks = std::max<int32_t>(1, rd_song_end(song));
    for (const RdVoice& voice : song.voices) {
        ticks = std::max<int32_t>(ticks, voice.length);
        if (!voice.timbres.empty()) ticks = std::max<int32_t>(ticks, voice.timbres.back().time);
    }
    if (!song.tempos.empty()) ticks = std::max<int32_t>(ticks, song.tempos.back().time);
    layout.ticks = ticks;

    double beats = static_cast<double>(ticks) / song.ticks_per_beat;
    double music_width = std::min(SVG_MAX_MUSIC_WIDTH,
                                  std::max(SVG_MIN_MUSIC_WIDTH, beats * SVG_BEAT_WIDTH));
    layout.tick_width = music_width / ticks;
    layout.width = std::max(SVG_MIN_WIDTH, SVG_LEFT + ticks * layout.tick_width + SVG_RIGHT);

    layout.lanes_top = SVG_TITLE_HEIGHT + SVG_TEMPO_HEIGHT + SVG_RULER_HEIGHT;
    double y = layout.lanes_top;
    for (int v = 0; v < RD_VOICE_COUNT; v++) {
        const RdVoice& voice = song.voices[v];
        if (!svg_voice_played(song, v)) continue;
        for (const RdTimbre& t : voice.timbres) svg_add_instrument(layout, t.name);
        SvgLane lane = {v, 60, 60, y, 0};
        if (!voice.notes.empty()) {
            lane.low = lane.high = voice.notes[0].number;
            for (const RdNote& n : voice.notes) {
                lane.low = std::min<int>(lane.low, n.number);
                lane.high = std::max<int>(lane.high, n.number);
            }
        }
        int missing = SVG_MIN_SEMITONES - (lane.high - lane.low + 1);
        if (missing > 0) {
            lane.high += missing / 2;
            lane.low -= missing - missing / 2;
        }
        lane.height = std::max(SVG_MIN_LANE,
                               SVG_NAME_STRIP + (lane.high - lane.low + 1) * SVG_SEMITONE + 4);
        layout.lanes.push_back(lane);
        y += lane.height + SVG_LANE_GAP;
    }
    layout.lanes_bottom = y - SVG_LANE_GAP;
    return layout;
}

// The instrument in force at a tick: the last timbre event not after it.
// Notes come in time order, so the search goes on from where the last one
// ended (next: the first event not yet passed).
static const RdTimbre* svg_timbre_at(const RdVoice& voice, int32_t tick, size_t* next) {
    while (*next < voice.timbres.size() && voice.timbres[*next].time <= tick) ++*next;
    return *next > 0 ? &voice.timbres[*next - 1] : nullptr;
}

static void svg_title(FILE* out, const RdSong& song, const SvgLayout& layout, const char* title) {
    std::fprintf(out, "<text x=\"12\" y=\"22\" font-size=\"16\" font-weight=\"bold\">%s</text>\n",
                 svg_escape(title).c_str());
    char measure[64];
    if (song.beats_per_measure > 0)
        std::snprintf(measure, sizeof measure, "%d beats per measure", song.beats_per_measure);
    else
        std::snprintf(measure, sizeof measure, "no measure length (beats are marked)");
    std::fprintf(
        out,
        "<text x=\"12\" y=\"42\" font-size=\"12\">%s mode (%s), %d ticks per beat, %s, "
        "base tempo %s bpm, %d ticks, version %d.%d</text>\n",
        rd_mode_name(song.mode),
        song.mode == RD_MODE_PERCUSSIVE ? "voices 0-5 melodic, 6-10 drums" : "voices 0-8 melodic",
        song.ticks_per_beat, measure, rd_float_text(song.base_tempo).c_str(),
        static_cast<int>(layout.ticks), song.version_major, song.version_minor);
}

// Tempo events above the ruler, each with its beats per minute.
static void svg_tempo_strip(FILE* out, const RdSong& song, const SvgLayout& layout) {
    double y = SVG_TITLE_HEIGHT + SVG_TEMPO_HEIGHT - 4;
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" text-anchor=\"end\" "
                 "fill=\"#555\">tempo (bpm)</text>\n",
                 SVG_LEFT - 8, y);
    double free_from = 0;
    for (const RdValue& t : song.tempos) {
        double x = svg_x(layout, t.time);
        std::fprintf(out,
                     "<line class=\"tempo\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                     "stroke=\"#555\"/>\n",
                     x, y - 10, x, y + 2);
        char label[32];
        std::snprintf(label, sizeof label, "%.1f", static_cast<double>(song.base_tempo * t.value));
        if (x + 2 < free_from) continue;
        std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" fill=\"#555\">%s</text>\n",
                     x + 2, y, label);
        free_from = x + 2 + svg_text_width(label) + 4;
    }
}

// Beat and measure lines over all lanes, numbers on the ruler; without a
// measure length the beats are numbered.
static void svg_grid(FILE* out, const RdSong& song, const SvgLayout& layout) {
    double top = layout.lanes_top - 2, bottom = layout.lanes_bottom;
    double ruler_y = layout.lanes_top - 5;
    int32_t beat = song.ticks_per_beat;
    int32_t measure = song.beats_per_measure > 0 ? beat * song.beats_per_measure : 0;
    int32_t unit = measure > 0 ? measure : beat;
    int number_step = svg_step(unit * layout.tick_width, SVG_MIN_NUMBER_GAP);
    int line_step = svg_step(beat * layout.tick_width, SVG_MIN_LINE_GAP);
    std::fprintf(out,
                 "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\" text-anchor=\"end\" "
                 "fill=\"#555\">%s</text>\n",
                 SVG_LEFT - 8, ruler_y, measure > 0 ? "measure" : "beat");
    std::fputs("<g stroke=\"#e4e4e4\">\n", out);
    for (int32_t b = 0; b * beat <= layout.ticks; b += line_step) {
        if (measure > 0 && (b * beat) % measure == 0) continue;
        double x = svg_x(layout, b * beat);
        std::fprintf(out,
                     "<line class=\"beat\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", x,
                     top, x, bottom);
    }
    std::fputs("</g>\n<g stroke=\"#a0a0a0\">\n", out);
    if (measure > 0)
        for (int32_t t = 0; t <= layout.ticks; t += measure) {
            double x = svg_x(layout, t);
            std::fprintf(
                out, "<line class=\"measure\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n",
                x, top - 8, x, bottom);
        }
    std::fputs("</g>\n<g font-size=\"10\" fill=\"#333\">\n", out);
    for (int32_t n = 0; n * unit <= layout.ticks; n += number_step)
        std::fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%d</text>\n", svg_x(layout, n * unit) + 2,
                     ruler_y, static_cast<int>(n + 1));
    std::fputs("</g>\n", out);
    double end = svg_x(layout, layout.ticks);
    std::fprintf(out,
                 "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#333\" "
                 "stroke-dasharray=\"4 3\"/>\n",
                 end, top, end, bottom);
}

static void svg_lane_labels(FILE* out, const RdSong& song, const SvgLane& lane) {
    const RdVoice& voice = song.voices[lane.voice];
    double y = lane.top + 14;
    std::fprintf(out,
                 "<text x=\"8\" y=\"%.1f\" font-size=\"12\" font-weight=\"bold\">voice %d</text>\n",
                 y, lane.voice);
    std::string kind = "melodic";
    if (svg_is_drum(song, lane.voice)) kind = rd_drum_names[lane.voice - RD_FIRST_PERCUSSION_VOICE];
    std::fprintf(out, "<text x=\"70\" y=\"%.1f\" font-size=\"10\" fill=\"#555\">%s</text>\n", y,
                 kind.c_str());
    std::string range = "no notes";
    if (!voice.notes.empty()) {
        int low = voice.notes[0].number, high = low;
        for (const RdNote& n : voice.notes) {
            low = std::min<int>(low, n.number);
            high = std::max<int>(high, n.number);
        }
        range = std::to_string(voice.notes.size()) + " notes, " + svg_pitch_name(low);
        if (high != low) range += "-" + svg_pitch_name(high);
    }
    std::fprintf(out, "<text x=\"8\" y=\"%.1f\" font-size=\"10\" fill=\"#333\">%s</text>\n", y + 14,
                 range.c_str());
    int changes = rd_instrument_changes(voice);
    std::fprintf(
        out,
        "<text x=\"8\" y=\"%.1f\" font-size=\"10\" fill=\"#333\">%d instrument change%s</text>\n",
        y + 27, changes, changes == 1 ? "" : "s");
}

// Lane background, a faint line at every C, the notes in the colour of
// the instrument they start under, then the instrument changes: a short
// mark at the lane's top edge, above the notes, and the name beside it
// where it fits before the next change and after the last name drawn.
static void svg_lane(FILE* out, const RdSong& song, const SvgLayout& layout, const SvgLane& lane) {
    const RdVoice& voice = song.voices[lane.voice];
    double right = svg_x(layout, layout.ticks);
    double notes_top = lane.top + SVG_NAME_STRIP;
    std::fprintf(out,
                 "<rect class=\"lane\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
                 "fill=\"%s\" fill-opacity=\"0.6\"/>\n",
                 SVG_LEFT, lane.top, right - SVG_LEFT, lane.height,
                 lane.voice % 2 ? "#eef1f5" : "#f6f6f6");
    svg_lane_labels(out, song, lane);
    for (int p = lane.low; p <= lane.high; p++) {
        if (p % SVG_NOTES_PER_OCTAVE != 0) continue;
        double y = notes_top + (lane.high - p + 1) * SVG_SEMITONE;
        std::fprintf(out,
                     "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#d8d8d8\"/>\n"
                     "<text x=\"%.1f\" y=\"%.1f\" font-size=\"8\" text-anchor=\"end\" "
                     "fill=\"#999\">%s</text>\n",
                     SVG_LEFT, y, right, y, SVG_LEFT - 3, y, svg_pitch_name(p).c_str());
    }
    for (double x = SVG_LEFT + SVG_TAG_EVERY; x + SVG_TAG_EVERY / 2 < right; x += SVG_TAG_EVERY)
        std::fprintf(out,
                     "<text x=\"%.1f\" y=\"%.1f\" font-size=\"9\" fill=\"#888\">voice %d</text>\n",
                     x + 3, lane.top + lane.height - 3, lane.voice);
    std::fputs("<g>\n", out);
    size_t next_timbre = 0;
    for (const RdNote& n : voice.notes) {
        const RdTimbre* timbre = svg_timbre_at(voice, n.start, &next_timbre);
        const char* colour = timbre ? svg_instrument_colour(layout, timbre->name) : "#000";
        double width = n.duration * layout.tick_width;
        if (width > 3) width -= 0.8;  // a gap between notes of one pitch
        if (width < 1) width = 1;
        std::fprintf(out,
                     "<rect class=\"note\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
                     "fill=\"%s\"/>\n",
                     svg_x(layout, n.start), notes_top + (lane.high - n.number) * SVG_SEMITONE,
                     width, SVG_SEMITONE - 0.5, colour);
    }
    std::fputs("</g>\n", out);
    double free_from = 0;
    for (size_t i = 0; i < voice.timbres.size(); i++) {
        const RdTimbre& t = voice.timbres[i];
        const char* colour = svg_instrument_colour(layout, t.name);
        double x = svg_x(layout, t.time);
        std::fprintf(out,
                     "<line class=\"change\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" "
                     "stroke=\"%s\" stroke-width=\"1.5\"/>\n",
                     x, lane.top, x, lane.top + SVG_CHANGE_TICK, colour);
        std::string name = name_field_text(t.name);
        double room_until = i + 1 < voice.timbres.size() ? svg_x(layout, voice.timbres[i + 1].time)
                                                         : right;
        double label_end = x + 3 + svg_text_width(name);
        if (x + 3 < free_from || label_end + 2 > room_until) continue;
        std::fprintf(out,
                     "<text class=\"change-name\" x=\"%.1f\" y=\"%.1f\" font-size=\"10\" "
                     "fill=\"#222\">%s</text>\n",
                     x + 3, lane.top + 10, svg_escape(name).c_str());
        free_from = label_end + 6;
    }
}

// Where the legend places the swatch of each instrument, rows wrapped at
// the width of the picture.
static std::vector<std::pair<double, double>> svg_legend_places(const SvgLayout& layout,
                                                                double top) {
    std::vector<std::pair<double, double>> places;
    double x = SVG_LEFT, y = top + 14;
    for (const std::string& name : layout.instruments) {
        double item = 16 + svg_text_width(name_field_text(name)) + 18;
        if (x + item > layout.width - SVG_RIGHT && x > SVG_LEFT) {
            x = SVG_LEFT;
            y += SVG_LEGEND_ROW;
        }
        places.emplace_back(x, y);
        x += item;
    }
    return places;
}

static void svg_legend(FILE* out, const SvgLayout& layout, double top) {
    std::fprintf(
        out, "<text x=\"8\" y=\"%.1f\" font-size=\"11\" font-weight=\"bold\">instruments</text>\n",
        top + 14);
    std::vector<std::pair<double, double>> places = svg_legend_places(layout, top);
    for (size_t i = 0; i < places.size(); i++)
        std::fprintf(out,
                     "<rect x=\"%.1f\" y=\"%.1f\" width=\"12\" height=\"10\" fill=\"%s\"/>\n"
                     "<text x=\"%.1f\" y=\"%.1f\" font-size=\"10\">%s</text>\n",
                     places[i].first, places[i].second - 9, svg_colour(static_cast<int>(i)),
                     places[i].first + 16, places[i].second,
                     svg_escape(name_field_text(layout.instruments[i])).c_str());
}

void rd_write_svg(FILE* out, const RdSong& song, const char* title) {
    SvgLayout layout = svg_layout(song);
    double legend_top = layout.lanes_bottom + 10;
    std::string silent_drums = svg_silent_drums(song);
    if (!silent_drums.empty()) legend_top += SVG_NOTE_ROW;
    std::vector<std::pair<double, double>> places = svg_legend_places(layout, legend_top);
    layout.height = (places.empty() ? legend_top + 14 : places.back().second) + SVG_BOTTOM;
    std::fprintf(out,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                 "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n"
                 "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n",
                 layout.width, layout.height, layout.width, layout.height);
    svg_title(out, song, layout, title);
    svg_tempo_strip(out, song, layout);
    svg_grid(out, song, layout);
    for (const SvgLane& lane : layout.lanes) svg_lane(out, song, layout, lane);
    if (!silent_drums.empty())
        std::fprintf(out,
                     "<text class=\"silent-drums\" x=\"8\" y=\"%.1f\" font-size=\"10\" "
                     "fill=\"#555\">drums without notes (no lane): %s</text>\n",
                     layout.lanes_bottom + 20, silent_drums.c_str());
    svg_legend(out, layout, legend_top);
    std::fputs("</svg>\n", out);
}
