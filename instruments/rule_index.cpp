#include "instruments/rule_index.h"

#include <cstdlib>
#include <cstring>

// For each selector and each value it can be compared with, a row of one
// bit per rule: set when the rule selects that value (its selector is the
// value, or negative). The rules that select a note are the bits that its
// four rows have in common; the lowest one is the first rule in file order.
// Track selectors reach 128; the 8-bit selectors hold at most 127, so
// every value of theirs has a row, and an argument beyond the rows is
// selected only by the rules that select any value.
static const int TRACK_ROWS = 129;
static const int BYTE_ROWS = 128;
static const int ROWS_PER_SELECTOR[RULE_SELECTORS] = {TRACK_ROWS, BYTE_ROWS, BYTE_ROWS, BYTE_ROWS};
static const int SELECTORS = RULE_SELECTORS;
static const int WORD_BITS = 64;

void init_rule_index(RuleIndex* index) {
    index->ready = false;
    index->bits = nullptr;
    index->words = 0;
    std::memset(index->rule_choices, 0, sizeof index->rule_choices);
}

void free_rule_index(RuleIndex* index) {
    std::free(index->bits);
    init_rule_index(index);
}

static uint64_t* index_row(const RuleIndex& rule_index, int row) {
    return rule_index.bits + static_cast<size_t>(row) * static_cast<size_t>(rule_index.words);
}

static int16_t rule_selector(const AssignRule& r, int selector) {
    switch (selector) {
        case 0: return r.track;
        case 1: return r.channel;
        case 2: return r.program;
        default: return r.note;
    }
}

bool build_rule_index(RuleIndex* index, const Rules& rules) {
    RuleIndex& rule_index = *index;
    RuleChoice* rule_choices = index->rule_choices;
    int16_t rule_count = rules.rule_count;
    const AssignRule* rule_table = rules.rule_table;
    rule_index.ready = false;
    std::memset(rule_choices, 0, sizeof index->rule_choices);
    int count = rule_count > 0 ? rule_count : 0;
    rule_index.words = (count + WORD_BITS - 1) / WORD_BITS;
    int rows = 0;
    for (int s = 0; s < SELECTORS; s++) {
        rule_index.first_row[s] = rows;
        rows += ROWS_PER_SELECTOR[s];
        rule_index.any_row[s] = rows++;
    }
    static_assert((TRACK_ROWS + 1) + 3 * (BYTE_ROWS + 1) == RULE_INDEX_ROWS, "one row each");
    if (count == 0) return true;
    size_t size = static_cast<size_t>(rows) * static_cast<size_t>(rule_index.words) *
                  sizeof(uint64_t);
    void* block = std::realloc(rule_index.bits, size);
    if (!block) return false;
    rule_index.bits = static_cast<uint64_t*>(block);
    std::memset(rule_index.bits, 0, size);
    for (int i = 0; i < count; i++) {
        uint64_t bit = 1ull << (i % WORD_BITS);
        int word = i / WORD_BITS;
        for (int s = 0; s < SELECTORS; s++) {
            int16_t value = rule_selector(rule_table[i], s);
            if (value < 0)
                index_row(rule_index, rule_index.any_row[s])[word] |= bit;
            else if (value < ROWS_PER_SELECTOR[s])
                index_row(rule_index, rule_index.first_row[s] + value)[word] |= bit;
            // A track selector beyond the rows matches no argument that has a row.
        }
    }
    for (int s = 0; s < SELECTORS; s++) {
        const uint64_t* any = index_row(rule_index, rule_index.any_row[s]);
        for (int v = 0; v < ROWS_PER_SELECTOR[s]; v++) {
            uint64_t* row = index_row(rule_index, rule_index.first_row[s] + v);
            for (int w = 0; w < rule_index.words; w++) row[w] |= any[w];
        }
    }
    for (int row = 0; row < rows; row++) {
        const uint64_t* bits = index_row(rule_index, row);
        int w = 0;
        while (w < rule_index.words && bits[w] == 0) w++;
        rule_index.first_word[row] = w;
    }
    rule_index.ready = true;
    return true;
}

static int selector_row(const RuleIndex& rule_index, int selector, int16_t value) {
    if (value < 0 || value >= ROWS_PER_SELECTOR[selector]) return rule_index.any_row[selector];
    return rule_index.first_row[selector] + value;
}

static const AssignRule* search_rows(const RuleIndex& rule_index, const AssignRule* rule_table,
                                     int16_t track, int16_t channel, int16_t program,
                                     int16_t note) {
    int rows[RULE_SELECTORS] = {selector_row(rule_index, 0, track),
                                selector_row(rule_index, 1, channel),
                                selector_row(rule_index, 2, program),
                                selector_row(rule_index, 3, note)};
    int from = 0;
    for (int row : rows)
        if (rule_index.first_word[row] > from) from = rule_index.first_word[row];
    const uint64_t* t = index_row(rule_index, rows[0]);
    const uint64_t* c = index_row(rule_index, rows[1]);
    const uint64_t* p = index_row(rule_index, rows[2]);
    const uint64_t* n = index_row(rule_index, rows[3]);
    for (int w = from; w < rule_index.words; w++) {
        uint64_t both = t[w] & c[w] & p[w] & n[w];
        if (both) return &rule_table[w * WORD_BITS + __builtin_ctzll(both)];
    }
    return &default_rule;
}

const AssignRule* find_rule_indexed(RuleIndex* index, const Rules& rules, int16_t track,
                                    int16_t channel, int16_t program, int16_t note) {
    const RuleIndex& rule_index = *index;
    if (!rule_index.ready) return find_rule(rules, track, channel, program, note);
    // A track beyond the rows may still equal a selector that has none.
    if (track >= TRACK_ROWS) return find_rule(rules, track, channel, program, note);
    uint64_t key = static_cast<uint64_t>(static_cast<uint16_t>(track)) << 48 |
                   static_cast<uint64_t>(static_cast<uint16_t>(channel)) << 32 |
                   static_cast<uint64_t>(static_cast<uint16_t>(program)) << 16 |
                   static_cast<uint64_t>(static_cast<uint16_t>(note));
    RuleChoice& choice = index->rule_choices[(key * 0x9E3779B97F4A7C15ull) >> (64 - CHOICE_BITS)];
    if (choice.valid && choice.key == key) return choice.rule;
    choice = {true, key, search_rows(rule_index, rules.rule_table, track, channel, program, note)};
    return choice.rule;
}
