// Fuzz target: the bank loader, as the converter reads a bank's bytes,
// followed by the lister's listing and the converter's name look-ups.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/failure.h"
#include "common/fatal_error.h"
#include "fuzz/harness.h"
#include "instruments/bank.h"
#include "lister/listing.h"

namespace {

// The bank read from its bytes as the converter reads the file the rules
// name, then listed and searched; what the run prints on standard error
// and whether it failed, as rezed would show it.
fuzzing::RunOutcome read_and_list(const uint8_t* data, size_t size, std::string* problem) {
    fuzzing::RunOutcome outcome{false, 0, ""};
    Failure failure;
    Bank bank;
    init_bank(&bank);
    if (!read_bank_bytes(data, size, &bank, &failure)) {
        outcome.exited = true;
        outcome.status = failure.out_of_memory ? 1 : failure.status;
        outcome.err = failure.out_of_memory ? out_of_memory_message : failure.message;
        free_bank(&bank);
        return outcome;
    }
    const BankInstrument* instrument_table = bank.instrument_table;
    const uint16_t instrument_count = bank.instrument_count;
    std::string listing;
    append_bank_listing(instrument_table, instrument_count, "input.bnk", &listing);
    for (int i = 0; i < instrument_count; i++) {
        const BankInstrument& entry = instrument_table[i];
        if (std::memchr(entry.name, '\0', sizeof entry.name) == nullptr)
            *problem = "an instrument name without its end";
        else
            find_instrument(bank, entry.name);
    }
    find_instrument(bank, "PIANO1");
    // The header's count of instruments in use bounds the table.
    uint16_t in_use = static_cast<uint16_t>(data[8] | (data[9] << 8));
    if (instrument_count > in_use) *problem = "more instruments than the header counts";
    free_bank(&bank);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::init_harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string problem;
    fuzzing::RunOutcome outcome = read_and_list(data, size, &problem);
    fuzzing::judge(outcome, rezed_messages());
    if (!problem.empty()) fuzzing::finding(problem, outcome);
    return 0;
}
