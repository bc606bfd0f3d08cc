// A bank as text: one record a line, a keyword first (see bnktool(1) for
// every line), and the text read back into a bank.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "bnktool/bnk_bank.h"

static const int BNK_TEXT_FORMAT = 1;  // raised when a line changes meaning

void bnk_print_bank(FILE* out, const BnkBank& bank);

// The bank a text describes into bank; `where` names the text in
// messages. With `canonical` the header's counts and offsets and the
// records not in use do not matter, since bnk_canonical makes them anew.
// A UTF-8 byte-order mark at its start is skipped; a UTF-16 text is
// refused. False with the first fault's message ("WHERE: line N: ...") in
// error.
bool bnk_parse_text(const std::string& text, const char* where, bool canonical, BnkBank* bank,
                    std::string* error);

// False, with the message in error, when the loader would refuse `image`,
// the bytes of `bank` as bnk_parse_text read it (not in the canonical
// form), naming the line that makes it so: one whose bytes land on a field
// of the header or of a name record that the loader reads, or the name
// whose data record is missing.
bool bnk_check_loads(const BnkBank& bank, const std::vector<uint8_t>& image, const char* where,
                     std::string* error);
