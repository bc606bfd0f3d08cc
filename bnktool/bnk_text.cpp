/*
 * Prints a bank as lines of text, reads such text back into a bank, and explains which line makes
 * a built bank unloadable. Printing goes from header to name records, data records and loose
 * bytes, then an end line; bnk_parse_text passes each line to the parser for its keyword. The
 * parsers share one BnkLine, whose position advances with each token taken. Each parsed record
 * keeps its line number, which bnk_check_loads needs later to point from a byte of the image back
 * to the text.
 */
#include "bnktool/bnk_text.h"

#include <cstring>
#include <vector>

#include "common/name_text.h"

static const size_t BNK_HEX_PER_LINE = 32;  // bytes of a "bytes" line

static std::string bnk_hex(const uint8_t* bytes, size_t count) {
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; i++) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

// True for a count of 0 as well. The printers use it to leave out bytes that the parser fills with
// zeros anyway.
static bool bnk_all_zero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (bytes[i]) return false;
    return true;
}

// A field's value: decimal when the field holds it, else the byte in hex.
static void bnk_print_field(FILE* out, const BnkField& field, uint8_t value) {
    if (bnk_field_holds(field, value))
        std::fprintf(out, " %s %d", field.name, value);
    else
        std::fprintf(out, " %s 0x%02X", field.name, value);
}

static void bnk_print_header(FILE* out, const BnkHeader& h) {
    std::fprintf(out, "format bnktool %d\n", BNK_TEXT_FORMAT);
    std::fprintf(out,
                 "header version %d %d signature %s in-use %u names %u names-at %lu data-at %lu",
                 h.version_major, h.version_minor, BANK_SIGNATURE, static_cast<unsigned>(h.in_use),
                 static_cast<unsigned>(h.name_count), static_cast<unsigned long>(h.names_at),
                 static_cast<unsigned long>(h.data_at));
    // Left out when zero, since bnk_parse_header clears the reserved bytes before it looks for
    // this part.
    if (!bnk_all_zero(h.reserved, sizeof h.reserved))
        std::fprintf(out, " reserved %s", bnk_hex(h.reserved, sizeof h.reserved).c_str());
    std::fputs("\n", out);
}

static void bnk_print_name(FILE* out, size_t i, const BnkName& name) {
    const char* field = reinterpret_cast<const char*>(name.field);
    // A name may fill its whole field with no NUL after it, so the search for its end must stop at
    // the field's size.
    size_t length = strnlen(field, BANK_NAME_SIZE);
    std::fprintf(out, "name %zu index %u used %u %s", i, static_cast<unsigned>(name.index),
                 static_cast<unsigned>(name.in_use),
                 name_field_text(std::string(field, length)).c_str());
    // The byte at `length` is the NUL itself, so the tail starts one further on: a name of 3
    // characters in the 9-byte field leaves a tail of bytes 4 to 8. The first test also keeps the
    // subtraction from wrapping below zero for a name of 9.
    if (length + 1 < BANK_NAME_SIZE &&
        !bnk_all_zero(name.field + length + 1, BANK_NAME_SIZE - length - 1))
        std::fprintf(out, " tail %s",
                     bnk_hex(name.field + length + 1, BANK_NAME_SIZE - length - 1).c_str());
    std::fputs("\n", out);
}

// The two operators of a record, in the order of the text.
static const char* const operator_names[2] = {"modulator", "carrier"};

// Fields of the whole record have their position in offset[0]; operator fields have one position
// for each operator, picked by `op`. bnk_parse_data walks the same tables in the same order, so a
// change to the order here must be made there too.
static void bnk_print_data(FILE* out, size_t k, const BnkData& record) {
    std::fprintf(out, "data %zu", k);
    for (const BnkField& field : bnk_record_fields)
        bnk_print_field(out, field, record.bytes[field.offset[0]]);
    for (int op = 0; op < 2; op++) {
        std::fprintf(out, " %s", operator_names[op]);
        for (const BnkField& field : bnk_operator_fields)
            bnk_print_field(out, field, record.bytes[field.offset[op]]);
    }
    std::fputs("\n", out);
}

void bnk_print_bank(FILE* out, const BnkBank& bank) {
    bnk_print_header(out, bank.header);
    for (size_t i = 0; i < bank.names.size(); i++) bnk_print_name(out, i, bank.names[i]);
    for (size_t k = 0; k < bank.data.size(); k++) bnk_print_data(out, k, bank.data[k]);
    for (const BnkGap& gap : bank.gaps)
        for (size_t at = 0; at < gap.bytes.size(); at += BNK_HEX_PER_LINE) {
            // A long gap is split over lines, each with its own offset: 70 bytes at offset 100
            // become lines at 100 and 132 with 32 bytes each and one at 164 with 6. Read back,
            // they are three gaps that cover the same bytes.
            size_t n = std::min(BNK_HEX_PER_LINE, gap.bytes.size() - at);
            std::fprintf(out, "bytes %lu %s\n", static_cast<unsigned long>(gap.offset + at),
                         bnk_hex(gap.bytes.data() + at, n).c_str());
        }
    std::fputs("end\n", out);
}

// ---------------------------------------------------------------------------
// Reading the text back.

namespace {

// A line being read, and the first fault found in it: the readers below
// note a fault here and give a harmless value back, and the caller looks
// at `failed` once it has read what it needs of the line.
struct BnkLine {
    const char* where;
    // Counted from 1, with blank lines and comments included, so that it agrees with an editor's
    // count.
    int number;
    std::vector<std::string> tokens;
    size_t next;
    bool failed;
    std::string error;  // the first fault's message, once failed
};

// Keeps the first fault and drops later ones, which may merely follow from it. The message passes
// through a %s, so a NUL byte in it would cut it short; bnk_shown exists for tokens that may hold
// one.
void bnk_line_error(BnkLine& line, const std::string& message) {
    if (line.failed) return;
    line.failed = true;
    line.error = bnk_message("%s: line %d: %s", line.where, line.number, message.c_str());
}

// Gives the next token and moves past it. After a fault it takes nothing and returns an empty
// string, so callers must look at `failed` before they judge the token; `what` appears only in the
// message for a line that ends too early.
std::string bnk_take(BnkLine& line, const char* what) {
    if (line.failed) return std::string();
    if (line.next >= line.tokens.size()) {
        bnk_line_error(line, std::string("expected ") + what);
        return std::string();
    }
    return line.tokens[line.next++];
}

void bnk_expect(BnkLine& line, const char* keyword) {
    std::string token = bnk_take(line, keyword);
    // Without the test of `failed`, the empty token of a failed take would be compared as if it
    // had been read.
    if (!line.failed && token != keyword)
        bnk_line_error(line, "expected " + std::string(keyword) + ", found " + token);
}

// Digits alone, with no sign, and at most 10 of them: enough for 4294967295, the largest offset,
// and few enough that std::stoull cannot overflow and throw. Leading zeros count towards the 10.
bool bnk_is_decimal(const std::string& token) {
    if (token.empty() || token.size() > 10) return false;
    for (char c : token)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal number from 0 to `largest`; `what` names it in messages.
uint32_t bnk_value(BnkLine& line, const std::string& what, uint32_t largest) {
    std::string token = bnk_take(line, "a number");
    if (line.failed) return 0;
    if (!bnk_is_decimal(token)) {
        bnk_line_error(line, what + " " + token + " is not a number");
        return 0;
    }
    unsigned long long value = std::stoull(token);
    if (value > largest) {
        bnk_line_error(line, what + " " + token + " is out of range 0-" + std::to_string(largest));
        return 0;
    }
    return static_cast<uint32_t>(value);
}

// A keyword and its number.
uint32_t bnk_number(BnkLine& line, const char* keyword, uint32_t largest) {
    // A missing or wrong keyword leaves the line failed, and bnk_value then returns 0 without
    // taking a token.
    bnk_expect(line, keyword);
    return bnk_value(line, keyword, largest);
}

int bnk_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two digits make one byte, the high one first, in either case: "1f" gives 1 * 16 + 15 = 31. An
// odd or empty token, a bad digit or more than `most` bytes fails the line and gives an empty
// vector, so the result never exceeds the room the caller named.
std::vector<uint8_t> bnk_hex_bytes(BnkLine& line, const std::string& token, size_t most) {
    std::vector<uint8_t> bytes;
    if (line.failed) return bytes;
    if (token.empty() || token.size() % 2) {
        bnk_line_error(line, "expected pairs of hexadecimal digits, found " + token);
        return bytes;
    }
    for (size_t i = 0; i < token.size(); i += 2) {
        int high = bnk_hex_digit(token[i]), low = bnk_hex_digit(token[i + 1]);
        if (high < 0 || low < 0) {
            bnk_line_error(line, token + " is not hexadecimal");
            return std::vector<uint8_t>();
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    if (bytes.size() > most) {
        bnk_line_error(line, "more than " + std::to_string(most) + " bytes in " + token);
        return std::vector<uint8_t>();
    }
    return bytes;
}

// A field's value: decimal within the field's range, or any byte as 0xHH.
uint8_t bnk_field_value(BnkLine& line, const BnkField& field) {
    bnk_expect(line, field.name);
    std::string token = bnk_take(line, "a value");
    if (line.failed) return 0;
    // The hexadecimal form skips the range check on purpose of the format: bnk_print_field writes
    // a value its field does not hold this way, and it must come back unchanged. Both digits are
    // required, so 5 is 0x05 and not 0x5.
    if (token.size() == 4 && token[0] == '0' && token[1] == 'x') {
        std::vector<uint8_t> byte = bnk_hex_bytes(line, token.substr(2), 1);
        return byte.empty() ? 0 : byte[0];
    }
    if (!bnk_is_decimal(token)) {
        bnk_line_error(line, std::string(field.name) + " " + token + " is not a number");
        return 0;
    }
    unsigned long long value = std::stoull(token);
    // The test against 255 comes first because a number of up to 10 digits may not fit the int
    // that bnk_field_holds is given.
    if (value > 255 || !bnk_field_holds(field, static_cast<int>(value))) {
        // The voice field is recognised by its address, so callers must pass the table's own
        // element by reference; a copy would get the plain range in its message.
        std::string range = &field == &bnk_voice_field ? "0 or 6-10"
                                                       : "0-" + std::to_string(field.largest);
        bnk_line_error(line, std::string(field.name) + " " + token + " is out of range " + range);
        return 0;
    }
    return static_cast<uint8_t>(value);
}

// A name as the dump writes it: "-" for none, \xHH for other bytes.
std::string bnk_name_bytes(BnkLine& line, const std::string& token) {
    // A lone hyphen means an empty name, so a name that really is one hyphen has to be written
    // \x2D.
    if (line.failed || token == "-") return "";
    std::string name;
    for (size_t i = 0; i < token.size(); i++) {
        if (token[i] != '\\') {
            name += token[i];
            continue;
        }
        // An escape takes four characters, and i + 3 must still lie inside the token. In "A\x20"
        // the backslash is at 1 and the last digit at 4 of 5 characters, so it is accepted and
        // gives a space.
        bool escape = i + 3 < token.size() && token[i + 1] == 'x';
        int high = escape ? bnk_hex_digit(token[i + 2]) : -1;
        int low = escape ? bnk_hex_digit(token[i + 3]) : -1;
        if (high < 0 || low < 0) {
            bnk_line_error(line, "bad escape in name " + token + " (expected \\xHH)");
            return "";
        }
        name += static_cast<char>(high * 16 + low);
        // Together with the loop's own step this passes the four characters of the escape.
        i += 3;
    }
    return name;
}

// A token in a message: a NUL byte, which would end the message, as \x00.
std::string bnk_shown(const std::string& token) {
    std::string shown;
    for (char c : token) shown += c ? std::string(1, c) : std::string("\\x00");
    return shown;
}

// Called last by the line parsers, so that surplus tokens are refused rather than ignored.
void bnk_check_end(BnkLine& line) {
    if (!line.failed && line.next < line.tokens.size())
        bnk_line_error(line, "unexpected " + line.tokens[line.next]);
}

void bnk_parse_header(BnkLine& line, BnkHeader* h) {
    h->version_major = static_cast<uint8_t>(bnk_number(line, "version", 255));
    // The minor version follows the major one directly, with no keyword of its own.
    h->version_minor = static_cast<uint8_t>(bnk_value(line, "version", 255));
    bnk_expect(line, "signature");
    std::string signature = bnk_take(line, "the signature");
    if (!line.failed && signature != BANK_SIGNATURE)
        bnk_line_error(line, "signature " + signature + " is not " + BANK_SIGNATURE);
    h->in_use = static_cast<uint16_t>(bnk_number(line, "in-use", 0xFFFF));
    h->name_count = static_cast<uint16_t>(bnk_number(line, "names", 0xFFFF));
    h->names_at = bnk_number(line, "names-at", 0xFFFFFFFFu);
    h->data_at = bnk_number(line, "data-at", 0xFFFFFFFFu);
    std::memset(h->reserved, 0, sizeof h->reserved);
    // The reserved part is optional, and may give fewer bytes than the field has; the rest stay
    // zero.
    if (!line.failed && line.next < line.tokens.size()) {
        bnk_expect(line, "reserved");
        std::vector<uint8_t> bytes = bnk_hex_bytes(line, bnk_take(line, "bytes"),
                                                   sizeof h->reserved);
        if (!bytes.empty()) std::memcpy(h->reserved, bytes.data(), bytes.size());
    }
    bnk_check_end(line);
}

BnkName bnk_parse_name(BnkLine& line, size_t expected) {
    // Records are numbered from 0 without gaps, `expected` being the count read so far. After a
    // failed read the value is 0 and may differ too, but that second fault is dropped.
    if (bnk_value(line, "name record", 0xFFFF) != expected)
        bnk_line_error(line, "expected name record " + std::to_string(expected));
    BnkName name;
    name.line = line.number;
    name.index = static_cast<uint16_t>(bnk_number(line, "index", 0xFFFF));
    name.in_use = static_cast<uint8_t>(bnk_number(line, "used", 255));
    std::string token = bnk_take(line, "the name");
    std::string text = bnk_name_bytes(line, token);
    // Parsing goes on after a fault, so the text is emptied here to keep the copy below inside the
    // 9 bytes of the field.
    if (text.size() > BANK_NAME_SIZE) {
        bnk_line_error(line, "name " + token + " is longer than 9 bytes");
        text.clear();
    }
    // Such a NUL comes from the escape \x00. It would end the name early when the bank is printed,
    // so bytes after a NUL have to be given as a tail instead.
    if (text.find('\0') != std::string::npos)
        bnk_line_error(line, "name " + token + " holds a NUL");
    std::memset(name.field, 0, sizeof name.field);
    std::memcpy(name.field, text.data(), text.size());
    if (!line.failed && line.next < line.tokens.size()) {
        bnk_expect(line, "tail");
        // The tail starts after the name's NUL: a name of 4 bytes leaves 9 - 4 - 1 = 4. A name of
        // 8 or 9 bytes leaves no room, and bnk_hex_bytes then refuses whatever tail is given.
        size_t room = text.size() + 1 < BANK_NAME_SIZE ? BANK_NAME_SIZE - text.size() - 1 : 0;
        std::vector<uint8_t> tail = bnk_hex_bytes(line, bnk_take(line, "bytes"), room);
        // Nothing to copy from a tail that was not read.
        if (!tail.empty()) std::memcpy(name.field + text.size() + 1, tail.data(), tail.size());
    }
    bnk_check_end(line);
    return name;
}

BnkData bnk_parse_data(BnkLine& line, size_t expected) {
    if (bnk_value(line, "data record", 0xFFFF) != expected)
        bnk_line_error(line, "expected data record " + std::to_string(expected));
    BnkData record;
    record.line = line.number;
    std::memset(record.bytes, 0, sizeof record.bytes);
    // The keyword of each field is expected in table order, so a field that is left out or moved
    // fails the line instead of shifting values into the wrong bytes.
    for (const BnkField& field : bnk_record_fields)
        record.bytes[field.offset[0]] = bnk_field_value(line, field);
    for (int op = 0; op < 2; op++) {
        bnk_expect(line, operator_names[op]);
        for (const BnkField& field : bnk_operator_fields)
            record.bytes[field.offset[op]] = bnk_field_value(line, field);
    }
    bnk_check_end(line);
    return record;
}

BnkGap bnk_parse_bytes(BnkLine& line) {
    BnkGap gap;
    gap.line = line.number;
    gap.offset = bnk_value(line, "offset", 0xFFFFFFFFu);
    gap.bytes = bnk_hex_bytes(line, bnk_take(line, "bytes"), BNK_MAX_FILE_SIZE);
    bnk_check_end(line);
    return gap;
}

// Runs of spaces and tabs separate tokens, and an empty or blank line gives none. A name with a
// space in it therefore has to be written with \x20.
std::vector<std::string> bnk_split(const std::string& text) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') i++;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

}  // namespace

// The fault of a line, given back.
static bool bnk_failed(BnkLine& line, const std::string& message, std::string* error) {
    // Has no effect when the line has already failed, so the earlier message is the one given
    // back.
    bnk_line_error(line, message);
    *error = line.error;
    return false;
}

bool bnk_parse_text(const std::string& text, const char* where, bool canonical, BnkBank* out,
                    std::string* error) {
    // Built apart from *out, which is assigned only when the whole text has been accepted; a
    // failed parse leaves the caller's bank as it was.
    BnkBank bank;
    enum { FORMAT, HEADER, RECORDS, ENDED } state = FORMAT;
    BnkLine line{where, 0, {}, 0, false, {}};
    const std::string not_a_bank_text = "not a bank text: expected format bnktool " +
                                        std::to_string(BNK_TEXT_FORMAT);
    size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;  // UTF-8's byte-order mark
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) {
        *error = bnk_message("%s is UTF-16 text: save it as ASCII or UTF-8", where);
        return false;
    }
    for (size_t at = start; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(at, end - at);
        // Without a newline on the last line this lands one past the size, which ends the loop.
        at = end + 1;
        line.number++;
        // Accepts lines that end in CR LF; otherwise the CR would stick to the last token.
        if (!content.empty() && content.back() == '\r') content.pop_back();
        line.tokens = bnk_split(content);
        line.next = 0;
        if (line.tokens.empty() || line.tokens[0][0] == '#') continue;
        std::string keyword = bnk_take(line, "a keyword");
        // Blank lines and comments have been skipped above, so they may still follow the end line.
        if (state == ENDED) return bnk_failed(line, "text after the end line", error);
        // A file that is no text at all is told so by the format line.
        if (state != FORMAT)
            for (const std::string& token : line.tokens)
                if (token.find('\0') != std::string::npos)
                    return bnk_failed(line, bnk_shown(token) + " holds a NUL byte", error);
        if (state == FORMAT) {
            // The version is compared as text, so "01" is not taken for 1.
            if (keyword != "format" || line.tokens.size() != 3 || line.tokens[1] != "bnktool")
                return bnk_failed(line, not_a_bank_text, error);
            if (line.tokens[2] != std::to_string(BNK_TEXT_FORMAT))
                return bnk_failed(line,
                                  "format " + bnk_shown(line.tokens[2]) + " is not format " +
                                      std::to_string(BNK_TEXT_FORMAT),
                                  error);
            state = HEADER;
        } else if (state == HEADER) {
            if (keyword != "header")
                return bnk_failed(line, "expected header, found " + keyword, error);
            bnk_parse_header(line, &bank.header);
            bank.header.line = line.number;
            state = RECORDS;
        } else if (keyword == "name") {
            bank.names.push_back(bnk_parse_name(line, bank.names.size()));
        } else if (keyword == "data") {
            bank.data.push_back(bnk_parse_data(line, bank.data.size()));
        } else if (keyword == "bytes") {
            bank.gaps.push_back(bnk_parse_bytes(line));
        } else if (keyword == "end") {
            bnk_check_end(line);
            state = ENDED;
        } else {
            return bnk_failed(line, "unknown keyword " + keyword, error);
        }
        if (line.failed) {
            *error = line.error;
            return false;
        }
    }
    if (state != ENDED) {
        line.number++;
        return bnk_failed(
            line, state == FORMAT ? not_a_bank_text : "the text ends without its end line", error);
    }
    // In the canonical form the counts are made anew, so a difference matters only when the header
    // is used as written. The fault is put on the header's line, since the loop has moved past it.
    if (!canonical && bank.names.size() != bank.header.name_count) {
        line.number = bank.header.line;
        return bnk_failed(line,
                          "the header counts " + std::to_string(bank.header.name_count) +
                              " name records, the text has " + std::to_string(bank.names.size()),
                          error);
    }
    *out = bank;
    return true;
}

// ---------------------------------------------------------------------------
// Whether the loader takes the bank a text built.

namespace {

// The line that wrote the image's byte at `offset` last, in the order of
// bnk_image: the header, the name records, the data records, the bytes.
int bnk_last_writer(const BnkBank& bank, uint64_t offset) {
    // Searched in the reverse of the writing order, because the last write decides the byte. Among
    // overlapping gaps the later line wins, hence the walk from the back; a byte in no gap and no
    // record is put down to the header.
    for (size_t g = bank.gaps.size(); g-- > 0;) {
        const BnkGap& gap = bank.gaps[g];
        if (offset >= gap.offset && offset - gap.offset < gap.bytes.size()) return gap.line;
    }
    const BnkHeader& h = bank.header;
    if (offset >= h.data_at && (offset - h.data_at) / BANK_DATA_RECORD_SIZE < bank.data.size())
        return bank.data[(offset - h.data_at) / BANK_DATA_RECORD_SIZE].line;
    if (offset >= h.names_at && (offset - h.names_at) / BANK_NAME_RECORD_SIZE < bank.names.size())
        return bank.names[(offset - h.names_at) / BANK_NAME_RECORD_SIZE].line;
    return h.line;
}

// False, with the fault in the line, when a later line changed one of
// `count` bytes that the loader reads at `offset`, where `own` holds what
// their own line wrote.
bool bnk_check_kept(const BnkBank& bank, const std::vector<uint8_t>& image, uint64_t offset,
                    const uint8_t* own, size_t count, const std::string& what, BnkLine& line) {
    // Compares values, not writers: a later line that writes the same byte again does no harm and
    // is not reported. The image must reach to offset + count, as no size is checked here.
    for (size_t i = 0; i < count; i++) {
        if (image[offset + i] == own[i]) continue;
        line.number = bnk_last_writer(bank, offset + i);
        bnk_line_error(line, "this line overwrites " + what + " at offset " +
                                 std::to_string(offset + i) + ", and the bank would not load");
        return false;
    }
    return true;
}

}  // namespace

bool bnk_check_loads(const BnkBank& bank, const std::vector<uint8_t>& image, const char* where,
                     std::string* error) {
    BankLayout layout;
    // The loader's own check decides; everything after it only looks for the line to blame, and so
    // always ends in false.
    BankVerdict verdict = bank_check(image.data(), image.size(), &layout);
    if (verdict == BANK_LOADS) return true;
    BnkLine line{where, bank.header.line, {}, 0, false, {}};
    // The signature, the counts and the positions.
    uint8_t header[BANK_HEADER_SIZE];
    bnk_put_header(header, bank.header);
    // Compares from the signature up to the reserved bytes. It has to come before the name
    // records, whose position is taken from this part of the header.
    if (!bnk_check_kept(bank, image, BANK_HEADER_SIGNATURE, header + BANK_HEADER_SIGNATURE,
                        BANK_HEADER_RESERVED - BANK_HEADER_SIGNATURE, "the header", line)) {
        *error = line.error;
        return false;
    }
    // With those as the text says, the text's name records are read whole
    // and its data records are where it puts them: the loader stopped at
    // the largest index in use, past the data records.
    if (layout.largest_record >= 0) {
        size_t k = static_cast<size_t>(layout.largest_record);
        const BnkName& name = bank.names[k];
        uint8_t record[BANK_NAME_RECORD_SIZE];
        bnk_put_name(record, name);
        // Only the first BANK_NAME_TEXT bytes of the record are compared, so a changed byte in the
        // name's text is not blamed for the refusal.
        if (!bnk_check_kept(bank, image, bank.header.names_at + uint64_t(BANK_NAME_RECORD_SIZE) * k,
                            record, BANK_NAME_TEXT, "name record " + std::to_string(k), line)) {
            *error = line.error;
            return false;
        }
        const char* field = reinterpret_cast<const char*>(name.field);
        line.number = name.line;
        return bnk_failed(line,
                          "no data record " + std::to_string(layout.largest_index) + " for " +
                              name_field_text(std::string(field, strnlen(field, BANK_NAME_SIZE))),
                          error);
    }
    return bnk_failed(line, "no data record 0, which the loader reads even with no name in use",
                      error);
}
