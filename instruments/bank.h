// AdLib instrument bank (.BNK) loader, shared by the converter and the lister.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

static const int BANK_HEADER_SIZE = 28;
static const int BANK_NAME_RECORD_SIZE = 12;
static const int BANK_DATA_RECORD_SIZE = 30;
static const int BANK_NAME_SIZE = 9;
static const int BANK_SIGNATURE_SIZE = 6;
static const char BANK_SIGNATURE[] = "ADLIB-";

// Field offsets of the header and the records.
static const int BANK_HEADER_VERSION = 0;  // major, minor
static const int BANK_HEADER_SIGNATURE = 2;
static const int BANK_HEADER_IN_USE = 8;
static const int BANK_HEADER_NAME_COUNT = 10;
static const int BANK_HEADER_NAME_POSITION = 12;
static const int BANK_HEADER_DATA_POSITION = 16;
static const int BANK_HEADER_RESERVED = 20;
static const int BANK_HEADER_RESERVED_SIZE = 8;
static const int BANK_NAME_INDEX = 0;
static const int BANK_NAME_IN_USE = 2;
static const int BANK_NAME_TEXT = 3;
static const int BANK_DATA_PERCUSSIVE = 0;
static const int BANK_DATA_VOICE = 1;

struct BankInstrument {
    char name[BANK_NAME_SIZE];  // as stored in the bank, NUL-terminated
    uint8_t percussive;
    int16_t voice;   // AdLib voice of a percussive instrument
    uint16_t index;  // its data record
};

// A loaded bank: the table of its instruments in use, in the order of
// their name records.
struct Bank {
    BankInstrument* instrument_table;  // null while no bank is loaded
    uint16_t instrument_count;
};
void init_bank(Bank* bank);  // no instrument table
void free_bank(Bank* bank);  // gives back the table; the bank as after init_bank

struct Failure;
// Reads the bank from the file into the bank's table, which must be
// empty; false with the loader's message in failure when it is no bank,
// cannot be read or does not fit in memory.
bool read_bank(FILE* file, Bank* bank, Failure* failure);
// As read_bank, from a whole file's bytes.
bool read_bank_bytes(const uint8_t* data, size_t size, Bank* bank, Failure* failure);

// An instrument in use of a bank, with all of its data record: the
// percussive flag, the voice and the two operators.
struct BankRecord {
    char name[BANK_NAME_SIZE];  // as stored in the bank, NUL-terminated
    uint8_t percussive;
    int16_t voice;   // the data record's voice byte, widened with its sign
    uint16_t index;  // its data record
    uint8_t data[BANK_DATA_RECORD_SIZE];
};

// The instruments of a bank's bytes, taken by read_bank's steps, which
// accept the same banks: true with the records in the order of the table
// that read_bank fills; false with the message read_bank prints for the
// fault ("File is not an AdLib Instrument Bank file" or "Not enough
// memory.", without the line end) in `message`.
bool bank_read_records(const uint8_t* data, size_t size, std::vector<BankRecord>* records,
                       const char** message);

// How the loader ends with a bank: it loads, or why not.
enum BankVerdict {
    BANK_LOADS,
    BANK_HEADER_CUT,   // fewer than the header's 28 bytes
    BANK_UNSIGNED,     // the signature differs
    BANK_NAMES_CUT,    // a name record that the header counts is cut short
    BANK_DATA_CUT,     // a data record up to the largest index in use is cut short
    BANK_READ_FAILED,  // reading the file failed; errno says why
    BANK_NO_MEMORY,
};

// What the loader finds in a bank besides the table.
struct BankLayout {
    uint16_t filled;         // the entries of the table
    uint16_t largest_index;  // the largest data index among them, 0 when none
    int32_t largest_record;  // the first name record of that index; -1 when no entry
};

// The loader's verdict on the bytes of a whole bank, reached by the steps
// of read_bank; nothing is kept. Never BANK_READ_FAILED or BANK_NO_MEMORY.
BankVerdict bank_check(const uint8_t* bytes, size_t size, BankLayout* layout);

// The first entry of that name, byte for byte; null when the bank has none.
const BankInstrument* find_bank_instrument(const Bank& bank, const char* name);
int16_t instrument_voice(const BankInstrument& entry);  // its voice; 0 for a melodic one
// The voice of the instrument of that name, and -1 when absent, which a
// voice byte of 255 also reads as: a caller that tells them apart asks
// find_bank_instrument.
int16_t find_instrument(const Bank& bank, const char* name);

// Little-endian numbers of the bank's fields.
uint16_t bank_le16(const uint8_t* p);
uint32_t bank_le32(const uint8_t* p);
void bank_put_le16(uint8_t* p, uint16_t value);
void bank_put_le32(uint8_t* p, uint32_t value);
