// The tools as a library: each function does what one run of a program
// does, from the bytes of its input files to the bytes it writes and the
// text it prints, with no file system and without ending the process. The
// programs' mains are thin shells over these functions: they read the
// files, call them, and print and write what comes back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reading a song: roldump's reader, rd_read_song, takes a whole .ROL
// file's bytes into an RdSong and returns its first fault in an RdError.
#include "roldump/rol_reader.h"
// Writing a song: roldump's writer, rd_write_song, makes the whole .ROL
// file of an RdSong, or returns in an RdError why that song cannot be
// written so that the reader reads it back the same. A file the converter
// wrote, read and written again, comes back byte for byte.
#include "roldump/rol_song_writer.h"

// What one run of a program made: its exit status, the file it writes
// (empty when it writes none), and its standard output and standard
// error, byte for byte as the program prints them.
struct ToolResult {
    int status;
    std::vector<uint8_t> output;
    std::string out_text;
    std::string err_text;
};

// What one run of rezed converts: the files of its command line, as bytes.
struct ConvertRequest {
    const uint8_t* midi;  // null: the MIDI file cannot be opened (the program's message)
    size_t midi_size;
    std::string midi_path;   // as on rezed's command line: the messages and the .ROL name use it
    bool has_rules;          // false: no rule file, as `rezed SONG.mid`
    std::string rules_text;  // the rule file's bytes
    std::string rules_path;  // as on the command line
    // The bank file the rules' bankfile line names, which the messages
    // name by its upper-cased name, the one rezed tries first; null: that
    // file cannot be opened (the program's message).
    const uint8_t* bank;
    size_t bank_size;
};

// rezed MIDI_PATH [RULES_PATH]: the .ROL bytes as output, the progress
// lines on out_text, the banner and the messages on err_text, the status
// as rezed exits with it. What concerns only files (an output name that
// names an input, a file that cannot be created or written) cannot
// happen here; the .ROL file's name in the messages is rezed's own, the
// MIDI path up to its extension with ".rol".
ToolResult tools_convert(const ConvertRequest& request);

// zuriru PATH: the listing on out_text. `bank` and `size` are the bytes
// of the file named `path`; a null `bank` is a file that cannot be
// opened, with the program's message for it. The banner and any message
// are on err_text, the status as the program exits with it.
ToolResult tools_list_bank(const uint8_t* bank, size_t size, const std::string& path);
