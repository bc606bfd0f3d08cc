// AdLib instrument bank (.BNK) loader, shared by the converter and the lister.
#pragma once
#include <cstdint>
#include <cstdio>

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
    int16_t voice;              // AdLib voice of a percussive instrument
    uint16_t index;             // its data record
};

extern BankInstrument* instrument_table;
extern uint16_t instrument_count;
extern char loaded_bank_path[];  // the name under which the converter opened its bank

void read_bank(FILE* file);
void load_bank(const char* name, const char* name_as_written);
int16_t find_instrument(const char* name);  // voice, 0 for melodic, -1 when absent
[[noreturn]] void not_a_bank();

// Little-endian numbers of the bank's fields.
uint16_t bank_le16(const uint8_t* p);
uint32_t bank_le32(const uint8_t* p);
void bank_put_le16(uint8_t* p, uint16_t value);
void bank_put_le32(uint8_t* p, uint32_t value);
