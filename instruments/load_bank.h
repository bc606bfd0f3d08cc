// The converter's entry to the bank loader: opens the bank that the rule
// file names, reports it and reads it.
#pragma once

extern char loaded_bank_path[];  // the name under which the converter opened its bank

// Tries the upper-cased name first, then the name as the rule file wrote it.
void load_bank(const char* name, const char* name_as_written);
void reset_loaded_bank();  // no bank opened
