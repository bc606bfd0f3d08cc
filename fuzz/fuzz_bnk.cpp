// Fuzz target: bnktool's inputs. The first byte of the input says what the
// rest is: 0 a bank text, built as it stands; 1 a bank text, built in the
// canonical form; 2 a file to import (SBI, IBK, GENMIDI or WAD), with its
// rule file; 3 a bank, which is dumped, built back from the dump (the same
// bytes or a finding) and normalized. Every bank that would be written is
// given to the shared loader's check: one it refuses is a finding. bnktool's
// calls return their faults with the message the program prints, so a run
// that fails is one that bnktool would end there with status 1.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "bnktool/bnk_bank.h"
#include "bnktool/bnk_import.h"
#include "bnktool/bnk_text.h"
#include "fuzz/harness.h"

namespace {

static const uint64_t IMAGE_SIZE_LIMIT = 1u << 16;

// Set once, in LLVMFuzzerInitialize.
std::string input_path;

struct Run {
    int mode;
    std::string rest;
    std::string message;  // the fault's message, as bnktool prints it
    const char* problem;
};

// A bank that bnktool would write must load: the shared loader's verdict
// on its bytes.
void expect_loads(Run& run, const std::vector<uint8_t>& image, const char* problem) {
    BankLayout layout;
    if (!run.problem && bank_check(image.data(), image.size(), &layout) != BANK_LOADS)
        run.problem = problem;
}

bool build_text(Run& run, bool canonical) {
    BnkBank bank;
    if (!bnk_parse_text(run.rest, "input", canonical, &bank, &run.message)) return false;
    if (canonical) {
        BnkBank normal;
        if (!bnk_normalized(bank, "input", &normal, &run.message)) return false;
        bank = normal;
    }
    // A far position makes a large file of zeros, slowly and to no purpose
    // here; only the refusal of too large a file is worth the time.
    if (bnk_image_size(bank) <= IMAGE_SIZE_LIMIT || bnk_image_size(bank) > BNK_MAX_FILE_SIZE) {
        std::vector<uint8_t> image;
        if (!bnk_image(bank, &image, &run.message)) return false;
        if (!canonical && !bnk_check_loads(bank, image, "input", &run.message)) return false;
        expect_loads(run, image, "build would write a bank that the loader refuses");
    }
    return true;
}

bool import_file(Run& run) {
    std::vector<BnkImported> all;
    if (!bnk_import_file(input_path.c_str(), &all, &run.message) ||
        !bnk_name_instruments(all, "", &run.message))
        return false;
    BnkBank bank;
    std::vector<uint8_t> image;
    if (!bnk_canonical(bnk_imported_instruments(all), "output", &bank, &run.message) ||
        !bnk_image(bank, &image, &run.message))
        return false;
    expect_loads(run, image, "import would write a bank that the loader refuses");
    if (bnk_from_genmidi(all)) bnk_gm_rules(all, "OUT.BNK");
    return true;
}

bool dump_and_build(Run& run) {
    BnkBank bank;
    if (!bnk_load(input_path.c_str(), &bank, &run.message)) return false;
    fuzzing::MemoryStream text;
    bnk_print_bank(text.file, bank);
    std::string dumped = text.contents();
    // From here a fault is a finding: a bank that loads must dump, build
    // back to its own bytes, and normalize.
    BnkBank back;
    std::vector<uint8_t> image;
    if (!bnk_parse_text(dumped, "dump", false, &back, &run.message)) {
        run.problem = "the dump does not read back";
    } else if (!bnk_image(back, &image, &run.message) ||
               !bnk_check_loads(back, image, "dump", &run.message)) {
        run.problem = "build refuses the dump of a bank that loads";
    } else if (std::string(image.begin(), image.end()) != run.rest) {
        run.problem = "the dump does not build back";
    }
    if (run.problem) return false;
    BnkBank normal;
    std::vector<uint8_t> normal_image;
    if (!bnk_normalized(bank, "input", &normal, &run.message) ||
        !bnk_image(normal, &normal_image, &run.message))
        return false;
    expect_loads(run, normal_image, "normalize would write a bank that the loader refuses");
    return true;
}

bool run_mode(Run& run) {
    switch (run.mode) {
        case 0: return build_text(run, false);
        case 1: return build_text(run, true);
        case 2: return import_file(run);
        default: return dump_and_build(run);
    }
}

const std::vector<KnownMessage>& messages() {
    static const std::vector<KnownMessage> known = bnktool_messages();
    return known;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::init_harness();
    input_path = fuzzing::sandbox_path("input");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Run run{data[0] % 4, std::string(reinterpret_cast<const char*>(data) + 1, size - 1), "",
            nullptr};
    if (run.mode >= 2) fuzzing::write_sandbox_file("input", run.rest);
    fuzzing::RunOutcome outcome{false, 0, ""};
    bool done;
    try {
        done = run_mode(run);
    } catch (const std::bad_alloc&) {
        // bnktool's main prints its out-of-memory message for this.
        run.message = "bnktool: out of memory\n";
        done = false;
    }
    if (!done) {
        outcome.exited = true;
        outcome.status = 1;
        outcome.err = run.message;
    }
    if (run.problem) fuzzing::finding(run.problem, outcome);
    fuzzing::judge(outcome, messages());
    return 0;
}
