// The memory floor of a conversion: takes as many bytes from the heap as
// the converter's song model holds, in blocks of 32768 bytes as its pool
// does, and writes every byte once. A conversion that keeps the whole song
// in memory cannot take less time than this on the same machine.
//
//   model_floor KILOBYTES
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const size_t BLOCK_SIZE = 32768;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: model_floor KILOBYTES\n", stderr);
        return 2;
    }
    uint64_t total = std::strtoull(argv[1], nullptr, 10) * 1024u;
    uint32_t sum = 0;
    for (uint64_t taken = 0; taken < total; taken += BLOCK_SIZE) {
        uint8_t* block = static_cast<uint8_t*>(std::malloc(BLOCK_SIZE));
        if (!block) {
            std::fputs("model_floor: out of memory\n", stderr);
            return 1;
        }
        std::memset(block, static_cast<int>(taken / BLOCK_SIZE & 0xFF), BLOCK_SIZE);
        sum = sum * 31u + block[BLOCK_SIZE - 1];
    }
    std::printf("%llu bytes, checksum %08x\n", static_cast<unsigned long long>(total),
                static_cast<unsigned>(sum));
    return 0;
}
