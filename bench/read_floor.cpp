// The benchmark's floor: reads a file byte by byte with getc_unlocked, as
// the converter's byte source does, and prints a checksum of the bytes so
// that the loop cannot be optimised away.
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: read_floor FILE\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    uint32_t sum = 0;
    uint64_t count = 0;
    int c;
    while ((c = getc_unlocked(in)) != EOF) {
        sum = sum * 31u + static_cast<uint32_t>(c);
        count++;
    }
    std::fclose(in);
    std::printf("%llu bytes, checksum %08x\n", static_cast<unsigned long long>(count),
                static_cast<unsigned>(sum));
    return 0;
}
