// zuriru: lists the instruments of an AdLib .BNK bank, five to a line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "instruments/bank.h"
#include "instruments/input_file.h"

static const char zuriru_banner[] = "ZURIRU version " TOOLS_VERSION "\n";

static constexpr uint32_t banner_checksum(const char* text) {
    uint32_t sum = 0;
    for (; *text; text++) sum = sum * 31u + static_cast<uint8_t>(*text);
    return sum;
}

// Taken when the program is built; compared with the banner bytes as they
// stand in the executable.
static constexpr uint32_t BANNER_CHECKSUM = banner_checksum("ZURIRU version " TOOLS_VERSION "\n");

static const int ENTRIES_PER_LINE = 5;

[[noreturn]] static void list_bank_main(int argc, char** argv) {
    uint32_t sum = 0;
    for (const volatile char* p = zuriru_banner; *p; p++) sum = sum * 31u + static_cast<uint8_t>(*p);
    if (sum != BANNER_CHECKSUM) {
        std::fputs("Program corrupt.\n", stderr);
        std::exit(-1);
    }
    std::fputs(zuriru_banner, stderr);
    if (argc != 2) {
        std::fputs("ZURIRU - This program lists the instruments within a .BNK file.\n", stderr);
        std::fputs("Usage:\n    zuriru bnkfile\nExample:\n    zuriru standard.bnk\n", stderr);
        std::fputs("Percussion instruments are labeled with a P followed by the\n", stderr);
        std::fputs("voice number (06 through 10) the instrument is assigned to.\n", stderr);
        std::exit(1);
    }
    FILE* file = open_input_file(argv[1], "rb");
    if (!file) {
        std::fprintf(stderr, "Cannot open file: %s\n", argv[1]);
        std::exit(1);
    }
    read_bank(file);
    std::printf("\nBank file %s contains %d instruments\n\n", argv[1], instrument_count);
    for (int i = 0; i < instrument_count; i++) {
        const BankInstrument& entry = instrument_table[i];
        if (entry.percussive)
            std::printf("  P%02d-%-8s", entry.voice, entry.name);
        else
            std::printf("      %-8s", entry.name);
        if ((i + 1) % ENTRIES_PER_LINE == 0) std::fputs("\n", stdout);
    }
    if (instrument_count % ENTRIES_PER_LINE != 0) std::fputs("\n", stdout);
    std::fclose(file);
    std::exit(0);
}

int main(int argc, char** argv) {
    list_bank_main(argc, argv);
}
