#include <cstdio>

#include "common/console.h"
#include "converter/capture.h"
#include "converter/conversion.h"
#include "midi/midi_reader.h"

// Names of the text meta-event types 1..8; every other type uses the last.
static const char* const text_type_names[9] = {"",           "Text Event", "Copyright",
                                               "Track Name", "Instrument", "Lyric",
                                               "Marker",     "Cue Point",  "Unrecognized"};

void echo_text_event(MidiReader* reader, int16_t type, int32_t length, const uint8_t* data) {
    Conversion* cv = static_cast<CaptureContext*>(reader->context)->conversion;
    const char* name = text_type_names[type >= 1 && type <= 8 ? type : 8];
    const ConsoleSink& out = cv->console.out;
    console_printf(out, " Trk:%2d: %s: ", cv->capture.track_table.count + 1, name);
    // The text goes out in pieces of a buffer's size, however long it is.
    char text[4096];
    size_t used = 0;
    for (int32_t i = 0; i < length; i++) {
        if (used > sizeof text - 8) {
            console_write(out, text, used);
            used = 0;
        }
        unsigned c = data[i];
        // Tab is the one control character let through: a line feed,
        // carriage return, vertical tab or form feed would fake or
        // overwrite lines of the progress output.
        if ((c >= 0x20 && c <= 0x7E) || c == '\t')
            text[used++] = static_cast<char>(c);
        else
            used += static_cast<size_t>(std::snprintf(text + used, 8, "\\0x%02x", c));
    }
    text[used++] = '\n';
    console_write(out, text, used);
}
