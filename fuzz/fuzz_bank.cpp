// Fuzz target: the bank loader, as the converter opens and reads a bank,
// followed by the lister's listing and the converter's name look-ups.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/console.h"
#include "common/failure.h"
#include "common/fatal_error.h"
#include "converter/conversion.h"
#include "fuzz/harness.h"
#include "instruments/bank.h"
#include "instruments/load_bank.h"
#include "lister/listing.h"

namespace {

// Set once: a run that ends through exit skips the destructors of its locals.
std::string input_path;

struct Run {
    const uint8_t* data;
    size_t size;
    std::string problem;
};

void body(void* context) {
    Run& run = *static_cast<Run*>(context);
    Failure failure;
    LoadedBank& loaded = fuzzing::conversion().loaded_bank;
    if (!load_bank(input_path.c_str(), input_path.c_str(), &loaded, standard_console(), &failure))
        exit_with_failure(&failure, out_of_memory);
    const BankInstrument* instrument_table = loaded.bank.instrument_table;
    const uint16_t instrument_count = loaded.bank.instrument_count;
    std::string listing;
    append_bank_listing(instrument_table, instrument_count, input_path.c_str(), &listing);
    std::fputs(listing.c_str(), stdout);
    for (int i = 0; i < instrument_count; i++) {
        const BankInstrument& entry = instrument_table[i];
        if (std::memchr(entry.name, '\0', sizeof entry.name) == nullptr)
            run.problem = "an instrument name without its end";
        else
            find_instrument(loaded.bank, entry.name);
    }
    find_instrument(loaded.bank, "PIANO1");
    // The header's count of instruments in use bounds the table.
    uint16_t in_use = static_cast<uint16_t>(run.data[8] | (run.data[9] << 8));
    if (instrument_count > in_use) run.problem = "more instruments than the header counts";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::init_harness();
    input_path = fuzzing::sandbox_path("input.bnk");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::write_sandbox_file("input.bnk", data, size);
    Run run{data, size, ""};
    fuzzing::RunOutcome outcome = fuzzing::guarded_run(body, &run);
    fuzzing::judge(outcome, rezed_messages());
    if (!run.problem.empty()) fuzzing::finding(run.problem, outcome);
    return 0;
}
