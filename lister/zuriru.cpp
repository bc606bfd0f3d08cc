// zuriru: lists the instruments of an AdLib .BNK bank, five to a line.
// The program reads the bank file and prints what tools_list_bank makes
// of it.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "api/adlib_tools.h"
#include "common/banner_check.h"
#include "common/help_version.h"
#include "common/input_file.h"
#include "common/out_of_memory.h"
#include "common/std_streams.h"
#include "lister/listing.h"

static const char zuriru_usage[] =
    "ZURIRU - This program lists the instruments within a .BNK file.\n"
    "Usage:\n    zuriru bnkfile\nExample:\n    zuriru standard.bnk\n"
    "Percussion instruments are labeled with a P followed by the\n"
    "voice number (06 through 10) the instrument is assigned to.\n";

// Taken when the program is built; compared with the banner bytes as they
// stand in the executable.
static constexpr uint32_t BANNER_CHECKSUM = banner_checksum(ZURIRU_BANNER_TEXT);

// As the bank loader says when its table finds no memory.
static void zuriru_out_of_memory() {
    exit_out_of_memory("Not enough memory.\n");
}

[[noreturn]] static void list_bank_main(int argc, char** argv) {
    answer_help_or_version(argc, argv, "zuriru", zuriru_usage);
    if (banner_checksum(static_cast<const volatile char*>(zuriru_banner)) != BANNER_CHECKSUM) {
        std::fputs("Program corrupt.\n", stderr);
        std::exit(-1);
    }
    if (argc != 2) {
        std::fputs(zuriru_banner, stderr);
        std::fputs(zuriru_usage, stderr);
        std::exit(1);
    }
    FILE* file = open_regular_input_file(argv[1], "rb");
    if (!file && errno == ENOMEM) {
        std::fputs(zuriru_banner, stderr);
        zuriru_out_of_memory();
    }
    std::vector<uint8_t> bank;
    if (file) {
        int error;
        try {
            error = read_whole_file(file, SIZE_MAX, &bank);
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
        }
        std::fclose(file);
        if (error != 0) std::fputs(zuriru_banner, stderr);
        if (error == ENOMEM) zuriru_out_of_memory();
        if (error != 0) {
            std::fprintf(stderr, "Error reading instrument bank file: %s\n", std::strerror(error));
            std::exit(1);
        }
    }
    // The bytes of an empty file are still a file that opened.
    static const uint8_t no_bytes[1] = {0};
    const uint8_t* bytes = bank.empty() ? no_bytes : bank.data();
    ToolResult result = tools_list_bank(file ? bytes : nullptr, bank.size(), argv[1]);
    std::fwrite(result.err_text.data(), 1, result.err_text.size(), stderr);
    std::fwrite(result.out_text.data(), 1, result.out_text.size(), stdout);
    // The listing is the product: when it did not reach its reader, the
    // run failed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "Cannot write listing: %s\n", std::strerror(errno ? errno : EIO));
        std::exit(1);
    }
    std::exit(result.status);
}

static int zuriru(int argc, char** argv) {
    list_bank_main(argc, argv);
}

int main(int argc, char** argv) {
    open_closed_standard_streams();
    ignore_broken_pipes();
    return run_main(zuriru, argc, argv, zuriru_out_of_memory);
}
