// The loader keeps, of each instrument in use, its name, its percussive
// flag and its voice. It is lenient where banks of other editors disagree
// with their own header, and never leaves an entry unfilled:
// - the table holds at most the header's count of instruments in use;
//   further in-use name records are read and ignored, and when fewer are
//   in use the count becomes the number actually found;
// - a name without a NUL in its 9 bytes keeps its first 8 characters;
// - every entry receives the data record its index names, so two entries
//   with the same index both get that record;
// - indexes up to 65535 are read as unsigned numbers.
#include "instruments/bank.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/low_byte.h"

BankInstrument* instrument_table;
uint16_t instrument_count;

uint16_t bank_le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t bank_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void bank_put_le16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void bank_put_le32(uint8_t* p, uint32_t value) {
    bank_put_le16(p, static_cast<uint16_t>(value & 0xFFFF));
    bank_put_le16(p + 2, static_cast<uint16_t>(value >> 16));
}

void not_a_bank() {
    std::fputs("File is not an AdLib Instrument Bank file\n", stderr);
    std::exit(1);
}

[[noreturn]] static void not_enough_memory() {
    std::fputs("Not enough memory.\n", stderr);
    std::exit(1);
}

// Reads one record; a short read is no bank, a failing read is an error.
static void read_record(FILE* file, uint8_t* record, size_t size) {
    if (std::fread(record, 1, size, file) == size) return;
    if (std::ferror(file)) {
        std::fprintf(stderr, "Error reading instrument bank file: %s\n", std::strerror(errno));
        std::exit(1);
    }
    not_a_bank();
}

static void seek_to(FILE* file, uint32_t position) {
    if (fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) not_a_bank();
}

void read_bank(FILE* file) {
    uint8_t header[BANK_HEADER_SIZE];
    read_record(file, header, sizeof header);
    if (std::memcmp(header + BANK_HEADER_SIGNATURE, BANK_SIGNATURE, BANK_SIGNATURE_SIZE) != 0)
        not_a_bank();
    uint16_t in_use = bank_le16(header + BANK_HEADER_IN_USE);
    uint16_t name_count = bank_le16(header + BANK_HEADER_NAME_COUNT);

    instrument_table = static_cast<BankInstrument*>(
        std::calloc(in_use ? in_use : 1u, sizeof(BankInstrument)));
    if (!instrument_table) not_enough_memory();

    seek_to(file, bank_le32(header + BANK_HEADER_NAME_POSITION));
    uint16_t filled = 0;
    uint16_t largest_index = 0;
    for (uint32_t i = 0; i < name_count; i++) {
        uint8_t record[BANK_NAME_RECORD_SIZE];
        read_record(file, record, sizeof record);
        if (record[BANK_NAME_IN_USE] == 0 || filled == in_use) continue;
        BankInstrument& entry = instrument_table[filled++];
        std::memcpy(entry.name, record + BANK_NAME_TEXT, BANK_NAME_SIZE - 1);
        entry.name[BANK_NAME_SIZE - 1] = '\0';
        entry.index = bank_le16(record + BANK_NAME_INDEX);
        if (entry.index > largest_index) largest_index = entry.index;
    }

    // Percussive flag and voice of data records 0 .. largest_index.
    uint8_t* flags = static_cast<uint8_t*>(std::malloc(2u * (largest_index + 1u)));
    if (!flags) not_enough_memory();
    seek_to(file, bank_le32(header + BANK_HEADER_DATA_POSITION));
    for (uint32_t k = 0; k <= largest_index; k++) {
        uint8_t record[BANK_DATA_RECORD_SIZE];
        read_record(file, record, sizeof record);
        flags[2 * k] = record[BANK_DATA_PERCUSSIVE];
        flags[2 * k + 1] = record[BANK_DATA_VOICE];
    }
    for (uint16_t i = 0; i < filled; i++) {
        BankInstrument& entry = instrument_table[i];
        entry.percussive = flags[2 * entry.index];
        entry.voice = low_byte(flags[2 * entry.index + 1]);
    }
    std::free(flags);
    instrument_count = filled;
}

const BankInstrument* find_bank_instrument(const char* name) {
    for (uint16_t i = 0; i < instrument_count; i++)
        if (std::strcmp(instrument_table[i].name, name) == 0) return &instrument_table[i];
    return nullptr;
}

int16_t instrument_voice(const BankInstrument& entry) {
    return entry.percussive ? entry.voice : 0;
}

int16_t find_instrument(const char* name) {
    const BankInstrument* entry = find_bank_instrument(name);
    return entry ? instrument_voice(*entry) : -1;
}

void reset_bank() {
    instrument_table = nullptr;
    instrument_count = 0;
}
