// rezed's banks from files: the opener that parse_rule_file is given for
// the bank a rule file's bankfile line names.
#pragma once

#include "instruments/load_bank.h"

struct Console;
struct Failure;

// Tries the upper-cased name first, then the name as the rule file wrote
// it, and names the one that opened on the console's standard error;
// false with the message when neither opens or the bank does not load.
bool load_bank(const char* name, const char* name_as_written, LoadedBank* loaded,
               const Console& console, Failure* failure);
// The opener of bank files, by load_bank.
BankOpener bank_file_opener();
