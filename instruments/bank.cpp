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

// The loader's messages, printed with a line end.
static const char BANK_NOT_A_BANK_MESSAGE[] = "File is not an AdLib Instrument Bank file";
static const char BANK_NO_MEMORY_MESSAGE[] = "Not enough memory.";

void not_a_bank() {
    std::fprintf(stderr, "%s\n", BANK_NOT_A_BANK_MESSAGE);
    std::exit(1);
}

[[noreturn]] static void not_enough_memory() {
    std::fprintf(stderr, "%s\n", BANK_NO_MEMORY_MESSAGE);
    std::exit(1);
}

// Where the loader takes a bank's bytes from, record after record as from
// a file opened at its start: `seek` goes to an absolute position (false
// when it cannot), `read` fills the whole buffer or tells why not.
enum BankRead { BANK_READ_WHOLE, BANK_READ_SHORT, BANK_READ_FAILED };  // FAILED: errno is set
struct BankSource {
    void* context;
    bool (*seek)(void* context, uint32_t position);
    BankRead (*read)(void* context, uint8_t* buffer, size_t size);
};

enum BankFault { BANK_ACCEPTED, BANK_NOT_A_BANK, BANK_NO_MEMORY, BANK_READ_ERROR };

static BankFault bank_read_fault(BankRead got) {
    return got == BANK_READ_FAILED ? BANK_READ_ERROR : BANK_NOT_A_BANK;
}

// The loader's rule, the one place it stands: the header, then the name
// records, then the data records 0 .. the largest index in use. On
// success `*records` holds `*count` records in a block of at least one
// (std::free frees it); on a fault nothing is left allocated.
static BankFault bank_take(const BankSource& source, BankRecord** records, uint16_t* count) {
    *records = nullptr;
    *count = 0;
    uint8_t header[BANK_HEADER_SIZE];
    BankRead got = source.read(source.context, header, sizeof header);
    if (got != BANK_READ_WHOLE) return bank_read_fault(got);
    if (std::memcmp(header + BANK_HEADER_SIGNATURE, BANK_SIGNATURE, BANK_SIGNATURE_SIZE) != 0)
        return BANK_NOT_A_BANK;
    uint16_t in_use = bank_le16(header + BANK_HEADER_IN_USE);
    uint16_t name_count = bank_le16(header + BANK_HEADER_NAME_COUNT);

    BankRecord* table = static_cast<BankRecord*>(
        std::calloc(in_use ? in_use : 1u, sizeof(BankRecord)));
    if (!table) return BANK_NO_MEMORY;
    BankFault fault = BANK_ACCEPTED;
    uint8_t* data = nullptr;
    uint16_t filled = 0;
    uint16_t largest_index = 0;
    if (!source.seek(source.context, bank_le32(header + BANK_HEADER_NAME_POSITION)))
        fault = BANK_NOT_A_BANK;
    for (uint32_t i = 0; fault == BANK_ACCEPTED && i < name_count; i++) {
        uint8_t record[BANK_NAME_RECORD_SIZE];
        got = source.read(source.context, record, sizeof record);
        if (got != BANK_READ_WHOLE) {
            fault = bank_read_fault(got);
            break;
        }
        if (record[BANK_NAME_IN_USE] == 0 || filled == in_use) continue;
        BankRecord& entry = table[filled++];
        std::memcpy(entry.name, record + BANK_NAME_TEXT, BANK_NAME_SIZE - 1);
        entry.name[BANK_NAME_SIZE - 1] = '\0';
        entry.index = bank_le16(record + BANK_NAME_INDEX);
        if (entry.index > largest_index) largest_index = entry.index;
    }

    // Data records 0 .. largest_index, each entry taking the one it names.
    const size_t record_size = BANK_DATA_RECORD_SIZE;
    if (fault == BANK_ACCEPTED) {
        data = static_cast<uint8_t*>(std::malloc(record_size * (largest_index + 1u)));
        if (!data) fault = BANK_NO_MEMORY;
    }
    if (fault == BANK_ACCEPTED &&
        !source.seek(source.context, bank_le32(header + BANK_HEADER_DATA_POSITION)))
        fault = BANK_NOT_A_BANK;
    for (uint32_t k = 0; fault == BANK_ACCEPTED && k <= largest_index; k++) {
        got = source.read(source.context, data + record_size * k, record_size);
        if (got != BANK_READ_WHOLE) fault = bank_read_fault(got);
    }
    if (fault != BANK_ACCEPTED) {
        std::free(data);
        std::free(table);
        return fault;
    }
    for (uint16_t i = 0; i < filled; i++) {
        BankRecord& entry = table[i];
        std::memcpy(entry.data, data + record_size * entry.index, record_size);
        entry.percussive = entry.data[BANK_DATA_PERCUSSIVE];
        entry.voice = low_byte(entry.data[BANK_DATA_VOICE]);
    }
    std::free(data);
    *records = table;
    *count = filled;
    return BANK_ACCEPTED;
}

// A bank file as a source. A position the file cannot seek to is no bank.
static bool bank_file_seek(void* context, uint32_t position) {
    return fseeko(static_cast<FILE*>(context), static_cast<off_t>(position), SEEK_SET) == 0;
}

static BankRead bank_file_read(void* context, uint8_t* buffer, size_t size) {
    FILE* file = static_cast<FILE*>(context);
    if (std::fread(buffer, 1, size, file) == size) return BANK_READ_WHOLE;
    return std::ferror(file) ? BANK_READ_FAILED : BANK_READ_SHORT;
}

void read_bank(FILE* file) {
    BankRecord* records;
    uint16_t count;
    BankSource source = {file, bank_file_seek, bank_file_read};
    switch (bank_take(source, &records, &count)) {
        case BANK_ACCEPTED: break;
        case BANK_NOT_A_BANK: not_a_bank();
        case BANK_NO_MEMORY: not_enough_memory();
        case BANK_READ_ERROR:
            std::fprintf(stderr, "Error reading instrument bank file: %s\n", std::strerror(errno));
            std::exit(1);
    }
    instrument_table = static_cast<BankInstrument*>(
        std::calloc(count ? count : 1u, sizeof(BankInstrument)));
    if (!instrument_table) not_enough_memory();
    for (uint16_t i = 0; i < count; i++) {
        BankInstrument& entry = instrument_table[i];
        std::memcpy(entry.name, records[i].name, BANK_NAME_SIZE);
        entry.percussive = records[i].percussive;
        entry.voice = records[i].voice;
        entry.index = records[i].index;
    }
    std::free(records);
    instrument_count = count;
}

// Bytes in memory as a source: positions past the end read short.
struct BankBytes {
    const uint8_t* data;
    size_t size;
    size_t position;
};

static bool bank_bytes_seek(void* context, uint32_t position) {
    static_cast<BankBytes*>(context)->position = position;
    return true;
}

static BankRead bank_bytes_read(void* context, uint8_t* buffer, size_t size) {
    BankBytes& bytes = *static_cast<BankBytes*>(context);
    if (bytes.position > bytes.size || bytes.size - bytes.position < size) return BANK_READ_SHORT;
    std::memcpy(buffer, bytes.data + bytes.position, size);
    bytes.position += size;
    return BANK_READ_WHOLE;
}

bool bank_read_records(const uint8_t* data, size_t size, std::vector<BankRecord>* records,
                       const char** message) {
    BankBytes bytes = {data, size, 0};
    BankSource source = {&bytes, bank_bytes_seek, bank_bytes_read};
    BankRecord* taken;
    uint16_t count;
    BankFault fault = bank_take(source, &taken, &count);
    records->clear();
    if (fault != BANK_ACCEPTED) {
        *message = fault == BANK_NO_MEMORY ? BANK_NO_MEMORY_MESSAGE : BANK_NOT_A_BANK_MESSAGE;
        return false;
    }
    records->assign(taken, taken + count);
    std::free(taken);
    return true;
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
