// An index of the rule table: the first rule that selects a note, as
// find_rule finds it, without trying the rules one after another.
#pragma once
#include <cstdint>

#include "instruments/rules.h"

// Builds the index of the rules in rule_table as they are now; after any
// change to the table, build it again. False when memory ran out for it.
bool build_rule_index();
// The rule that find_rule would return for the same arguments.
const AssignRule* find_rule_indexed(int16_t track, int16_t channel, int16_t program, int16_t note);
