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

// Where the loader reads a bank from: an open file, from its current
// position and then by seeking, or bytes in memory when `file` is null.
// Both are read by the same steps, so that a bank checked in memory is
// one that read_bank takes.
struct BankSource {
    FILE* file;
    const uint8_t* bytes;
    uint64_t size;
    uint64_t at;
};

// One record: BANK_LOADS when it came whole, `cut` when the bank ends first.
static BankVerdict bank_take(BankSource* source, uint8_t* record, size_t size, BankVerdict cut) {
    if (source->file) {
        if (std::fread(record, 1, size, source->file) == size) return BANK_LOADS;
        return std::ferror(source->file) ? BANK_READ_FAILED : cut;
    }
    if (source->at > source->size || source->size - source->at < size) return cut;
    std::memcpy(record, source->bytes + source->at, size);
    source->at += size;
    return BANK_LOADS;
}

// A position past the end is no failure here: the next record is cut short.
static bool bank_seek(BankSource* source, uint32_t position) {
    if (source->file) return fseeko(source->file, static_cast<off_t>(position), SEEK_SET) == 0;
    source->at = position;
    return true;
}

static BankVerdict bank_walk_header(BankSource* source, uint8_t* header) {
    BankVerdict verdict = bank_take(source, header, BANK_HEADER_SIZE, BANK_HEADER_CUT);
    if (verdict != BANK_LOADS) return verdict;
    if (std::memcmp(header + BANK_HEADER_SIGNATURE, BANK_SIGNATURE, BANK_SIGNATURE_SIZE) != 0)
        return BANK_UNSIGNED;
    return BANK_LOADS;
}

// The name records and the data records up to the largest index in use.
// With a table (room for the header's count of instruments in use) the
// entries are filled; without one only the layout is found.
static BankVerdict bank_walk_records(BankSource* source, const uint8_t* header,
                                     BankInstrument* table, BankLayout* layout) {
    uint16_t in_use = bank_le16(header + BANK_HEADER_IN_USE);
    uint16_t name_count = bank_le16(header + BANK_HEADER_NAME_COUNT);
    if (!bank_seek(source, bank_le32(header + BANK_HEADER_NAME_POSITION))) return BANK_NAMES_CUT;
    for (uint32_t i = 0; i < name_count; i++) {
        uint8_t record[BANK_NAME_RECORD_SIZE];
        BankVerdict verdict = bank_take(source, record, sizeof record, BANK_NAMES_CUT);
        if (verdict != BANK_LOADS) return verdict;
        if (record[BANK_NAME_IN_USE] == 0 || layout->filled == in_use) continue;
        uint16_t index = bank_le16(record + BANK_NAME_INDEX);
        if (table) {
            BankInstrument& entry = table[layout->filled];
            std::memcpy(entry.name, record + BANK_NAME_TEXT, BANK_NAME_SIZE - 1);
            entry.name[BANK_NAME_SIZE - 1] = '\0';
            entry.index = index;
        }
        layout->filled++;
        if (layout->largest_record < 0 || index > layout->largest_index) {
            layout->largest_index = index;
            layout->largest_record = static_cast<int32_t>(i);
        }
    }

    // Percussive flag and voice of data records 0 .. largest_index.
    uint8_t* flags = nullptr;
    if (table) {
        flags = static_cast<uint8_t*>(std::malloc(2u * (layout->largest_index + 1u)));
        if (!flags) return BANK_NO_MEMORY;
    }
    BankVerdict verdict = BANK_LOADS;
    if (!bank_seek(source, bank_le32(header + BANK_HEADER_DATA_POSITION)))
        verdict = BANK_DATA_CUT;
    for (uint32_t k = 0; verdict == BANK_LOADS && k <= layout->largest_index; k++) {
        uint8_t record[BANK_DATA_RECORD_SIZE];
        verdict = bank_take(source, record, sizeof record, BANK_DATA_CUT);
        if (flags && verdict == BANK_LOADS) {
            flags[2 * k] = record[BANK_DATA_PERCUSSIVE];
            flags[2 * k + 1] = record[BANK_DATA_VOICE];
        }
    }
    for (uint16_t i = 0; flags && verdict == BANK_LOADS && i < layout->filled; i++) {
        BankInstrument& entry = table[i];
        entry.percussive = flags[2 * entry.index];
        entry.voice = low_byte(flags[2 * entry.index + 1]);
    }
    int read_error = errno;  // of a failed read, for its message
    std::free(flags);
    errno = read_error;
    return verdict;
}

static void bank_start_layout(BankLayout* layout) {
    layout->filled = 0;
    layout->largest_index = 0;
    layout->largest_record = -1;
}

// Ends the run on any verdict but BANK_LOADS, with the loader's message.
static void bank_end_unless_loaded(BankVerdict verdict) {
    if (verdict == BANK_LOADS) return;
    if (verdict == BANK_NO_MEMORY) not_enough_memory();
    if (verdict == BANK_READ_FAILED) {
        std::fprintf(stderr, "Error reading instrument bank file: %s\n", std::strerror(errno));
        std::exit(1);
    }
    not_a_bank();
}

void read_bank(FILE* file) {
    BankSource source = {file, nullptr, 0, 0};
    uint8_t header[BANK_HEADER_SIZE];
    bank_end_unless_loaded(bank_walk_header(&source, header));
    uint16_t in_use = bank_le16(header + BANK_HEADER_IN_USE);
    instrument_table = static_cast<BankInstrument*>(
        std::calloc(in_use ? in_use : 1u, sizeof(BankInstrument)));
    if (!instrument_table) not_enough_memory();
    BankLayout layout;
    bank_start_layout(&layout);
    bank_end_unless_loaded(bank_walk_records(&source, header, instrument_table, &layout));
    instrument_count = layout.filled;
}

BankVerdict bank_check(const uint8_t* bytes, size_t size, BankLayout* layout) {
    bank_start_layout(layout);
    BankSource source = {nullptr, bytes, size, 0};
    uint8_t header[BANK_HEADER_SIZE];
    BankVerdict verdict = bank_walk_header(&source, header);
    if (verdict != BANK_LOADS) return verdict;
    return bank_walk_records(&source, header, nullptr, layout);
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
