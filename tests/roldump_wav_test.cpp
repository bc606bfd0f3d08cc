// roldump --wav: its command line and messages, the WAV file it writes,
// and its sound against adplay's rendering of the same song with the same
// emulator (Nuked OPL3): the example, the real songs of Debian's packages
// and HIP_D.ROL, and the example's crescendo and bend.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adplug_reference.h"
#include "players.h"
#include "real_songs.h"
#include "testkit/rol_layout.h"
#include "testkit/test_support.h"

namespace {

const int CHIP_RATE = 49716;
const std::string examples = std::string(SOURCE_DIR) + "/examples/";

Bytes gm_bank() {
    return read_file(examples + "GM.BNK");
}

// A short song: a melody on voice 0, piano then flute.
Bytes small_song(const std::string& second_instrument = "flute1") {
    rol::Song song;
    song.voices.push_back(rol::voice(48, {{60, 12}, {0, 6}, {64, 6}, {67, 12}, {72, 12}},
                                     {{0, "piano1"}, {24, second_instrument}}));
    return song.bytes();
}

// The tick at which the song ends: the longest voice that plays (nine in
// melodic mode, eleven in percussive mode).
int song_length(const Bytes& song) {
    RdSong read;
    EXPECT_TRUE(rol::read_song(song, &read));
    int voices = read.mode == RD_MODE_PERCUSSIVE ? RD_VOICE_COUNT : RD_MELODIC_MODE_VOICES,
        length = 0;
    for (int v = 0; v < voices; v++) length = std::max<int>(length, read.voices[v].length);
    return length;
}

// Samples the song lasts: every tick but the last, at the song's rate.
uint64_t song_samples(const Bytes& song, int rate) {
    rol::Timing timing = rol::read_timing(song);
    return static_cast<uint64_t>(std::llround(timing.seconds_until(song_length(song)) * rate));
}

std::vector<std::string> folder(const std::string& path) {
    RunResult r = run_program("/bin/ls", {"-A", path}, path);
    return lines_of(r.out);
}

// ---------------------------------------------------------------------------
// The command line.

struct WavCase {
    const char* label;
    std::function<void(const TempDir&)> prepare;
    std::vector<std::string> args;
    int status;
    std::string err;  // exactly, or its start when it ends in "..."
    std::vector<std::string> left;
    rlim_t file_size = RLIM_INFINITY;
};

const char* const RATE_MESSAGE =
    ": the sample rate is a whole number of hertz from 8000 to 192000\n";

TEST(RoldumpWav, CommandLineCases) {
    auto none = [](const TempDir&) {};
    auto bank_as = [](const char* name) {
        return [name](const TempDir& d) { write_file(d.file(name), gm_bank()); };
    };
    const std::vector<std::string> inputs = {"GM.BNK", "song.rol"};
    const std::vector<std::string> written = {"GM.BNK", "out.wav", "song.rol"};
    std::vector<WavCase> cases = {
        {"a bank named",
         none,
         {"--wav", "out.wav", "--bank", "GM.BNK", "song.rol"},
         0,
         "",
         written},
        {"standard.bnk beside the song",
         bank_as("standard.bnk"),
         {"--wav", "out.wav", "song.rol"},
         0,
         "",
         {"GM.BNK", "out.wav", "song.rol", "standard.bnk"}},
        {"STANDARD.BNK beside the song",
         bank_as("STANDARD.BNK"),
         {"--wav", "out.wav", "song.rol"},
         0,
         "",
         {"GM.BNK", "STANDARD.BNK", "out.wav", "song.rol"}},
        {"Standard.Bnk beside the song",
         bank_as("Standard.Bnk"),
         {"--wav", "out.wav", "song.rol"},
         0,
         "",
         {"GM.BNK", "Standard.Bnk", "out.wav", "song.rol"}},
        {"beside the song in its folder, not in the current one",
         [](const TempDir& d) {
             mkdir(d.file("sub").c_str(), 0755);
             write_file(d.file("sub/song.rol"), small_song());
             write_file(d.file("sub/standard.bnk"), "not a bank");
         },
         {"--wav", "out.wav", "sub/song.rol"},
         1,
         "roldump: sub/standard.bnk: File is not an AdLib Instrument Bank file\n",
         {"GM.BNK", "song.rol", "sub"}},
        {"no bank beside the song",
         none,
         {"--wav", "out.wav", "song.rol"},
         1,
         "roldump: no standard.bnk beside song.rol: name the bank with --bank\n",
         inputs},
        {"a bank that is not there",
         none,
         {"--wav", "out.wav", "--bank", "absent.bnk", "song.rol"},
         1,
         "roldump: cannot open absent.bnk\n",
         inputs},
        {"a bank that is none",
         none,
         {"--wav", "out.wav", "--bank", "song.rol", "song.rol"},
         1,
         "roldump: song.rol: File is not an AdLib Instrument Bank file\n",
         inputs},
        {"a bank larger than bnktool takes",
         [](const TempDir& d) {
             write_file(d.file("big.bnk"), "");
             ASSERT_EQ(truncate(d.file("big.bnk").c_str(), (64 << 20) + 1), 0);
         },
         {"--wav", "out.wav", "--bank", "big.bnk", "song.rol"},
         1,
         "roldump: big.bnk is too large for a bank\n",
         {"GM.BNK", "big.bnk", "song.rol"}},
        {"a song that is not there",
         none,
         {"--wav", "out.wav", "--bank", "GM.BNK", "absent.rol"},
         1,
         "roldump: cannot open absent.rol\n",
         inputs},
        {"a song cut short",
         [](const TempDir& d) { write_file(d.file("cut.rol"), small_song().substr(0, 300)); },
         {"--wav", "out.wav", "--bank", "GM.BNK", "cut.rol"},
         1,
         "roldump: cut.rol: offset ...",
         {"GM.BNK", "cut.rol", "song.rol"}},
        {"an output over the song",
         none,
         {"--wav", "song.rol", "--bank", "GM.BNK", "song.rol"},
         1,
         "roldump: output file song.rol would replace an input file\n",
         inputs},
        {"an output over the bank",
         none,
         {"--wav", "./GM.BNK", "--bank", "GM.BNK", "song.rol"},
         1,
         "roldump: output file ./GM.BNK would replace an input file\n",
         inputs},
        {"an output that is a folder",
         [](const TempDir& d) { mkdir(d.file("sub").c_str(), 0755); },
         {"--wav", "sub", "--bank", "GM.BNK", "song.rol"},
         1,
         "roldump: cannot create sub: Is a directory\n",
         {"GM.BNK", "song.rol", "sub"}},
        {"an output in a folder that is not there",
         none,
         {"--wav", "no/out.wav", "--bank", "GM.BNK", "song.rol"},
         1,
         "roldump: cannot create no/out.wav: No such file or directory\n",
         inputs},
        {"a full device",
         none,
         {"--wav", "/dev/full", "--bank", "GM.BNK", "song.rol"},
         1,
         "roldump: cannot write /dev/full: No space left on device\n",
         inputs},
        {"a file larger than the limit",
         none,
         {"--wav", "out.wav", "--bank", "GM.BNK", "song.rol"},
         1,
         "roldump: cannot write out.wav: File too large\n",
         inputs,
         4096},
        {"an older file kept when the write fails",
         [](const TempDir& d) { write_file(d.file("out.wav"), "old"); },
         {"--wav", "out.wav", "--bank", "GM.BNK", "song.rol"},
         1,
         "roldump: cannot write out.wav: File too large\n",
         written,
         4096},
        {"an instrument the bank lacks, named once",
         [](const TempDir& d) { write_file(d.file("song.rol"), small_song("nosuch")); },
         {"--wav", "out.wav", "--bank", "GM.BNK", "song.rol"},
         0,
         "roldump: warning: GM.BNK has no instrument nosuch; its notes are silent\n",
         written},
        {"a song too long for a WAV file",
         [](const TempDir& d) {
             rol::Song song;
             song.base_tempo = 1e-6f;
             song.voices.push_back(rol::voice(2, {{60, 2}}));
             write_file(d.file("slow.rol"), song.bytes());
         },
         {"--wav", "out.wav", "--bank", "GM.BNK", "slow.rol"},
         1,
         "roldump: slow.rol: the song is too long for a WAV file at 49716 Hz\n",
         {"GM.BNK", "slow.rol", "song.rol"}},
        {"--rate without --wav", none, {"--rate", "44100", "song.rol"}, 1, "Usage:\n...", inputs},
        {"--wav and --svg",
         none,
         {"--wav", "a.wav", "--svg", "a.svg", "song.rol"},
         1,
         "Usage:\n...",
         inputs},
        {"--wav and --rules",
         none,
         {"--wav", "a.wav", "--rules", "r.rules", "song.rol"},
         1,
         "Usage:\n...",
         inputs},
        {"--bank alone", none, {"--bank", "GM.BNK", "song.rol"}, 1, "Usage:\n...", inputs},
    };
    for (const char* rate :
         {"0", "7999", "192001", "44100.5", "4e4", "abc", "+44100", " 44100", ""})
        cases.push_back({"a rate out of bounds",
                         none,
                         {"--wav", "out.wav", "--bank", "GM.BNK", "--rate", rate, "song.rol"},
                         1,
                         std::string("roldump: --rate ") + rate + RATE_MESSAGE,
                         inputs});
    for (const WavCase& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.args[1]);
        TempDir dir;
        write_file(dir.file("song.rol"), small_song());
        write_file(dir.file("GM.BNK"), gm_bank());
        c.prepare(dir);
        RunResult r = run_program_limited(ROLDUMP_PATH, c.args, dir.path, RLIMIT_FSIZE,
                                          c.file_size);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
            EXPECT_EQ(r.err.compare(0, c.err.size() - 3, c.err, 0, c.err.size() - 3), 0) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
        // Nothing is left behind but what was there and a finished file.
        EXPECT_EQ(folder(dir.path), c.left);
        if (c.status == 0 && c.args[1] == "out.wav") {
            EXPECT_TRUE(read_wave(read_file(dir.file("out.wav"))).valid);
        }
        if (std::string(c.label).find("older file") != std::string::npos) {
            EXPECT_EQ(read_file(dir.file("out.wav")), "old");
        }
    }
}

// The header of 16-bit mono PCM at the rate asked for, and as many samples
// as the song lasts; "-" writes the same bytes to standard output.
TEST(RoldumpWav, WaveFileOfTheSongsLength) {
    TempDir dir;
    write_file(dir.file("song.rol"), small_song());
    write_file(dir.file("GM.BNK"), gm_bank());
    for (int rate : {8000, 44100, CHIP_RATE, 192000}) {
        SCOPED_TRACE(rate);
        std::vector<std::string> args = {"--wav", "out.wav", "--bank", "GM.BNK", "song.rol"};
        if (rate != CHIP_RATE) args.insert(args.end() - 1, {"--rate", std::to_string(rate)});
        RunResult r = run_program(ROLDUMP_PATH, args, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes wav = read_file(dir.file("out.wav"));
        uint64_t samples = song_samples(small_song(), rate);
        uint32_t data = static_cast<uint32_t>(2 * samples);
        Bytes header = Bytes("RIFF") + le32(36 + data) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                       le32(static_cast<uint32_t>(rate)) + le32(2 * static_cast<uint32_t>(rate)) +
                       le16(2) + le16(16) + "data" + le32(data);
        EXPECT_EQ(wav.substr(0, 44), header);
        EXPECT_EQ(wav.size(), 44 + data);
        Wave w = read_wave(wav);
        EXPECT_GT(w.peak, 1000) << "the song sounds";
        args[1] = "-";
        RunResult piped = run_program(ROLDUMP_PATH, args, dir.path);
        EXPECT_EQ(piped.status, 0);
        EXPECT_TRUE(piped.out == wav) << "standard output holds other bytes than the file";
    }
}

// ---------------------------------------------------------------------------
// Against adplay.

struct Render {
    Wave wave;
    std::string problem;
};

// The song and the bank as AdPlug must play them to play what the player
// plays (the documented differences undone), rendered by adplay.
Render adplay_render(const Bytes& song, const Bytes& bank) {
    Render out;
    ref::ForAdplug adjusted = ref::for_adplug(song, bank);
    if (!adjusted.valid) {
        out.problem = "the song or the bank does not read";
        return out;
    }
    TempDir dir;
    write_file(dir.file("song.rol"), adjusted.song);
    write_file(dir.file("standard.bnk"), adjusted.bank);
    RunResult r = play_nuked(dir.file("song.rol"), dir.file("song.wav"), CHIP_RATE);
    out.wave = read_wave(read_file(dir.file("song.wav")));
    if (!out.wave.valid) out.problem = "adplay: status " + std::to_string(r.status) + ": " + r.err;
    return out;
}

Render roldump_render(const Bytes& song, const Bytes& bank) {
    Render out;
    TempDir dir;
    write_file(dir.file("song.rol"), song);
    write_file(dir.file("bank.bnk"), bank);
    RunResult r = run_program(ROLDUMP_PATH, {"--wav", "song.wav", "--bank", "bank.bnk", "song.rol"},
                              dir.path);
    out.wave = read_wave(read_file(dir.file("song.wav")));
    if (r.status != 0 || !out.wave.valid) out.problem = "roldump: " + r.err;
    return out;
}

// Where adplay's loop puts each tick: it renders 512 samples at a time,
// calls the player when its count of the tick's time runs below 0 (adding
// the sample rate to it), renders a multiple of four samples, and takes
// the tick rate times the samples from the count, as a whole number. The
// ticks start a little later each time, by a few samples a second. Gives
// the sample at which each tick's writes reach the chip, and the length of
// the rendering (the buffer of the last tick is rendered to its end).
struct Schedule {
    std::vector<uint64_t> starts;
    uint64_t length = 0;
};

Schedule adplay_schedule(float first_rate, const std::vector<float>& rates, long sample_rate) {
    Schedule s;
    const long buffer = 512;
    long count = 0;
    float rate = first_rate;
    uint64_t at = 0;
    bool playing = true;
    while (playing) {
        for (long left = buffer; left > 0;) {
            while (count < 0) {
                count += sample_rate;
                if (s.starts.size() == rates.size()) continue;  // a call past the end plays nothing
                s.starts.push_back(at);
                rate = rates[s.starts.size() - 1];
                playing = s.starts.size() < rates.size();
            }
            long samples = std::min(left,
                                    static_cast<long>(static_cast<float>(count) / rate + 4) & ~3L);
            at += static_cast<uint64_t>(samples);
            left -= samples;
            count -= static_cast<long>(rate * static_cast<float>(samples));
        }
    }
    s.length = at;
    return s;
}

// The player's writes through the emulator at the samples adplay's loop
// gives them: the first channel, which must be adplay's to the sample.
std::vector<int16_t> player_at_adplay_schedule(const Bytes& song, const Bytes& bank,
                                               Schedule* schedule) {
    ref::Trace trace = ref::player_trace(song, bank);
    RdSong read;
    rol::read_song(song, &read);
    float first_rate = static_cast<float>(read.ticks_per_beat) * read.base_tempo / 60;
    std::vector<float> rates;
    for (const ref::Tick& t : trace.ticks) rates.push_back(t.rate);
    *schedule = adplay_schedule(first_rate, rates, CHIP_RATE);
    CNemuopl chip(CHIP_RATE);
    chip.init();
    for (const PlWrite& w : trace.reset) chip.write(w.reg, w.value);
    std::vector<int16_t> left;
    std::vector<short> stereo;
    for (size_t k = 0; k <= trace.ticks.size(); k++) {
        uint64_t end = k < trace.ticks.size() ? schedule->starts[k] : schedule->length;
        size_t count = static_cast<size_t>(end - left.size());
        stereo.resize(2 * count);
        if (count) chip.update(stereo.data(), static_cast<int>(count));
        for (size_t i = 0; i < count; i++) left.push_back(stereo[2 * i]);
        if (k < trace.ticks.size())
            for (const PlWrite& w : trace.ticks[k].writes) chip.write(w.reg, w.value);
    }
    return left;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; i++) ma += a[i], mb += b[i];
    ma /= static_cast<double>(n), mb /= static_cast<double>(n);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; i++) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// RMS in windows between the given sample boundaries.
std::vector<double> envelope(const Wave& w, const std::vector<uint64_t>& bounds) {
    std::vector<double> levels;
    for (size_t i = 0; i + 1 < bounds.size(); i++)
        levels.push_back(
            w.rms(static_cast<size_t>(bounds[i]), static_cast<size_t>(bounds[i + 1] - bounds[i])));
    return levels;
}

struct SongCase {
    std::string what;
    std::function<Bytes()> song;
    std::function<Bytes()> bank;
};

void PrintTo(const SongCase& c, std::ostream* out) {
    *out << c.what;
}

class AgainstAdplay : public ::testing::TestWithParam<SongCase> {};

// The same song sounds the same: the player's writes at adplay's samples
// are adplay's rendering, sample for sample; roldump --wav lasts the
// song's length; and its loudness in 50 ms windows follows adplay's with a
// correlation of 0.99 at least at the same moments of the song (adplay's
// windows moved to where its loop put the song's ticks, a little later
// each time). On each rendering's own samples, which adplay's late ticks
// pull apart by some 10 ms a minute, the correlation is only printed.
TEST_P(AgainstAdplay, SoundsAsAdplaySoundsIt) {
    if (find_program("adplay").empty()) GTEST_SKIP() << "adplay is not installed";
    const SongCase& c = GetParam();
    Bytes song = c.song(), bank = c.bank();
    if (song.empty()) GTEST_SKIP() << c.what << " is not there";
    rol::Timing timing = rol::read_timing(song);
    int length = song_length(song);
    double seconds = timing.seconds_until(length);
    if (seconds > 300 && std::getenv("ROLDUMP_WAV_ALL_SONGS") == nullptr)
        GTEST_SKIP() << c.what << " lasts " << seconds << " s, longer than 5 minutes (run it with "
                     << "ROLDUMP_WAV_ALL_SONGS=1)";
    Render adplay = adplay_render(song, bank), ours = roldump_render(song, bank);
    ASSERT_EQ(adplay.problem, "");
    ASSERT_EQ(ours.problem, "");

    Schedule schedule;
    std::vector<int16_t> scheduled = player_at_adplay_schedule(song, bank, &schedule);
    ASSERT_EQ(scheduled.size(), adplay.wave.samples.size());
    size_t same = 0;
    while (same < scheduled.size() && scheduled[same] == adplay.wave.samples[same]) same++;
    EXPECT_EQ(same, scheduled.size()) << "the first sample that differs";

    // A song without notes (a conversion can leave none) lasts no time;
    // adplay renders one buffer (which the player's writes made above).
    if (length == 0) {
        EXPECT_EQ(ours.wave.frames, 0u);
        return;
    }
    // roldump --wav lasts the song, to the sample but for the rounding of
    // its tick rates to floats; adplay's last buffer and its late ticks add
    // to its length.
    double tick = timing.seconds_until(length) - timing.seconds_until(length - 1);
    EXPECT_NEAR(ours.wave.seconds(), seconds, 1.0 / CHIP_RATE + 1e-7 * seconds);
    EXPECT_LT(std::fabs(ours.wave.seconds() - seconds), tick);

    // Windows of 50 ms of each rendering, and of the song's time.
    std::vector<uint64_t> plain, ours_at, adplay_at;
    const double window = 0.05;
    for (double t = 0; t + window <= seconds; t += window) {
        plain.push_back(static_cast<uint64_t>(std::llround(t * CHIP_RATE)));
        // The tick playing at t, and how far into it.
        int k = 0;
        while (k + 1 < length && timing.seconds_until(k + 1) <= t) k++;
        double from = timing.seconds_until(k), to = timing.seconds_until(k + 1);
        double part = (t - from) / (to - from);
        uint64_t a = schedule.starts[static_cast<size_t>(k)],
                 b = schedule.starts[static_cast<size_t>(k) + 1];
        adplay_at.push_back(a +
                            static_cast<uint64_t>(std::llround(part * static_cast<double>(b - a))));
    }
    double on_samples = correlation(envelope(ours.wave, plain), envelope(adplay.wave, plain));
    double on_song = correlation(envelope(ours.wave, plain), envelope(adplay.wave, adplay_at));
    std::printf(
        "%s: %.3f s, adplay %.3f s (%+.1f ticks); envelopes correlate %.5f, at the song's "
        "moments %.5f\n",
        c.what.c_str(), ours.wave.seconds(), adplay.wave.seconds(),
        (adplay.wave.seconds() - ours.wave.seconds()) / tick, on_samples, on_song);
    EXPECT_GE(on_song, 0.99);
}

Bytes converted(const std::string& midi, const std::string& rules_text) {
    TempDir dir;
    write_file(dir.file("song.mid"), read_file(midi));
    write_file(dir.file("song.rules"), rules_text);
    write_file(dir.file("GM.BNK"), gm_bank());
    RunResult r = run_program(REZED_PATH, {"song.mid", "song.rules"}, dir.path);
    return r.status == 0 ? read_file(dir.file("song.rol")) : Bytes();
}

std::vector<SongCase> song_cases() {
    std::vector<SongCase> cases;
    for (const char* rules : {"demo.rules", "gm-percussion.rules", "gm-melodic.rules"})
        cases.push_back(
            {std::string("demo.mid with ") + rules,
             [rules] { return converted(examples + "demo.mid", read_file(examples + rules)); },
             gm_bank});
    const std::string shared = std::string(SHARED_DATA_DIR) + "/";
    cases.push_back({"HIP_D.ROL with standard.bnk",
                     [shared] { return read_file(shared + "HIP_D.ROL"); },
                     [shared] { return read_file(shared + "standard.bnk"); }});
    // Every tenth song of the packages in both modes; all of them, in both
    // modes with and without the switches, with ROLDUMP_WAV_ALL_SONGS=1.
    bool all = std::getenv("ROLDUMP_WAV_ALL_SONGS") != nullptr;
    std::vector<std::string> songs = real_songs::package_songs();
    for (size_t i = all ? 0 : 4; i < songs.size(); i += all ? 1 : 10)
        for (const real_songs::RuleSet& set : real_songs::rule_sets()) {
            if (!set.switches && !all) continue;
            std::string midi = songs[i];
            std::string name = midi.substr(midi.rfind('/') + 1);
            cases.push_back({name + " with " + set.name,
                             [midi, set] { return converted(midi, real_songs::rule_text(set)); },
                             gm_bank});
        }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<SongCase>& info) {
    std::string name;
    for (char c : info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Songs, AgainstAdplay, ::testing::ValuesIn(song_cases()), case_name);

// ---------------------------------------------------------------------------
// The example's crescendo and bend, heard in the WAV file.

// The example song with gm-percussion.rules: the melody (voice 0) grows
// louder through bars 5 to 8, and scoops up a semitone into the long note
// of bar 4 (a semitone down at tick 144, the note itself from tick 156 on).
// The whole song gets louder with it; the melody alone, rendered from the
// song with its other voices emptied, shows each bar louder than the one
// before and the rise of a semitone.
TEST(RoldumpWav, ExampleCrescendoAndBendAreHeard) {
    // On the plain grid of 12 ticks per beat and with the voices taken the
    // plain way, so that the melody stays on voice 0 at the ticks above.
    std::string rules = read_file(examples + "gm-percussion.rules");
    for (const char* line : {"\nsteal outer\n", "\nrelease yes\n", "\nresolution auto\n"}) {
        size_t at = rules.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        rules.erase(at + 1, std::strlen(line) - 1);
    }
    Bytes song = converted(examples + "demo.mid", rules);
    ASSERT_FALSE(song.empty());
    RdSong read;
    ASSERT_TRUE(rol::read_song(song, &read));
    rol::Layout layout = rol::converter_layout(read);
    Bytes melody = layout.head;
    for (size_t v = 0; v < layout.voices.size(); v++) {
        if (v != 0) {
            melody += rol::empty_voice();
            continue;
        }
        melody += layout.voices[v].name_and_length;
        for (const rol::Record& r : layout.voices[v].records)
            melody += le16(static_cast<uint16_t>(r.note)) + le16(static_cast<uint16_t>(r.duration));
        melody += layout.voices[v].after;
    }
    Render whole = roldump_render(song, gm_bank()), alone = roldump_render(melody, gm_bank());
    ASSERT_EQ(whole.problem, "");
    ASSERT_EQ(alone.problem, "");
    rol::Timing timing = rol::read_timing(song);
    auto at = [&timing](int tick) { return timing.seconds_until(tick); };
    auto bar_level = [&at](const Wave& w, int bar) {  // 48 ticks a bar, from bar 1
        size_t from = static_cast<size_t>(at(48 * (bar - 1)) * w.rate);
        size_t to = static_cast<size_t>(at(48 * bar) * w.rate);
        return w.rms(from, to - from);
    };
    for (int bar = 5; bar <= 8; bar++) {
        double before = bar_level(alone.wave, bar - 1), now = bar_level(alone.wave, bar);
        std::printf("bar %d: the melody %.0f, the song %.0f\n", bar, now,
                    bar_level(whole.wave, bar));
        EXPECT_GT(20 * std::log10(now / before), 0.3)
            << "bar " << bar << " no louder than the bar before";
    }
    EXPECT_GT(20 * std::log10(bar_level(whole.wave, 8) / bar_level(whole.wave, 5)), 1.0);

    double low = crossing_frequency(alone.wave, at(144) + 0.005, at(147) - 0.005);
    double high = crossing_frequency(alone.wave, at(157), at(178));
    std::printf("the long note of bar 4: %.1f Hz, then %.1f Hz\n", low, high);
    EXPECT_NEAR(high / low, std::pow(2.0, 1.0 / 12), 0.003);
    // F5, the note itself, at the AdLib tuning (a few cents flat).
    EXPECT_NEAR(high, 698.46, 698.46 * 0.01);
}

}  // namespace
