// The AdLib .ROL file writer and the output file of a conversion.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

static const int ROL_HEADER_SIZE = 201;
static const int ROL_SIGNATURE_SIZE = 40;
static const int ROL_FIXED_SIZE = 128;
static const int ROL_NAME_FIELD_SIZE = 15;
static const int ROL_TIMBRE_EVENT_SIZE = 14;
static const int32_t ROL_COUNT_LIMIT = 32767;  // largest event count of a track

// Little-endian writer used for every field of the file.
void put_byte(FILE* out, uint8_t value);
void put_le16(FILE* out, int16_t value);
void put_float(FILE* out, float value);
void put_bytes(FILE* out, const uint8_t* bytes, size_t size);

// The MIDI path up to its extension, with ".rol": the extension is searched
// for only in the last component of the path.
std::string rol_output_path(const char* midi_path);

void write_rol_file(FILE* out);

// The output step: refuses an output path that names an input of the
// run (the MIDI file, the rule file or its bank, when given) or a song
// that does not fit a .ROL file, then writes the song into a temporary
// file that replaces the file of that name only once it is complete. Any
// failure ends the run with its message, the temporary file removed.
void write_rol_output(const std::string& output_path, const char* midi_path, const char* rule_path);
