// roldump: shows an AdLib .ROL song as text, draws it as a piano roll, or
// writes it as a Standard MIDI File.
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
#include "instruments/rule_syntax.h"
#include "roldump/rol_midi.h"
#include "roldump/rol_output.h"
#include "roldump/rol_reader.h"
#include "roldump/rol_rules.h"
#include "roldump/rol_svg.h"
#include "roldump/rol_text.h"

// Larger than any .ROL file without notes of zero ticks: eleven voices of
// 32767 one-tick notes and full event tracks take about 11 MB.
static const size_t RD_MAX_FILE_SIZE = 64u << 20;
static const char RD_DEFAULT_BANK[] = "STANDARD.BNK";

static const char roldump_usage[] =
    "Usage:\n"
    "    roldump FILE.ROL                 the song as text on standard output\n"
    "    roldump --svg OUT.svg FILE.ROL   the song as a piano roll in OUT.svg\n"
    "    roldump --midi OUT.mid [--rules RULES] [--rules-out OUT.rules [--bank BANK]] FILE.ROL\n"
    "                                     the song as a Standard MIDI File in OUT.mid\n"
    "    roldump --version\n"
    "An output of - is standard output.\n";

// The command line: one output kind, its options, the song.
struct RdArguments {
    const char* svg_path = nullptr;
    const char* midi_path = nullptr;
    const char* rules_path = nullptr;
    const char* rules_out_path = nullptr;
    const char* bank_name = nullptr;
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
    const Option options[] = {{"--svg", &a.svg_path},
                              {"--midi", &a.midi_path},
                              {"--rules", &a.rules_path},
                              {"--rules-out", &a.rules_out_path},
                              {"--bank", &a.bank_name}};
    for (int i = 1; i + 1 < argc; i += 2) {
        const Option* found = nullptr;
        for (const Option& o : options)
            if (std::strcmp(argv[i], o.name) == 0) found = &o;
        if (!found || *found->value) rd_usage();
        *found->value = argv[i + 1];
    }
    bool midi_options = a.rules_path || a.rules_out_path || a.bank_name;
    if ((a.svg_path && a.midi_path) || (midi_options && !a.midi_path) ||
        (a.bank_name && !a.rules_out_path))
        rd_usage();
    // The rule file's bankfile line names the bank, which rezed must read back.
    if (a.bank_name)
        if (const char* why = rule_bank_name_problem(a.bank_name))
            rd_fatal("%s", ("the bank name \"" + std::string(a.bank_name) + "\" " + why).c_str());
    return a;
}

// No output may replace an input, nor two outputs name one file.
static void rd_check_outputs(const RdArguments& a) {
    const char* outputs[] = {a.svg_path, a.midi_path, a.rules_out_path};
    const char* inputs[] = {a.rol_path, a.rules_path};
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

int main(int argc, char** argv) {
    open_closed_standard_streams();
    std::set_new_handler(rd_out_of_memory);
    RdArguments a = rd_parse_arguments(argc, argv);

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
    rd_check_outputs(a);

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
