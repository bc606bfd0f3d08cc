// roldump: shows an AdLib .ROL song as text, draws it as a piano roll,
// writes it as a Standard MIDI File, or sounds it into a WAV file.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/help_version.h"
#include "common/input_file.h"
#include "common/out_of_memory.h"
#include "common/output_files.h"
#include "common/path_split.h"
#include "common/std_streams.h"
#include "instruments/rule_syntax.h"
#include "roldump/rol_midi.h"
#include "roldump/rol_reader.h"
#include "roldump/rol_rules.h"
#include "roldump/rol_svg.h"
#include "roldump/rol_text.h"
#ifdef ROLDUMP_WAV
#include <dirent.h>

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

[[noreturn]] static void rd_out_of_memory() {
    exit_out_of_memory("roldump: out of memory\n");
}

// The whole file, at most `limit` bytes; `kind` names what it would be too
// large for ("a .ROL file", "a bank").
static std::vector<uint8_t> rd_load_file(const char* path, size_t limit, const char* kind) {
    FILE* file = open_input_file(path, "rb");
    if (!file && errno == ENOMEM) rd_out_of_memory();
    if (!file) rd_fatal("cannot open %s", path);
    std::vector<uint8_t> bytes;
    int error = read_whole_file(file, limit, &bytes);
    std::fclose(file);
    if (error == EFBIG) rd_fatal("%s", (std::string(path) + " is too large for " + kind).c_str());
    if (error != 0) rd_fatal("cannot read %s", path);
    return bytes;
}

static std::vector<uint8_t> rd_load(const char* path) {
    return rd_load_file(path, RD_MAX_FILE_SIZE, "a .ROL file");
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
    // The rule file's bankfile line names the bank, which rezed must read back
    // (with --wav, --bank names a bank file instead).
    if (a.rules_out_path && a.bank_name)
        if (const char* why = rule_bank_name_problem(a.bank_name))
            rd_fatal("%s", ("the bank name \"" + std::string(a.bank_name) + "\" " + why).c_str());
    return a;
}

// The outputs of the run, in the order they are written, and the files it
// reads.
static OutputRun rd_output_run(const RdArguments& a) {
    OutputRun run;
    run.prefix = "roldump";
    for (const char* path : {a.svg_path, a.midi_path, a.rules_out_path, a.wav_path}) {
        if (!path) continue;
        OutputFile output;
        output.path = path;
        run.outputs.push_back(output);
    }
    run.inputs.push_back(a.rol_path);
    if (a.rules_path) run.inputs.push_back(a.rules_path);
    return run;
}

// Ends the run on an output's failure, every temporary file removed.
[[noreturn]] static void rd_output_failed(OutputRun* run, const OutputError& e) {
    output_abandon(run);
    if (e.error == ENOMEM) rd_out_of_memory();
    const std::string& path = run->outputs[e.output].path;
    if (e.problem == OUTPUT_IS_INPUT)
        rd_fatal("output file %s would replace an input file", path.c_str());
    if (e.problem == OUTPUT_NAMED_TWICE)
        rd_fatal("the MIDI file and the rule file would both be %s",
                 run->outputs[e.other].path.c_str());
    std::string problem = e.problem == OUTPUT_CANNOT_WRITE ? "cannot write " : "cannot create ";
    problem += path == "-" ? "standard output" : path;
    rd_fatal("%s", (problem + ": " + std::strerror(e.error)).c_str());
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
        if (!ascii_same_text(name, "standard.bnk", 12)) continue;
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
    return rd_load_file(path, RD_MAX_BANK_SIZE, "a bank");
}

// The song sounded into the WAV file; the instruments that the bank lacks
// are named once each, after it is written.
static void rd_wav(const RdArguments& a, const RdSong& song) {
    int rate = rd_sample_rate(a.rate_text);
    std::string bank_path = a.bank_name ? a.bank_name : rd_bank_beside(a.rol_path);
    if (bank_path.empty())
        rd_fatal("no standard.bnk beside %s: name the bank with --bank", a.rol_path);
    std::vector<uint8_t> bank = rd_load_bank(bank_path.c_str());
    OutputRun run = rd_output_run(a);
    run.inputs.push_back(bank_path);
    OutputError e = output_check(&run);
    if (e.problem) rd_output_failed(&run, e);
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
    e = output_open_all(&run);
    if (e.problem) rd_output_failed(&run, e);
    int error = rd_write_wav(run.outputs[0].file, &player, rate, samples);
    if (error != 0) {
        e = {OUTPUT_CANNOT_WRITE, 0, 0, error};
        rd_output_failed(&run, e);
    }
    e = output_finish(&run, 0);
    if (!e.problem) e = output_commit(&run);
    if (e.problem) rd_output_failed(&run, e);
    std::fputs(pl_missing_warnings(player, bank_path).c_str(), stderr);
}
#endif

static int rd_main(int argc, char** argv) {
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
        std::fputs(rd_error_line(a.rol_path, error).c_str(), stderr);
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
    OutputRun run = rd_output_run(a);
    OutputError e = output_check(&run);
    if (e.problem) rd_output_failed(&run, e);

    if (a.midi_path) {
        RdMidiFile midi = rd_make_midi(song, rd_base_name(a.rol_path), programs);
        std::vector<std::string> contents = {midi.bytes};
        if (a.rules_out_path)
            contents.push_back(rd_rules_text(song, programs,
                                             a.bank_name ? a.bank_name : RD_DEFAULT_BANK,
                                             rd_base_name(a.rol_path)));
        e = output_write_all(&run, contents);
        if (e.problem) rd_output_failed(&run, e);
        if (midi.left_out > 0)
            std::fprintf(stderr, "roldump: %d note%s outside the MIDI range 0-127 left out\n",
                         midi.left_out, midi.left_out == 1 ? "" : "s");
        return 0;
    }
    if (!a.svg_path) {
        errno = 0;
        rd_print_song(stdout, song);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            rd_fatal("cannot write standard output: %s", std::strerror(errno ? errno : EIO));
        return 0;
    }
    e = output_open_all(&run);
    if (e.problem) rd_output_failed(&run, e);
    rd_write_svg(run.outputs[0].file, song, a.rol_path);
    e = output_finish(&run, 0);
    if (!e.problem) e = output_commit(&run);
    if (e.problem) rd_output_failed(&run, e);
    return 0;
}

int main(int argc, char** argv) {
    open_closed_standard_streams();
    return run_main(rd_main, argc, argv, rd_out_of_memory);
}
