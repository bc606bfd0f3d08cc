// An index of the rule table: the first rule that selects a note, as
// find_rule finds it, without trying the rules one after another.
#pragma once
#include <cstdint>

#include "instruments/rules.h"

// The selectors of a rule: track, channel, program and note.
static const int RULE_SELECTORS = 4;
// The choices made so far, by their four arguments: a song asks again and
// again for the same few, and a search of the rows costs one step per 64
// rules. One entry for each place of a key's hash; a later key takes it.
static const int CHOICE_BITS = 14;
static const int CHOICE_ENTRIES = 1 << CHOICE_BITS;
struct RuleChoice {
    bool valid;
    uint64_t key;
    const AssignRule* rule;
};

// The rows of the index: 129 track values and any track, and 128 values
// and any value for each of the other three selectors.
static const int RULE_INDEX_ROWS = (129 + 1) + 3 * (128 + 1);

// For each selector and each value it can be compared with, a row of one
// bit per rule.
struct RuleIndex {
    bool ready;      // built for a table with rules
    uint64_t* bits;  // the rows of all selectors, one after another; reused by every build
    int words;       // per row
    int first_row[RULE_SELECTORS];
    int any_row[RULE_SELECTORS];  // the rules that select any value
    // Each row's first word with a bit set, `words` for an empty row: no
    // rule before the latest of a note's four can select it, so the search
    // begins there (rules for tracks that a song lacks cost it nothing).
    int first_word[RULE_INDEX_ROWS];
    RuleChoice rule_choices[CHOICE_ENTRIES];
};
void init_rule_index(RuleIndex* index);  // not built, no rows
void free_rule_index(RuleIndex* index);  // gives back the rows, as after init_rule_index

// Builds the index of the rules as they are now; after any change to the
// table, build it again. False when memory ran out for it.
bool build_rule_index(RuleIndex* index, const Rules& rules);
// The rule that find_rule would return for the same arguments.
const AssignRule* find_rule_indexed(RuleIndex* index, const Rules& rules, int16_t track,
                                    int16_t channel, int16_t program, int16_t note);
