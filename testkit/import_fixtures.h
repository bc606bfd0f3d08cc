// Files of the FM instrument formats that bnktool imports, built from
// their documented layouts (all numbers little-endian):
// - SBI: "SBI" 0x1A, a 32-byte name, 16 instrument bytes;
// - IBK: "IBK" 0x1A, 128 instruments of 16 bytes, 128 names of 9 bytes;
// - the instrument bytes of both: modulator and carrier of 0x20, 0x40,
//   0x60, 0x80 and 0xE0 in turn, then 0xC0, then 5 spare bytes;
// - GENMIDI: "#OPL_II#", 175 instruments of 36 bytes, 175 names of 32
//   bytes; an instrument: flags (16 bits, bit 0 fixed note), fine tuning,
//   fixed note, two voices of 16 bytes; a voice: modulator 0x20, 0x60,
//   0x80, 0xE0, key scale (0x40's top bits), level (0x40's low bits),
//   feedback/connection (0xC0), the same six for the carrier, a spare
//   byte, the note offset (signed 16 bits);
// - WAD: "IWAD" or "PWAD", lump count (32 bits), directory position (32
//   bits); entries of position, size and an 8-byte name.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "testkit/test_support.h"

namespace import_fixtures {

inline Bytes padded(Bytes text, size_t size) {
    text.resize(size, '\0');
    return text;
}

// An operator's five registers.
struct Operator {
    uint8_t r20, r40, r60, r80, re0;
};

// The 16 instrument bytes of SBI and IBK.
inline Bytes register_record(const Operator& m, const Operator& c, uint8_t c0) {
    Bytes r = {static_cast<char>(m.r20), static_cast<char>(c.r20), static_cast<char>(m.r40),
               static_cast<char>(c.r40), static_cast<char>(m.r60), static_cast<char>(c.r60),
               static_cast<char>(m.r80), static_cast<char>(c.r80), static_cast<char>(m.re0),
               static_cast<char>(c.re0), static_cast<char>(c0)};
    return r + Bytes(5, '\0');
}

inline Bytes sbi_file(const Bytes& name, const Bytes& record) {
    return Bytes("SBI\x1A", 4) + padded(name, 32) + record;
}

// Instruments past the given ones are all zero, with empty names.
inline Bytes ibk_file(const std::vector<std::pair<Bytes, Bytes>>& instruments) {
    Bytes records, names;
    for (size_t i = 0; i < 128; i++) {
        records += i < instruments.size() ? instruments[i].second : Bytes(16, '\0');
        names += padded(i < instruments.size() ? instruments[i].first : "", 9);
    }
    return Bytes("IBK\x1A", 4) + records + names;
}

struct GmInstrument {
    uint16_t flags;
    uint8_t fixed_note;
    Operator modulator, carrier;
    uint8_t c0;
    int16_t note_offset;
    Bytes name;
};

// A GENMIDI voice: 0x40 split into key scale and level.
inline Bytes gm_voice(const GmInstrument& g) {
    auto op = [](const Operator& o) {
        return Bytes{static_cast<char>(o.r20),        static_cast<char>(o.r60),
                     static_cast<char>(o.r80),        static_cast<char>(o.re0),
                     static_cast<char>(o.r40 & 0xC0), static_cast<char>(o.r40 & 0x3F)};
    };
    return op(g.modulator) + static_cast<char>(g.c0) + op(g.carrier) + Bytes(1, '\0') +
           le16(static_cast<uint16_t>(g.note_offset));
}

// 175 instruments: the given ones first, then copies of the last one with
// numbered names; the second voice repeats the first one inverted, so that
// reading it instead shows.
inline Bytes genmidi_lump(std::vector<GmInstrument> instruments) {
    while (instruments.size() < 175) {
        GmInstrument g = instruments.back();
        g.name = "Instrument " + std::to_string(instruments.size());
        instruments.push_back(g);
    }
    Bytes records, names;
    for (const GmInstrument& g : instruments) {
        Bytes voice = gm_voice(g), other;
        for (char c : voice) other += static_cast<char>(~c);
        records += le16(g.flags) + Bytes(1, '\x80') + static_cast<char>(g.fixed_note) + voice +
                   other;
        names += padded(g.name, 32);
    }
    return "#OPL_II#" + records + names;
}

inline Bytes wad_file(const Bytes& kind, const std::vector<std::pair<Bytes, Bytes>>& lumps) {
    Bytes body, directory;
    uint32_t at = 12;
    for (const auto& lump : lumps) {
        directory += le32(at) + le32(static_cast<uint32_t>(lump.second.size())) +
                     padded(lump.first, 8);
        body += lump.second;
        at += static_cast<uint32_t>(lump.second.size());
    }
    return kind + le32(static_cast<uint32_t>(lumps.size())) + le32(at) + body + directory;
}

}  // namespace import_fixtures
