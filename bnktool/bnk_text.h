// A bank as text: one record a line, a keyword first (see bnktool(1) for
// every line), and the text read back into a bank.
#pragma once
#include <cstdio>
#include <string>

#include "bnktool/bnk_bank.h"

static const int BNK_TEXT_FORMAT = 1;  // raised when a line changes meaning

void bnk_print_bank(FILE* out, const BnkBank& bank);

// The bank a text describes; `where` names the text in messages. With
// `canonical` the header's counts and offsets and the records not in use
// do not matter, since bnk_canonical makes them anew.
BnkBank bnk_parse_text(const std::string& text, const char* where, bool canonical);
