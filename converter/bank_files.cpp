/*
 * Opens a bank under the first name given and, failing that, under the name as written;
 * found->name is left holding the name tried last.
 */
#include "converter/bank_files.h"

#include <cerrno>
#include <cstdio>

#include "common/failure.h"
#include "common/input_file.h"

bool open_bank_file(void*, const char* name, const char* name_as_written, FoundBank* found,
                    Failure* failure) {
    found->name = name;
    found->file = open_regular_input_file(name, "rb");
    if (!found->file) {
        found->name = name_as_written;
        found->file = open_regular_input_file(name_as_written, "rb");
    }
    // errno comes from the second attempt; other failures return false with no message.
    if (!found->file && errno == ENOMEM) return fail(failure, "Not enough memory.\n");
    return found->file != nullptr;
}

BankOpener bank_file_opener() {
    return BankOpener{open_bank_file, nullptr};
}
