// The calls of the web page into its WebAssembly module: plain C, bytes in
// and a result record out, with no file system and no exit. The page's
// JavaScript (web/page/engine.js) reads the records through the module's
// memory, so their fields are 32-bit words in this order.
#pragma once
#include <cstdint>

// Bytes in the module's memory, owned by the record that holds them.
struct WebBytes {
    uint8_t* data;
    uint32_t size;
};

// What a call made, as the program would have made it: its exit status (0
// or 1), the file it writes, and what it prints on standard output and on
// standard error, byte for byte.
struct WebResult {
    int32_t status;
    WebBytes output;
    WebBytes out_text;
    WebBytes err_text;
};

extern "C" {

// Memory for the bytes the page hands in; web_free gives it back. Null when
// the module's memory cannot grow so far.
uint8_t* web_alloc(uint32_t size);
void web_free(uint8_t* data);

// Frees a result record and everything it holds.
void web_result_free(WebResult* result);

// roldump --svg OUT.svg NAME: the piano roll of the .ROL file image of
// size bytes at data as output, titled with name; status 1 and roldump's
// message on err_text when the file is at fault.
WebResult* web_rol_svg(const uint8_t* data, uint32_t size, const char* name);

// roldump NAME: the song as text on out_text, or status 1 and the message.
WebResult* web_rol_text(const uint8_t* data, uint32_t size, const char* name);

// The song of the .ROL file image rol, named name, played by the player
// with the bank of bank_size bytes at bank, named bank_name: its register
// stream as output (pl_stream_bytes: see player/rol_stream.h and the page's
// opl-stream.js), and on err_text roldump --wav's warnings of the
// instruments the bank lacks. Status 1 and roldump's message when the song
// or the bank is at fault.
WebResult* web_play(const uint8_t* rol, uint32_t size, const char* name, const uint8_t* bank,
                    uint32_t bank_size, const char* bank_name);

// roldump --midi OUT.mid [--rules RULES] NAME: the .ROL file image as a
// Standard MIDI File on output, titled with name; with rules (rules_size
// bytes of a rule file named rules_name; null for none) the programs of
// its assign lines. Its note of notes left out on err_text; status 1 and
// roldump's message when the song or the rule file is at fault.
WebResult* web_rol_midi(const uint8_t* rol, uint32_t size, const char* name, const uint8_t* rules,
                        uint32_t rules_size, const char* rules_name);

// bnktool import NAME -o BANK_NAME [--gm-rules RULES]: the instruments of
// the SBI, IBK, GENMIDI or WAD file image of size bytes at data, named
// name, as a bank in the canonical form on output; with gm_rules nonzero,
// the rule file that --gm-rules writes on out_text (bnktool prints
// nothing there). Status 1 and bnktool's message at a fault.
WebResult* web_import_bank(const uint8_t* data, uint32_t size, const char* name,
                           const char* bank_name, int32_t gm_rules);

// zuriru NAME: the listing of the bank of size bytes at bank on out_text,
// the banner and any message on err_text, the status as zuriru's.
WebResult* web_list_bank(const uint8_t* bank, uint32_t size, const char* name);

// rezed MIDI_NAME [RULES_NAME]: the .ROL song of the MIDI file image of
// size bytes at midi as output, rezed's progress and summary on out_text,
// its banner, report and messages on err_text, its status. rules (null
// for none) holds rules_size bytes of the rule file named rules_name; bank
// (null for one that cannot be opened) holds the bank_size bytes of the
// bank its bankfile line names.
WebResult* web_convert(const uint8_t* midi, uint32_t size, const char* midi_name,
                       const uint8_t* rules, uint32_t rules_size, const char* rules_name,
                       const uint8_t* bank, uint32_t bank_size);
}
