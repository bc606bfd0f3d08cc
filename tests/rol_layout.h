// The expected bytes of a .ROL file, built field by field from the file
// layout (not from the writer's tables), and a small reader of the same
// layout for the checks that need the song's length and tempo.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "byte_order.h"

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
    auto put = [&fixed](int offset, int value) { fixed.replace(offset - 54, 2, le16(value)); };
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
// tempo, tempo events and the length of every voice's note track. Empty
// when the bytes do not follow the layout.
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

inline Timing read_timing(const Bytes& file) {
    Timing t;
    size_t at = 0;
    auto have = [&](size_t n) { return at + n <= file.size(); };
    auto word = [&]() {
        int v = static_cast<int16_t>(static_cast<uint8_t>(file[at]) |
                                     (static_cast<uint8_t>(file[at + 1]) << 8));
        at += 2;
        return v;
    };
    auto real = [&]() {
        float v;
        std::memcpy(&v, file.data() + at, 4);
        at += 4;
        return v;
    };
    if (!have(201)) return t;
    at = 44;
    t.ticks_per_beat = word();
    at = 197;
    t.base_tempo = real();
    if (!have(2)) return t;
    int count = word();
    for (int i = 0; i < count; i++) {
        if (!have(6)) return t;
        int time = word();
        t.tempos.push_back({time, real()});
    }
    for (int v = 0; v < 11; v++) {
        at += 15;
        if (!have(2)) return t;
        int total = word();
        t.voice_lengths.push_back(total);
        for (int sum = 0; total > 0 && sum < total;) {
            if (!have(4)) return t;
            word();
            int duration = word();
            if (duration <= 0) return t;
            sum += duration;
        }
        at += 15;
        if (!have(2)) return t;
        int timbres = word();
        at += 14u * static_cast<size_t>(timbres) + 15 + 8 + 15 + 8;
    }
    t.valid = at == file.size();
    return t;
}

}  // namespace rol
