// The lister's listing of a bank: the lines zuriru prints on standard
// output, shared with the library's tools_list_bank and the bank fuzz
// target.
#pragma once
#include <cstdint>
#include <string>

struct BankInstrument;

// The banner zuriru prints on standard error before anything else; the
// program checks these bytes as they stand in the executable.
#define ZURIRU_BANNER_TEXT "ZURIRU version " TOOLS_VERSION "\n"
extern const char zuriru_banner[sizeof ZURIRU_BANNER_TEXT];

// Appends to `out` the count line and the `count` instruments of `table`,
// five to a line, percussive ones with their voice; bank_name is the name
// as given.
void append_bank_listing(const BankInstrument* table, uint16_t count, const char* bank_name,
                         std::string* out);
