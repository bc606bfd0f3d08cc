#include "converter/bank_files.h"

#include <cerrno>
#include <cstdio>

#include "common/console.h"
#include "common/failure.h"
#include "common/input_file.h"

bool load_bank(const char* name, const char* name_as_written, LoadedBank* loaded,
               const Console& console, Failure* failure) {
    const char* opened = name;
    FILE* file = open_regular_input_file(name, "rb");
    if (!file) {
        opened = name_as_written;
        file = open_regular_input_file(name_as_written, "rb");
    }
    if (!file && errno == ENOMEM) return fail(failure, "Not enough memory.\n");
    if (!file) return fail(failure, "Cannot open bank file: %s\n", name);
    std::snprintf(loaded->loaded_bank_path, sizeof loaded->loaded_bank_path, "%s", opened);
    console_printf(console.err, "    Reading instrument bank file %s\n", opened);
    bool read = read_bank(file, &loaded->bank, failure);
    std::fclose(file);
    return read;
}

static bool open_bank_file(void*, const char* name, const char* name_as_written, LoadedBank* loaded,
                           const Console& console, Failure* failure) {
    return load_bank(name, name_as_written, loaded, console, failure);
}

BankOpener bank_file_opener() {
    return BankOpener{open_bank_file, nullptr};
}
