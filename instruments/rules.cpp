#include "instruments/rules.h"

#include <cstdlib>
#include <cstring>

#include "converter/pool.h"
#include "instruments/bank.h"
#include "instruments/input_file.h"

AssignRule* rule_table;
int16_t rule_count = -1;
int16_t percussion_mode;
char bank_file_name[RULE_LINE_SIZE];
const AssignRule default_rule = {"piano1", 0, 0, 0, 0, 0, 0};
ConversionSwitches conversion_switches;

static const char* rule_path;
static bool rule_file_ended;  // a Ctrl-Z byte was met

static const int DOS_END_OF_FILE = 0x1A;

[[noreturn]] static void rule_error(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

[[noreturn]] static void rule_read_error() {
    std::fprintf(stderr, "Error: Can't read rule file %s.\n", rule_path);
    std::exit(1);
}

static int rule_getc(FILE* file) {
    if (rule_file_ended) return EOF;
    int c = std::getc(file);
    if (c == '\r') {
        int after = std::getc(file);
        if (after == '\n') return '\n';
        if (after != EOF) std::ungetc(after, file);
    } else if (c == DOS_END_OF_FILE) {
        rule_file_ended = true;
        return EOF;
    }
    if (c == EOF && std::ferror(file)) rule_read_error();
    return c;
}

bool read_rule_line(FILE* file, char* line) {
    int length = 0;
    while (length < RULE_LINE_SIZE - 1) {
        int c = rule_getc(file);
        if (c == EOF) break;
        line[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[length] = '\0';
    return length > 0;
}

static bool is_token_char(char c) {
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
        *destination++ = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    *destination = '\0';
}

static size_t token_length(const char* p) {
    size_t n = 0;
    while (is_token_char(p[n])) n++;
    return n;
}

void syntax_error(const char* line) {
    std::fprintf(stderr, "Syntax error: %s", line);
    std::exit(1);
}

// The standard integer conversion; numbers beyond its range saturate.
static long token_number(const char* p) {
    return std::strtol(p, nullptr, 10);
}

static int8_t read_selector(const char* line, const char*& p) {
    p = next_token(p);
    if (!p) syntax_error(line);
    if (*p == '*') return -1;
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<unsigned long>(token_number(p)) & 0xFF));
}

static void parse_assign_line(const char* line, AssignRule* rule) {
    if (bank_file_name[0] == '\0') rule_error("Error: Bankfile must come before assign\n");
    const char* p = next_token(line);
    if (!p) syntax_error(line);
    if (token_length(p) > RULE_NAME_SIZE - 1)
        rule_error("Error: instrument name longer than 8 characters\n");
    copy_token_upper(p, rule->name);
    if (std::strcmp(rule->name, "MUTE") == 0) {
        rule->percussion_voice = 0;
    } else {
        int16_t voice = find_instrument(rule->name);
        if (voice < 0) {
            std::fprintf(stderr, "Error: cannot find instrument %s\n", rule->name);
            std::exit(1);
        }
        // A bank may record any voice byte; only 0 to 10 are AdLib voices.
        if (voice > 10) {
            std::fprintf(stderr,
                         "Error: instrument %s is on percussion voice %d, but AdLib voices are 0 to 10\n",
                         rule->name, voice);
            std::exit(1);
        }
        rule->percussion_voice = static_cast<int8_t>(voice);
    }
    for (char* c = rule->name; *c; c++)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    rule->track = read_selector(line, p);
    rule->channel = read_selector(line, p);
    rule->program = read_selector(line, p);
    rule->note = read_selector(line, p);
    p = next_token(p);
    rule->transpose = (!p || *p == '*')
                          ? 0
                          : static_cast<int16_t>(static_cast<uint16_t>(
                                static_cast<unsigned long>(token_number(p)) & 0xFFFF));
}

static void parse_bank_line(const char* line) {
    if (bank_file_name[0] != '\0') rule_error("Error: Multiple bankfiles\n");
    const char* p = next_token(line);
    if (!p) syntax_error(line);
    char as_written[RULE_LINE_SIZE];
    size_t n = token_length(p);
    std::memcpy(as_written, p, n);
    as_written[n] = '\0';
    copy_token_upper(p, bank_file_name);
    load_bank(bank_file_name, as_written);
}

// The switch lines: the keyword, matched over its own length at the start
// of the line as the other keywords are, and the switch it turns on.
struct SwitchKeyword {
    const char* keyword;
    int16_t ConversionSwitches::*flag;
};
static const SwitchKeyword switch_keywords[] = {
    {"restrike", &ConversionSwitches::restrike}, {"velocity", &ConversionSwitches::velocity},
    {"pitchbend", &ConversionSwitches::pitchbend}, {"sustain", &ConversionSwitches::sustain},
    {"songend", &ConversionSwitches::songend},
};

// A line that begins with a switch keyword: a value that begins with y or
// Y turns the switch on, any other value leaves it, no value is a syntax
// error. False for a line of any other kind.
static bool parse_switch_line(const char* line) {
    for (const SwitchKeyword& k : switch_keywords) {
        if (std::strncmp(line, k.keyword, std::strlen(k.keyword)) != 0) continue;
        const char* p = next_token(line);
        if (!p) syntax_error(line);
        if (*p == 'y' || *p == 'Y') conversion_switches.*k.flag = 1;
        return true;
    }
    return false;
}

void parse_rule_file(const char* path) {
    bank_file_name[0] = '\0';
    percussion_mode = 0;
    conversion_switches = ConversionSwitches{};
    rule_path = path;
    rule_file_ended = false;
    FILE* file = open_input_file(path, "r");
    if (!file) {
        std::fprintf(stderr, "Error: Can't open rule file %s.\n", path);
        std::exit(1);
    }
    std::fputs("Scanning rule file...\n", stdout);

    char line[RULE_LINE_SIZE];
    long entries = 1;
    while (read_rule_line(file, line))
        if (std::strncmp(line, "assign", 6) == 0) entries++;
    if (entries - 1 > MAX_RULES) rule_error("Error: Too many assign rules (at most 32767)\n");
    rule_table = static_cast<AssignRule*>(std::calloc(static_cast<size_t>(entries), sizeof(AssignRule)));
    rule_count = 0;
    // A file that cannot go back to its start (a pipe) would read as empty
    // the second time; a file that grew since the first pass would not fit
    // the table. Both count as failing to read it.
    if (std::fseek(file, 0, SEEK_SET) != 0) rule_read_error();
    rule_file_ended = false;
    if (!rule_table) out_of_memory();

    while (read_rule_line(file, line)) {
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\0') continue;
        if (std::strncmp(line, "assign", 6) == 0) {
            if (rule_count == entries - 1) rule_read_error();
            parse_assign_line(line, &rule_table[rule_count]);
            rule_count++;
        } else if (std::strncmp(line, "percussion", 10) == 0) {
            const char* p = next_token(line);
            if (!p) syntax_error(line);
            if (*p == 'y' || *p == 'Y') percussion_mode = 1;
        } else if (std::strncmp(line, "bankfile", 8) == 0) {
            parse_bank_line(line);
        } else if (!parse_switch_line(line)) {
            syntax_error(line);
        }
    }
    std::printf("Scanning done.\n    %d assignment rules.\n", rule_count);
    std::fclose(file);
}

const AssignRule* find_rule(int16_t track, int16_t channel, int16_t program, int16_t note) {
    for (int16_t i = 0; i < rule_count; i++) {
        const AssignRule& r = rule_table[i];
        if ((r.track < 0 || r.track == track) && (r.channel < 0 || r.channel == channel) &&
            (r.program < 0 || r.program == program) && (r.note < 0 || r.note == note))
            return &r;
    }
    return &default_rule;
}
