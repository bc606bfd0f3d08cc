// The expected bytes of a .ROL file, built field by field from the file
// layout (not from the writer's tables), and what the checks that need the
// song's length and tempo take of roldump's reading of a file.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "testkit/byte_order.h"
#include "roldump/rol_reader.h"

namespace rol {

using Bytes = std::string;

inline Bytes f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Bytes out;
    for (int i = 0; i < 4; i++) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}

inline Bytes raw(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

// 120.00768 beats per minute: the base tempo of a song without tempo events.
inline float default_tempo() {
    float value;
    std::memcpy(&value, raw({0xEF, 0x03, 0xF0, 0x42}).data(), 4);
    return value;
}

// The 201-byte header.
inline Bytes header(int beats_per_measure, bool percussive, float base_tempo) {
    Bytes out = le16(0) + le16(4);
    Bytes signature = "\\roll\\default";
    signature.resize(40, '\0');
    out += signature;
    out += le16(12) + le16(beats_per_measure) + le16(48) + le16(56);
    out += '\0';
    out += static_cast<char>(percussive ? 0 : 1);
    // 128 fixed bytes at offset 54: zero but for the word 22 at offset 70
    // and the words 1 at the even offsets 76 to 142, 2 at offset 92.
    Bytes fixed(128, '\0');
    auto put = [&fixed](int offset, int value) {
        fixed.replace(static_cast<size_t>(offset - 54), 2, le16(value));
    };
    put(70, 22);
    for (int offset = 76; offset <= 142; offset += 2) put(offset, offset == 92 ? 2 : 1);
    out += fixed;
    out += Bytes("Tempo", 5) + '\0' + raw({0x2B, 0x2A, 0xF0, 0x43, 0xF0, 0x43, 0x2B, 0x2A, 0x46});
    out += f32(base_tempo);
    return out;
}

inline Bytes tempo_track(const std::vector<std::pair<int, float>>& events) {
    Bytes out = le16(static_cast<int>(events.size()));
    for (const auto& e : events) out += le16(e.first) + f32(e.second);
    return out;
}

struct Record {
    int note;  // 0 for a rest
    int duration;
};

struct Timbre {
    int time;
    std::string name;
};

// One voice section: note track (total and records), timbre track,
// volume and pitch tracks (by default the converter's single events 0.75
// and 1.0). Names are padded with NULs to 9 bytes.
inline Bytes voice(int total, const std::vector<Record>& records,
                   const std::vector<Timbre>& timbres = {{0, "piano1"}},
                   const std::vector<std::pair<int, float>>& volumes = {{0, 0.75f}},
                   const std::vector<std::pair<int, float>>& pitches = {{0, 1.0f}}) {
    Bytes out = Bytes("Voix  0", 7) + '\0' + raw({0xF0, 0x43, 0x00, 0x00, 0xBC, 0x33, 0xCB});
    out += le16(total);
    for (const Record& r : records) out += le16(r.note) + le16(r.duration);
    out += Bytes("Timbre  0", 9) + '\0' + raw({0x56, 0x6F, 0x69, 0x78, 0x20});
    out += le16(static_cast<int>(timbres.size()));
    for (const Timbre& t : timbres) {
        Bytes name = t.name;
        name.resize(9, '\0');
        out += le16(t.time) + name + '\0' + le16(0);
    }
    out += Bytes("Volume  0", 9) + '\0' + raw({0x54, 0x69, 0x6D, 0x62, 0x72});
    out += le16(static_cast<int>(volumes.size()));
    for (const auto& e : volumes) out += le16(e.first) + f32(e.second);
    out += Bytes("Pitch  0", 8) + '\0' + '\0' + raw({0x54, 0x69, 0x6D, 0x62, 0x72});
    out += le16(static_cast<int>(pitches.size()));
    for (const auto& e : pitches) out += le16(e.first) + f32(e.second);
    return out;
}

inline Bytes empty_voice() {
    return voice(0, {});
}

// A whole file: voices not given are empty.
struct Song {
    int ticks_per_beat = 12;
    int beats_per_measure = 0;
    bool percussive = false;
    float base_tempo = default_tempo();
    std::vector<std::pair<int, float>> tempos = {{0, 1.0f}};
    std::vector<Bytes> voices;

    Bytes bytes() const {
        Bytes out = header(beats_per_measure, percussive, base_tempo) + tempo_track(tempos);
        out.replace(44, 2, le16(ticks_per_beat));
        for (size_t v = 0; v < 11; v++) out += v < voices.size() ? voices[v] : empty_voice();
        return out;
    }
};

// What a player needs to know of a written file: its resolution, base
// tempo, tempo events and the length of every voice's note track, as
// roldump's reader reads them. Empty when the reader refuses the bytes or
// a note lasts no time.
struct Timing {
    bool valid = false;
    int ticks_per_beat = 0;
    float base_tempo = 0;
    std::vector<std::pair<int, float>> tempos;
    std::vector<int> voice_lengths;

    int length() const {
        int longest = 0;
        for (int l : voice_lengths) longest = l > longest ? l : longest;
        return longest;
    }

    // Seconds from tick 0 to the given tick, one tick lasting
    // 60 / (ticks_per_beat * base_tempo * multiplier) seconds.
    double seconds_until(int tick) const {
        double total = 0;
        for (size_t i = 0; i < tempos.size(); i++) {
            int from = tempos[i].first;
            int to = i + 1 < tempos.size() ? tempos[i + 1].first : tick;
            if (to > tick) to = tick;
            if (to <= from) continue;
            total += (to - from) * 60.0 /
                     (ticks_per_beat * static_cast<double>(base_tempo) * tempos[i].second);
        }
        return total;
    }
};

// The song as roldump's reader reads it; false with its message (and the
// offset of the field at fault) in `problem`.
inline bool read_song(const Bytes& file, RdSong* song, std::string* problem = nullptr) {
    RdError error;
    if (rd_read_song(reinterpret_cast<const uint8_t*>(file.data()), file.size(), song, &error))
        return true;
    if (problem) *problem = "offset " + std::to_string(error.offset) + ": " + error.message;
    return false;
}

inline Timing read_timing(const Bytes& file) {
    Timing t;
    RdSong song;
    if (!read_song(file, &song)) return t;
    t.ticks_per_beat = song.ticks_per_beat;
    t.base_tempo = song.base_tempo;
    for (const RdValue& e : song.tempos) t.tempos.push_back({e.time, e.value});
    for (const RdVoice& v : song.voices) {
        t.voice_lengths.push_back(v.length);
        for (const RdNote& n : v.notes)
            if (n.duration <= 0) return Timing();
    }
    t.valid = true;
    return t;
}

// The song as the converter lays it out field by field: the fixed header,
// names and single volume and pitch events around what the reader read;
// the header with the tempo track, then for each voice its note track's
// records (rests where the reader folded them away) and the sections that
// follow them. A note 0 reads as a rest, so a rest here may stand for
// several records in the file.
struct Layout {
    Bytes head;
    struct Voice {
        Bytes name_and_length;
        std::vector<Record> records;
        Bytes after;  // timbre, volume and pitch tracks
    };
    std::vector<Voice> voices;
};

inline Layout converter_layout(const RdSong& read) {
    Layout layout;
    std::vector<std::pair<int, float>> tempos;
    for (const RdValue& e : read.tempos) tempos.push_back({e.time, e.value});
    layout.head = header(read.beats_per_measure, read.mode == RD_MODE_PERCUSSIVE, read.base_tempo) +
                  tempo_track(tempos);
    layout.head.replace(44, 2, le16(static_cast<uint16_t>(read.ticks_per_beat)));
    for (const RdVoice& v : read.voices) {
        Layout::Voice out;
        int32_t at = 0;
        for (const RdNote& n : v.notes) {
            if (n.start > at) out.records.push_back({0, static_cast<int>(n.start - at)});
            out.records.push_back({n.number, n.duration});
            at = n.start + n.duration;
        }
        if (v.length > at) out.records.push_back({0, static_cast<int>(v.length - at)});
        std::vector<Timbre> timbres;
        for (const RdTimbre& e : v.timbres) timbres.push_back({e.time, e.name});
        std::vector<std::pair<int, float>> volumes, pitches;
        for (const RdValue& e : v.volumes) volumes.push_back({e.time, e.value});
        for (const RdValue& e : v.pitches) pitches.push_back({e.time, e.value});
        Bytes empty = voice(v.length, {}, timbres, volumes, pitches);
        out.name_and_length = empty.substr(0, 17);
        out.after = empty.substr(17);
        layout.voices.push_back(out);
    }
    return layout;
}

}  // namespace rol
