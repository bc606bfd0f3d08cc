// The small files from which the fuzz targets start, and the fixed files
// next to the input that a target needs.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace fuzzing {

using NamedBytes = std::vector<std::pair<std::string, Bytes>>;

// The bank that the rule-file target's rules may name, under the name
// BANK.BNK: melodic and percussive instruments, among them percussion
// voices that the converter must refuse or put up with (3, 12, -2, 0).
Bytes fixed_bank();

// The song that the rule-file target converts under the fuzzed rules:
// three tracks, channels 1, 2, 3, 10 and 11, program changes and drums.
Bytes fixed_song();

// Seeds, one list per target.
NamedBytes midi_seeds();
NamedBytes rule_seeds();
NamedBytes bank_seeds();

}  // namespace fuzzing
