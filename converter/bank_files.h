// rezed's banks from files: the opener that parse_rule_file is given for
// the bank a rule file's bankfile line names.
#pragma once

#include "instruments/load_bank.h"

struct Failure;

// The opener of bank files: tries the upper-cased name first, then the
// name as the rule file wrote it; false when neither opens, and with the
// message when memory ran out for the opening.
bool open_bank_file(void* context, const char* name, const char* name_as_written,
                    FoundBank* found, Failure* failure);
// The opener of bank files, by open_bank_file.
BankOpener bank_file_opener();
