// The bank that a rule file names, and where it comes from: its caller
// gives parse_rule_file the opener, of files for rezed, of bytes in memory
// for the library's callers.
#pragma once

#include "instruments/bank.h"

struct Console;
struct Failure;

// The bank a rule file's bankfile line named, once it is read.
struct LoadedBank {
    Bank bank;
    char loaded_bank_path[4096];  // the name under which the converter opened it; empty before
};
void init_loaded_bank(LoadedBank* loaded);  // no bank opened
void free_loaded_bank(LoadedBank* loaded);  // its table given back, as after init_loaded_bank

// Where the bank of a bankfile line comes from: `open` loads the bank of
// that name (upper-cased, and as the rule file wrote it) into `loaded`,
// and names the one it took on the console's standard error; false with
// the message when none opens or the bank does not load.
struct BankOpener {
    bool (*open)(void* context, const char* name, const char* name_as_written, LoadedBank* loaded,
                 const Console& console, Failure* failure);
    void* context;
};
