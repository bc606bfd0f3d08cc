/*
 * Runs a conversion as steps that return false on failure, the reason left in the conversion.
 * convert_song puts the scan between the caller's rule and output steps; the scan pulls bytes
 * through one of two source functions into the captured song, then assigns voices. Steps share
 * only the conversion record, so each needs the earlier ones done.
 */
#include "converter/driver.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/console.h"
#include "common/failure.h"
#include "common/stream_io.h"
#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/pool.h"
#include "converter/rol_writer.h"
#include "converter/voices.h"
#include "midi/midi_reader.h"

const char rezed_banner[sizeof REZED_BANNER_TEXT] = REZED_BANNER_TEXT;
// The two kinds of source, each the reader's byte source on its own: the
// reader calls it for every byte of the file.
static int file_get_byte(void* source) {
    MidiSource* s = static_cast<MidiSource*>(source);
    int c = stream_get_byte(s->file);
    if (c != EOF) return c;
    // EOF alone is ambiguous: a plain end gives -1, a failed read READER_SOURCE_FAILED, with errno
    // kept before another call can change it.
    if (!std::ferror(s->file)) return -1;
    s->error = errno;
    return READER_SOURCE_FAILED;
}

static int memory_get_byte(void* source) {
    MidiSource* s = static_cast<MidiSource*>(source);
    return s->at < s->size ? s->bytes[s->at++] : -1;
}

int midi_get_byte(void* source) {
    return static_cast<MidiSource*>(source)->file ? file_get_byte(source) : memory_get_byte(source);
}

bool reading_failed(Conversion* cv, const MidiReader& reader, const MidiSource& source) {
    if (reader.stop == READER_OUT_OF_MEMORY) return fail_out_of_memory(&cv->failure);
    // read_song_from takes the capture's own failures before calling this, so a stop with
    // source.error set is a failed read.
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
    // Kept apart from cv->failure: a status set here means that the capture stopped the reading.
    Failure failure;
    CaptureContext context{cv, &failure};
    install_handlers(&reader, &context);
    reader.handlers.get_byte = source->file ? file_get_byte : memory_get_byte;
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
        // Slots fill in order of first use, so an empty first slot means no programs.
        if (slots[0] == NO_PROGRAM) continue;
        any = true;
        console_printf(out, " Channel %d:", c + 1);
        for (int s = 0; s < PROGRAM_SLOTS; s++)
            if (slots[s] != NO_PROGRAM) console_printf(out, " %d", slots[s]);
        console_puts(out, "\n");
    }
    if (!any) console_puts(out, " None.\n");
}

bool scan_and_assign_voices(Conversion* cv, MidiSource* source) {
    if (!pool_init(&cv->pool)) return fail_out_of_memory(&cv->failure);
    console_printf(cv->console.out, "Scanning Midi File: %s\n", cv->midi_path);
    bool read = read_song_from(cv, source);
    // Closed on failure too, and nulled so that free_conversion does not close it again.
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
    // Whichever of the three comes last decides: "a/tune.mid" is cut to "a/tune", while in
    // "songs.v1/tune" the slash comes after the dot and nothing is cut.
    size_t cut = path.find_last_of("./\\");
    if (cut != std::string::npos && path[cut] == '.') path.erase(cut);
    return path + ".rol";
}

bool convert_song(Conversion* cv, const ConvertSteps& steps) {
    // Rules come before the scan because their switches decide whether the capture keeps
    // controllers and bends.
    if (steps.read_rules && !steps.read_rules(steps.context, cv)) return false;
    if (!scan_and_assign_voices(cv, steps.source)) return false;
    if (!steps.write_song(steps.context, cv)) return false;
    console_puts(cv->console.out, "Conversion complete.\n");
    if (cv->rules.conversion_switches.report) {
        // The report follows the progress lines when both streams go to
        // one terminal.
        console_flush(cv->console.out);
        print_note_report(cv->console, count_notes(*cv));
    }
    return true;
}
