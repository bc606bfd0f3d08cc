#include "converter/driver.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/banner_check.h"
#include "common/console.h"
#include "common/failure.h"
#include "common/fatal_error.h"
#include "common/help_version.h"
#include "common/input_file.h"
#include "common/output_files.h"
#include "common/stream_io.h"
#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/pool.h"
#include "converter/rol_writer.h"
#include "converter/voices.h"
#include "instruments/bank.h"
#include "instruments/load_bank.h"
#include "instruments/rules.h"
#include "midi/midi_reader.h"

const char rezed_banner[sizeof REZED_BANNER_TEXT] = REZED_BANNER_TEXT;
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

void print_banner() {
    if (banner_checksum(static_cast<const volatile char*>(rezed_banner)) != BANNER_CHECKSUM) {
        std::fputs("Error: Program corrupt.\n", stderr);
        std::exit(-1);
    }
    std::fputs(rezed_banner, stderr);
}

int midi_get_byte(void* source) {
    MidiSource* s = static_cast<MidiSource*>(source);
    if (!s->file) return s->at < s->size ? s->bytes[s->at++] : -1;
    int c = stream_get_byte(s->file);
    if (c != EOF) return c;
    if (!std::ferror(s->file)) return -1;
    s->error = errno;
    return READER_SOURCE_FAILED;
}

bool reading_failed(Conversion* cv, const MidiReader& reader, const MidiSource& source) {
    if (reader.stop == READER_OUT_OF_MEMORY) return fail_out_of_memory(&cv->failure);
    if (reader.stop == READER_STOPPED && source.error)
        return fail(&cv->failure, "Error: Can't read MIDI file %s: %s\n", cv->midi_path,
                    std::strerror(source.error));
    return fail(&cv->failure, "Error: %s\n", reader.fault_message);
}

bool read_song(Conversion* cv, FILE* file) {
    MidiSource source{file, 0};
    return read_song_from(cv, &source);
}

bool read_song_from(Conversion* cv, MidiSource* source) {
    MidiReader reader;
    reader_init(&reader);
    Failure failure;
    CaptureContext context{cv, &failure};
    install_handlers(&reader, &context);
    reader.handlers.get_byte = midi_get_byte;
    reader.source = source;
    bool read = read_midi_file(&reader);
    reader_free(&reader);
    if (read) return true;
    if (failure.status) {
        cv->failure = failure;
        return false;
    }
    return reading_failed(cv, reader, *source);
}

void print_summary(const Conversion& cv) {
    const ConsoleSink& out = cv.console.out;
    const ChannelTables& channel_tables = cv.capture.channel_tables;
    console_puts(out, "Scanning done.\nChannels used:");
    for (int c = 0; c < CHANNEL_COUNT; c++)
        if (channel_tables.used[c]) console_printf(out, " %d", c + 1);
    console_puts(out, "\nPatches (programs) used:\n");
    bool any = false;
    for (int c = 0; c < CHANNEL_COUNT; c++) {
        const uint8_t* slots = channel_tables.programs[c];
        if (slots[0] == NO_PROGRAM) continue;
        any = true;
        console_printf(out, " Channel %d:", c + 1);
        for (int s = 0; s < PROGRAM_SLOTS; s++)
            if (slots[s] != NO_PROGRAM) console_printf(out, " %d", slots[s]);
        console_puts(out, "\n");
    }
    if (!any) console_puts(out, " None.\n");
}

bool open_midi_file(Conversion* cv, const char* path) {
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

bool scan_and_assign_voices(Conversion* cv, MidiSource* source) {
    if (!pool_init(&cv->pool)) return fail_out_of_memory(&cv->failure);
    console_printf(cv->console.out, "Scanning Midi File: %s\n", cv->midi_path);
    bool read = read_song_from(cv, source);
    if (cv->midi_file) std::fclose(cv->midi_file);
    cv->midi_file = nullptr;
    if (!read) return false;
    print_summary(*cv);

    choose_resolution(cv);
    if (!compute_base_tempo(cv) || !init_voices(cv)) return false;
    console_puts(cv->console.out, "Assigning voices.\n");
    return assign_voices(cv);
}

std::string rol_output_path(const char* midi_path) {
    std::string path = midi_path;
    size_t cut = path.find_last_of("./\\");
    if (cut != std::string::npos && path[cut] == '.') path.erase(cut);
    return path + ".rol";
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

bool write_rol_output(Conversion* cv, const std::string& output_path, const char* midi_path,
                      const char* rule_path) {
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
    std::string bytes;
    std::string messages;
    write_rol_song(*cv, &bytes, &messages);
    console_puts(cv->console.err, messages.c_str());
    std::fwrite(bytes.data(), 1, bytes.size(), run.outputs[0].file);
    e = output_finish(&run, 0);
    if (!e.problem) e = output_commit(&run);
    if (e.problem) return output_failed(failure, &run, e, path);
    return true;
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

void rezed_main(int argc, char** argv) {
    answer_help_or_version(argc, argv, "rezed", rezed_help);
    print_banner();
    RezedArguments a = rezed_arguments(argc, argv);
    Conversion* cv = new Conversion;
    init_conversion(cv, standard_console());
    bool converted = open_midi_file(cv, a.midi_path);
    MidiSource source{cv->midi_file, 0};
    converted = converted &&
                (!a.rule_path || parse_rule_file(a.rule_path, &cv->rules, &cv->loaded_bank,
                                                 cv->console, &cv->failure)) &&
                scan_and_assign_voices(cv, &source) &&
                write_rol_output(cv, a.output_path ? a.output_path : rol_output_path(a.midi_path),
                                 a.midi_path, a.rule_path);
    if (!converted) exit_with_failure(&cv->failure, out_of_memory);
    console_puts(cv->console.out, "Conversion complete.\n");
    if (cv->rules.conversion_switches.report) {
        console_flush(cv->console.out);
        print_note_report(cv->console, count_notes(*cv));
    }
    free_conversion(cv);
    delete cv;
    std::exit(0);
}
