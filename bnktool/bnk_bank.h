// bnktool's model of a whole .BNK file: the header, every name record and
// data record with all their bytes, and the bytes between them, so that a
// bank written back from the model is the file it was read from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/printf_format.h"
#include "instruments/bank.h"

// The largest bank file bnktool reads or writes.
static const uint32_t BNK_MAX_FILE_SIZE = 64u << 20;

struct BnkHeader {
    uint8_t version_major, version_minor;
    uint16_t in_use;
    uint16_t name_count;
    uint32_t names_at, data_at;
    uint8_t reserved[BANK_HEADER_RESERVED_SIZE];
    int line = 0;  // of the text it was built from; 0 otherwise
};

struct BnkName {
    uint16_t index;
    uint8_t in_use;
    uint8_t field[BANK_NAME_SIZE];  // the name, its NUL and what follows it
    int line;                       // of the text it was built from; 0 otherwise
};

static const size_t BNK_NAME_LENGTH = BANK_NAME_SIZE - 1;  // characters of a name at most

struct BnkData {
    uint8_t bytes[BANK_DATA_RECORD_SIZE];
    int line = 0;  // as in BnkName
};

// Bytes of the file that no header or record holds.
struct BnkGap {
    uint32_t offset;
    std::vector<uint8_t> bytes;
    int line = 0;  // as in BnkName
};

struct BnkBank {
    BnkHeader header;
    std::vector<BnkName> names;
    std::vector<BnkData> data;
    std::vector<BnkGap> gaps;
};

// One field of a data record: its name in the text, its offset in the
// record (an operator's field: the modulator's and the carrier's) and the
// largest value it holds.
struct BnkField {
    const char* name;
    int offset[2];
    int largest;
};

static const int BNK_OPERATOR_FIELDS = 14;
static const int BNK_VOICE_LOW = 6, BNK_VOICE_HIGH = 10;  // percussion voices
extern const BnkField bnk_record_fields[2];               // percussive, voice
extern const BnkField bnk_operator_fields[BNK_OPERATOR_FIELDS];
extern const BnkField& bnk_voice_field;
// Whether a byte is a value the field holds (a voice: 0 or 6-10).
bool bnk_field_holds(const BnkField& field, int value);

// Every call that can fail gives back false with `message`: what bnktool
// prints for the fault, its line end included ("bnktool: ...\n", or the
// bank loader's own message for a file that is no bank).

// bnktool's message of a fault: "bnktool: " and the formatted text, and a
// line end.
std::string bnk_message(const char* format, ...) PRINTF_FORMAT(1, 2);

// The bank loader's message for a file that is no bank.
static const char BNK_NOT_A_BANK[] = "File is not an AdLib Instrument Bank file";

// The whole of a file, at most BNK_MAX_FILE_SIZE bytes.
bool bnk_read_file(const char* path, std::vector<uint8_t>* bytes, std::string* message);

// The bank in a file, read once (a pipe will do): checked by the steps of
// the loader of the converter and the lister (bank_check), then taken
// apart whole.
bool bnk_load(const char* path, BnkBank* bank, std::string* message);
// The bank's file; refused when it would be larger than BNK_MAX_FILE_SIZE.
bool bnk_image(const BnkBank& bank, std::vector<uint8_t>* image, std::string* message);
// The bytes of the header and of a name record, as bnk_image writes them.
void bnk_put_header(uint8_t* at, const BnkHeader& header);
void bnk_put_name(uint8_t* at, const BnkName& name);
uint64_t bnk_image_size(const BnkBank& bank);  // of the file bnk_image makes

// An instrument by name: what import and normalize hand to bnk_canonical.
struct BnkInstrument {
    std::string name;
    uint8_t bytes[BANK_DATA_RECORD_SIZE];
    int line;    // where it was named, for messages; 0 when not from a text
    int record;  // its name record in a bank, -1 otherwise
};

// Names upper case, at most 8 characters, unique ignoring case, sorted; all
// in use, data records in name order, the header counting them; at least
// one instrument. `where` names the input in messages.
bool bnk_canonical(std::vector<BnkInstrument> instruments, const char* where, BnkBank* bank,
                   std::string* message);
// The canonical form of a loaded or read bank: its instruments, as above.
bool bnk_normalized(const BnkBank& bank, const char* where, BnkBank* normal, std::string* message);
// The instruments in use of a bank, with the data record each one names.
bool bnk_instruments(const BnkBank& bank, const char* where,
                     std::vector<BnkInstrument>* instruments, std::string* message);
