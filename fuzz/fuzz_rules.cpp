// Fuzz target: the rule file, read against a fixed small bank and then
// applied to a fixed song, which is converted as rezed converts it; and
// the same file read by roldump's --rules through the shared line reader,
// which must take the programs of exactly the assign lines that rezed took.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/console.h"
#include "common/failure.h"
#include "instruments/bank.h"
#include "instruments/load_bank.h"
#include "converter/conversion.h"
#include "testkit/fuzz_fixtures.h"
#include "fuzz/harness.h"
#include "fuzz/rol_check.h"
#include "instruments/rules.h"
#include "roldump/rol_rules.h"

namespace {

// Set once, at the start.
std::string rules_path;
Bytes fixed_bank;
Bytes fixed_song;

// The fixed programs of the rules rezed read, in file order.
struct FixedProgram {
    char name[RULE_NAME_SIZE];
    int program;
};
FixedProgram fixed_programs[MAX_RULES];
int fixed_count;
bool rules_read;
// What the written song is read back with.
bool percussion;
bool volumes;
bool pitches;

// The one bank beside the rule file, BANK.BNK: a bankfile line that names
// another file names a file that does not exist.
bool open_fixed_bank(void*, const char* name, const char* name_as_written, FoundBank* found,
                     Failure*) {
    const char* opened = std::strcmp(name, "BANK.BNK") == 0 ? name
                         : std::strcmp(name_as_written, "BANK.BNK") == 0 ? name_as_written
                                                                          : nullptr;
    *found = {opened, nullptr, reinterpret_cast<const uint8_t*>(fixed_bank.data()),
              fixed_bank.size()};
    return opened != nullptr;
}

struct Input {
    const uint8_t* data;
    size_t size;
};

bool read_rules(void* context, Conversion* cv) {
    const Input& input = *static_cast<Input*>(context);
    BankOpener opener{open_fixed_bank, nullptr};
    if (!parse_rule_text("rules.txt", input.data, input.size, &cv->rules, &cv->loaded_bank, opener,
                         cv->console, &cv->failure))
        return false;
    const int16_t rule_count = cv->rules.rule_count;
    const AssignRule* rule_table = cv->rules.rule_table;
    fixed_count = 0;
    for (int16_t i = 0; i < rule_count; i++) {
        if (rule_table[i].program < 0) continue;
        FixedProgram& f = fixed_programs[fixed_count++];
        std::memcpy(f.name, rule_table[i].name, sizeof f.name);
        f.program = rule_table[i].program;
    }
    rules_read = true;
    return true;
}

void note_rules(void*, const Conversion& cv) {
    percussion = cv.rules.percussion_mode != 0;
    volumes = cv.rules.conversion_switches.velocity != 0;
    pitches = cv.rules.conversion_switches.pitchbend != 0;
}

// roldump's reading of the file against rezed's: a file that roldump
// refuses rezed refuses too, and of a file that rezed takes roldump takes
// the first fixed program of every instrument name.
void compare_with_roldump(const fuzzing::RunOutcome& outcome) {
    RdProgramTable programs;
    std::string problem = rd_read_programs(rules_path.c_str(), &programs);
    if (!problem.empty()) {
        if (rules_read) fuzzing::finding("roldump refuses what rezed read: " + problem, outcome);
        return;
    }
    if (!rules_read) return;  // rezed checks more than roldump
    RdProgramTable expected;
    for (int i = 0; i < fixed_count; i++)
        expected.emplace(ascii_upper(std::string(fixed_programs[i].name)), fixed_programs[i].program);
    if (programs != expected)
        fuzzing::finding(
            "roldump reads other programs than rezed: " + std::to_string(programs.size()) +
                " against " + std::to_string(expected.size()),
            outcome);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::init_harness();
    rules_path = fuzzing::sandbox_path("rules.txt");
    fixed_bank = fuzzing::fixed_bank();
    fixed_song = fuzzing::fixed_song();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // roldump reads the rule file from its file.
    fuzzing::write_sandbox_file("rules.txt", data, size);
    rules_read = false;
    Input input{data, size};
    std::string rol;
    fuzzing::RunOutcome outcome = fuzzing::convert(
        fuzzing::ConvertRun{reinterpret_cast<const uint8_t*>(fixed_song.data()), fixed_song.size(),
                            read_rules, note_rules, &input},
        &rol);
    fuzzing::judge(outcome, rezed_messages());
    if (!outcome.exited) {
        RdSong song;
        std::string problem = rol_problem(rol, percussion, volumes, pitches, &song);
        if (!problem.empty()) fuzzing::finding("written song: " + problem, outcome);
    }
    compare_with_roldump(outcome);
    return 0;
}
