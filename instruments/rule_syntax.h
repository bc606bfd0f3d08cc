// The syntax of rule files, shared by the converter, which reads them
// whole, and by the programs that read their assign lines or write rule
// files (roldump, bnktool): lines as the converter reads them, tokens and
// numbers, the switch lines of the faithful conversion, and the bank names
// that a bankfile line can hold. It needs nothing beyond common/: no bank
// loader, no rule table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/text_encoding.h"

static const int RULE_LINE_LENGTH = 127;  // the longest line, its newline not counted
static const int RULE_LINE_SIZE = RULE_LINE_LENGTH +
                                  2;           // a line buffer: the line, its newline, a NUL
static const int RULE_NAME_SIZE = 9;           // an instrument name and its NUL
static const int16_t DATA_SELECTOR_MAX = 127;  // the largest program or note a selector names

// ---- Lines ------------------------------------------------------------------

// A rule file read line by line as DOS text mode reads it: CR LF reads as
// LF, and a Ctrl-Z byte ends the file. A UTF-8 byte-order mark at the very
// start is skipped; a UTF-16 one makes every read report RULE_LINE_UTF16.
struct RuleLineReader {
    FILE* file;                  // the file read; null for bytes in memory
    const unsigned char* bytes;  // the text when it is in memory
    size_t size;
    size_t at;                                // the next byte of `bytes`
    bool started;                             // the start of the file has been looked at for a mark
    bool ended;                               // a Ctrl-Z byte was met
    bool utf16;                               // the file begins with a UTF-16 mark
    bool too_long;                            // the line read last was longer than RULE_LINE_LENGTH
    int error;                                // the errno of a failed read, 0 while none failed
    unsigned char ahead[TEXT_MARK_MAX_SIZE];  // bytes read at the start that were no mark
    int ahead_count;
    int ahead_next;
    int back;  // a byte read one too far, served next; -1 for none
};

enum RuleLineResult {
    RULE_LINE,         // a line was read
    RULE_LINE_END,     // the end of the file, or a Ctrl-Z byte
    RULE_LINE_FAILED,  // a read failed; reader->error holds its errno
    RULE_LINE_UTF16,   // the file is UTF-16 text
};

// Starts reading an open file at its start (again, after a seek to it).
void rule_reader_start(RuleLineReader* reader, FILE* file);
// Starts reading a whole file's bytes in memory, which no read can fail.
void rule_reader_start_bytes(RuleLineReader* reader, const unsigned char* bytes, size_t size);

// Reads the next line into `line`, NUL-terminated, its newline kept (the
// last line of a file may have none). A line longer than RULE_LINE_LENGTH
// is read to its end and kept as its first RULE_LINE_LENGTH characters and
// a newline, and reader->too_long tells so.
RuleLineResult rule_read_line(RuleLineReader* reader, char line[RULE_LINE_SIZE]);

// ---- Tokens and numbers -------------------------------------------------------

// A token is a run of bytes other than space, tab, newline and NUL.
bool is_token_char(char c);
// The token after the one at `position`; null when none follows on the line.
const char* next_token(const char* position);
// The token at `position`, its letters a-z made A-Z, NUL-terminated.
void copy_token_upper(const char* position, char* destination);
size_t token_length(const char* position);
// The token "*", which selects any value.
bool is_any_token(const char* token);
// A whole decimal number, an optional sign and digits, that fills its
// token and lies within low..high; false for anything else.
bool read_token_number(const char* token, int16_t low, int16_t high, int16_t* number);
// A selector token: "*" or -1 (any value, read as -1) or such a number
// from 0 to high.
bool read_selector_token(const char* token, int16_t high, int16_t* selector);

// ---- What the writers of rule files share -----------------------------------

// One switch line that the General MIDI rule files of the examples turn
// on: "keyword value", with the comment that explains it above it. Every
// program that writes a rule file for converting a song writes these.
// The lines come in groups; the first line of a group has the comment
// line that heads the group (after a line "#"), the others null.
struct RuleSwitchLine {
    const char* keyword;
    const char* value;
    const char* meaning;
    const char* heading;
};
extern const RuleSwitchLine rule_switch_lines[];
extern const size_t RULE_SWITCH_LINE_COUNT;
// The comment lines after them that show a priority line.
extern const char RULE_PRIORITY_EXAMPLE[];

// The finest time grid a resolution line takes: "resolution N", N from 1
// to RESOLUTION_MAX ticks per beat.
static const int16_t RESOLUTION_MAX = 60;

// The transposition an assign line can give: -RULE_TRANSPOSE_LIMIT to
// RULE_TRANSPOSE_LIMIT semitones.
static const int16_t RULE_TRANSPOSE_LIMIT = 127;

// Why `name` cannot stand as the bank of a bankfile line ("bankfile NAME")
// that the converter reads back as it was written: the end of a sentence
// that begins with the name, such as "is not one word of a rule file".
// Null when it can.
const char* rule_bank_name_problem(const char* name);
