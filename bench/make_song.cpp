// Writes a large, dense, valid Standard MIDI File for the benchmark.
//
//   make_song OUTPUT TRACKS KILOBYTES SEED
//
// and prints the number of events that the converter captures from it
// (note-on, note-off, program change and tempo).
// The same arguments always give the same bytes. Division 96; every time
// stays below 8 x 32767 ticks, the longest song a ROL file can hold at that
// division. Each track plays chords of overlapping notes on its own channel
// (more notes sound at once than there are voices, so voices are stolen),
// mostly under running status, ending notes with note-on velocity 0 or with
// note-off; it changes programs now and then, track 1 changes the tempo,
// and every track carries a few text events and system-exclusive messages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace {

const uint32_t DIVISION = 96;
// A note placed at the last ROL tick would end past it; stay a beat short.
const uint32_t SPAN = 8 * 32766 - 96;

// xorshift64*: small, fast, and the same on every platform.
struct Random {
    uint64_t state;
    uint32_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<uint32_t>((state * 0x2545F4914F6CDD1DULL) >> 32);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

struct TrackWriter {
    std::string bytes;
    uint32_t time = 0;      // time of the last event written
    int running = 0;        // running status of the file as a reader sees it
    uint64_t captured = 0;  // note, program and tempo events: what the converter keeps

    void delta_to(uint32_t t) {
        uint32_t d = t - time;
        time = t;
        char buf[5];
        int n = 0;
        buf[n++] = static_cast<char>(d & 0x7F);
        while (d >>= 7) buf[n++] = static_cast<char>(0x80 | (d & 0x7F));
        while (n > 0) bytes += buf[--n];
    }
    void status(int s) {
        if (s != running) bytes += static_cast<char>(s);
        running = s;
    }
    void channel2(uint32_t t, int s, int a, int b) {
        captured++;
        delta_to(t);
        status(s);
        bytes += static_cast<char>(a);
        bytes += static_cast<char>(b);
    }
    void channel1(uint32_t t, int s, int a) {
        captured++;
        delta_to(t);
        status(s);
        bytes += static_cast<char>(a);
    }
    // Meta and system-exclusive events end running status.
    void meta(uint32_t t, int type, const std::string& data) {
        delta_to(t);
        bytes += '\xFF';
        bytes += static_cast<char>(type);
        bytes += static_cast<char>(data.size());  // always below 128 here
        bytes += data;
        running = 0xFF;
        if (type == 0x51) captured++;
    }
    void sysex(uint32_t t, const std::string& data) {
        delta_to(t);
        bytes += '\xF0';
        bytes += static_cast<char>(data.size());
        bytes += data;
        running = 0xF0;
    }
};

using PendingOff = std::pair<uint32_t, int>;  // time, key

std::string make_track(int index, size_t budget, Random& rng, uint64_t& captured) {
    TrackWriter w;
    const int channel = index % 16;
    w.meta(0, 0x03, "Bench track " + std::to_string(index + 1));
    if (index == 0) {
        w.meta(0, 0x58, std::string{4, 2, 24, 8});
        w.meta(0, 0x51, std::string{0x07, static_cast<char>(0xA1), 0x20});
    }
    w.sysex(0, std::string{0x7E, 0x7F, 0x09, 0x01, static_cast<char>(0xF7)});
    w.channel1(0, 0xC0 | channel, static_cast<int>(rng.below(128)));

    std::priority_queue<PendingOff, std::vector<PendingOff>, std::greater<PendingOff>> offs;
    uint8_t sounding[128] = {};
    int centre = 40 + static_cast<int>(rng.below(40));
    uint32_t steps = 0;
    const uint32_t texts = 3, sysexes = 2;
    uint32_t next_text = 1, next_sysex = 1;

    auto end_note = [&](const PendingOff& off) {
        if (rng.below(8) == 0)
            w.channel2(off.first, 0x80 | channel, off.second, 64);
        else
            w.channel2(off.first, 0x90 | channel, off.second, 0);
        if (sounding[off.second]) sounding[off.second]--;
    };

    while (w.bytes.size() < budget) {
        // Time runs in step with the bytes written, so the track fills the span.
        uint64_t target = static_cast<uint64_t>(SPAN) * w.bytes.size() / budget;
        uint32_t t = static_cast<uint32_t>(target);
        if (rng.below(4) == 0) t += rng.below(3);
        if (t < w.time) t = w.time;
        if (t > SPAN) t = SPAN;
        while (!offs.empty() && offs.top().first <= t) {
            end_note(offs.top());
            offs.pop();
        }
        steps++;
        uint32_t progress = static_cast<uint32_t>(static_cast<uint64_t>(w.bytes.size()) *
                                                  (texts + sysexes + 1) / budget);
        if (progress >= next_text && next_text <= texts) {
            std::string text = "Section " + std::to_string(next_text) + " \x01\xE9";
            w.meta(t, next_text == 2 ? 0x06 : 0x01, text);
            next_text++;
        }
        if (progress >= next_sysex && next_sysex <= sysexes) {
            w.sysex(t,
                    std::string{0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, static_cast<char>(0xF7)});
            next_sysex++;
        }
        if (steps % 1021 == 0) w.channel1(t, 0xC0 | channel, static_cast<int>(rng.below(128)));
        if (index == 0 && steps % 499 == 0) {
            uint32_t tempo = 300000 + rng.below(600000);
            w.meta(t, 0x51,
                   std::string{static_cast<char>(tempo >> 16), static_cast<char>(tempo >> 8),
                               static_cast<char>(tempo)});
        }
        if (index != 0 && steps % 16381 == 0)
            w.meta(t, 0x51, std::string{0x07, static_cast<char>(0xA1), 0x20});

        centre += static_cast<int>(rng.below(5)) - 2;
        if (centre < 30) centre = 30;
        if (centre > 90) centre = 90;
        int chord = 1 + static_cast<int>(rng.below(4));
        for (int i = 0; i < chord; i++) {
            int key = centre + static_cast<int>(rng.below(24)) - 12;
            for (int tries = 0; tries < 3 && sounding[key]; tries++)
                key = centre + static_cast<int>(rng.below(24)) - 12;
            int velocity = 1 + static_cast<int>(rng.below(127));
            w.channel2(t, 0x90 | channel, key, velocity);
            sounding[key]++;
            // Mostly short notes, some long ones that outlive many others.
            uint32_t length = rng.below(8) == 0 ? 96 + rng.below(768) : rng.below(48);
            uint32_t end = t + length;
            if (end > SPAN) end = SPAN;
            offs.push({end, key});
        }
    }
    while (!offs.empty()) {
        end_note(offs.top());
        offs.pop();
    }
    w.meta(w.time, 0x2F, "");
    captured += w.captured;
    return w.bytes;
}

void put_be32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: make_song OUTPUT TRACKS KILOBYTES SEED\n", stderr);
        return 2;
    }
    int tracks = std::atoi(argv[2]);
    long kilobytes = std::atol(argv[3]);
    Random rng{0x9E3779B97F4A7C15ULL ^ std::strtoull(argv[4], nullptr, 10)};
    if (tracks < 1 || tracks > 128 || kilobytes < 1) {
        std::fputs("make_song: 1 to 128 tracks and at least 1 KB\n", stderr);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::string header = "MThd";
    put_be32(header, 6);
    header += std::string{0, 1, 0, static_cast<char>(tracks), 0, static_cast<char>(DIVISION)};
    std::fwrite(header.data(), 1, header.size(), out);
    uint64_t captured = 0;
    size_t budget = static_cast<size_t>(kilobytes) * 1024 / static_cast<size_t>(tracks);
    for (int t = 0; t < tracks; t++) {
        std::string body = make_track(t, budget, rng, captured);
        std::string chunk = "MTrk";
        put_be32(chunk, static_cast<uint32_t>(body.size()));
        std::fwrite(chunk.data(), 1, chunk.size(), out);
        std::fwrite(body.data(), 1, body.size(), out);
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    // The benchmark divides memory by this count.
    std::printf("%llu\n", static_cast<unsigned long long>(captured));
    return 0;
}
