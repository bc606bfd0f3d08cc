// Renders a register stream through libadplug's Nuked OPL3 emulator
// (CNemuopl), the reference the page's emulator is compared with. The
// stream comes as text, one record a line:
//   rate HZ          the output rate, first
//   tick RATE        a tick begins, lasting 1 / RATE seconds
//   w REG VALUE      a write of the tick, both numbers in decimal
// The output is the left channel as 16-bit little-endian samples.
//   nuked_render STREAM.txt OUT.raw
#include <adplug/nemuopl.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: nuked_render STREAM.txt OUT.raw\n", stderr);
        return 1;
    }
    FILE* in = std::fopen(argv[1], "r");
    FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) {
        std::fputs("nuked_render: cannot open the stream or the output\n", stderr);
        return 1;
    }
    char word[16];
    int rate = 0;
    if (std::fscanf(in, "%15s %d", word, &rate) != 2 || std::strcmp(word, "rate") != 0 ||
        rate <= 0) {
        std::fputs("nuked_render: the stream must begin with its rate\n", stderr);
        return 1;
    }
    CNemuopl chip(rate);
    chip.init();
    double time = 0;   // the start of the current tick, in seconds
    double length = 0;  // of the current tick
    long made = 0;      // samples written
    std::vector<short> buffer;
    auto render_until = [&](double seconds) {
        long until = static_cast<long>(std::ceil(seconds * rate - 1e-9));
        if (until <= made) return;
        buffer.assign(2 * static_cast<size_t>(until - made), 0);
        chip.update(buffer.data(), static_cast<int>(until - made));
        for (long i = 0; i < until - made; i++) {
            uint16_t s = static_cast<uint16_t>(buffer[2 * static_cast<size_t>(i)]);
            std::fputc(s & 0xff, out);
            std::fputc(s >> 8, out);
        }
        made = until;
    };
    while (std::fscanf(in, "%15s", word) == 1) {
        if (std::strcmp(word, "tick") == 0) {
            double tick_rate = 0;
            if (std::fscanf(in, "%lf", &tick_rate) != 1 || tick_rate <= 0) return 1;
            time += length;
            render_until(time);
            length = 1 / tick_rate;
        } else if (std::strcmp(word, "w") == 0) {
            int reg = 0, value = 0;
            if (std::fscanf(in, "%d %d", &reg, &value) != 2) return 1;
            chip.write(reg, value);
        } else {
            std::fprintf(stderr, "nuked_render: unknown record %s\n", word);
            return 1;
        }
    }
    render_until(time + length);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
