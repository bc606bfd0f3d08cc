// Fuzz target: the rule file, read against a fixed small bank and then
// applied to a fixed song, which is converted as rezed converts it; and
// the same file read by roldump's --rules through the shared line reader,
// which must take the programs of exactly the assign lines that rezed took.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/failure.h"
#include "common/fatal_error.h"
#include "converter/conversion.h"
#include "fuzz/fixtures.h"
#include "fuzz/harness.h"
#include "fuzz/rol_check.h"
#include "instruments/rules.h"
#include "roldump/rol_rules.h"

namespace {

// Set once: a run that ends through exit skips the destructors of its locals.
std::string rules_path;
std::string song_path;

// The fixed programs of the rules rezed read, in file order, kept where the
// end of a guarded run (which gives back every block the run took) leaves
// them.
struct FixedProgram {
    char name[RULE_NAME_SIZE];
    int program;
};
FixedProgram fixed_programs[MAX_RULES];
int fixed_count;
bool rules_read;

void read_rules(void*) {
    Failure failure;
    Conversion& cv = fuzzing::conversion();
    if (!parse_rule_file(rules_path.c_str(), &cv.rules, &cv.loaded_bank, cv.console, &failure))
        exit_with_failure(&failure, out_of_memory);
    const int16_t rule_count = cv.rules.rule_count;
    const AssignRule* rule_table = cv.rules.rule_table;
    fixed_count = 0;
    for (int16_t i = 0; i < rule_count; i++) {
        if (rule_table[i].program < 0) continue;
        FixedProgram& f = fixed_programs[fixed_count++];
        std::memcpy(f.name, rule_table[i].name, sizeof f.name);
        f.program = rule_table[i].program;
    }
    rules_read = true;
}

void body(void* rol) {
    fuzzing::convert(song_path.c_str(), read_rules, nullptr, static_cast<FILE*>(rol));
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
    for (int i = 0; i < fixed_count; i++) {
        std::string name = fixed_programs[i].name;
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        expected.emplace(name, fixed_programs[i].program);
    }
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
    song_path = fuzzing::sandbox_path("song.mid");
    fuzzing::write_sandbox_file("BANK.BNK", fuzzing::fixed_bank());
    fuzzing::write_sandbox_file("song.mid", fuzzing::fixed_song());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::write_sandbox_file("rules.txt", data, size);
    fuzzing::MemoryStream rol;
    rules_read = false;
    fuzzing::RunOutcome outcome = fuzzing::guarded_run(body, rol.file);
    fuzzing::judge(outcome, rezed_messages());
    if (!outcome.exited) {
        RdSong song;
        const Rules& rules = fuzzing::conversion().rules;
        std::string problem = rol_problem(rol.contents(), rules.percussion_mode != 0,
                                          rules.conversion_switches.velocity != 0,
                                          rules.conversion_switches.pitchbend != 0, &song);
        if (!problem.empty()) fuzzing::finding("written song: " + problem, outcome);
    }
    compare_with_roldump(outcome);
    return 0;
}
