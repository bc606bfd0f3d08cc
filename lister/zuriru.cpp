// zuriru: lists the instruments of an AdLib .BNK bank, five to a line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/banner_check.h"
#include "common/failure.h"
#include "common/help_version.h"
#include "common/input_file.h"
#include "common/out_of_memory.h"
#include "common/std_streams.h"
#include "instruments/bank.h"
#include "lister/listing.h"

static constexpr char zuriru_banner[] = "ZURIRU version " TOOLS_VERSION "\n";
static const char zuriru_usage[] =
    "ZURIRU - This program lists the instruments within a .BNK file.\n"
    "Usage:\n    zuriru bnkfile\nExample:\n    zuriru standard.bnk\n"
    "Percussion instruments are labeled with a P followed by the\n"
    "voice number (06 through 10) the instrument is assigned to.\n";

// Taken when the program is built; compared with the banner bytes as they
// stand in the executable.
static constexpr uint32_t BANNER_CHECKSUM = banner_checksum(zuriru_banner);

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
    std::fputs(zuriru_banner, stderr);
    if (argc != 2) {
        std::fputs(zuriru_usage, stderr);
        std::exit(1);
    }
    FILE* file = open_regular_input_file(argv[1], "rb");
    if (!file && errno == ENOMEM) zuriru_out_of_memory();
    if (!file) {
        std::fprintf(stderr, "Cannot open file: %s\n", argv[1]);
        std::exit(1);
    }
    Failure failure;
    if (!read_bank(file, &failure)) exit_with_failure(&failure, zuriru_out_of_memory);
    print_bank_listing(argv[1]);
    std::fclose(file);
    // The listing is the product: when it did not reach its reader, the
    // run failed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "Cannot write listing: %s\n", std::strerror(errno ? errno : EIO));
        std::exit(1);
    }
    std::exit(0);
}

static int zuriru(int argc, char** argv) {
    list_bank_main(argc, argv);
}

int main(int argc, char** argv) {
    open_closed_standard_streams();
    ignore_broken_pipes();
    return run_main(zuriru, argc, argv, zuriru_out_of_memory);
}
