#include "instruments/rule_syntax.h"

#include <cerrno>
#include <cstring>

#include "common/ascii.h"

static const int DOS_END_OF_FILE = 0x1A;

// ---- Lines ------------------------------------------------------------------

void rule_reader_start(RuleLineReader* reader, FILE* file) {
    *reader = RuleLineReader{};
    reader->file = file;
    reader->back = -1;
}

void rule_reader_start_bytes(RuleLineReader* reader, const unsigned char* bytes, size_t size) {
    *reader = RuleLineReader{};
    reader->bytes = bytes;
    reader->size = size;
    reader->back = -1;
}

// The next byte of the file or of the bytes, EOF at their end.
static int rule_next_byte(RuleLineReader* reader) {
    if (reader->file) return std::getc(reader->file);
    if (reader->at >= reader->size) return EOF;
    return reader->bytes[reader->at++];
}

// Whether the file's last read failed; bytes in memory never do.
static bool rule_read_failed(const RuleLineReader* reader) {
    return reader->file && std::ferror(reader->file);
}

// The next byte as getc gives it: a byte put back first, then the bytes
// read ahead at the start, then the file's.
static int rule_raw_getc(RuleLineReader* reader) {
    if (reader->back >= 0) {
        int c = reader->back;
        reader->back = -1;
        return c;
    }
    if (reader->ahead_next < reader->ahead_count) return reader->ahead[reader->ahead_next++];
    return rule_next_byte(reader);
}

// The first bytes of the file, looked at once for a byte-order mark; what
// is no mark is served again.
static void rule_look_at_start(RuleLineReader* reader) {
    reader->started = true;
    size_t n = 0;
    int c;
    while (n < TEXT_MARK_MAX_SIZE && (c = rule_next_byte(reader)) != EOF)
        reader->ahead[n++] = static_cast<unsigned char>(c);
    if (rule_read_failed(reader)) reader->error = errno ? errno : EIO;
    size_t mark_size = 0;
    if (text_mark(reader->ahead, n, &mark_size) == TEXT_MARK_UTF16) reader->utf16 = true;
    reader->ahead_count = static_cast<int>(n);
    reader->ahead_next = static_cast<int>(mark_size);
}

// The next byte of the text: CR LF as LF; EOF at the end, at a Ctrl-Z and
// after a failed read (reader->error set).
static int rule_getc(RuleLineReader* reader) {
    if (reader->ended || reader->error) return EOF;
    int c = rule_raw_getc(reader);
    if (c == '\r') {
        int after = rule_raw_getc(reader);
        if (after == '\n') return '\n';
        if (after != EOF) reader->back = after;
    } else if (c == DOS_END_OF_FILE) {
        reader->ended = true;
        return EOF;
    }
    if (c == EOF && rule_read_failed(reader)) reader->error = errno ? errno : EIO;
    return c;
}

RuleLineResult rule_read_line(RuleLineReader* reader, char* line) {
    if (!reader->started) rule_look_at_start(reader);
    line[0] = '\0';
    reader->too_long = false;
    if (reader->utf16) return RULE_LINE_UTF16;
    int length = 0;
    for (int c = rule_getc(reader); c != EOF; c = rule_getc(reader)) {
        if (length == RULE_LINE_LENGTH && c != '\n') {
            // Never a line of its own: the rest goes with the line.
            while (c != EOF && c != '\n') c = rule_getc(reader);
            reader->too_long = true;
            c = '\n';
        }
        line[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[length] = '\0';
    if (reader->error) return RULE_LINE_FAILED;
    return length > 0 ? RULE_LINE : RULE_LINE_END;
}

// ---- Tokens and numbers -------------------------------------------------------

bool is_token_char(char c) {
    return c != ' ' && c != '\t' && c != '\n' && c != '\0';
}

const char* next_token(const char* p) {
    while (is_token_char(*p)) p++;
    if (*p == '\n' || *p == '\0') return nullptr;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\n' || *p == '\0') return nullptr;
    return p;
}

void copy_token_upper(const char* p, char* destination) {
    while (is_token_char(*p)) {
        char c = *p++;
        *destination++ = ascii_upper(c);
    }
    *destination = '\0';
}

size_t token_length(const char* p) {
    size_t n = 0;
    while (is_token_char(p[n])) n++;
    return n;
}

bool is_any_token(const char* p) {
    return p[0] == '*' && !is_token_char(p[1]);
}

bool read_token_number(const char* p, int16_t low, int16_t high, int16_t* number) {
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') p++;
    if (!(*p >= '0' && *p <= '9')) return false;
    long value = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (value <= high - low) value = value * 10 + (*p - '0');  // stops growing once too big
    if (is_token_char(*p)) return false;
    if (negative) value = -value;
    if (value < low || value > high) return false;
    *number = static_cast<int16_t>(value);
    return true;
}

// "*", or -1 as stored files write it, selects any value.
bool read_selector_token(const char* token, int16_t high, int16_t* selector) {
    if (is_any_token(token)) {
        *selector = -1;
        return true;
    }
    return read_token_number(token, -1, high, selector);
}

// ---- What the writers of rule files share -----------------------------------

// The switches of examples/gm-*.rules, in their order there, with their
// comments there.
const RuleSwitchLine rule_switch_lines[] = {
    {"restrike", "yes",
     "a note struck again while it sounds is played again; a note shorter than a tick lasts one",
     "# The faithful conversion; leave a line out, or say no, to turn it off.\n"},
    {"velocity", "yes", "velocity, volume (CC 7) and expression (CC 11) as volume events", nullptr},
    {"pitchbend", "yes", "pitch bends (range by RPN 0) as pitch events", nullptr},
    {"sustain", "yes", "the sustain pedal (CC 64) holds the notes it catches", nullptr},
    {"songend", "yes", "the song lasts until the MIDI file's last event", nullptr},
    {"steal", "outer",
     "when no voice is free, take the oldest note that is neither the highest nor the lowest",
     "# How voices are taken, and the time grid; leave a line out for the plain way.\n"},
    {"release", "yes", "a free voice is taken silent longest, so that released notes ring out",
     nullptr},
    {"resolution", "auto", "48 ticks per beat, or the grid nearest to the MIDI times that holds the song",
     nullptr},
    {"report", "yes", "after the conversion, one line counts the notes whole, cut short and lost",
     nullptr},
};
const size_t RULE_SWITCH_LINE_COUNT = sizeof rule_switch_lines / sizeof rule_switch_lines[0];
const char RULE_PRIORITY_EXAMPLE[] =
    "# A melody channel whose notes are taken only when no other note can be:\n"
    "# priority TRACK CHANNEL, for instance the melody on channel 1 of any track:\n"
    "# priority * 1\n";

// The longest bank name: "bankfile " and the name fill a line.
static const size_t BANK_NAME_MAX = RULE_LINE_LENGTH - (sizeof "bankfile " - 1);
static_assert(BANK_NAME_MAX == 118, "the message counts 118");

const char* rule_bank_name_problem(const char* name) {
    if (!*name) return "is not one word of a rule file";
    for (const char* p = name; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ' || c == '\t') return "is not one word of a rule file";
        // A CR before the line end, a Ctrl-Z or a newline would change the line.
        if (c < ' ' || c == 0x7F) return "holds a control character, which a rule file cannot hold";
    }
    if (std::strlen(name) > BANK_NAME_MAX)
        return "is longer than the 118 characters that a bankfile line of 127 can hold";
    return nullptr;
}
