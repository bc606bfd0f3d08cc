/*
 * Converts instrument banks between file bytes, an in-memory BnkBank and a flat list of
 * instruments. bnk_load checks the bytes and splits them into header, name records, data records
 * and the gaps between them, so that bnk_image can lay the same parts out again at the same
 * offsets. bnk_instruments joins each name in use to its data record, and bnk_canonical builds a
 * fresh bank from such a list, upper-cased, sorted and without gaps; bnk_normalized runs the two
 * in turn. Failures come back as false with a one-line message, and running out of memory is
 * thrown instead.
 */
#include "bnktool/bnk_bank.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/ascii.h"
#include "common/input_file.h"
#include "common/name_text.h"

// The two fields of a data record before its operators.
const BnkField bnk_record_fields[2] = {
    {"percussive", {0, 0}, 1},
    {"voice", {1, 1}, BNK_VOICE_HIGH},
};
// A reference and not a copy: bnk_field_holds recognises the voice field by its address.
const BnkField& bnk_voice_field = bnk_record_fields[1];

// The fields of an operator in the order of the text; the wave selects of
// both operators follow the two operators in the record.
const BnkField bnk_operator_fields[BNK_OPERATOR_FIELDS] = {
    {"ksl", {2, 15}, 3},         {"multiple", {3, 16}, 15},      {"feedback", {4, 17}, 7},
    {"attack", {5, 18}, 15},     {"sustain-level", {6, 19}, 15}, {"sustaining", {7, 20}, 1},
    {"decay", {8, 21}, 15},      {"release", {9, 22}, 15},       {"output", {10, 23}, 63},
    {"tremolo", {11, 24}, 1},    {"vibrato", {12, 25}, 1},       {"ksr", {13, 26}, 1},
    {"connection", {14, 27}, 1}, {"wave", {28, 29}, 3},
};

static const int BNK_VERSION_MAJOR = 1, BNK_VERSION_MINOR = 0;  // of the banks written anew
// Indexes 0 to 65535 make 65536 records that a name can reach.
static const uint64_t BNK_MAX_DATA_RECORDS = 0x10000;           // data indexes are 16-bit

// The voice field allows 0 or its own range, every other field 0 up to its largest value. The test
// compares addresses, so callers must pass the table's element itself; a copy of the voice field
// would be held to the plain range only.
bool bnk_field_holds(const BnkField& field, int value) {
    if (&field == &bnk_voice_field)
        return value == 0 || (value >= BNK_VOICE_LOW && value <= BNK_VOICE_HIGH);
    return value >= 0 && value <= field.largest;
}

// Formats twice, first to measure and then to write. A va_list cannot be walked a second time,
// hence the copy taken before the first pass. The buffer has one byte more than the text for the
// terminator, which the resize drops again: a text of 5 characters is written into 6 bytes and cut
// to 5. If formatting fails, only the prefix and the newline remain.
std::string bnk_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return "bnktool: " + text + "\n";
}

// Sets the message only when it returns false. A failed open is sorted by errno, so nothing may
// come between the open and that test.
bool bnk_read_file(const char* path, std::vector<uint8_t>* bytes, std::string* message) {
    FILE* file = open_input_file(path, "rb");
    // The stream's own memory is memory like any other.
    if (!file && errno == ENOMEM) throw std::bad_alloc();
    if (!file) {
        *message = bnk_message("cannot open %s", path);
        return false;
    }
    // The result is an errno value, 0 for success; EFBIG stands for a file over the limit and gets
    // its own message.
    int error = read_whole_file(file, BNK_MAX_FILE_SIZE, bytes);
    std::fclose(file);
    if (error == EFBIG)
        *message = bnk_message("%s is larger than %u bytes", path,
                               static_cast<unsigned>(BNK_MAX_FILE_SIZE));
    else if (error != 0)
        *message = bnk_message("cannot read %s", path);
    return error == 0;
}

// Builds the bank in a local and assigns it to out at the very end, so a failed load leaves the
// caller's bank as it was.
bool bnk_load(const char* path, BnkBank* out, std::string* message) {
    std::vector<uint8_t> bytes;
    if (!bnk_read_file(path, &bytes, message)) return false;
    // The loader's own steps, over the bytes read once: a pipe cannot be
    // read again.
    BankLayout layout;
    if (bank_check(bytes.data(), bytes.size(), &layout) != BANK_LOADS) {
        *message = std::string(BNK_NOT_A_BANK) + "\n";
        return false;
    }
    uint32_t largest = layout.largest_index;
    const uint8_t* h = bytes.data();
    uint64_t size = bytes.size();
    BnkBank bank;
    bank.header.version_major = h[BANK_HEADER_VERSION];
    bank.header.version_minor = h[BANK_HEADER_VERSION + 1];
    bank.header.in_use = bank_le16(h + BANK_HEADER_IN_USE);
    bank.header.name_count = bank_le16(h + BANK_HEADER_NAME_COUNT);
    bank.header.names_at = bank_le32(h + BANK_HEADER_NAME_POSITION);
    bank.header.data_at = bank_le32(h + BANK_HEADER_DATA_POSITION);
    std::memcpy(bank.header.reserved, h + BANK_HEADER_RESERVED, BANK_HEADER_RESERVED_SIZE);

    // Positions are 32-bit in the file; in 64 bits the sums below cannot wrap round and slip past
    // the size check.
    uint64_t names_at = bank.header.names_at, data_at = bank.header.data_at;
    uint64_t names_end = names_at + uint64_t(BANK_NAME_RECORD_SIZE) * bank.header.name_count;
    // Data records run up to the name records when those follow them, else
    // to the end of the file; at least those the loader reads are taken.
    uint64_t limit = bank.header.name_count && names_at > data_at ? names_at : size;
    // The division rounds down: room for three and a half records gives 3, and the odd half ends
    // up in the gaps.
    uint64_t count = limit > data_at ? (limit - data_at) / BANK_DATA_RECORD_SIZE : 0;
    // No name can reach a record past index 65535: those bytes are a gap.
    count = std::min<uint64_t>(count, BNK_MAX_DATA_RECORDS);
    // Index 0 still needs one record, hence the plus one. This can raise the count past the start
    // of the name records, so that both areas share bytes.
    count = std::max<uint64_t>(count, largest + 1u);
    // The loader's check holds these inside the file; the copies below
    // rely on it.
    if (names_end > size || data_at + BANK_DATA_RECORD_SIZE * count > size) {
        *message = std::string(BNK_NOT_A_BANK) + "\n";
        return false;
    }
    // Records not in use are kept too, so that the bank can be written back whole; bnk_instruments
    // is what skips them.
    for (uint32_t i = 0; i < bank.header.name_count; i++) {
        const uint8_t* r = h + names_at + BANK_NAME_RECORD_SIZE * i;
        BnkName name;
        name.index = bank_le16(r + BANK_NAME_INDEX);
        name.in_use = r[BANK_NAME_IN_USE];
        std::memcpy(name.field, r + BANK_NAME_TEXT, BANK_NAME_SIZE);
        name.line = 0;
        bank.names.push_back(name);
    }
    for (uint64_t k = 0; k < count; k++) {
        BnkData record;
        std::memcpy(record.bytes, h + data_at + BANK_DATA_RECORD_SIZE * k, BANK_DATA_RECORD_SIZE);
        bank.data.push_back(record);
    }
    uint64_t data_end = data_at + BANK_DATA_RECORD_SIZE * count;

    // Whatever lies outside the header and the records, in runs.
    std::vector<uint8_t> covered(size, 0);
    // Areas may overlap, which only marks a byte twice, and an area reaching past the end is cut
    // at the file size.
    auto cover = [&](uint64_t from, uint64_t to) {
        for (uint64_t i = from; i < to && i < size; i++) covered[i] = 1;
    };
    cover(0, BANK_HEADER_SIZE);
    cover(names_at, names_end);
    cover(data_at, data_end);
    // Each gap is the longest run of unmarked bytes. In a file of 10 bytes with 0 to 3 and 6 to 7
    // covered, the gaps are 2 bytes at offset 4 and 2 bytes at offset 8.
    for (uint64_t i = 0; i < size;) {
        if (covered[i]) {
            i++;
            continue;
        }
        BnkGap gap;
        gap.offset = static_cast<uint32_t>(i);
        while (i < size && !covered[i]) gap.bytes.push_back(h[i++]);
        bank.gaps.push_back(gap);
    }
    *out = bank;
    return true;
}

// The parts may stand in any order, so the size is the furthest end and not a sum: names ending at
// 100, data at 400 and a gap at 420 give 420. It counts the records held, not the header's
// name_count.
uint64_t bnk_image_size(const BnkBank& bank) {
    const BnkHeader& header = bank.header;
    uint64_t size = BANK_HEADER_SIZE;
    size = std::max<uint64_t>(
        size, header.names_at + uint64_t(BANK_NAME_RECORD_SIZE) * bank.names.size());
    size = std::max<uint64_t>(size,
                              header.data_at + uint64_t(BANK_DATA_RECORD_SIZE) * bank.data.size());
    for (const BnkGap& gap : bank.gaps)
        size = std::max<uint64_t>(size, gap.offset + uint64_t(gap.bytes.size()));
    return size;
}

// Writes the signature from the constant, since BnkHeader carries none. The counts go out as the
// header gives them, without comparing them to the records.
void bnk_put_header(uint8_t* h, const BnkHeader& header) {
    h[BANK_HEADER_VERSION] = header.version_major;
    h[BANK_HEADER_VERSION + 1] = header.version_minor;
    std::memcpy(h + BANK_HEADER_SIGNATURE, BANK_SIGNATURE, BANK_SIGNATURE_SIZE);
    bank_put_le16(h + BANK_HEADER_IN_USE, header.in_use);
    bank_put_le16(h + BANK_HEADER_NAME_COUNT, header.name_count);
    bank_put_le32(h + BANK_HEADER_NAME_POSITION, header.names_at);
    bank_put_le32(h + BANK_HEADER_DATA_POSITION, header.data_at);
    std::memcpy(h + BANK_HEADER_RESERVED, header.reserved, BANK_HEADER_RESERVED_SIZE);
}

void bnk_put_name(uint8_t* r, const BnkName& name) {
    bank_put_le16(r + BANK_NAME_INDEX, name.index);
    r[BANK_NAME_IN_USE] = name.in_use;
    std::memcpy(r + BANK_NAME_TEXT, name.field, BANK_NAME_SIZE);
}

// The size is checked before out is touched, so a bank that is too large leaves the caller's bytes
// alone.
bool bnk_image(const BnkBank& bank, std::vector<uint8_t>* out, std::string* message) {
    const BnkHeader& header = bank.header;
    uint64_t size = bnk_image_size(bank);
    if (size > BNK_MAX_FILE_SIZE) {
        *message = bnk_message("the bank would be larger than %u bytes",
                               static_cast<unsigned>(BNK_MAX_FILE_SIZE));
        return false;
    }

    std::vector<uint8_t>& image = *out;
    // Bytes that no record or gap covers stay zero.
    image.assign(size, 0);
    uint8_t* h = image.data();
    bnk_put_header(h, header);
    // Where records overlap, the later ones are written over the earlier:
    // in a bank that was read the bytes are the same ones; a text that
    // makes them differ so that the loader would refuse the bank is
    // refused by bnk_check_loads.
    for (size_t i = 0; i < bank.names.size(); i++)
        bnk_put_name(h + header.names_at + BANK_NAME_RECORD_SIZE * i, bank.names[i]);
    for (size_t k = 0; k < bank.data.size(); k++)
        std::memcpy(h + header.data_at + BANK_DATA_RECORD_SIZE * k, bank.data[k].bytes,
                    BANK_DATA_RECORD_SIZE);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    for (const BnkGap& gap : bank.gaps)
        if (!gap.bytes.empty()) std::memcpy(h + gap.offset, gap.bytes.data(), gap.bytes.size());
    return true;
}

// "line 5" or "name record 5", for a message.
static std::string bnk_place(const BnkInstrument& instrument) {
    if (instrument.line > 0) return "line " + std::to_string(instrument.line);
    if (instrument.record >= 0) return "name record " + std::to_string(instrument.record);
    return "instrument";
}

bool bnk_instruments(const BnkBank& bank, const char* where, std::vector<BnkInstrument>* out,
                     std::string* message) {
    std::vector<BnkInstrument>& instruments = *out;
    instruments.clear();
    // The first name decides for the whole bank.
    bool from_text = !bank.names.empty() && bank.names[0].line > 0;
    for (size_t i = 0; i < bank.names.size(); i++) {
        const BnkName& name = bank.names[i];
        // Skipped before the count is compared, so unused records do not use up the header's
        // in_use: with in_use 2 and flags 1, 0, 1, 1, records 0 and 2 are taken.
        if (!name.in_use) continue;
        // A bank's instruments are the ones its loader takes.
        if (!from_text && instruments.size() == bank.header.in_use) break;
        BnkInstrument instrument;
        const char* field = reinterpret_cast<const char*>(name.field);
        // The field need not end in a zero byte, so the length is bounded. A name from a text is
        // read over the whole field, which lets bnk_canonical report one that is too long instead
        // of cutting it silently.
        size_t length = strnlen(field, from_text ? BANK_NAME_SIZE : BNK_NAME_LENGTH);
        instrument.name.assign(field, length);
        instrument.line = name.line;
        instrument.record = static_cast<int>(i);
        if (name.index >= bank.data.size()) {
            *message = bnk_message("%s: %s: no data record %u for %s", where,
                                   bnk_place(instrument).c_str(), static_cast<unsigned>(name.index),
                                   name_field_text(instrument.name).c_str());
            return false;
        }
        // Each instrument gets its own copy, even where several names share one data record.
        std::memcpy(instrument.bytes, bank.data[name.index].bytes, BANK_DATA_RECORD_SIZE);
        instruments.push_back(instrument);
    }
    return true;
}

bool bnk_normalized(const BnkBank& bank, const char* where, BnkBank* out, std::string* message) {
    std::vector<BnkInstrument> instruments;
    return bnk_instruments(bank, where, &instruments, message) &&
           bnk_canonical(instruments, where, out, message);
}

// Takes the list by value because it changes the names and their order.
bool bnk_canonical(std::vector<BnkInstrument> instruments, const char* where, BnkBank* out,
                   std::string* message) {
    for (BnkInstrument& instrument : instruments) {
        // Done before sorting and comparing, so names that differ only in case count as
        // duplicates.
        instrument.name = ascii_upper(instrument.name);
        std::string at = bnk_place(instrument);
        const char* place = at.c_str();
        if (instrument.name.empty()) {
            *message = bnk_message("%s: %s: the name is empty", where, place);
            return false;
        }
        if (instrument.name.size() > BNK_NAME_LENGTH) {
            *message = bnk_message("%s: %s: name %s is longer than 8 characters", where, place,
                                   name_field_text(instrument.name).c_str());
            return false;
        }
    }
    // Sorting puts equal names side by side, so comparing neighbours finds every duplicate.
    std::stable_sort(
        instruments.begin(), instruments.end(),
        [](const BnkInstrument& a, const BnkInstrument& b) { return a.name < b.name; });
    // The sort keeps the order of the input among equal names.
    for (size_t i = 1; i < instruments.size(); i++)
        if (instruments[i].name == instruments[i - 1].name) {
            *message = bnk_message("%s: %s: duplicate name %s (as on %s)", where,
                                   bnk_place(instruments[i]).c_str(),
                                   name_field_text(instruments[i].name).c_str(),
                                   bnk_place(instruments[i - 1]).c_str());
            return false;
        }
    // With no instrument the canonical layout would lack the data record 0
    // that the loader reads in every bank.
    if (instruments.empty()) {
        *message = bnk_message(
            "%s: no instrument in use, but a bank in the canonical form holds at least one", where);
        return false;
    }
    // Both counts in the header are 16-bit; 65536 instruments would be stored as 0.
    if (instruments.size() > 0xFFFF) {
        *message = bnk_message("%s: %zu instruments, but a bank holds at most 65535", where,
                               instruments.size());
        return false;
    }

    BnkBank bank;
    uint16_t n = static_cast<uint16_t>(instruments.size());
    bank.header.version_major = BNK_VERSION_MAJOR;
    bank.header.version_minor = BNK_VERSION_MINOR;
    bank.header.in_use = n;
    bank.header.name_count = n;
    bank.header.names_at = BANK_HEADER_SIZE;
    // Data follows the last name record directly, so the new bank has no gaps.
    bank.header.data_at = BANK_HEADER_SIZE + BANK_NAME_RECORD_SIZE * uint32_t(n);
    std::memset(bank.header.reserved, 0, sizeof bank.header.reserved);
    for (uint16_t i = 0; i < n; i++) {
        BnkName name;
        // Name i always points to data record i, so shared records are written out separately and
        // those no instrument uses disappear.
        name.index = i;
        name.in_use = 1;
        // Clears the rest of the field after the name; the length check above keeps the copy
        // inside it.
        std::memset(name.field, 0, sizeof name.field);
        std::memcpy(name.field, instruments[i].name.data(), instruments[i].name.size());
        name.line = instruments[i].line;
        bank.names.push_back(name);
        BnkData record;
        std::memcpy(record.bytes, instruments[i].bytes, BANK_DATA_RECORD_SIZE);
        bank.data.push_back(record);
    }
    *out = bank;
    return true;
}
