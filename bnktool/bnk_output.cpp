#include "bnktool/bnk_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bnktool/bnk_bank.h"
#include "common/file_identity.h"
#include "common/temporary_file.h"

[[noreturn]] static void bnk_output_fail(const char* format, const std::string& target) {
    remove_temporary_file();
    bnk_fail(format, target.c_str());
}

void bnk_check_target(const char* target, const std::vector<const char*>& inputs) {
    for (const char* input : inputs)
        if (names_one_file(target, input)) bnk_fail("%s would replace an input file", target);
}

void bnk_write_temporary(BnkOutput* output, const std::string& bytes) {
    const std::string& target = output->target;
    FILE* out = create_temporary_file(target, "bnktool");
    if (!out) bnk_output_fail("cannot create %s", target);
    bool failed = std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size();
    if (finish_temporary_file(out) != 0) failed = true;
    if (failed) bnk_output_fail("cannot write %s", target);
    output->temporary = target;
}

void bnk_commit(std::vector<BnkOutput>& outputs) {
    for (BnkOutput& output : outputs)
        if (install_temporary_file(output.target) != 0)
            bnk_output_fail("cannot create %s", output.target);
}
