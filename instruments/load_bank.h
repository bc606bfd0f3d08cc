// The converter's entry to the bank loader: opens the bank that the rule
// file names, reports it and reads it.
#pragma once

extern char loaded_bank_path[];  // the name under which the converter opened its bank

struct Failure;
// Tries the upper-cased name first, then the name as the rule file wrote
// it; false with the message when neither opens or the bank does not load.
bool load_bank(const char* name, const char* name_as_written, Failure* failure);
void reset_loaded_bank();  // no bank opened
