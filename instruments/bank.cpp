// The loader takes, of each instrument in use, its name record and its
// data record; the table keeps the name, the percussive flag and the
// voice. It is lenient where banks of other editors disagree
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

#include "common/failure.h"
#include "common/low_byte.h"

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

// The loader's messages, printed with a line end.
static const char BANK_NOT_A_BANK_MESSAGE[] = "File is not an AdLib Instrument Bank file";
static const char BANK_NO_MEMORY_MESSAGE[] = "Not enough memory.";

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
// entries are filled, each with the whole data record its index names;
// without one only the layout is found.
static BankVerdict bank_walk_records(BankSource* source, const uint8_t* header,
                                     BankRecord* table, BankLayout* layout) {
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
            BankRecord& entry = table[layout->filled];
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

    // Data records 0 .. largest_index, each entry taking the one it names.
    const size_t record_size = BANK_DATA_RECORD_SIZE;
    uint8_t* data = nullptr;
    if (table) {
        data = static_cast<uint8_t*>(std::malloc(record_size * (layout->largest_index + 1u)));
        if (!data) return BANK_NO_MEMORY;
    }
    BankVerdict verdict = BANK_LOADS;
    if (!bank_seek(source, bank_le32(header + BANK_HEADER_DATA_POSITION)))
        verdict = BANK_DATA_CUT;
    for (uint32_t k = 0; verdict == BANK_LOADS && k <= layout->largest_index; k++) {
        uint8_t record[BANK_DATA_RECORD_SIZE];
        verdict = bank_take(source, record, sizeof record, BANK_DATA_CUT);
        if (data && verdict == BANK_LOADS) std::memcpy(data + record_size * k, record, record_size);
    }
    for (uint16_t i = 0; data && verdict == BANK_LOADS && i < layout->filled; i++) {
        BankRecord& entry = table[i];
        std::memcpy(entry.data, data + record_size * entry.index, record_size);
        entry.percussive = entry.data[BANK_DATA_PERCUSSIVE];
        entry.voice = low_byte(entry.data[BANK_DATA_VOICE]);
    }
    int read_error = errno;  // of a failed read, for its message
    std::free(data);
    errno = read_error;
    return verdict;
}

static void bank_start_layout(BankLayout* layout) {
    layout->filled = 0;
    layout->largest_index = 0;
    layout->largest_record = -1;
}

// The failure of any verdict but BANK_LOADS, with the loader's message.
static bool bank_loaded(BankVerdict verdict, Failure* failure) {
    if (verdict == BANK_LOADS) return true;
    if (verdict == BANK_NO_MEMORY) return fail(failure, "%s\n", BANK_NO_MEMORY_MESSAGE);
    if (verdict == BANK_READ_FAILED)
        return fail(failure, "Error reading instrument bank file: %s\n", std::strerror(errno));
    return fail(failure, "%s\n", BANK_NOT_A_BANK_MESSAGE);
}

// The records of a whole bank from `source`: BANK_LOADS with `*records`
// holding `*count` records in a block of at least one (std::free frees
// it); on any other verdict nothing is left allocated.
static BankVerdict bank_take_records(BankSource* source, BankRecord** records, uint16_t* count) {
    *records = nullptr;
    *count = 0;
    uint8_t header[BANK_HEADER_SIZE];
    BankVerdict verdict = bank_walk_header(source, header);
    if (verdict != BANK_LOADS) return verdict;
    uint16_t in_use = bank_le16(header + BANK_HEADER_IN_USE);
    BankRecord* table =
        static_cast<BankRecord*>(std::calloc(in_use ? in_use : 1u, sizeof(BankRecord)));
    if (!table) return BANK_NO_MEMORY;
    BankLayout layout;
    bank_start_layout(&layout);
    verdict = bank_walk_records(source, header, table, &layout);
    if (verdict != BANK_LOADS) {
        int read_error = errno;
        std::free(table);
        errno = read_error;
        return verdict;
    }
    *records = table;
    *count = layout.filled;
    return BANK_LOADS;
}

void init_bank(Bank* bank) {
    bank->instrument_table = nullptr;
    bank->instrument_count = 0;
}

void free_bank(Bank* bank) {
    std::free(bank->instrument_table);
    init_bank(bank);
}

// The table of the bank from `source`.
static bool read_bank_from(BankSource* source, Bank* bank, Failure* failure) {
    BankRecord* records;
    uint16_t count;
    if (!bank_loaded(bank_take_records(source, &records, &count), failure)) return false;
    BankInstrument* instrument_table = static_cast<BankInstrument*>(
        std::calloc(count ? count : 1u, sizeof(BankInstrument)));
    if (!instrument_table) {
        std::free(records);
        return bank_loaded(BANK_NO_MEMORY, failure);
    }
    for (uint16_t i = 0; i < count; i++) {
        BankInstrument& entry = instrument_table[i];
        std::memcpy(entry.name, records[i].name, BANK_NAME_SIZE);
        entry.percussive = records[i].percussive;
        entry.voice = records[i].voice;
        entry.index = records[i].index;
    }
    std::free(records);
    bank->instrument_table = instrument_table;
    bank->instrument_count = count;
    return true;
}

bool read_bank(FILE* file, Bank* bank, Failure* failure) {
    BankSource source = {file, nullptr, 0, 0};
    return read_bank_from(&source, bank, failure);
}

bool read_bank_bytes(const uint8_t* data, size_t size, Bank* bank, Failure* failure) {
    BankSource source = {nullptr, data, size, 0};
    return read_bank_from(&source, bank, failure);
}

bool bank_read_records(const uint8_t* data, size_t size, std::vector<BankRecord>* records,
                       const char** message) {
    BankSource source = {nullptr, data, size, 0};
    BankRecord* taken;
    uint16_t count;
    BankVerdict verdict = bank_take_records(&source, &taken, &count);
    records->clear();
    if (verdict != BANK_LOADS) {
        *message = verdict == BANK_NO_MEMORY ? BANK_NO_MEMORY_MESSAGE : BANK_NOT_A_BANK_MESSAGE;
        return false;
    }
    records->assign(taken, taken + count);
    std::free(taken);
    return true;
}

BankVerdict bank_check(const uint8_t* bytes, size_t size, BankLayout* layout) {
    bank_start_layout(layout);
    BankSource source = {nullptr, bytes, size, 0};
    uint8_t header[BANK_HEADER_SIZE];
    BankVerdict verdict = bank_walk_header(&source, header);
    if (verdict != BANK_LOADS) return verdict;
    return bank_walk_records(&source, header, nullptr, layout);
}

const BankInstrument* find_bank_instrument(const Bank& bank, const char* name) {
    for (uint16_t i = 0; i < bank.instrument_count; i++)
        if (std::strcmp(bank.instrument_table[i].name, name) == 0) return &bank.instrument_table[i];
    return nullptr;
}

int16_t instrument_voice(const BankInstrument& entry) {
    return entry.percussive ? entry.voice : 0;
}

int16_t find_instrument(const Bank& bank, const char* name) {
    const BankInstrument* entry = find_bank_instrument(bank, name);
    return entry ? instrument_voice(*entry) : -1;
}
