#include "lister/listing.h"

#include <cstdio>

#include "instruments/bank.h"

const char zuriru_banner[sizeof ZURIRU_BANNER_TEXT] = ZURIRU_BANNER_TEXT;

static const int ENTRIES_PER_LINE = 5;

// The name with each control character shown as '?', so that no byte of
// a bank moves the cursor or drives the terminal.
static void printable_name(const char* name, char* shown) {
    int i = 0;
    for (; name[i] != '\0'; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        shown[i] = (c < 0x20 || c == 0x7F) ? '?' : name[i];
    }
    shown[i] = '\0';
}

void append_bank_listing(const BankInstrument* table, uint16_t count, const char* bank_name,
                         std::string* out) {
    *out += "\nBank file ";
    *out += bank_name;
    *out += " contains " + std::to_string(count) + " instruments\n\n";
    for (int i = 0; i < count; i++) {
        const BankInstrument& entry = table[i];
        char name[BANK_NAME_SIZE];
        printable_name(entry.name, name);
        // "  Pvv-" and a name padded to 8, or six spaces and the name.
        char cell[6 + BANK_NAME_SIZE + 8];
        if (entry.percussive)
            std::snprintf(cell, sizeof cell, "  P%02d-%-8s", entry.voice, name);
        else
            std::snprintf(cell, sizeof cell, "      %-8s", name);
        *out += cell;
        if ((i + 1) % ENTRIES_PER_LINE == 0) *out += "\n";
    }
    if (count % ENTRIES_PER_LINE != 0) *out += "\n";
}
