// Each call reads its input into roldump's records and writes what the
// program would write into memory streams, whose buffers the result
// record takes over.
#include "web/wasm/web_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/adlib_tools.h"
#include "bnktool/bnk_bank.h"
#include "bnktool/bnk_import.h"
#include "instruments/rule_syntax.h"
#include "player/rol_player.h"
#include "player/rol_stream.h"
#include "roldump/rol_midi.h"
#include "roldump/rol_reader.h"
#include "roldump/rol_rules.h"
#include "roldump/rol_svg.h"
#include "roldump/rol_text.h"

uint8_t* web_alloc(uint32_t size) {
    // malloc(0) may return null, so an empty request asks for one byte. Null then means that
    // memory ran out, and a caller can test the pointer even for an empty bank or text.
    return static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
}

void web_free(uint8_t* data) {
    std::free(data);
}

void web_result_free(WebResult* result) {
    // The record owns its three buffers, so this one call releases them together. Buffers a call
    // never filled are null, which free ignores.
    if (!result) return;
    std::free(result->output.data);
    std::free(result->out_text.data);
    std::free(result->err_text.data);
    std::free(result);
}

static WebBytes web_copy(const std::string& text) {
    // The size leaves out the string's closing zero and the bytes carry none, so a reader has to
    // go by the size. When the allocation fails the size is still set: test data, not size.
    WebBytes bytes = {web_alloc(static_cast<uint32_t>(text.size())),
                      static_cast<uint32_t>(text.size())};
    if (bytes.data) std::memcpy(bytes.data, text.data(), text.size());
    return bytes;
}

// A stream into memory; web_take closes it and hands over its bytes.
struct WebStream {
    FILE* file;
    char* data;
    size_t size;
};

static WebStream web_stream() {
    WebStream s = {nullptr, nullptr, 0};
    s.file = open_memstream(&s.data, &s.size);
    return s;
}

static WebBytes web_take(WebStream* s) {
    // Closing comes first, because open_memstream settles the buffer and its size only on a flush
    // or a close. The buffer comes from malloc and becomes the caller's, which is why
    // web_result_free can release it like the others.
    std::fclose(s->file);
    WebBytes bytes = {reinterpret_cast<uint8_t*>(s->data), static_cast<uint32_t>(s->size)};
    return bytes;
}

static WebResult* web_result() {
    // The zeroed record already reads as a success with nothing in it: status 0, null buffers,
    // sizes 0. Each call fills in just what it has, and the record can be freed at any stage.
    return static_cast<WebResult*>(std::calloc(1, sizeof(WebResult)));
}

// The song of a file image, or a result with roldump's message.
static WebResult* web_read(const uint8_t* data, uint32_t size, const char* name, RdSong* song) {
    RdError error;
    // Null here means the song is filled in and the caller goes on with it. A record, by contrast,
    // is handed straight back as the caller's own answer.
    if (rd_read_song(data, size, song, &error)) return nullptr;
    WebResult* result = web_result();
    if (!result) return nullptr;
    result->status = 1;
    result->err_text = web_copy(rd_error_line(name, error));
    return result;
}

// A result that says the module's memory ran out, as roldump says it.
static WebResult* web_out_of_memory(WebResult* result) {
    // Callers test the record and another allocation together, so the record itself may be the one
    // that is null. There is then nowhere to put a message, and null is the answer.
    if (!result) return nullptr;
    result->status = 1;
    result->err_text = web_copy("roldump: out of memory\n");
    return result;
}

WebResult* web_rol_svg(const uint8_t* data, uint32_t size, const char* name) {
    RdSong song;
    if (WebResult* failed = web_read(data, size, name, &song)) return failed;
    WebResult* result = web_result();
    WebStream svg = web_stream();
    if (!result || !svg.file) return web_out_of_memory(result);
    rd_write_svg(svg.file, song, name);
    // The drawing goes to output, where web_rol_text puts its listing in out_text.
    result->output = web_take(&svg);
    return result;
}

WebResult* web_rol_text(const uint8_t* data, uint32_t size, const char* name) {
    RdSong song;
    if (WebResult* failed = web_read(data, size, name, &song)) return failed;
    WebResult* result = web_result();
    WebStream text = web_stream();
    if (!result || !text.file) return web_out_of_memory(result);
    rd_print_song(text.file, song);
    result->out_text = web_take(&text);
    return result;
}

WebResult* web_play(const uint8_t* rol, uint32_t size, const char* name, const uint8_t* bank,
                    uint32_t bank_size, const char* bank_name) {
    RdSong song;
    if (WebResult* failed = web_read(rol, size, name, &song)) return failed;
    WebResult* result = web_result();
    if (!result) return nullptr;
    PlPlayer player;
    std::string problem;
    // The player must be started with the song and the bank before pl_make_stream can run it. A
    // refusal here is reported under the bank's name, while a failure of the stream below is
    // reported under the song's.
    if (!pl_start(&player, song, bank, bank_size, &problem)) {
        result->status = 1;
        result->err_text = web_copy("roldump: " + std::string(bank_name) + ": " + problem + "\n");
        return result;
    }
    PlStream stream;
    // Set by pl_make_stream for the message below, which names the tick whose tempo is at fault.
    int32_t bad_tick = 0;
    if (pl_make_stream(&player, &stream, &bad_tick) != PL_STREAM_MADE) {
        result->status = 1;
        result->err_text = web_copy(
            "roldump: " + std::string(name) + ": the tempo at tick " + std::to_string(bad_tick) +
            " makes a tick rate out of a float's range: the song cannot be played\n");
        return result;
    }
    std::vector<uint8_t> bytes = pl_stream_bytes(stream);
    result->output = {web_alloc(static_cast<uint32_t>(bytes.size())),
                      static_cast<uint32_t>(bytes.size())};
    if (!result->output.data) return web_out_of_memory(result);
    std::memcpy(result->output.data, bytes.data(), bytes.size());
    // The instruments the bank lacks, as roldump --wav names them.
    result->err_text = web_copy(pl_missing_warnings(player, bank_name));
    // Text in err_text does not by itself mean failure: with instruments missing, status is still
    // 0 and output holds the stream. A caller has to look at status.
    return result;
}

WebResult* web_rol_midi(const uint8_t* rol, uint32_t size, const char* name, const uint8_t* rules,
                        uint32_t rules_size, const char* rules_name) {
    RdSong song;
    if (WebResult* failed = web_read(rol, size, name, &song)) return failed;
    WebResult* result = web_result();
    if (!result) return nullptr;
    RdProgramTable programs;
    // An empty rule file has no assign lines (and fmemopen takes no empty
    // buffer).
    if (rules && rules_size > 0) {
        // fmemopen takes a plain pointer, hence the cast. Mode "r" keeps the stream from writing
        // to the caller's rules.
        FILE* file = fmemopen(const_cast<uint8_t*>(rules), rules_size, "r");
        if (!file) return web_out_of_memory(result);
        std::string problem = rd_read_programs_from(file, rules_name, &programs);
        // Closed before the problem is looked at, so that both ways out leave no stream open.
        std::fclose(file);
        if (!problem.empty()) {
            result->status = 1;
            result->err_text = web_copy("roldump: " + problem + "\n");
            return result;
        }
    }
    RdMidiFile midi = rd_make_midi(song, name, programs);
    // web_copy goes by size, so zero bytes inside the MIDI data are kept.
    result->output = web_copy(midi.bytes);
    if (!result->output.data) return web_out_of_memory(result);
    // Notes left out are a warning beside a finished file, and status stays 0. One such note gives
    // "1 note outside", three give "3 notes outside".
    if (midi.left_out > 0)
        result->err_text = web_copy("roldump: " + std::to_string(midi.left_out) + " note" +
                                    (midi.left_out == 1 ? "" : "s") +
                                    " outside the MIDI range 0-127 left out\n");
    return result;
}

// A result with bnktool's message of a fault.
static WebResult* web_failed(WebResult* result, const std::string& message) {
    // The record must not be null here; web_import_bank tests it before its first use of this.
    result->status = 1;
    result->err_text = web_copy(message);
    return result;
}

WebResult* web_import_bank(const uint8_t* data, uint32_t size, const char* name,
                           const char* bank_name, int32_t gm_rules) {
    WebResult* result = web_result();
    if (!result) return nullptr;
    std::string message;
    std::vector<BnkImported> instruments;
    if (!bnk_import_bytes(name, data, size, &instruments, &message))
        return web_failed(result, message);
    if (gm_rules && !bnk_from_genmidi(instruments))
        return web_failed(result, bnk_message("--gm-rules needs exactly one GENMIDI bank among "
                                              "the files, not 0"));
    // The name is held to the rule syntax just when rules are wanted, since bnk_gm_rules gets it
    // too. Null from the check means the name will do.
    if (gm_rules)
        if (const char* why = rule_bank_name_problem(bank_name))
            return web_failed(result, bnk_message("the bank name \"%s\" %s", bank_name, why));
    BnkBank bank;
    std::vector<uint8_t> image;
    // The steps run in this order and stop at the first that fails, so message holds that step's
    // reason. Naming comes before bnk_canonical, which takes the instruments from the same list.
    if (!bnk_name_instruments(instruments, "", &message) ||
        !bnk_canonical(bnk_imported_instruments(instruments), bank_name, &bank, &message) ||
        !bnk_image(bank, &image, &message))
        return web_failed(result, message);
    result->output = {web_alloc(static_cast<uint32_t>(image.size())),
                      static_cast<uint32_t>(image.size())};
    if (!result->output.data) return web_out_of_memory(result);
    std::memcpy(result->output.data, image.data(), image.size());
    if (gm_rules) result->out_text = web_copy(bnk_gm_rules(instruments, bank_name));
    return result;
}

// The result record of a run of the tools' library.
static WebResult* web_from_tool(const ToolResult& tool) {
    WebResult* result = web_result();
    if (!result) return nullptr;
    // The tool's own status and texts pass through unchanged, a failed run included.
    result->status = tool.status;
    result->output = {web_alloc(static_cast<uint32_t>(tool.output.size())),
                      static_cast<uint32_t>(tool.output.size())};
    result->out_text = web_copy(tool.out_text);
    result->err_text = web_copy(tool.err_text);
    // A partly copied result is not handed out: if one of the three allocations fails, all three
    // are dropped.
    if (!result->output.data || !result->out_text.data || !result->err_text.data) {
        std::free(result->output.data);
        std::free(result->out_text.data);
        std::free(result->err_text.data);
        // Cleared after the frees, so that web_result_free does not free the same buffers again.
        result->output = result->out_text = result->err_text = {nullptr, 0};
        result->status = 1;
        result->err_text = web_copy("out of memory\n");
        return result;
    }
    // memcpy must not be given a null pointer even for zero bytes, and an empty output may have
    // one.
    if (!tool.output.empty())
        std::memcpy(result->output.data, tool.output.data(), tool.output.size());
    return result;
}

WebResult* web_list_bank(const uint8_t* bank, uint32_t size, const char* name) {
    return web_from_tool(tools_list_bank(bank, size, name));
}

WebResult* web_convert(const uint8_t* midi, uint32_t size, const char* midi_name,
                       const uint8_t* rules, uint32_t rules_size, const char* rules_name,
                       const uint8_t* bank, uint32_t bank_size) {
    ConvertRequest request;
    // The request points at the caller's MIDI and bank bytes, which must stay in place until
    // tools_convert returns. The rules are copied into a string.
    request.midi = midi;
    request.midi_size = size;
    request.midi_path = midi_name;
    // The pointer decides, not the size: an empty rule file still counts as rules here, whereas
    // web_rol_midi treats it like none.
    request.has_rules = rules != nullptr;
    if (rules) request.rules_text.assign(reinterpret_cast<const char*>(rules), rules_size);
    request.rules_path = rules_name;
    request.bank = bank;
    request.bank_size = bank_size;
    return web_from_tool(tools_convert(request));
}
