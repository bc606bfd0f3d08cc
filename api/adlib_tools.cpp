#include "api/adlib_tools.h"

#include <algorithm>
#include <new>

#include "instruments/bank.h"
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
