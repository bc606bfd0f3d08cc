// Instruments of other FM instrument formats, turned into bank records:
// SBI (one instrument), IBK (128), and the General MIDI bank lump GENMIDI
// (175), alone or inside a WAD file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bnktool/bnk_bank.h"

// An operator's registers as the chip takes them; the channel's 0xC0
// byte (feedback and connection) is given with the modulator.
struct BnkRegisters {
    uint8_t r20, r40, r60, r80, re0;
};

// One bit field of a register and the operator field it fills.
struct BnkRegisterBits {
    int reg;  // 0x20, 0x40, 0x60, 0x80, 0xC0 or 0xE0
    int shift, mask;
    int field;      // in bnk_operator_fields
    bool inverted;  // the bank stores 1 where the register holds 0
};
static const int BNK_REGISTER_BITS = 14;
extern const BnkRegisterBits bnk_register_bits[BNK_REGISTER_BITS];

// Fills an operator's fields of a data record (op 0 modulator, 1 carrier)
// from its registers; feedback and connection come from `c0`, feedback
// into the modulator only.
void bnk_set_operator(uint8_t* record, int op, const BnkRegisters& registers, uint8_t c0);

static const int GM_MELODIC = 128, GM_PERCUSSION = 47, GM_FIRST_DRUM = 35;

struct BnkImported {
    BnkInstrument instrument;
    std::string long_name;  // the name the file gives, when it is not the bank's
    int gm_number;          // 0-174 for an instrument of a GENMIDI bank, else -1
    bool fixed;             // plays at fixed_note whatever the key
    int fixed_note;
    int note_offset;  // semitones added to every note
};

// The instruments of one file, named from the file; names are made
// bank names by bnk_name_instruments. False with bnktool's message (see
// bnk_bank.h) when the file cannot be read or holds no instruments.
bool bnk_import_file(const char* path, std::vector<BnkImported>* instruments, std::string* message);
// The same from the size bytes of a file named path in messages.
bool bnk_import_bytes(const char* path, const uint8_t* bytes, size_t size,
                      std::vector<BnkImported>* instruments, std::string* message);

// Upper case, at most 8 characters, `prefix` first and whole, unique among
// all: the rest of a name is cut to fit and a number at its end, or where
// no number fits any rest still free, makes it unique. False with the
// message when the prefix leaves fewer names than there are instruments.
bool bnk_name_instruments(std::vector<BnkImported>& instruments, const std::string& prefix,
                          std::string* message);

// The instruments of an import, and whether they come from a GENMIDI bank.
std::vector<BnkInstrument> bnk_imported_instruments(const std::vector<BnkImported>& imported);
bool bnk_from_genmidi(const std::vector<BnkImported>& imported);

// The melodic-mode rule file for a bank imported from one GENMIDI bank.
std::string bnk_gm_rules(const std::vector<BnkImported>& instruments, const std::string& bank_name);
