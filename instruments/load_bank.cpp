#include "instruments/load_bank.h"

#include <cerrno>
#include <cstdio>

#include "common/fatal_error.h"
#include "common/input_file.h"
#include "instruments/bank.h"

char loaded_bank_path[4096];

void load_bank(const char* name, const char* name_as_written) {
    const char* opened = name;
    FILE* file = open_regular_input_file(name, "rb");
    if (!file) {
        opened = name_as_written;
        file = open_regular_input_file(name_as_written, "rb");
    }
    if (!file && errno == ENOMEM) fatal_error("Not enough memory.\n");
    if (!file) fatal_error("Cannot open bank file: %s\n", name);
    std::snprintf(loaded_bank_path, sizeof loaded_bank_path, "%s", opened);
    std::fprintf(stderr, "    Reading instrument bank file %s\n", opened);
    read_bank(file);
    std::fclose(file);
}

void reset_loaded_bank() {
    loaded_bank_path[0] = '\0';
}
