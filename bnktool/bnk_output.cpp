/*
 * Writes an output file in steps: the target is checked against the inputs, the bytes go into a
 * temporary file, and bnk_commit then moves that file to the target's name.
 */
#include "bnktool/bnk_output.h"

#include <cstdio>

#include "bnktool/bnk_bank.h"
#include "common/file_identity.h"
#include "common/temporary_file.h"

void bnk_check_target(const char* target, const std::vector<const char*>& inputs) {
    for (const char* input : inputs)
        if (names_one_file(target, input)) bnk_fail("%s would replace an input file", target);
}

void bnk_write_temporary(const BnkOutput& output, const std::string& bytes) {
    const std::string& target = output.target;
    FILE* out = create_temporary_file(target, "bnktool");
    if (!out) bnk_fail("cannot create %s", target.c_str());
    bool failed = std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size();
    // Finished even after a short write, so that either failure ends in the one message below.
    if (finish_temporary_file(out) != 0) failed = true;
    if (failed) bnk_fail("cannot write %s", target.c_str());
}

void bnk_commit(std::vector<BnkOutput>& outputs) {
    for (BnkOutput& output : outputs)
        if (install_temporary_file(output.target) != 0)
            bnk_fail("cannot create %s", output.target.c_str());
}
