// One conversion of a MIDI file into a .ROL song: the records of every
// module, which the driver makes and every step takes.
#pragma once
#include <cstddef>
#include <cstdio>

#include "common/console.h"
#include "common/failure.h"
#include "converter/capture.h"
#include "converter/pool.h"
#include "converter/voices.h"
#include "instruments/load_bank.h"
#include "instruments/rule_index.h"
#include "instruments/rules.h"

// The buffer of the MIDI file's stream.
static const size_t MIDI_READ_BUFFER_SIZE = 65536;

struct Conversion {
    Console console;  // where the progress lines and the messages go
    Failure failure;  // the first failure of the conversion, which ends it
    Rules rules;
    LoadedBank loaded_bank;
    RuleIndex rule_index;
    Pool pool;
    Capture capture;
    Voices voices;
    FILE* midi_file;        // the open MIDI file, until it is read
    const char* midi_path;  // as given, for the messages
    char midi_read_buffer[MIDI_READ_BUFFER_SIZE];
};

// A conversion with nothing read yet, printing on `console`.
void init_conversion(Conversion* cv, const Console& console);
// Gives back what the conversion took: its tables, its bank and its
// pool, and closes the MIDI file still open; then as after init_conversion.
void free_conversion(Conversion* cv);
