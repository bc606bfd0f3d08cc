#include "roldump/rol_wav.h"

#include <adplug/nemuopl.h>

#include <cerrno>
#include <cmath>
#include <vector>

static const int RD_WAV_HEADER_SIZE = 44;
static const int RD_WAV_BLOCK = 4096;  // samples the emulator renders at a time

// The sample at which a tick that ends `seconds` into the song ends.
static uint64_t rd_sample_at(double seconds, int rate) {
    return static_cast<uint64_t>(std::llround(seconds * rate));
}

uint64_t rd_wav_samples(const PlPlayer& started, int rate) {
    PlPlayer player = started;
    std::vector<PlWrite> writes;
    double seconds = 0;
    while (!pl_finished(player)) {
        writes.clear();
        pl_play_tick(&player, &writes);
        if (!pl_finished(player)) seconds += 1.0 / pl_tick_rate(player);
        // A tick rate of 0 (a tempo too small for a float) lasts for ever.
        if (!(seconds * rate <= static_cast<double>(RD_WAV_MAX_DATA_BYTES) / 2)) return UINT64_MAX;
    }
    return rd_sample_at(seconds, rate);
}

static void rd_put(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out->push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

static void rd_put_text(std::vector<uint8_t>* out, const char* text) {
    for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(text[i]));
}

// RIFF header of 16-bit mono PCM; false when the write failed.
static bool rd_write_wav_header(FILE* file, int rate, uint64_t samples) {
    uint32_t data_size = static_cast<uint32_t>(2 * samples);
    std::vector<uint8_t> header;
    rd_put_text(&header, "RIFF");
    rd_put(&header, RD_WAV_HEADER_SIZE - 8 + data_size, 4);
    rd_put_text(&header, "WAVE");
    rd_put_text(&header, "fmt ");
    rd_put(&header, 16, 4);                               // the format chunk's size
    rd_put(&header, 1, 2);                                // PCM
    rd_put(&header, 1, 2);                                // one channel
    rd_put(&header, static_cast<uint32_t>(rate), 4);      // samples per second
    rd_put(&header, static_cast<uint32_t>(rate) * 2, 4);  // bytes per second
    rd_put(&header, 2, 2);                                // bytes per sample
    rd_put(&header, 16, 2);                               // bits per sample
    rd_put_text(&header, "data");
    rd_put(&header, data_size, 4);
    return std::fwrite(header.data(), 1, header.size(), file) == header.size();
}

// Renders `count` samples; the emulator's output is stereo, of which the
// left channel is taken (both carry the OPL2's one output, the right a
// sample later). False once a write failed.
static bool rd_render(CNemuopl* chip, FILE* file, uint64_t count) {
    std::vector<short> stereo(2 * static_cast<size_t>(RD_WAV_BLOCK));
    std::vector<uint8_t> bytes(2 * static_cast<size_t>(RD_WAV_BLOCK));
    while (count > 0) {
        int block = count < RD_WAV_BLOCK ? static_cast<int>(count) : RD_WAV_BLOCK;
        chip->update(stereo.data(), block);
        for (int i = 0; i < block; i++) {
            uint16_t sample = static_cast<uint16_t>(stereo[2 * static_cast<size_t>(i)]);
            bytes[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(sample & 0xFF);
            bytes[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(sample >> 8);
        }
        size_t size = 2 * static_cast<size_t>(block);
        if (std::fwrite(bytes.data(), 1, size, file) != size) return false;
        count -= static_cast<uint64_t>(block);
    }
    return true;
}

int rd_write_wav(FILE* file, PlPlayer* player, int rate, uint64_t samples) {
    errno = 0;
    if (!rd_write_wav_header(file, rate, samples)) return errno ? errno : EIO;
    CNemuopl chip(rate);
    chip.init();
    std::vector<PlWrite> writes;
    pl_reset_writes(*player, &writes);
    for (const PlWrite& w : writes) chip.write(w.reg, w.value);
    double seconds = 0;
    uint64_t written = 0;
    while (!pl_finished(*player)) {
        writes.clear();
        pl_play_tick(player, &writes);
        for (const PlWrite& w : writes) chip.write(w.reg, w.value);
        if (pl_finished(*player)) break;  // the last tick's notes end with the song
        seconds += 1.0 / pl_tick_rate(*player);
        uint64_t end = rd_sample_at(seconds, rate);
        if (!rd_render(&chip, file, end - written)) return errno ? errno : EIO;
        written = end;
    }
    return 0;
}
