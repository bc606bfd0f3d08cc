// The lister's listing of a loaded bank, shared with the bank fuzz target.
#pragma once

// Prints the count line and the instruments of instrument_table, five to a
// line, percussive ones with their voice; bank_name is the name as given.
void print_bank_listing(const char* bank_name);
