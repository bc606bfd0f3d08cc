#include "lister/listing.h"

#include <cstdio>

#include "instruments/bank.h"

static const int ENTRIES_PER_LINE = 5;

void print_bank_listing(const char* bank_name) {
    std::printf("\nBank file %s contains %d instruments\n\n", bank_name, instrument_count);
    for (int i = 0; i < instrument_count; i++) {
        const BankInstrument& entry = instrument_table[i];
        if (entry.percussive)
            std::printf("  P%02d-%-8s", entry.voice, entry.name);
        else
            std::printf("      %-8s", entry.name);
        if ((i + 1) % ENTRIES_PER_LINE == 0) std::fputs("\n", stdout);
    }
    if (instrument_count % ENTRIES_PER_LINE != 0) std::fputs("\n", stdout);
}
