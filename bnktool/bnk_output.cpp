#include "bnktool/bnk_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bnktool/bnk_bank.h"
#include "common/file_identity.h"
#include "common/path_split.h"
#include "common/replace_file.h"

// Temporary files made so far, removed when the run fails.
static std::vector<std::string> bnk_temporaries;

static void bnk_remove_temporaries() {
    for (const std::string& path : bnk_temporaries) unlink(path.c_str());
    bnk_temporaries.clear();
}

[[noreturn]] static void bnk_output_fail(const char* format, const std::string& target) {
    bnk_remove_temporaries();
    bnk_fail(format, target.c_str());
}

void bnk_check_target(const char* target, const std::vector<const char*>& inputs) {
    for (const char* input : inputs)
        if (same_file(target, input) || std::string(target) == input)
            bnk_fail("%s would replace an input file", target);
}

void bnk_write_temporary(BnkOutput* output, const std::string& bytes) {
    const std::string& target = output->target;
    std::string temporary = target.substr(0, path_folder_length(target)) + ".bnktool-XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) bnk_output_fail("cannot create %s", target);
    bnk_temporaries.push_back(temporary);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        bnk_output_fail("cannot create %s", target);
    }
    bool failed = std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size();
    if (std::fflush(out) != 0 || std::ferror(out)) failed = true;
    if (std::fclose(out) != 0) failed = true;
    if (failed) bnk_output_fail("cannot write %s", target);
    output->temporary = temporary;
}

void bnk_commit(std::vector<BnkOutput>& outputs) {
    for (BnkOutput& output : outputs)
        if (replace_file(output.temporary.c_str(), output.target.c_str()) != 0)
            bnk_output_fail("cannot create %s", output.target);
    bnk_temporaries.clear();
}
