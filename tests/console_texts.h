// What rezed and zuriru print on their own, whatever the input: the
// banners, the usage texts and the bank's progress line.
#pragma once
#include <string>

inline const std::string REZED_BANNER = "REZED version " TOOLS_VERSION "\n";
inline const std::string ZURIRU_BANNER = "ZURIRU version " TOOLS_VERSION "\n";
inline const std::string REZED_USAGE =
    "REZED - Covert Standard MIDI File to AdLib .ROL\n"
    "Usage:\n    rezed <midifile> <config-file>\n";
// What rezed's --help adds to the usage text.
inline const std::string REZED_HELP_MORE =
    "    rezed -o <rolfile> <midifile> <config-file>\n"
    "The .ROL file is written beside the MIDI file, or as <rolfile>.\n";
inline const std::string ZURIRU_USAGE =
    "ZURIRU - This program lists the instruments within a .BNK file.\n"
    "Usage:\n    zuriru bnkfile\nExample:\n    zuriru standard.bnk\n"
    "Percussion instruments are labeled with a P followed by the\n"
    "voice number (06 through 10) the instrument is assigned to.\n";
// The progress line of the bank that the test rule files name.
inline const std::string BANK_READ = "    Reading instrument bank file BANK.BNK\n";
