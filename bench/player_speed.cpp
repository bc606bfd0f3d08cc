// How fast the player and roldump --wav's rendering run, in seconds of
// audio per second of CPU (a real-time factor), for a song and a bank:
//
//   player_speed SONG.rol BANK.bnk [RUNS]
//   player_speed --generated MINUTES BANK.bnk [RUNS]
//
// The generated song: percussive mode, 12 ticks per beat at 120 beats per
// minute, every voice busy (a note every one to three ticks, a volume event
// every second tick, a pitch event every third, an instrument change every
// 24 ticks, the bank's instruments in turn). Three things are timed, each
// the median of RUNS runs (default 5) of CPU time of this process:
//   player    the player alone: every tick's writes, into a reused list
//             (a pass repeated for 0.2 s, the time of one pass);
//   emulator  AdPlug's Nuked OPL3 emulator alone, given the player's writes
//             (recorded beforehand) and the samples of each tick;
//   render    both, as roldump --wav renders (rd_write_wav into /dev/null).
// It prints one line per thing, and the player's share of the render.
#include <time.h>

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "instruments/bank.h"
#include "player/rol_player.h"
#include "roldump/rol_reader.h"
#include "roldump/rol_wav.h"

static const int RATE = 49716;

static double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

static std::vector<uint8_t> read_file(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "player_speed: cannot open %s\n", path);
        std::exit(1);
    }
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// A busy song of the given length, from a fixed seed.
static RdSong generated_song(int minutes, const std::vector<BankRecord>& bank) {
    RdSong song;
    song.version_major = 0;
    song.version_minor = 4;
    song.ticks_per_beat = 12;
    song.beats_per_measure = 4;
    song.mode = RD_MODE_PERCUSSIVE;
    song.base_tempo = 120;
    song.tempos.push_back({0, 1.0f});
    const int32_t length = minutes * 60 * 24;  // 24 ticks a second
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int v = 0; v < RD_VOICE_COUNT; v++) {
        RdVoice& voice = song.voices[v];
        voice.length = static_cast<int16_t>(length);
        for (int32_t t = 0; t < length;) {
            int16_t duration = static_cast<int16_t>(std::min<int32_t>(1 + next(3), length - t));
            voice.notes.push_back({t, duration, static_cast<int16_t>(36 + next(48))});
            t += duration;
        }
        for (int32_t t = 0; t < length; t += 24) {
            const BankRecord& r = bank[static_cast<size_t>(next(static_cast<int>(bank.size())))];
            voice.timbres.push_back({static_cast<int16_t>(t), r.name});
        }
        for (int32_t t = 0; t < length; t += 2)
            voice.volumes.push_back(
                {static_cast<int16_t>(t), 0.3f + 0.7f * static_cast<float>(next(100)) / 100});
        for (int32_t t = 0; t < length; t += 3)
            voice.pitches.push_back(
                {static_cast<int16_t>(t), 0.5f + static_cast<float>(next(100)) / 100});
    }
    return song;
}

static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(
            "usage: player_speed SONG.rol BANK.bnk [RUNS]\n"
            "       player_speed --generated MINUTES BANK.bnk [RUNS]\n",
            stderr);
        return 2;
    }
    bool generated = std::strcmp(argv[1], "--generated") == 0;
    int first = generated ? 2 : 1;
    std::vector<uint8_t> bank = read_file(argv[first + 1]);
    int runs = argc > first + 2 ? std::atoi(argv[first + 2]) : 5;
    std::vector<BankRecord> records;
    const char* message;
    if (!bank_read_records(bank.data(), bank.size(), &records, &message) || records.empty()) {
        std::fprintf(stderr, "player_speed: %s: %s\n", argv[first + 1], message);
        return 1;
    }
    RdSong song;
    if (generated) {
        song = generated_song(std::atoi(argv[2]), records);
    } else {
        std::vector<uint8_t> bytes = read_file(argv[1]);
        RdError error;
        if (!rd_read_song(bytes.data(), bytes.size(), &song, &error)) {
            std::fprintf(stderr, "player_speed: %s: %s\n", argv[1], error.message.c_str());
            return 1;
        }
    }
    PlPlayer started;
    std::string problem;
    if (!pl_start(&started, song, bank.data(), bank.size(), &problem)) {
        std::fprintf(stderr, "player_speed: %s\n", problem.c_str());
        return 1;
    }

    // The writes and samples of every tick, for the emulator alone.
    std::vector<std::vector<PlWrite>> ticks;
    std::vector<uint64_t> ends;
    {
        PlPlayer player = started;
        double seconds = 0;
        while (!pl_finished(player)) {
            ticks.push_back({});
            pl_play_tick(&player, &ticks.back());
            if (!pl_finished(player)) seconds += 1.0 / pl_tick_rate(player);
            ends.push_back(static_cast<uint64_t>(std::llround(seconds * RATE)));
        }
    }
    const double audio = static_cast<double>(ends.back()) / RATE;
    size_t writes = 0;
    for (const std::vector<PlWrite>& t : ticks) writes += t.size();

    std::vector<double> player_times, emulator_times, render_times;
    std::vector<short> buffer(2 * 4096);
    FILE* null = std::fopen("/dev/null", "wb");
    for (int run = 0; run < runs; run++) {
        // The player alone is quick: as many passes as take 0.2 s, at least.
        double start = cpu_seconds(), spent = 0;
        int passes = 0;
        PlPlayer player;
        std::vector<PlWrite> list;
        do {
            player = started;
            while (!pl_finished(player)) {
                list.clear();
                pl_play_tick(&player, &list);
            }
            passes++;
            spent = cpu_seconds() - start;
        } while (spent < 0.2);
        player_times.push_back(spent / passes);

        start = cpu_seconds();
        CNemuopl chip(RATE);
        chip.init();
        uint64_t done = 0;
        for (size_t k = 0; k < ticks.size(); k++) {
            for (const PlWrite& w : ticks[k]) chip.write(w.reg, w.value);
            for (uint64_t left = ends[k] - done; left > 0;) {
                int block = static_cast<int>(std::min<uint64_t>(left, 4096));
                chip.update(buffer.data(), block);
                left -= static_cast<uint64_t>(block);
            }
            done = ends[k];
        }
        emulator_times.push_back(cpu_seconds() - start);

        start = cpu_seconds();
        player = started;
        rd_write_wav(null, &player, RATE, rd_wav_samples(started, RATE));
        render_times.push_back(cpu_seconds() - start);
    }
    std::fclose(null);
    double player_time = median(player_times), emulator_time = median(emulator_times),
           render_time = median(render_times);
    std::printf("song: %.1f s of audio, %zu ticks, %zu writes; median of %d runs\n", audio,
                ticks.size(), writes, runs);
    std::printf("player    %10.3f ms CPU  %10.0f s of audio per CPU second\n", 1000 * player_time,
                audio / player_time);
    std::printf("emulator  %10.3f ms CPU  %10.1f s of audio per CPU second\n", 1000 * emulator_time,
                audio / emulator_time);
    std::printf("render    %10.3f ms CPU  %10.1f s of audio per CPU second\n", 1000 * render_time,
                audio / render_time);
    std::printf("the player's share of the render: %.2f %%\n", 100 * player_time / render_time);
    return 0;
}
