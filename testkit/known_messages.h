// Every message that rezed and zuriru may print on standard error, and a
// check that a run printed nothing else. Used by the bad-input table and
// by the fuzz targets, which both judge runs on arbitrary input.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A pattern is literal text in which "%s" stands for any text within one
// line, "%d" for a decimal number, "%x" for two lower-case hexadecimal
// digits and "%*" for everything up to the end of the output. A fatal
// message ends the run with status 1; the others do not end it.
struct KnownMessage {
    const char* pattern;
    bool fatal;
};

// The bank loader's messages, which every program that reads a bank prints.
inline std::vector<KnownMessage> with_bank_loader_messages(std::vector<KnownMessage> messages) {
    messages.push_back({"File is not an AdLib Instrument Bank file\n", true});
    messages.push_back({"Error reading instrument bank file: %s\n", true});
    messages.push_back({"Not enough memory.\n", true});
    return messages;
}

// "Inconsistent track length ..." is missing on purpose: the writer's
// self-check must never fire for lists that voice allocation built.
inline const std::vector<KnownMessage>& rezed_messages() {
    static const std::vector<KnownMessage> messages = with_bank_loader_messages({
        {"REZED version %s\n", false},
        {"REZED - Covert Standard MIDI File to AdLib .ROL\n", false},
        {"Usage:\n    rezed <midifile> <config-file>\n", true},
        {"Error: -o given twice\n", true},
        {"Error: -o needs the name of the .ROL file\n", true},
        {"Error: The .ROL file cannot go to standard output, which shows the progress\n", true},
        {"Error: Can't open MIDI file %s.\n", true},
        {"Error: Can't read MIDI file %s: %s\n", true},
        // The reader's messages, through the converter's error handler.
        {"Error: expecting MTrk - assuming EOF\n", false},
        {"Error: expecting MThd\n", true},
        {"Error: unexpected EOF\n", true},
        {"Error: unexpected running status\n", true},
        {"Error: unexpected byte: 0x%x\n", true},
        {"Error: Too many tracks\n", true},
        {"Error: MIDI file ends after %d of the %d track chunks that its header announces\n", true},
        {"Error: SMPTE division 0x%x%x (frames-per-second timing) is not supported\n", true},
        {"\nError: Out of Memory. Sorry!\n", true},
        // Rule file and bank.
        {"Scanning rule file...\n", false},
        {"Error: Can't open rule file %s.\n", true},
        {"Error: Can't read rule file %s: %s\n", true},
        {"Error: Rule file %s is UTF-16 text: save it as ASCII or UTF-8\n", true},
        {"Syntax error: %*", true},
        {"Error: Bankfile must come before assign\n", true},
        {"Error: instrument name longer than 8 characters\n", true},
        {"Error: cannot find instrument %s\n", true},
        {"Error: Multiple bankfiles\n", true},
        {"Error: Too many assign rules (at most 32767)\n", true},
        {"Error: instrument %s is on percussion voice %d, but AdLib voices are 0 to 10\n", true},
        {"Error: Multiple %s lines\n", true},
        {"    Reading instrument bank file %s\n", false},
        {"Cannot open bank file: %s\n", true},
        // Voice allocation and output.
        {"Resolution auto: %d ticks per beat\n", false},
        {"Error: MIDI file has a division of 0 ticks per quarter note\n", true},
        {"Error: Tune too long for ROL\n", true},
        {"Error: Tempo below 256 microseconds per quarter note cannot be converted\n", true},
        {"Error: Percussion timbre %s used but percussion mode not set\n", true},
        {"Error: Too many volume or pitch changes for ROL\n", true},
        {"Error: Output file %s would replace an input file\n", true},
        {"Error: Too many tempo or instrument changes to write %s\n", true},
        {"Error: Cannot create output file %s\n", true},
        {"Error: Cannot write output file %s: %s\n", true},
        {"Report: %d notes: %d placed whole (%d.%d %), %d cut short (%d.%d %), %d lost to the "
         "voice limit (%d.%d %), %d lost otherwise (%d.%d %)\n",
         false},
    });
    return messages;
}

inline const std::vector<KnownMessage>& zuriru_messages() {
    static const std::vector<KnownMessage> messages = with_bank_loader_messages({
        {"ZURIRU version %s\n", false},
        {"ZURIRU - This program lists the instruments within a .BNK file.\n", false},
        {"Usage:\n    zuriru bnkfile\nExample:\n    zuriru standard.bnk\n", false},
        {"Percussion instruments are labeled with a P followed by the\n", false},
        {"voice number (06 through 10) the instrument is assigned to.\n", true},
        {"Cannot open file: %s\n", true},
        {"Cannot write listing: %s\n", true},
    });
    return messages;
}

// bnktool's own messages all begin with its name; the bank loader's are
// the converter's and the lister's.
inline const std::vector<KnownMessage>& bnktool_messages() {
    static const std::vector<KnownMessage> messages = with_bank_loader_messages(
        {{"bnktool: %s\n", true}});
    return messages;
}

namespace known_messages_detail {

inline bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Where a match of pattern p at text position i ends, or npos.
inline size_t match_at(const char* p, const std::string& text, size_t i) {
    for (; *p; p++) {
        if (p[0] == '%' && p[1] == '*') return text.size();
        if (p[0] == '%' && p[1] == 's') {
            // Any run of characters within the line; the shortest one
            // after which the rest of the pattern matches.
            for (size_t j = i;; j++) {
                size_t end = match_at(p + 2, text, j);
                if (end != std::string::npos) return end;
                if (j >= text.size() || text[j] == '\n') return std::string::npos;
            }
        }
        if (p[0] == '%' && p[1] == 'd') {
            if (i < text.size() && text[i] == '-') i++;
            size_t digits = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++;
            if (i == digits) return std::string::npos;
            p++;
            continue;
        }
        if (p[0] == '%' && p[1] == 'x') {
            if (i + 2 > text.size() || !is_hex_digit(text[i]) || !is_hex_digit(text[i + 1]))
                return std::string::npos;
            i += 2;
            p++;
            continue;
        }
        if (i >= text.size() || text[i] != *p) return std::string::npos;
        i++;
    }
    return i;
}

}  // namespace known_messages_detail

struct MessageCheck {
    bool explained;         // all of the output is made of known messages
    size_t unexplained_at;  // where the first unknown text begins
    int fatal_count;        // fatal messages met
    bool ends_fatal;        // the last message is a fatal one
};

// Splits err into known messages, front to back.
inline MessageCheck check_messages(const std::string& err, const std::vector<KnownMessage>& known) {
    MessageCheck check{true, 0, 0, false};
    size_t i = 0;
    while (i < err.size()) {
        size_t best = std::string::npos;
        bool fatal = false;
        for (const KnownMessage& m : known) {
            size_t end = known_messages_detail::match_at(m.pattern, err, i);
            if (end != std::string::npos && end > i) {
                best = end;
                fatal = m.fatal;
                break;
            }
        }
        if (best == std::string::npos) {
            check.explained = false;
            check.unexplained_at = i;
            return check;
        }
        if (fatal) check.fatal_count++;
        check.ends_fatal = fatal;
        i = best;
    }
    return check;
}

// A one-line description of what is wrong with a run's standard error
// for the given outcome, or "" when nothing is: every byte belongs to a
// known message, a run that failed ends with exactly one fatal message,
// and a run that succeeded printed none.
inline std::string judge_messages(const std::string& err, bool failed,
                                  const std::vector<KnownMessage>& known) {
    MessageCheck c = check_messages(err, known);
    if (!c.explained) return "unknown message: \"" + err.substr(c.unexplained_at, 120) + "\"";
    if (failed && (c.fatal_count != 1 || !c.ends_fatal))
        return "a failed run must end with exactly one error message";
    if (!failed && c.fatal_count != 0) return "an error message in a successful run";
    return "";
}
