// roldump: shows an AdLib .ROL song as text, or draws it as a piano roll.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/std_streams.h"
#include "instruments/input_file.h"
#include "roldump/rol_reader.h"
#include "roldump/rol_svg.h"
#include "roldump/rol_text.h"

// Larger than any .ROL file without notes of zero ticks: eleven voices of
// 32767 one-tick notes and full event tracks take about 11 MB.
static const size_t RD_MAX_FILE_SIZE = 64u << 20;
static const size_t RD_READ_CHUNK = 1u << 16;

static const char roldump_usage[] =
    "Usage:\n"
    "    roldump FILE.ROL                 the song as text on standard output\n"
    "    roldump --svg OUT.svg FILE.ROL   the song as a piano roll in OUT.svg\n"
    "    roldump --version\n";

[[noreturn]] static void rd_usage(FILE* out, int status) {
    std::fputs(roldump_usage, out);
    std::exit(status);
}

[[noreturn]] static void rd_fatal(const char* format, const char* name) {
    std::fputs("roldump: ", stderr);
    std::fprintf(stderr, format, name);
    std::fputs("\n", stderr);
    std::exit(1);
}

static std::vector<uint8_t> rd_load(const char* path) {
    FILE* file = open_input_file(path, "rb");
    if (!file) rd_fatal("cannot open %s", path);
    std::vector<uint8_t> bytes;
    size_t got;
    do {
        size_t used = bytes.size();
        bytes.resize(used + RD_READ_CHUNK);
        got = std::fread(bytes.data() + used, 1, RD_READ_CHUNK, file);
        bytes.resize(used + got);
        if (bytes.size() > RD_MAX_FILE_SIZE) rd_fatal("%s is too large for a .ROL file", path);
    } while (got == RD_READ_CHUNK);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) rd_fatal("cannot read %s", path);
    return bytes;
}

int main(int argc, char** argv) {
    open_closed_standard_streams();
    const char* svg_path = nullptr;
    const char* rol_path = nullptr;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("roldump version " TOOLS_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) rd_usage(stdout, 0);
    if (argc == 2 && argv[1][0] != '-') {
        rol_path = argv[1];
    } else if (argc == 4 && std::strcmp(argv[1], "--svg") == 0) {
        svg_path = argv[2];
        rol_path = argv[3];
    } else {
        rd_usage(stderr, 1);
    }

    std::vector<uint8_t> bytes = rd_load(rol_path);
    RdSong song;
    RdError error;
    if (!rd_read_song(bytes.data(), bytes.size(), &song, &error)) {
        std::fprintf(stderr, "roldump: %s: offset %zu: %s\n", rol_path, error.offset,
                     error.message.c_str());
        return 1;
    }

    if (!svg_path) {
        rd_print_song(stdout, song);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) rd_fatal("cannot write %s", "standard output");
        return 0;
    }
    FILE* out = std::fopen(svg_path, "wb");
    if (!out) rd_fatal("cannot create %s", svg_path);
    rd_write_svg(out, song, rol_path);
    bool failed = std::fflush(out) != 0 || std::ferror(out) != 0;
    if (std::fclose(out) != 0) failed = true;
    if (failed) {
        std::remove(svg_path);
        rd_fatal("cannot write %s", svg_path);
    }
    return 0;
}
