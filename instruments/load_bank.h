// The converter's entry to the bank loader: opens the bank that the rule
// file names, reports it and reads it.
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
// as load_bank does with files.
struct BankOpener {
    bool (*open)(void* context, const char* name, const char* name_as_written, LoadedBank* loaded,
                 const Console& console, Failure* failure);
    void* context;
};
// The opener of bank files, by load_bank.
BankOpener bank_file_opener();

// Tries the upper-cased name first, then the name as the rule file wrote
// it, and names the one that opened on the console's standard error;
// false with the message when neither opens or the bank does not load.
bool load_bank(const char* name, const char* name_as_written, LoadedBank* loaded,
               const Console& console, Failure* failure);
