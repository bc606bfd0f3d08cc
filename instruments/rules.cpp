#include "instruments/rules.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/console.h"
#include "common/failure.h"
#include "common/input_file.h"
#include "common/low_byte.h"
#include "instruments/bank.h"
#include "instruments/load_bank.h"

const AssignRule default_rule = {"piano1", 0, 0, 0, 0, 0, 0};

// The rule file being read: its path for the messages, where its failure
// goes, the rules it fills and the bank it loads.
struct RuleFile {
    const char* path;
    Failure* failure;
    Rules* rules;
    LoadedBank* loaded;
    const Console* console;
    BankOpener opener;
    FILE* file;                  // the open file, or null for the text in memory
    const unsigned char* bytes;  // the text
    size_t size;
};

// The reader at the start of the file or of the text.
static void start_reading(const RuleFile* f, RuleLineReader* reader) {
    if (f->file)
        rule_reader_start(reader, f->file);
    else
        rule_reader_start_bytes(reader, f->bytes, f->size);
}

// The next line of the rule file into *line; false at its end and on a
// failed read or a UTF-16 file, which record their failure.
static bool read_line(RuleFile* f, RuleLineReader* reader, char* line) {
    switch (rule_read_line(reader, line)) {
        case RULE_LINE: return true;
        case RULE_LINE_END: return false;
        case RULE_LINE_FAILED:
            return fail(f->failure, "Error: Can't read rule file %s: %s\n", f->path,
                        std::strerror(reader->error));
        case RULE_LINE_UTF16:
            return fail(f->failure, "Error: Rule file %s %s\n", f->path, UTF16_TEXT_ADVICE);
    }
    return false;
}

bool syntax_error(const char* line, Failure* failure) {
    return fail(failure, "Syntax error: %s", line);
}

// A whole decimal number within low..high, or else the line is a syntax error.
static bool token_number(const char* line, const char* p, int16_t low, int16_t high,
                         int16_t* value, Failure* failure) {
    return read_token_number(p, low, high, value) || syntax_error(line, failure);
}

// Selector limits: track chunks count from 1 up to 128, channels from 1
// to 16, and 0 selects nothing for both; programs and notes are MIDI data.
static const int16_t TRACK_SELECTOR_MAX = 128;
static const int16_t CHANNEL_SELECTOR_MAX = 16;

static bool read_selector(const char* line, const char*& p, int16_t high, int16_t* selector,
                          Failure* failure) {
    p = next_token(p);
    return (p && read_selector_token(p, high, selector)) || syntax_error(line, failure);
}

static bool read_transpose(const char* line, const char* p, int16_t* transpose,
                           Failure* failure) {
    *transpose = 0;
    if (!p || is_any_token(p)) return true;
    return token_number(line, p, -RULE_TRANSPOSE_LIMIT, RULE_TRANSPOSE_LIMIT, transpose, failure);
}

static bool parse_assign_line(const char* line, Rules* rules, const Bank& bank, AssignRule* rule,
                              Failure* failure) {
    if (rules->bank_file_name[0] == '\0')
        return fail(failure, "Error: Bankfile must come before assign\n");
    const char* p = next_token(line);
    if (!p) return syntax_error(line, failure);
    if (token_length(p) > RULE_NAME_SIZE - 1)
        return fail(failure, "Error: instrument name longer than 8 characters\n");
    copy_token_upper(p, rule->name);
    if (std::strcmp(rule->name, "MUTE") == 0) {
        rule->percussion_voice = 0;
    } else {
        // A voice byte of 128 or more reads as a negative voice, which is
        // reported as an instrument the bank does not hold.
        const BankInstrument* entry = find_bank_instrument(bank, rule->name);
        int16_t voice = entry ? instrument_voice(*entry) : 0;
        if (!entry || voice < 0)
            return fail(failure, "Error: cannot find instrument %s\n", rule->name);
        // A bank may record any voice byte; only 0 to 10 are AdLib voices.
        if (voice > 10)
            return fail(
                failure,
                "Error: instrument %s is on percussion voice %d, but AdLib voices are 0 to 10\n",
                rule->name, voice);
        rule->percussion_voice = low_byte(static_cast<uint32_t>(voice));
    }
    for (char* c = rule->name; *c; c++) *c = ascii_lower(*c);
    int16_t track, channel, program, note;
    if (!read_selector(line, p, TRACK_SELECTOR_MAX, &track, failure) ||
        !read_selector(line, p, CHANNEL_SELECTOR_MAX, &channel, failure) ||
        !read_selector(line, p, DATA_SELECTOR_MAX, &program, failure) ||
        !read_selector(line, p, DATA_SELECTOR_MAX, &note, failure))
        return false;
    rule->track = track;
    rule->channel = static_cast<int8_t>(channel);
    rule->program = static_cast<int8_t>(program);
    rule->note = static_cast<int8_t>(note);
    return read_transpose(line, next_token(p), &rule->transpose, failure);
}

static bool parse_bank_line(const char* line, RuleFile* f) {
    Failure* failure = f->failure;
    Rules* rules = f->rules;
    if (rules->bank_file_name[0] != '\0') return fail(failure, "Error: Multiple bankfiles\n");
    const char* p = next_token(line);
    if (!p) return syntax_error(line, failure);
    char as_written[RULE_LINE_SIZE];
    size_t n = token_length(p);
    std::memcpy(as_written, p, n);
    as_written[n] = '\0';
    copy_token_upper(p, rules->bank_file_name);
    return load_bank(rules->bank_file_name, as_written, f->opener, f->loaded, *f->console,
                     failure);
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

// The kinds of line that parse_switch_line and parse_voice_rule_line tell
// apart: one of theirs, read; one of theirs that failed; another kind.
enum LineTaken { LINE_READ, LINE_FAILED, LINE_OTHER };

static LineTaken taken(bool read) {
    return read ? LINE_READ : LINE_FAILED;
}

// A line that begins with a switch keyword: a value that begins with y or
// Y turns the switch on, any other value leaves it, no value is a syntax
// error.
static LineTaken parse_switch_line(const char* line, Rules* rules, Failure* failure) {
    for (const SwitchKeyword& k : switch_keywords) {
        if (std::strncmp(line, k.keyword, std::strlen(k.keyword)) != 0) continue;
        const char* p = next_token(line);
        if (!p) return taken(syntax_error(line, failure));
        if (*p == 'y' || *p == 'Y') rules->conversion_switches.*k.flag = 1;
        return LINE_READ;
    }
    return LINE_OTHER;
}

// The token at p is the last of its line, or else the line is a syntax error.
static bool expect_last_token(const char* line, const char* p, Failure* failure) {
    return !next_token(p) || syntax_error(line, failure);
}

static bool token_is(const char* p, const char* word) {
    size_t n = std::strlen(word);
    return std::strncmp(p, word, n) == 0 && !is_token_char(p[n]);
}

// A second line of a kind that may stand once.
static bool repeated_line(const char* keyword, Failure* failure) {
    return fail(failure, "Error: Multiple %s lines\n", keyword);
}

// "steal outer" or "steal oldest", the one token after the keyword.
static bool parse_steal_line(const char* line, Rules* rules, Failure* failure) {
    const char* p = next_token(line);
    if (!p) return syntax_error(line, failure);
    int16_t steal;
    if (token_is(p, "outer"))
        steal = STEAL_OUTER;
    else if (token_is(p, "oldest"))
        steal = STEAL_OLDEST;
    else
        return syntax_error(line, failure);
    if (!expect_last_token(line, p, failure)) return false;
    if (rules->voice_rules.steal != STEAL_NO_LINE) return repeated_line("steal", failure);
    rules->voice_rules.steal = steal;
    return true;
}

// "resolution auto", or "resolution N" with N ticks per beat.
static bool parse_resolution_line(const char* line, Rules* rules, Failure* failure) {
    const char* p = next_token(line);
    if (!p) return syntax_error(line, failure);
    int16_t resolution = RESOLUTION_AUTO;
    if (!token_is(p, "auto") && !token_number(line, p, 1, RESOLUTION_MAX, &resolution, failure))
        return false;
    if (!expect_last_token(line, p, failure)) return false;
    if (rules->voice_rules.resolution != RESOLUTION_NO_LINE)
        return repeated_line("resolution", failure);
    rules->voice_rules.resolution = resolution;
    return true;
}

// "priority TRACK CHANNEL", the two selectors read as an assign line's.
static bool parse_priority_line(const char* line, Rules* rules, Failure* failure) {
    const char* p = line;
    int16_t track, channel;
    if (!read_selector(line, p, TRACK_SELECTOR_MAX, &track, failure) ||
        !read_selector(line, p, CHANNEL_SELECTOR_MAX, &channel, failure) ||
        !expect_last_token(line, p, failure))
        return false;
    for (int t = 1; t < PRIORITY_TRACKS; t++)
        for (int c = 1; c < PRIORITY_CHANNELS; c++)
            if ((track < 0 || track == t) && (channel < 0 || channel == c))
                rules->voice_rules.priority[t][c] = 1;
    rules->voice_rules.priority_lines++;
    return true;
}

bool priority_selects(const Rules& rules, int16_t track, int16_t channel) {
    return track >= 1 && track < PRIORITY_TRACKS && channel >= 1 && channel < PRIORITY_CHANNELS &&
           rules.voice_rules.priority[track][channel];
}

// The lines of the voice rules, matched as the other keywords are.
static LineTaken parse_voice_rule_line(const char* line, Rules* rules, Failure* failure) {
    if (std::strncmp(line, "steal", 5) == 0) return taken(parse_steal_line(line, rules, failure));
    if (std::strncmp(line, "resolution", 10) == 0)
        return taken(parse_resolution_line(line, rules, failure));
    if (std::strncmp(line, "priority", 8) == 0)
        return taken(parse_priority_line(line, rules, failure));
    return LINE_OTHER;
}

// One line of the second pass, the assign lines counted in the first.
static bool parse_rule_line(const char* line, bool too_long, long entries, RuleFile* f) {
    Failure* failure = f->failure;
    Rules* rules = f->rules;
    if (line[0] == '#' || line[0] == '\n' || line[0] == '\0') return true;
    if (too_long) return syntax_error(line, failure);
    if (std::strncmp(line, "assign", 6) == 0) {
        if (rules->rule_count == entries - 1)
            return fail(failure, "Error: Can't read rule file %s: %s\n", f->path,
                        "it grew while it was read");
        if (!parse_assign_line(line, rules, f->loaded->bank, &rules->rule_table[rules->rule_count],
                               failure))
            return false;
        rules->rule_count++;
        return true;
    }
    if (std::strncmp(line, "percussion", 10) == 0) {
        const char* p = next_token(line);
        if (!p) return syntax_error(line, failure);
        if (*p == 'y' || *p == 'Y') rules->percussion_mode = 1;
        return true;
    }
    if (std::strncmp(line, "bankfile", 8) == 0) return parse_bank_line(line, f);
    LineTaken t = parse_switch_line(line, rules, failure);
    if (t == LINE_OTHER) t = parse_voice_rule_line(line, rules, failure);
    if (t == LINE_OTHER) return syntax_error(line, failure);
    return t == LINE_READ;
}

void init_rules(Rules* rules) {
    rules->rule_table = nullptr;
    rules->rule_count = -1;
    rules->percussion_mode = 0;
    rules->bank_file_name[0] = '\0';
    rules->conversion_switches = ConversionSwitches{};
    rules->voice_rules = VoiceRules{};
}

void free_rules(Rules* rules) {
    std::free(rules->rule_table);
    init_rules(rules);
}

// The two passes over the open rule file: the assign lines counted for
// the table, then every line read.
static bool read_rules(RuleFile* f) {
    Failure* failure = f->failure;
    Rules* rules = f->rules;
    console_puts(f->console->out, "Scanning rule file...\n");
    char line[RULE_LINE_SIZE];
    RuleLineReader reader;
    start_reading(f, &reader);
    long entries = 1;
    while (read_line(f, &reader, line))
        if (std::strncmp(line, "assign", 6) == 0) entries++;
    if (failure->status) return false;
    if (entries - 1 > MAX_RULES)
        return fail(failure, "Error: Too many assign rules (at most 32767)\n");
    rules->rule_table = static_cast<AssignRule*>(
        std::calloc(static_cast<size_t>(entries), sizeof(AssignRule)));
    rules->rule_count = 0;
    // A file that cannot go back to its start would read as empty
    // the second time; a file that grew since the first pass would not fit
    // the table. Both count as failing to read it.
    if (f->file && std::fseek(f->file, 0, SEEK_SET) != 0)
        return fail(failure, "Error: Can't read rule file %s: %s\n", f->path,
                    std::strerror(errno));
    start_reading(f, &reader);
    if (!rules->rule_table) return fail_out_of_memory(failure);
    while (read_line(f, &reader, line))
        if (!parse_rule_line(line, reader.too_long, entries, f)) return false;
    if (failure->status) return false;
    console_printf(f->console->out, "Scanning done.\n    %d assignment rules.\n",
                   rules->rule_count);
    return true;
}

bool parse_rule_file(const char* path, Rules* rules, LoadedBank* loaded, const BankOpener& opener,
                     const Console& console, Failure* failure) {
    FILE* file = open_regular_input_file(path, "r");
    if (!file && errno == ENOMEM) return fail_out_of_memory(failure);
    if (!file) return fail(failure, "Error: Can't open rule file %s.\n", path);
    RuleFile f{path, failure, rules, loaded, &console, opener, file, nullptr, 0};
    bool read = read_rules(&f);
    std::fclose(file);
    return read;
}

bool parse_rule_text(const char* path, const unsigned char* text, size_t size, Rules* rules,
                     LoadedBank* loaded, const BankOpener& opener, const Console& console,
                     Failure* failure) {
    RuleFile f{path, failure, rules, loaded, &console, opener, nullptr, text, size};
    return read_rules(&f);
}

const AssignRule* find_rule(const Rules& rules, int16_t track, int16_t channel, int16_t program,
                            int16_t note) {
    for (int16_t i = 0; i < rules.rule_count; i++) {
        const AssignRule& r = rules.rule_table[i];
        if ((r.track < 0 || r.track == track) && (r.channel < 0 || r.channel == channel) &&
            (r.program < 0 || r.program == program) && (r.note < 0 || r.note == note))
            return &r;
    }
    return &default_rule;
}
