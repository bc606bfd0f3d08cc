#include "bnktool/bnk_import.h"

#include <cstring>
#include <set>

#include "common/ascii.h"
#include "common/path_split.h"
#include "instruments/rule_syntax.h"

// The operator fields, by their place in bnk_operator_fields.
enum {
    F_KSL,
    F_MULTIPLE,
    F_FEEDBACK,
    F_ATTACK,
    F_SUSTAIN_LEVEL,
    F_SUSTAINING,
    F_DECAY,
    F_RELEASE,
    F_OUTPUT,
    F_TREMOLO,
    F_VIBRATO,
    F_KSR,
    F_CONNECTION,
    F_WAVE
};

// The chip's register bits and the bank fields they go to. Connection is
// inverted: the chip's bit 0 of 0xC0 set means both operators are heard,
// the bank's 1 means frequency modulation.
const BnkRegisterBits bnk_register_bits[BNK_REGISTER_BITS] = {
    {0x20, 7, 1, F_TREMOLO, false},    {0x20, 6, 1, F_VIBRATO, false},
    {0x20, 5, 1, F_SUSTAINING, false}, {0x20, 4, 1, F_KSR, false},
    {0x20, 0, 15, F_MULTIPLE, false},  {0x40, 6, 3, F_KSL, false},
    {0x40, 0, 63, F_OUTPUT, false},    {0x60, 4, 15, F_ATTACK, false},
    {0x60, 0, 15, F_DECAY, false},     {0x80, 4, 15, F_SUSTAIN_LEVEL, false},
    {0x80, 0, 15, F_RELEASE, false},   {0xC0, 1, 7, F_FEEDBACK, false},
    {0xC0, 0, 1, F_CONNECTION, true},  {0xE0, 0, 3, F_WAVE, false},
};

void bnk_set_operator(uint8_t* record, int op, const BnkRegisters& r, uint8_t c0) {
    for (const BnkRegisterBits& bits : bnk_register_bits) {
        uint8_t value = 0;
        switch (bits.reg) {
            case 0x20: value = r.r20; break;
            case 0x40: value = r.r40; break;
            case 0x60: value = r.r60; break;
            case 0x80: value = r.r80; break;
            case 0xC0: value = c0; break;
            default: value = r.re0; break;
        }
        int field = (value >> bits.shift) & bits.mask;
        if (bits.inverted) field = bits.mask - field;
        if (bits.field == F_FEEDBACK && op == 1) field = 0;
        record[bnk_operator_fields[bits.field].offset[op]] = static_cast<uint8_t>(field);
    }
}

// ---------------------------------------------------------------------------
// The formats.

static const char SBI_SIGNATURE[] = "SBI\x1A";
static const char IBK_SIGNATURE[] = "IBK\x1A";
static const char GENMIDI_SIGNATURE[] = "#OPL_II#";
static const int SIGNATURE_SIZE = 4, GENMIDI_SIGNATURE_SIZE = 8;

// SBI: signature, a 32-byte name, the 16 bytes of an instrument.
static const size_t SBI_NAME_SIZE = 32;
static const size_t SBI_NEEDED = 4 + SBI_NAME_SIZE + 11;  // through the 0xC0 byte
// The instrument bytes of SBI and IBK: modulator and carrier of each
// register in turn, then 0xC0, then 5 bytes of no use here.
static const size_t REGISTER_RECORD_SIZE = 16;
// IBK: signature, 128 instruments of 16 bytes, 128 names of 9 bytes.
static const int IBK_COUNT = 128;
static const size_t IBK_NAME_SIZE = 9;
static const size_t IBK_NAMES_AT = 4 + IBK_COUNT * REGISTER_RECORD_SIZE;
static const size_t IBK_SIZE = IBK_NAMES_AT + IBK_COUNT * IBK_NAME_SIZE;
// GENMIDI: signature, 175 instruments of 36 bytes, 175 names of 32 bytes.
// An instrument: flags (16 bits), fine tuning, fixed note, two voices of
// 16 bytes; a voice: modulator 0x20, 0x60, 0x80, 0xE0, key scale, level,
// feedback, the same six for the carrier, a spare byte and the note
// offset (signed 16 bits).
static const int GM_COUNT = GM_MELODIC + GM_PERCUSSION;
static const size_t GM_INSTRUMENT_SIZE = 36, GM_NAME_SIZE = 32;
static const size_t GM_NAMES_AT = GENMIDI_SIGNATURE_SIZE + GM_COUNT * GM_INSTRUMENT_SIZE;
static const size_t GM_SIZE = GM_NAMES_AT + GM_COUNT * GM_NAME_SIZE;
static const int GM_FLAG_FIXED = 1;
static const size_t GM_VOICE = 4, GM_OFFSET = 14, GM_CARRIER = 7;
// WAD: "IWAD" or "PWAD", lump count, directory position; the directory's
// entries: position, size, an 8-byte name.
static const size_t WAD_HEADER_SIZE = 12, WAD_ENTRY_SIZE = 16, WAD_NAME_SIZE = 8;

static std::string file_text(const uint8_t* bytes, size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, size));
}

static BnkImported bnk_blank() {
    BnkImported imported;
    std::memset(imported.instrument.bytes, 0, sizeof imported.instrument.bytes);
    imported.instrument.line = 0;
    imported.instrument.record = -1;
    imported.gm_number = -1;
    imported.fixed = false;
    imported.fixed_note = 0;
    imported.note_offset = 0;
    return imported;
}

// The 16 instrument bytes of SBI and IBK.
static void bnk_from_register_record(const uint8_t* r, uint8_t* record) {
    for (int op = 0; op < 2; op++) {
        BnkRegisters registers = {r[op], r[2 + op], r[4 + op], r[6 + op], r[8 + op]};
        bnk_set_operator(record, op, registers, r[10]);
    }
}

static std::string bnk_stem(const char* path) {
    std::string name = path;
    name = name.substr(path_folder_length(name));
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

// False, with the message, when a part of `found` bytes is shorter than
// `needed`.
static bool bnk_long_enough(const char* path, const char* what, size_t needed, size_t found,
                            std::string* message) {
    if (found < needed)
        *message = bnk_message("%s: %s is cut short: %zu bytes, %zu needed", path, what, found,
                               needed);
    return found >= needed;
}

static bool bnk_import_genmidi(const char* path, const uint8_t* g, size_t size,
                               std::vector<BnkImported>* out, std::string* message) {
    if (!bnk_long_enough(path, "the GENMIDI bank", GM_SIZE, size, message)) return false;
    std::vector<BnkImported>& instruments = *out;
    for (int i = 0; i < GM_COUNT; i++) {
        const uint8_t* r = g + GENMIDI_SIGNATURE_SIZE + GM_INSTRUMENT_SIZE * static_cast<size_t>(i);
        const uint8_t* v = r + GM_VOICE;
        BnkImported imported = bnk_blank();
        for (int op = 0; op < 2; op++) {
            const uint8_t* o = v + GM_CARRIER * static_cast<size_t>(op);
            BnkRegisters registers = {o[0], static_cast<uint8_t>((o[4] & 0xC0) | (o[5] & 0x3F)),
                                      o[1], o[2], o[3]};
            bnk_set_operator(imported.instrument.bytes, op, registers, v[6]);
        }
        char name[16];
        if (i < GM_MELODIC)
            std::snprintf(name, sizeof name, "GM%03d", i);
        else
            std::snprintf(name, sizeof name, "DR%02d", i - GM_MELODIC + GM_FIRST_DRUM);
        imported.instrument.name = name;
        imported.long_name = file_text(g + GM_NAMES_AT + GM_NAME_SIZE * static_cast<size_t>(i),
                                       GM_NAME_SIZE);
        imported.gm_number = i;
        imported.fixed = (bank_le16(r) & GM_FLAG_FIXED) != 0;
        imported.fixed_note = r[3];
        imported.note_offset = static_cast<int16_t>(bank_le16(v + GM_OFFSET));
        instruments.push_back(imported);
    }
    return true;
}

static bool bnk_import_wad(const char* path, const uint8_t* bytes, size_t size,
                           std::vector<BnkImported>* out, std::string* message) {
    if (!bnk_long_enough(path, "the WAD file", WAD_HEADER_SIZE, size, message)) return false;
    uint64_t count = bank_le32(&bytes[4]), directory = bank_le32(&bytes[8]);
    if (count > 0x7FFFFFFF || directory + count * WAD_ENTRY_SIZE > size) {
        *message = bnk_message("%s: the WAD file is cut short: its directory lies past its end",
                               path);
        return false;
    }
    // A later lump of the same name takes the place of an earlier one.
    const uint8_t* lump = nullptr;
    uint64_t lump_size = 0;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t* entry = &bytes[directory + i * WAD_ENTRY_SIZE];
        if (std::memcmp(entry + 8, "GENMIDI\0", WAD_NAME_SIZE) != 0) continue;
        uint64_t at = bank_le32(entry), length = bank_le32(entry + 4);
        if (at + length > size) {
            *message = bnk_message(
                "%s: the WAD file is cut short: its GENMIDI lump lies past its end", path);
            return false;
        }
        lump = &bytes[at];
        lump_size = length;
    }
    if (!lump) {
        *message = bnk_message("%s: the WAD file has no GENMIDI lump", path);
        return false;
    }
    if (lump_size < GENMIDI_SIGNATURE_SIZE ||
        std::memcmp(lump, GENMIDI_SIGNATURE, GENMIDI_SIGNATURE_SIZE) != 0) {
        *message = bnk_message("%s: the GENMIDI lump does not begin with %s", path,
                               GENMIDI_SIGNATURE);
        return false;
    }
    return bnk_import_genmidi(path, lump, lump_size, out, message);
}

bool bnk_import_file(const char* path, std::vector<BnkImported>* instruments,
                     std::string* message) {
    std::vector<uint8_t> bytes;
    return bnk_read_file(path, &bytes, message) &&
           bnk_import_bytes(path, bytes.data(), bytes.size(), instruments, message);
}

bool bnk_import_bytes(const char* path, const uint8_t* b, size_t size,
                      std::vector<BnkImported>* out, std::string* message) {
    auto starts = [&](const char* signature, size_t length) {
        return size >= length && std::memcmp(b, signature, length) == 0;
    };
    std::vector<BnkImported>& instruments = *out;
    instruments.clear();
    if (starts(SBI_SIGNATURE, SIGNATURE_SIZE)) {
        if (!bnk_long_enough(path, "the SBI file", SBI_NEEDED, size, message)) return false;
        BnkImported imported = bnk_blank();
        bnk_from_register_record(b + SIGNATURE_SIZE + SBI_NAME_SIZE, imported.instrument.bytes);
        imported.instrument.name = file_text(b + SIGNATURE_SIZE, SBI_NAME_SIZE);
        if (imported.instrument.name.empty()) imported.instrument.name = bnk_stem(path);
        instruments.push_back(imported);
    } else if (starts(IBK_SIGNATURE, SIGNATURE_SIZE)) {
        if (!bnk_long_enough(path, "the IBK file", IBK_SIZE, size, message)) return false;
        for (int i = 0; i < IBK_COUNT; i++) {
            BnkImported imported = bnk_blank();
            bnk_from_register_record(
                b + SIGNATURE_SIZE + REGISTER_RECORD_SIZE * static_cast<size_t>(i),
                imported.instrument.bytes);
            imported.instrument.name = file_text(
                b + IBK_NAMES_AT + IBK_NAME_SIZE * static_cast<size_t>(i), IBK_NAME_SIZE);
            if (imported.instrument.name.empty()) {
                char name[16];
                std::snprintf(name, sizeof name, "INS%03d", i);
                imported.instrument.name = name;
            }
            instruments.push_back(imported);
        }
    } else if (starts(GENMIDI_SIGNATURE, GENMIDI_SIGNATURE_SIZE)) {
        return bnk_import_genmidi(path, b, size, out, message);
    } else if (starts("IWAD", SIGNATURE_SIZE) || starts("PWAD", SIGNATURE_SIZE)) {
        return bnk_import_wad(path, b, size, out, message);
    } else {
        *message = bnk_message("%s: not an SBI, IBK, GENMIDI or WAD file", path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Names and the rule file.

// The characters a bank name is made of, in the order in which the last
// resort below tries them.
static const char BNK_NAME_CHARS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
static const uint64_t BNK_NAME_CHAR_COUNT = sizeof BNK_NAME_CHARS - 1;

static bool bnk_name_char(char c) {
    return c != '\0' && std::strchr(BNK_NAME_CHARS, c) != nullptr;
}

// How many rests of `length` characters there are; how many names a
// prefix leaves `room` characters for (room 1: 39, the prefix alone among
// them; room 2: 1483).
static uint64_t bnk_rests_of(size_t length) {
    uint64_t count = 1;
    for (size_t i = 0; i < length; i++) count *= BNK_NAME_CHAR_COUNT;
    return count;
}

static uint64_t bnk_names_in(size_t room) {
    uint64_t count = 0;
    for (size_t length = 0; length <= room; length++) count += bnk_rests_of(length);
    return count;
}

// The last resort for a unique name, when a number no longer fits: the
// rests of `room` characters, then of fewer, down to the empty one, in the
// order of BNK_NAME_CHARS; `position` counts through them, below
// bnk_names_in(room).
static std::string bnk_spare_rest(uint64_t position, size_t room) {
    for (size_t left = room + 1; left-- > 0;) {
        uint64_t count = bnk_rests_of(left);
        if (position >= count) {
            position -= count;
            continue;
        }
        std::string rest(left, ' ');
        for (size_t i = left; i-- > 0;) {
            rest[i] = BNK_NAME_CHARS[position % BNK_NAME_CHAR_COUNT];
            position /= BNK_NAME_CHAR_COUNT;
        }
        return rest;
    }
    return std::string();
}

bool bnk_name_instruments(std::vector<BnkImported>& instruments, const std::string& prefix,
                          std::string* message) {
    std::string lead = ascii_upper(prefix);
    // main takes prefixes of 1 to 7 characters; a longer one leaves no room.
    size_t room = lead.size() < BNK_NAME_LENGTH ? BNK_NAME_LENGTH - lead.size() : 0;
    uint64_t names = bnk_names_in(room);
    if (!lead.empty() && instruments.size() > names) {
        *message = bnk_message(
            "--prefix %s: a prefix of %zu characters leaves %llu distinct names, fewer than the "
            "%zu instruments",
            prefix.c_str(), lead.size(), static_cast<unsigned long long>(names),
            instruments.size());
        return false;
    }
    std::set<std::string> taken;
    uint64_t spare = 0;  // every spare rest before it is taken
    for (BnkImported& imported : instruments) {
        std::string& name = imported.instrument.name;
        if (imported.long_name.empty()) imported.long_name = name;
        std::string rest;
        for (char c : ascii_upper(name))
            if (bnk_name_char(c)) rest += c;
        if (lead.empty() && rest.empty()) rest = "INS";
        // The prefix stays whole; the rest is cut to fit, and a number at
        // its end makes it unique.
        std::string candidate = lead + rest.substr(0, room);
        for (int n = 2; taken.count(candidate); n++) {
            std::string number = std::to_string(n);
            if (number.size() > room) {
                while (spare < names && taken.count(candidate = lead + bnk_spare_rest(spare, room)))
                    spare++;
                break;
            }
            candidate = lead + rest.substr(0, room - number.size()) + number;
        }
        taken.insert(candidate);
        if (imported.long_name == candidate) imported.long_name.clear();
        name = candidate;
    }
    return true;
}

// A name from a file, fit for a comment line of the rule file.
static std::string bnk_comment_text(const std::string& name) {
    std::string text;
    for (char c : name) text += (c >= ' ' && c <= '~') ? c : '?';
    return text;
}

std::vector<BnkInstrument> bnk_imported_instruments(const std::vector<BnkImported>& imported) {
    std::vector<BnkInstrument> instruments;
    for (const BnkImported& i : imported) instruments.push_back(i.instrument);
    return instruments;
}

bool bnk_from_genmidi(const std::vector<BnkImported>& imported) {
    return !imported.empty() && imported[0].gm_number >= 0;
}

// The lowest and highest note a ROL note can be: 0 is a rest.
static const int GM_LOWEST_NOTE = 1, GM_HIGHEST_NOTE = 127;

std::string bnk_gm_rules(const std::vector<BnkImported>& instruments,
                         const std::string& bank_name) {
    std::string text;
    text += "# General MIDI in melodic mode (9 voices) for " + bank_name +
            ", made by bnktool import.\n";
    text += "# Use: rezed song.mid THIS-FILE, with " + bank_name + " beside it.\n";
    text += "# assign INSTRUMENT TRACK CHANNEL PROGRAM NOTE [TRANSPOSE], * = any;\n";
    text += "# the first rule that selects a note decides.\n";
    text += "bankfile " + bank_name + "\n";
    for (size_t i = 0; i < RULE_SWITCH_LINE_COUNT; i++) {
        const RuleSwitchLine& s = rule_switch_lines[i];
        if (s.heading) text += std::string("#\n") + s.heading;
        text += std::string("# ") + s.meaning + "\n" + s.keyword + " " + s.value + "\n";
    }
    text += RULE_PRIORITY_EXAMPLE;
    text += "#\n# Channel 10: each drum key plays its instrument at the instrument's fixed note.\n";
    char line[200];
    for (const BnkImported& imported : instruments) {
        if (imported.gm_number < GM_MELODIC) continue;
        int key = imported.gm_number - GM_MELODIC + GM_FIRST_DRUM;
        const char* name = imported.instrument.name.c_str();
        std::snprintf(line, sizeof line, "# %d %s\n", key,
                      bnk_comment_text(imported.long_name).c_str());
        text += line;
        bool fits = !imported.fixed || (imported.fixed_note >= GM_LOWEST_NOTE &&
                                        imported.fixed_note <= GM_HIGHEST_NOTE);
        if (!fits) {
            std::snprintf(line, sizeof line,
                          "# %s: its fixed note %d is no note of %d to %d, left out: the key "
                          "plays as it is\n",
                          name, imported.fixed_note, GM_LOWEST_NOTE, GM_HIGHEST_NOTE);
            text += line;
        }
        int transpose = imported.fixed && fits ? imported.fixed_note - key : 0;
        std::snprintf(line, sizeof line, "assign %-8s * 10 * %d %d\n", name, key, transpose);
        text += line;
    }
    text += "# Keys without an instrument.\nassign mute     * 10 * *\n";
    text += "#\n# Programs: each plays its instrument, moved by the instrument's note offset.\n";
    for (const BnkImported& imported : instruments) {
        if (imported.gm_number < 0 || imported.gm_number >= GM_MELODIC) continue;
        const char* name = imported.instrument.name.c_str();
        std::snprintf(line, sizeof line, "# %d %s\n", imported.gm_number,
                      bnk_comment_text(imported.long_name).c_str());
        text += line;
        int offset = imported.note_offset;
        if (offset < -RULE_TRANSPOSE_LIMIT || offset > RULE_TRANSPOSE_LIMIT) {
            std::snprintf(line, sizeof line,
                          "# %s: its note offset %d is beyond the %d semitones an assign line "
                          "moves, left out\n",
                          name, offset, RULE_TRANSPOSE_LIMIT);
            text += line;
            offset = 0;
        }
        std::snprintf(line, sizeof line, "assign %-8s * * %d * %d\n", name, imported.gm_number,
                      offset);
        text += line;
    }
    return text;
}
