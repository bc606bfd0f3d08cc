// rezed: the program's shell over the converter. It reads the command
// line, opens the MIDI file, whose bytes the reader takes as it goes, and
// writes the song through a temporary file; the conversion itself is the
// library's convert_song, which the library API runs on bytes in memory.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/banner_check.h"
#include "common/console.h"
#include "common/failure.h"
#include "common/fatal_error.h"
#include "common/help_version.h"
#include "common/input_file.h"
#include "common/out_of_memory.h"
#include "common/output_files.h"
#include "common/std_streams.h"
#include "converter/bank_files.h"
#include "converter/conversion.h"
#include "converter/driver.h"
#include "converter/rol_writer.h"
#include "instruments/rules.h"

static const char rezed_usage[] =
    "REZED - Covert Standard MIDI File to AdLib .ROL\n"
    "Usage:\n    rezed <midifile> <config-file>\n";
// --help tells of -o as well.
static const char rezed_help[] =
    "REZED - Covert Standard MIDI File to AdLib .ROL\n"
    "Usage:\n    rezed <midifile> <config-file>\n"
    "    rezed -o <rolfile> <midifile> <config-file>\n"
    "The .ROL file is written beside the MIDI file, or as <rolfile>.\n";

// Taken when the program is built; the banner bytes are summed again at
// run time as they stand in the executable.
static constexpr uint32_t BANNER_CHECKSUM = banner_checksum(REZED_BANNER_TEXT);

static void print_banner() {
    if (banner_checksum(static_cast<const volatile char*>(rezed_banner)) != BANNER_CHECKSUM) {
        std::fputs("Error: Program corrupt.\n", stderr);
        std::exit(-1);
    }
    std::fputs(rezed_banner, stderr);
}

// The command line: the MIDI path, the rule file's and the name that -o
// gives the .ROL file; -o may stand anywhere, the others in their order.
struct RezedArguments {
    const char* midi_path = nullptr;
    const char* rule_path = nullptr;
    const char* output_path = nullptr;
};

static RezedArguments rezed_arguments(int argc, char** argv) {
    RezedArguments a;
    int position = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-o") == 0) {
            if (a.output_path) fatal_error("Error: -o given twice\n");
            if (i + 1 == argc) fatal_error("Error: -o needs the name of the .ROL file\n");
            a.output_path = argv[++i];
            continue;
        }
        // A third or later argument changes nothing.
        if (position == 0) a.midi_path = argv[i];
        if (position == 1) a.rule_path = argv[i];
        position++;
    }
    if (!a.midi_path) {
        std::fputs(rezed_usage, stderr);
        std::exit(1);
    }
    // Standard output carries the progress lines.
    if (a.output_path && std::strcmp(a.output_path, "-") == 0)
        fatal_error(
            "Error: The .ROL file cannot go to standard output, which shows the progress\n");
    return a;
}

// Opens the conversion's midi_file; false, with the failure in the
// conversion, when the file cannot be opened.
static bool open_midi_file(Conversion* cv, const char* path) {
    cv->midi_path = path;
    cv->midi_file = open_input_file(path, "rb");
    // The stream's own memory is memory of the converter like any other.
    if (!cv->midi_file && errno == ENOMEM) return fail_out_of_memory(&cv->failure);
    if (!cv->midi_file) return fail(&cv->failure, "Error: Can't open MIDI file %s.\n", path);
    // The file is read from front to back in one go: a larger buffer than
    // the stream's default takes it in with a sixteenth of the reads.
    std::setvbuf(cv->midi_file, cv->midi_read_buffer, _IOFBF, sizeof cv->midi_read_buffer);
    return true;
}

// A failure to create or write the output: its message, after the
// temporary file is removed.
static bool output_failed(Failure* failure, OutputRun* run, const OutputError& e,
                          const char* path) {
    output_abandon(run);
    if (e.error == ENOMEM) return fail_out_of_memory(failure);
    if (e.problem == OUTPUT_CANNOT_WRITE)
        return fail(failure, "Error: Cannot write output file %s: %s\n", path,
                    std::strerror(e.error));
    return fail(failure, "Error: Cannot create output file %s\n", path);
}

// A run of the song's bytes into the open temporary file; a failed write
// shows in the stream's error, which output_finish reports.
static void write_to_file(void* context, const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), static_cast<FILE*>(context));
}

// The output step: refuses an output path that names an input of the
// run (the MIDI file, the rule file or its bank, when given) or a song
// that does not fit a .ROL file, then writes the song into a temporary
// file that replaces the file of that name only once it is complete.
// False, with the failure in the conversion and the temporary file
// removed, when any step fails.
static bool write_rol_output(Conversion* cv, const std::string& output_path,
                             const char* midi_path, const char* rule_path) {
    Failure* failure = &cv->failure;
    const char* loaded_bank_path = cv->loaded_bank.loaded_bank_path;
    // The song is written to a temporary file beside the file it replaces
    // (the one a symbolic link of the output name leads to), which takes
    // its place only once it is complete and on the disk.
    OutputRun run;
    run.prefix = "rezed";
    OutputFile rol;
    rol.path = output_path;
    rol.regular_only = true;
    run.outputs.push_back(rol);
    run.inputs.push_back(midi_path);
    if (rule_path) run.inputs.push_back(rule_path);
    if (loaded_bank_path[0]) run.inputs.push_back(loaded_bank_path);
    const char* path = output_path.c_str();
    OutputError e = output_check(&run);
    if (e.problem == OUTPUT_IS_INPUT)
        return fail(failure, "Error: Output file %s would replace an input file\n", path);
    if (!rol_counts_fit(*cv))
        return fail(failure, "Error: Too many tempo or instrument changes to write %s\n", path);
    if (!e.problem) e = output_open_all(&run);
    if (e.problem) return output_failed(failure, &run, e, path);
    console_printf(cv->console.out, "Building .ROL file: %s\n", path);
    // The song goes to the file in runs as it is made, so that it is not
    // held whole beside the song model.
    std::string messages;
    write_rol_song(*cv, RolSink{write_to_file, run.outputs[0].file}, &messages);
    console_puts(cv->console.err, messages.c_str());
    e = output_finish(&run, 0);
    if (!e.problem) e = output_commit(&run);
    if (e.problem) return output_failed(failure, &run, e, path);
    return true;
}

// The files of one run, for the conversion's steps.
struct RezedFiles {
    RezedArguments arguments;
    std::string output_path;
};

// The rule file, whose bankfile line's bank is read from its file.
static bool read_rule_file(void* context, Conversion* cv) {
    const RezedFiles& files = *static_cast<const RezedFiles*>(context);
    return parse_rule_file(files.arguments.rule_path, &cv->rules, &cv->loaded_bank,
                           bank_file_opener(), cv->console, &cv->failure);
}

static bool write_song_file(void* context, Conversion* cv) {
    const RezedFiles& files = *static_cast<const RezedFiles*>(context);
    return write_rol_output(cv, files.output_path, files.arguments.midi_path,
                            files.arguments.rule_path);
}

static int rezed(int argc, char** argv) {
    answer_help_or_version(argc, argv, "rezed", rezed_help);
    print_banner();
    RezedFiles files;
    files.arguments = rezed_arguments(argc, argv);
    const RezedArguments& a = files.arguments;
    files.output_path = a.output_path ? a.output_path : rol_output_path(a.midi_path);
    Conversion* cv = new Conversion;
    init_conversion(cv, standard_console());
    // The reader takes the file's bytes through the stream as it goes, so
    // that a failed read is told where the reading meets it.
    MidiSource source{nullptr, 0};
    ConvertSteps steps{&source, a.rule_path ? read_rule_file : nullptr, write_song_file, &files};
    bool converted = open_midi_file(cv, a.midi_path);
    source.file = cv->midi_file;
    if (!converted || !convert_song(cv, steps)) exit_with_failure(&cv->failure, out_of_memory);
    free_conversion(cv);
    delete cv;
    return 0;
}

int main(int argc, char** argv) {
    open_closed_standard_streams();
    // The progress lines are not the product: a reader of them that went
    // away neither ends the conversion nor changes its status.
    ignore_broken_pipes();
    // Memory that runs out anywhere, in the song model or in a string of
    // the output step, ends the run the one way.
    return run_main(rezed, argc, argv, out_of_memory);
}
