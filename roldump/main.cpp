// roldump: shows an AdLib .ROL song as text, draws it as a piano roll,
// writes it as a Standard MIDI File, or sounds it into a WAV file.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/file_identity.h"
#include "common/help_version.h"
#include "common/input_file.h"
#include "common/path_split.h"
#include "common/std_streams.h"
#include "roldump/rol_midi.h"
#include "roldump/rol_output.h"
#include "roldump/rol_reader.h"
#include "roldump/rol_rules.h"
#include "roldump/rol_svg.h"
#include "roldump/rol_text.h"
#ifdef ROLDUMP_WAV
#include <dirent.h>
#include <strings.h>

#include "player/rol_player.h"
#include "roldump/rol_wav.h"
#endif

// Larger than any .ROL file without notes of zero ticks: eleven voices of
// 32767 one-tick notes and full event tracks take about 11 MB.
static const size_t RD_MAX_FILE_SIZE = 64u << 20;
static const char RD_DEFAULT_BANK[] = "STANDARD.BNK";
// A bank may be no larger than bnktool takes one.
static const size_t RD_MAX_BANK_SIZE = 64u << 20;

static const char roldump_usage[] =
    "Usage:\n"
    "    roldump FILE.ROL                 the song as text on standard output\n"
    "    roldump --svg OUT.svg FILE.ROL   the song as a piano roll in OUT.svg\n"
    "    roldump --midi OUT.mid [--rules RULES] [--rules-out OUT.rules [--bank BANK]] FILE.ROL\n"
    "                                     the song as a Standard MIDI File in OUT.mid\n"
    "    roldump --wav OUT.wav [--bank BANK.BNK] [--rate HZ] FILE.ROL\n"
    "                                     the song sounded, as a WAV file in OUT.wav\n"
    "    roldump --version\n"
    "An output of - is standard output.\n";

// The command line: one output kind, its options, the song.
struct RdArguments {
    const char* svg_path = nullptr;
    const char* midi_path = nullptr;
    const char* rules_path = nullptr;
    const char* rules_out_path = nullptr;
    const char* bank_name = nullptr;  // with --wav, the bank file
    const char* wav_path = nullptr;
    const char* rate_text = nullptr;
    const char* rol_path = nullptr;
};

[[noreturn]] static void rd_usage() {
    std::fputs(roldump_usage, stderr);
    std::exit(1);
}

// An output file being written is removed at the exit.
[[noreturn]] static void rd_fatal(const char* format, const char* name) {
    std::fputs("roldump: ", stderr);
    std::fprintf(stderr, format, name);
    std::fputs("\n", stderr);
    std::exit(1);
}

static void rd_out_of_memory() {
    rd_fatal("%s", "out of memory");
}

static std::vector<uint8_t> rd_load(const char* path) {
    FILE* file = open_input_file(path, "rb");
    if (!file) rd_fatal("cannot open %s", path);
    std::vector<uint8_t> bytes;
    int error = read_whole_file(file, RD_MAX_FILE_SIZE, &bytes);
    std::fclose(file);
    if (error == EFBIG) rd_fatal("%s is too large for a .ROL file", path);
    if (error != 0) rd_fatal("cannot read %s", path);
    return bytes;
}

// Each option takes a value; the last argument is the song.
static RdArguments rd_parse_arguments(int argc, char** argv) {
    RdArguments a;
    answer_help_or_version(argc, argv, "roldump", roldump_usage);
    if (argc < 2 || argc % 2 != 0 || argv[argc - 1][0] == '-') rd_usage();
    a.rol_path = argv[argc - 1];
    struct Option {
        const char* name;
        const char** value;
    };
    const Option options[] = {{"--svg", &a.svg_path},     {"--midi", &a.midi_path},
                              {"--rules", &a.rules_path}, {"--rules-out", &a.rules_out_path},
                              {"--bank", &a.bank_name},   {"--wav", &a.wav_path},
                              {"--rate", &a.rate_text}};
    for (int i = 1; i + 1 < argc; i += 2) {
        const Option* found = nullptr;
        for (const Option& o : options)
            if (std::strcmp(argv[i], o.name) == 0) found = &o;
        if (!found || *found->value) rd_usage();
        *found->value = argv[i + 1];
    }
    int kinds = (a.svg_path ? 1 : 0) + (a.midi_path ? 1 : 0) + (a.wav_path ? 1 : 0);
    bool midi_options = a.rules_path || a.rules_out_path;
    if (kinds > 1 || (midi_options && !a.midi_path) ||
        (a.bank_name && !a.rules_out_path && !a.wav_path) || (a.rate_text && !a.wav_path))
        rd_usage();
    if (a.rules_out_path && a.bank_name && (!*a.bank_name || std::strpbrk(a.bank_name, " \t\r\n#")))
        rd_fatal("the bank name \"%s\" is not one word of a rule file", a.bank_name);
    return a;
}

// No output may replace an input, nor two outputs name one file.
static void rd_check_outputs(const RdArguments& a, const char* bank_path) {
    const char* outputs[] = {a.svg_path, a.midi_path, a.rules_out_path, a.wav_path};
    const char* inputs[] = {a.rol_path, a.rules_path, bank_path};
    for (const char* out : outputs) {
        if (!out || std::strcmp(out, "-") == 0) continue;
        for (const char* in : inputs)
            if (names_one_file(out, in))
                rd_fatal("output file %s would replace an input file", out);
    }
    if (names_one_file(a.midi_path, a.rules_out_path))
        rd_fatal("the MIDI file and the rule file would both be %s", a.midi_path);
}

static RdOutput rd_open_output(const char* path) {
    RdOutput output;
    std::string problem = rd_output_open(path, &output);
    if (!problem.empty()) rd_fatal("%s", problem.c_str());
    return output;
}

static void rd_close_output(RdOutput* output) {
    std::string problem = rd_output_close(output);
    if (!problem.empty()) rd_fatal("%s", problem.c_str());
}

static void rd_write_output(const char* path, const std::string& bytes) {
    RdOutput output = rd_open_output(path);
    std::fwrite(bytes.data(), 1, bytes.size(), output.file);
    rd_close_output(&output);
}

static std::string rd_base_name(const char* path) {
    std::string name = path;
    return name.substr(path_folder_length(name));
}

#ifdef ROLDUMP_WAV
// The sample rate of --rate, or the chip's own.
static int rd_sample_rate(const char* text) {
    if (!text) return RD_WAV_DEFAULT_RATE;
    char* end = nullptr;
    errno = 0;
    long rate = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' ||
        !std::isdigit(static_cast<unsigned char>(*text)) || rate < RD_WAV_LOWEST_RATE ||
        rate > RD_WAV_HIGHEST_RATE) {
        std::fprintf(
            stderr,
            "roldump: --rate %s: the sample rate is a whole number of hertz from %d to %d\n", text,
            RD_WAV_LOWEST_RATE, RD_WAV_HIGHEST_RATE);
        std::exit(1);
    }
    return static_cast<int>(rate);
}

// The bank that AdPlug's player would take, standard.bnk beside the song,
// here in any case of its letters: standard.bnk, else STANDARD.BNK, else
// the first other spelling in byte order. Empty when there is none.
static std::string rd_bank_beside(const char* song_path) {
    std::string folder = std::string(song_path).substr(0, path_folder_length(song_path));
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return "";
    std::string found;
    int found_rank = 3;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strcasecmp(name, "standard.bnk") != 0) continue;
        int rank = std::strcmp(name, "standard.bnk") == 0   ? 0
                   : std::strcmp(name, "STANDARD.BNK") == 0 ? 1
                                                            : 2;
        if (rank < found_rank || (rank == 2 && found_rank == 2 && found > name)) {
            found = name;
            found_rank = rank;
        }
    }
    closedir(dir);
    return found.empty() ? "" : folder + found;
}

static std::vector<uint8_t> rd_load_bank(const char* path) {
    FILE* file = open_input_file(path, "rb");
    if (!file) rd_fatal("cannot open %s", path);
    std::vector<uint8_t> bytes;
    int error = read_whole_file(file, RD_MAX_BANK_SIZE, &bytes);
    std::fclose(file);
    if (error == EFBIG) rd_fatal("%s is too large for a bank", path);
    if (error != 0) rd_fatal("cannot read %s", path);
    return bytes;
}

// The song sounded into the WAV file; the instruments that the bank lacks
// are named once each, after it is written.
static void rd_wav(const RdArguments& a, const RdSong& song) {
    int rate = rd_sample_rate(a.rate_text);
    std::string bank_path = a.bank_name ? a.bank_name : rd_bank_beside(a.rol_path);
    if (bank_path.empty())
        rd_fatal("no standard.bnk beside %s: name the bank with --bank", a.rol_path);
    std::vector<uint8_t> bank = rd_load_bank(bank_path.c_str());
    rd_check_outputs(a, bank_path.c_str());
    PlPlayer player;
    std::string problem;
    if (!pl_start(&player, song, bank.data(), bank.size(), &problem))
        rd_fatal("%s", (bank_path + ": " + problem).c_str());
    uint64_t samples = rd_wav_samples(player, rate);
    if (samples == UINT64_MAX) {
        std::fprintf(stderr, "roldump: %s: the song is too long for a WAV file at %d Hz\n",
                     a.rol_path, rate);
        std::exit(1);
    }
    RdOutput output = rd_open_output(a.wav_path);
    int error = rd_write_wav(output.file, &player, rate, samples);
    if (error != 0) {
        std::fprintf(stderr, "roldump: cannot write %s: %s\n",
                     output.path == "-" ? "standard output" : output.path.c_str(),
                     std::strerror(error));
        std::exit(1);
    }
    rd_close_output(&output);
    for (const std::string& name : player.missing)
        std::fprintf(stderr, "roldump: warning: %s has no instrument %s; its notes are silent\n",
                     bank_path.c_str(), name.c_str());
}
#endif

int main(int argc, char** argv) {
    open_closed_standard_streams();
    std::set_new_handler(rd_out_of_memory);
    RdArguments a = rd_parse_arguments(argc, argv);
#ifndef ROLDUMP_WAV
    if (a.wav_path)
        rd_fatal("%s",
                 "--wav: this roldump was built without libadplug, whose OPL emulator "
                 "sounds the song");
#endif

    std::vector<uint8_t> bytes = rd_load(a.rol_path);
    RdSong song;
    RdError error;
    if (!rd_read_song(bytes.data(), bytes.size(), &song, &error)) {
        std::fprintf(stderr, "roldump: %s: offset %zu: %s\n", a.rol_path, error.offset,
                     error.message.c_str());
        return 1;
    }
    std::vector<uint8_t>().swap(bytes);
    RdProgramTable programs;
    if (a.rules_path) {
        std::string problem = rd_read_programs(a.rules_path, &programs);
        if (!problem.empty()) rd_fatal("%s", problem.c_str());
    }
#ifdef ROLDUMP_WAV
    if (a.wav_path) {
        rd_wav(a, song);
        return 0;
    }
#endif
    rd_check_outputs(a, nullptr);

    if (a.midi_path) {
        RdMidiFile midi = rd_make_midi(song, rd_base_name(a.rol_path), programs);
        rd_write_output(a.midi_path, midi.bytes);
        if (a.rules_out_path)
            rd_write_output(
                a.rules_out_path,
                rd_rules_text(song, programs, a.bank_name ? a.bank_name : RD_DEFAULT_BANK,
                              rd_base_name(a.rol_path)));
        if (midi.left_out > 0)
            std::fprintf(stderr, "roldump: %d note%s outside the MIDI range 0-127 left out\n",
                         midi.left_out, midi.left_out == 1 ? "" : "s");
        return 0;
    }
    if (!a.svg_path) {
        rd_print_song(stdout, song);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            rd_fatal("cannot write %s", "standard output");
        return 0;
    }
    RdOutput output = rd_open_output(a.svg_path);
    rd_write_svg(output.file, song, a.rol_path);
    rd_close_output(&output);
    return 0;
}
