#include "converter/resolution.h"

#include <algorithm>
#include <vector>

#include "converter/capture.h"
#include "converter/voices.h"

int64_t rol_ticks(int64_t product, int16_t division, bool rounded) {
    if (rounded && product >= 0 && division > 0) return (2 * product + division) / (2 * division);
    return product / division;
}

// Whether a MIDI time fits the grid of the given resolution up to limit.
static bool time_fits(const Capture& capture, uint32_t time, int16_t resolution, int64_t limit) {
    if (time > static_cast<uint32_t>(INT32_MAX) || capture.midi_division <= 0) return false;
    return rol_ticks(int64_t{resolution} * time, capture.midi_division, true) <= limit;
}

// The latest time of any event (the end of the longest track at least),
// and of any note-on, whose provisional end lies a tick after it.
struct SongExtent {
    uint32_t last_event;
    uint32_t last_note;
};

static SongExtent song_extent(const Capture& capture) {
    SongExtent x{capture.song_end_time, 0};
    for (int t = 0; t < capture.track_table.count; t++) {
        for (const SongEvent* e = capture.track_table.head[t]->next; e; e = e->next) {
            if (e->time > x.last_event) x.last_event = e->time;
            if (e->kind == EV_NOTE_ON && e->time > x.last_note) x.last_note = e->time;
        }
    }
    return x;
}

static bool song_fits(const Capture& capture, const SongExtent& x, int16_t resolution) {
    return time_fits(capture, x.last_event, resolution, ROL_TIME_LIMIT) &&
           time_fits(capture, x.last_note, resolution, ROL_TIME_LIMIT - 1);
}

// A tempo change of the song: from `time` on, `tempo` microseconds per
// quarter note, all 24 bits of it.
struct TempoChange {
    uint32_t time;
    uint32_t tempo;
};

// The song's tempo changes in merge order: by time, then track, so that of
// those at one time the last holds.
static std::vector<TempoChange> tempo_changes(const Capture& capture) {
    std::vector<TempoChange> changes;
    for (int t = 0; t < capture.track_table.count; t++)
        for (const SongEvent* e = capture.track_table.head[t]->next; e; e = e->next)
            if (e->kind == EV_TEMPO)
                changes.push_back({e->time, (static_cast<uint32_t>(e->data1 & 0xFF) << 16) |
                                                (static_cast<uint32_t>(e->data2 & 0xFF) << 8) |
                                                static_cast<uint32_t>(e->data3 & 0xFF)});
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.time < b.time; });
    return changes;
}

static const uint32_t MIDI_DEFAULT_TEMPO = 500000;

// How near the grid of a resolution puts the note-ons to their MIDI times:
// how many lie within ON_TIME_MICROSECONDS, and all their distances
// together. A note-on at MIDI time t lands on tick r, |r d - R t| / (R d)
// of a quarter note away, which at the tempo T in force is
// |r d - R t| T / (R d) microseconds.
struct GridFit {
    int64_t on_time;
    int64_t distance;  // microseconds
};

static GridFit grid_fit(const Capture& capture, int16_t resolution,
                        const std::vector<TempoChange>& changes) {
    const int64_t d = capture.midi_division, R = resolution;
    GridFit fit{0, 0};
    for (int t = 0; t < capture.track_table.count; t++) {
        size_t next = 0;
        uint32_t tempo = MIDI_DEFAULT_TEMPO;
        for (const SongEvent* e = capture.track_table.head[t]->next; e; e = e->next) {
            // A track's times only go back past 2^32 ticks, far beyond the grid.
            if (e->kind != EV_NOTE_ON || e->time > static_cast<uint32_t>(INT32_MAX)) continue;
            while (next < changes.size() && changes[next].time <= e->time)
                tempo = changes[next++].tempo;
            int64_t r = rol_ticks(R * e->time, capture.midi_division, true);
            int64_t off = r * d - R * e->time;
            if (off < 0) off = -off;
            if (off * tempo <= ON_TIME_MICROSECONDS * R * d) fit.on_time++;
            fit.distance += off * tempo / (R * d);
        }
    }
    return fit;
}

static bool nearer(const GridFit& a, const GridFit& b) {
    return a.on_time > b.on_time || (a.on_time == b.on_time && a.distance < b.distance);
}

int16_t auto_resolution(const Capture& capture) {
    SongExtent x = song_extent(capture);
    if (song_fits(capture, x, AUTO_RESOLUTIONS[0])) return AUTO_RESOLUTIONS[0];
    int16_t coarse = 0;  // the finest of the others that fits
    for (int i = 1; i < AUTO_RESOLUTION_COUNT && !coarse; i++)
        if (song_fits(capture, x, AUTO_RESOLUTIONS[i])) coarse = AUTO_RESOLUTIONS[i];
    if (!coarse) return AUTO_RESOLUTIONS[AUTO_RESOLUTION_COUNT - 1];
    std::vector<TempoChange> changes = tempo_changes(capture);
    int16_t best = coarse;
    GridFit best_fit = grid_fit(capture, coarse, changes);
    for (int16_t r = static_cast<int16_t>(AUTO_RESOLUTIONS[0] - 1); r > coarse; r--) {
        if (!song_fits(capture, x, r)) continue;
        GridFit fit = grid_fit(capture, r, changes);
        if (nearer(fit, best_fit)) {
            best = r;
            best_fit = fit;
        }
    }
    return best;
}
