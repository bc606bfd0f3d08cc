#include <cstdio>

#include "converter/capture.h"

// Names of the text meta-event types 1..8; every other type uses the last.
static const char* const text_type_names[9] = {"",           "Text Event", "Copyright",
                                               "Track Name", "Instrument", "Lyric",
                                               "Marker",     "Cue Point",  "Unrecognized"};

void echo_text_event(MidiReader*, int16_t type, int32_t length, const uint8_t* data) {
    const char* name = text_type_names[type >= 1 && type <= 8 ? type : 8];
    std::printf(" Trk:%2d: %s: ", track_table.count + 1, name);
    for (int32_t i = 0; i < length; i++) {
        unsigned c = data[i];
        // Tab is the one control character let through: a line feed,
        // carriage return, vertical tab or form feed would fake or
        // overwrite lines of the progress output.
        if ((c >= 0x20 && c <= 0x7E) || c == '\t')
            std::putchar(static_cast<int>(c));
        else
            std::printf("\\0x%02x", c);
    }
    std::putchar('\n');
}
