// Fuzz target: the rule file, read against a fixed small bank and then
// applied to a fixed song, which is converted as rezed converts it.
#include <cstddef>
#include <cstdint>

#include "fuzz/fixtures.h"
#include "fuzz/harness.h"
#include "fuzz/rol_check.h"
#include "instruments/rules.h"

namespace {

// Set once: a run that ends through exit skips the destructors of its locals.
std::string rules_path;
std::string song_path;

void read_rules(void*) {
    parse_rule_file(rules_path.c_str());
}

void body(void* rol) {
    fuzzing::convert(song_path.c_str(), read_rules, nullptr, static_cast<FILE*>(rol));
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
    fuzzing::RunOutcome outcome = fuzzing::guarded_run(body, rol.file);
    fuzzing::judge(outcome, rezed_messages());
    if (!outcome.exited) {
        RdSong song;
        std::string problem = rol_problem(rol.contents(), percussion_mode != 0,
                                          conversion_switches.velocity != 0,
                                          conversion_switches.pitchbend != 0, &song);
        if (!problem.empty()) fuzzing::finding("written song: " + problem, outcome);
    }
    return 0;
}
