// The bank that a rule file names, and where it comes from: its caller
// gives parse_rule_file the opener, of files for rezed, of bytes in memory
// for the library's callers; load_bank reads what the opener found.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// A bank an opener found: the name it was found under, and the bank as a
// file open for binary reading, which load_bank closes, or, with `file`
// null, as the bytes the opener holds.
struct FoundBank {
    const char* name;
    FILE* file;
    const uint8_t* bytes;
    size_t size;
};

// Where the bank of a bankfile line comes from: `open` finds the bank of
// that name (upper-cased, and as the rule file wrote it). False when it
// finds none, or with its own failure (memory that ran out) recorded.
struct BankOpener {
    bool (*open)(void* context, const char* name, const char* name_as_written, FoundBank* found,
                 Failure* failure);
    void* context;
};

// Loads the bank of a bankfile line into `loaded`: finds it through the
// opener, names it on the console's standard error, reads it, and closes
// its file. False with the message when none is found or the bank does
// not load.
bool load_bank(const char* name, const char* name_as_written, const BankOpener& opener,
               LoadedBank* loaded, const Console& console, Failure* failure);
