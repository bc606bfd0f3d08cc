/*
 * Gets a bank through the caller's opener and parses it from an open file or from memory into an
 * initialised, still empty LoadedBank.
 */
#include "instruments/load_bank.h"

#include "common/console.h"
#include "common/failure.h"

void init_loaded_bank(LoadedBank* loaded) {
    init_bank(&loaded->bank);
    loaded->loaded_bank_path[0] = '\0';
}

void free_loaded_bank(LoadedBank* loaded) {
    free_bank(&loaded->bank);
    init_loaded_bank(loaded);
}

bool load_bank(const char* name, const char* name_as_written, const BankOpener& opener,
               LoadedBank* loaded, const Console& console, Failure* failure) {
    FoundBank found{nullptr, nullptr, nullptr, 0};
    // A status already set is the opener's own failure, whose message must survive.
    if (!opener.open(opener.context, name, name_as_written, &found, failure))
        return failure->status ? false : fail(failure, "Cannot open bank file: %s\n", name);
    // Recorded before reading, so it stays set when the read fails.
    std::snprintf(loaded->loaded_bank_path, sizeof loaded->loaded_bank_path, "%s", found.name);
    console_printf(console.err, "    Reading instrument bank file %s\n", found.name);
    if (!found.file) return read_bank_bytes(found.bytes, found.size, &loaded->bank, failure);
    // The result waits so that a failed read closes the file too.
    bool read = read_bank(found.file, &loaded->bank, failure);
    std::fclose(found.file);
    return read;
}
