#include "instruments/load_bank.h"

#include <cerrno>
#include <cstdio>

#include "common/failure.h"
#include "common/input_file.h"
#include "instruments/bank.h"

char loaded_bank_path[4096];

bool load_bank(const char* name, const char* name_as_written, Failure* failure) {
    const char* opened = name;
    FILE* file = open_regular_input_file(name, "rb");
    if (!file) {
        opened = name_as_written;
        file = open_regular_input_file(name_as_written, "rb");
    }
    if (!file && errno == ENOMEM) return fail(failure, "Not enough memory.\n");
    if (!file) return fail(failure, "Cannot open bank file: %s\n", name);
    std::snprintf(loaded_bank_path, sizeof loaded_bank_path, "%s", opened);
    std::fprintf(stderr, "    Reading instrument bank file %s\n", opened);
    bool read = read_bank(file, failure);
    std::fclose(file);
    return read;
}

void reset_loaded_bank() {
    loaded_bank_path[0] = '\0';
}
