#include "lister/listing.h"

#include <cstdio>

#include "instruments/bank.h"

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

void print_bank_listing(const char* bank_name) {
    std::printf("\nBank file %s contains %d instruments\n\n", bank_name, instrument_count);
    for (int i = 0; i < instrument_count; i++) {
        const BankInstrument& entry = instrument_table[i];
        char name[BANK_NAME_SIZE];
        printable_name(entry.name, name);
        if (entry.percussive)
            std::printf("  P%02d-%-8s", entry.voice, name);
        else
            std::printf("      %-8s", name);
        if ((i + 1) % ENTRIES_PER_LINE == 0) std::fputs("\n", stdout);
    }
    if (instrument_count % ENTRIES_PER_LINE != 0) std::fputs("\n", stdout);
}
