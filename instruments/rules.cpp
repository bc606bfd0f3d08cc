#include "instruments/rules.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/fatal_error.h"
#include "common/input_file.h"
#include "common/low_byte.h"
#include "instruments/bank.h"
#include "instruments/load_bank.h"

AssignRule* rule_table;
int16_t rule_count = -1;
int16_t percussion_mode;
char bank_file_name[RULE_LINE_SIZE];
const AssignRule default_rule = {"piano1", 0, 0, 0, 0, 0, 0};
ConversionSwitches conversion_switches;
VoiceRules voice_rules;

static const char* rule_path;

[[noreturn]] static void rule_error(const char* message) {
    fatal_error("%s", message);
}

[[noreturn]] static void rule_read_error(const char* reason) {
    fatal_error("Error: Can't read rule file %s: %s\n", rule_path, reason);
}

// The next line of the rule file; false at its end. A failed read and a
// UTF-16 file end the run.
static bool read_line(RuleLineReader* reader, char* line) {
    switch (rule_read_line(reader, line)) {
        case RULE_LINE: return true;
        case RULE_LINE_END: return false;
        case RULE_LINE_FAILED: rule_read_error(std::strerror(reader->error));
        case RULE_LINE_UTF16: fatal_error("Error: Rule file %s %s\n", rule_path, UTF16_TEXT_ADVICE);
    }
    return false;
}

void syntax_error(const char* line) {
    fatal_error("Syntax error: %s", line);
}

// A whole decimal number within low..high, or else the line is a syntax error.
static int16_t token_number(const char* line, const char* p, int16_t low, int16_t high) {
    int16_t value;
    if (!read_token_number(p, low, high, &value)) syntax_error(line);
    return value;
}

// Selector limits: track chunks count from 1 up to 128, channels from 1
// to 16, and 0 selects nothing for both; programs and notes are MIDI data.
static const int16_t TRACK_SELECTOR_MAX = 128;
static const int16_t CHANNEL_SELECTOR_MAX = 16;

static int16_t read_selector(const char* line, const char*& p, int16_t high) {
    p = next_token(p);
    int16_t selector;
    if (!p || !read_selector_token(p, high, &selector)) syntax_error(line);
    return selector;
}

static int16_t read_transpose(const char* line, const char* p) {
    if (!p || is_any_token(p)) return 0;
    return token_number(line, p, -RULE_TRANSPOSE_LIMIT, RULE_TRANSPOSE_LIMIT);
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
        // A voice byte of 128 or more reads as a negative voice, which is
        // reported as an instrument the bank does not hold.
        const BankInstrument* entry = find_bank_instrument(rule->name);
        int16_t voice = entry ? instrument_voice(*entry) : 0;
        if (!entry || voice < 0) fatal_error("Error: cannot find instrument %s\n", rule->name);
        // A bank may record any voice byte; only 0 to 10 are AdLib voices.
        if (voice > 10)
            fatal_error(
                "Error: instrument %s is on percussion voice %d, but AdLib voices are 0 to 10\n",
                rule->name, voice);
        rule->percussion_voice = low_byte(static_cast<uint32_t>(voice));
    }
    for (char* c = rule->name; *c; c++)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    rule->track = read_selector(line, p, TRACK_SELECTOR_MAX);
    rule->channel = static_cast<int8_t>(read_selector(line, p, CHANNEL_SELECTOR_MAX));
    rule->program = static_cast<int8_t>(read_selector(line, p, DATA_SELECTOR_MAX));
    rule->note = static_cast<int8_t>(read_selector(line, p, DATA_SELECTOR_MAX));
    rule->transpose = read_transpose(line, next_token(p));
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
    {"restrike", &ConversionSwitches::restrike},   {"velocity", &ConversionSwitches::velocity},
    {"pitchbend", &ConversionSwitches::pitchbend}, {"sustain", &ConversionSwitches::sustain},
    {"songend", &ConversionSwitches::songend},     {"release", &ConversionSwitches::release},
    {"report", &ConversionSwitches::report},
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

// The token at p is the last of its line, or else the line is a syntax error.
static void expect_last_token(const char* line, const char* p) {
    if (next_token(p)) syntax_error(line);
}

static bool token_is(const char* p, const char* word) {
    size_t n = std::strlen(word);
    return std::strncmp(p, word, n) == 0 && !is_token_char(p[n]);
}

// A second line of a kind that may stand once.
[[noreturn]] static void repeated_line(const char* keyword) {
    fatal_error("Error: Multiple %s lines\n", keyword);
}

// "steal outer" or "steal oldest", the one token after the keyword.
static void parse_steal_line(const char* line) {
    const char* p = next_token(line);
    if (!p) syntax_error(line);
    int16_t steal;
    if (token_is(p, "outer"))
        steal = STEAL_OUTER;
    else if (token_is(p, "oldest"))
        steal = STEAL_OLDEST;
    else
        syntax_error(line);
    expect_last_token(line, p);
    if (voice_rules.steal != STEAL_NO_LINE) repeated_line("steal");
    voice_rules.steal = steal;
}

// "resolution auto", or "resolution N" with N ticks per beat.
static void parse_resolution_line(const char* line) {
    const char* p = next_token(line);
    if (!p) syntax_error(line);
    int16_t resolution =
        token_is(p, "auto") ? RESOLUTION_AUTO : token_number(line, p, 1, RESOLUTION_MAX);
    expect_last_token(line, p);
    if (voice_rules.resolution != RESOLUTION_NO_LINE) repeated_line("resolution");
    voice_rules.resolution = resolution;
}

// "priority TRACK CHANNEL", the two selectors read as an assign line's.
static void parse_priority_line(const char* line) {
    const char* p = line;
    int16_t track = read_selector(line, p, TRACK_SELECTOR_MAX);
    int16_t channel = read_selector(line, p, CHANNEL_SELECTOR_MAX);
    expect_last_token(line, p);
    for (int t = 1; t < PRIORITY_TRACKS; t++)
        for (int c = 1; c < PRIORITY_CHANNELS; c++)
            if ((track < 0 || track == t) && (channel < 0 || channel == c))
                voice_rules.priority[t][c] = 1;
    voice_rules.priority_lines++;
}

bool priority_selects(int16_t track, int16_t channel) {
    return track >= 1 && track < PRIORITY_TRACKS && channel >= 1 && channel < PRIORITY_CHANNELS &&
           voice_rules.priority[track][channel];
}

// The lines of the voice rules, matched as the other keywords are; false
// for a line of another kind.
static bool parse_voice_rule_line(const char* line) {
    if (std::strncmp(line, "steal", 5) == 0)
        parse_steal_line(line);
    else if (std::strncmp(line, "resolution", 10) == 0)
        parse_resolution_line(line);
    else if (std::strncmp(line, "priority", 8) == 0)
        parse_priority_line(line);
    else
        return false;
    return true;
}

void reset_rules() {
    rule_table = nullptr;
    rule_count = -1;
    percussion_mode = 0;
    conversion_switches = ConversionSwitches{};
    voice_rules = VoiceRules{};
    bank_file_name[0] = '\0';
}

void parse_rule_file(const char* path) {
    bank_file_name[0] = '\0';
    percussion_mode = 0;
    conversion_switches = ConversionSwitches{};
    voice_rules = VoiceRules{};
    rule_path = path;
    FILE* file = open_regular_input_file(path, "r");
    if (!file && errno == ENOMEM) out_of_memory();
    if (!file) fatal_error("Error: Can't open rule file %s.\n", path);
    std::fputs("Scanning rule file...\n", stdout);

    char line[RULE_LINE_SIZE];
    RuleLineReader reader;
    rule_reader_start(&reader, file);
    long entries = 1;
    while (read_line(&reader, line))
        if (std::strncmp(line, "assign", 6) == 0) entries++;
    if (entries - 1 > MAX_RULES) rule_error("Error: Too many assign rules (at most 32767)\n");
    rule_table = static_cast<AssignRule*>(
        std::calloc(static_cast<size_t>(entries), sizeof(AssignRule)));
    rule_count = 0;
    // A file that cannot go back to its start would read as empty
    // the second time; a file that grew since the first pass would not fit
    // the table. Both count as failing to read it.
    if (std::fseek(file, 0, SEEK_SET) != 0) rule_read_error(std::strerror(errno));
    rule_reader_start(&reader, file);
    if (!rule_table) out_of_memory();

    while (read_line(&reader, line)) {
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\0') continue;
        if (reader.too_long) syntax_error(line);
        if (std::strncmp(line, "assign", 6) == 0) {
            if (rule_count == entries - 1) rule_read_error("it grew while it was read");
            parse_assign_line(line, &rule_table[rule_count]);
            rule_count++;
        } else if (std::strncmp(line, "percussion", 10) == 0) {
            const char* p = next_token(line);
            if (!p) syntax_error(line);
            if (*p == 'y' || *p == 'Y') percussion_mode = 1;
        } else if (std::strncmp(line, "bankfile", 8) == 0) {
            parse_bank_line(line);
        } else if (!parse_switch_line(line) && !parse_voice_rule_line(line)) {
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
