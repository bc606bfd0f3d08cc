#include "api/adlib_tools.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "common/console.h"
#include "common/failure.h"
#include "common/fatal_error.h"
#include "converter/conversion.h"
#include "converter/driver.h"
#include "converter/rol_writer.h"
#include "instruments/bank.h"
#include "instruments/load_bank.h"
#include "instruments/rules.h"
#include "lister/listing.h"

// A run that ends on an error: its status and the message after what
// standard error showed already.
static ToolResult& tools_failed(ToolResult& result, const std::string& message) {
    result.status = 1;
    result.err_text += message;
    return result;
}

ToolResult tools_list_bank(const uint8_t* bank, size_t size, const std::string& path) {
    ToolResult result{0, {}, {}, {}};
    // As zuriru says when memory runs out, after its banner.
    static const char no_memory[] = "Not enough memory.\n";
    try {
        result.err_text = zuriru_banner;
        if (!bank) return tools_failed(result, "Cannot open file: " + std::string(path.c_str()) + "\n");
        std::vector<BankRecord> records;
        const char* message = nullptr;
        if (!bank_read_records(bank, size, &records, &message))
            return tools_failed(result, std::string(message) + "\n");
        std::vector<BankInstrument> table(records.size());
        for (size_t i = 0; i < records.size(); i++) {
            BankInstrument& entry = table[i];
            std::copy(records[i].name, records[i].name + BANK_NAME_SIZE, entry.name);
            entry.percussive = records[i].percussive;
            entry.voice = records[i].voice;
            entry.index = records[i].index;
        }
        append_bank_listing(table.data(), static_cast<uint16_t>(table.size()), path.c_str(),
                            &result.out_text);
    } catch (const std::bad_alloc&) {
        // What was printed before: the banner; the strings keep their room.
        result.out_text.clear();
        result.err_text.clear();
        result.err_text += zuriru_banner;
        return tools_failed(result, no_memory);
    }
    return result;
}

// The bank of the request, in place of the file the bankfile line names.
static bool open_request_bank(void* context, const char* name, const char*, FoundBank* found,
                              Failure*) {
    const ConvertRequest& request = *static_cast<const ConvertRequest*>(context);
    *found = {name, nullptr, request.bank, request.bank_size};
    return request.bank != nullptr;
}

// The song as rezed writes it under the name rezed gives it, into the
// bytes that follow the request; the file's own checks cannot fail here.
struct RequestOutput {
    const ConvertRequest* request;
    std::string rol;
};

// The rule file of the request, read from its text.
static bool read_request_rules(void* context, Conversion* cv) {
    const ConvertRequest& request = *static_cast<RequestOutput*>(context)->request;
    BankOpener opener{open_request_bank, const_cast<ConvertRequest*>(&request)};
    return parse_rule_text(request.rules_path.c_str(),
                           reinterpret_cast<const unsigned char*>(request.rules_text.data()),
                           request.rules_text.size(), &cv->rules, &cv->loaded_bank, opener,
                           cv->console, &cv->failure);
}

static bool write_request_song(void* context, Conversion* cv) {
    RequestOutput& output = *static_cast<RequestOutput*>(context);
    std::string path = rol_output_path(cv->midi_path);
    if (!rol_counts_fit(*cv))
        return fail(&cv->failure, "Error: Too many tempo or instrument changes to write %s\n",
                    path.c_str());
    console_printf(cv->console.out, "Building .ROL file: %s\n", path.c_str());
    std::string messages;
    write_rol_song(*cv, &output.rol, &messages);
    console_puts(cv->console.err, messages.c_str());
    return true;
}

// rezed's run after its command line, on the conversion: false at the
// first step that fails, its failure in the conversion.
static bool convert_request(Conversion* cv, const ConvertRequest& request, std::string* rol) {
    cv->midi_path = request.midi_path.c_str();
    if (!request.midi)
        return fail(&cv->failure, "Error: Can't open MIDI file %s.\n", cv->midi_path);
    MidiSource source{nullptr, 0, request.midi, request.midi_size, 0};
    // Both steps take the request; the song's bytes follow it.
    RequestOutput output{&request, {}};
    ConvertSteps steps{&source, request.has_rules ? read_request_rules : nullptr,
                       write_request_song, &output};
    if (!convert_song(cv, steps)) return false;
    rol->swap(output.rol);
    return true;
}

ToolResult tools_convert(const ConvertRequest& request) {
    ToolResult result{0, {}, {}, {}};
    ConsoleText text;
    Conversion* cv = nullptr;
    try {
        text.err = rezed_banner;
        cv = new Conversion;
        init_conversion(cv, text_console(&text));
        std::string rol;
        if (convert_request(cv, request, &rol)) {
            result.output.assign(rol.begin(), rol.end());
        } else if (cv->failure.out_of_memory) {
            text.err += out_of_memory_message;
            result.status = 1;
        } else {
            text.err += cv->failure.message;
            result.status = cv->failure.status;
        }
    } catch (const std::bad_alloc&) {
        // As rezed, which ends there: what it printed before, then the message.
        text.err += out_of_memory_message;
        result.output.clear();
        result.status = 1;
    }
    if (cv) {
        free_conversion(cv);
        delete cv;
    }
    result.out_text.swap(text.out);
    result.err_text.swap(text.err);
    return result;
}
