// bnktool: shows an AdLib .BNK bank as text, builds a bank from text, puts
// a bank in the form players need, and imports instruments of other FM
// instrument formats.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bnktool/bnk_bank.h"
#include "bnktool/bnk_import.h"
#include "bnktool/bnk_text.h"
#include "common/help_version.h"
#include "common/out_of_memory.h"
#include "common/output_files.h"
#include "common/path_split.h"
#include "common/std_streams.h"
#include "instruments/rule_syntax.h"

static const char bnktool_usage[] =
    "Usage:\n"
    "    bnktool dump BANK [-o TEXT]               the bank as text (in TEXT with -o)\n"
    "    bnktool build [--canonical] TEXT -o BANK  a bank from its text\n"
    "    bnktool normalize BANK -o OUT             the bank sorted, all in use, names upper case\n"
    "    bnktool import FILE... -o BANK [--prefix P] [--gm-rules RULES]\n"
    "                                              instruments of SBI, IBK, GENMIDI or WAD files\n"
    "    bnktool --version\n";

// Bank names have at most 8 characters, so a prefix of 7 still leaves one to tell instruments
// apart.
static const size_t BNK_MAX_PREFIX = 7;

// Ends the run with the message of a fault.
[[noreturn]] static void bnk_stop(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::exit(1);
}

[[noreturn]] static void bnk_usage() {
    std::fputs(bnktool_usage, stderr);
    std::exit(1);
}

// The pointers refer to argv, which lasts for the whole run. A null pointer means that the option
// was not given.
struct BnkArguments {
    std::vector<const char*> inputs;
    const char* output = nullptr;
    const char* prefix = nullptr;
    const char* rules = nullptr;
    bool canonical = false;
};

// Options and inputs after the command; only those the command takes.
static BnkArguments bnk_arguments(int argc, char** argv, const std::string& command) {
    BnkArguments a;
    // Starts behind the program's name and the command.
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        // An option given twice, without its value, or to a command that does not take it fails
        // its test here and falls through to the usage message. A value is taken as it stands,
        // even when it begins with a hyphen.
        if (arg == "-o" && has_value && !a.output) {
            a.output = argv[++i];
        } else if (arg == "--canonical" && command == "build" && !a.canonical) {
            a.canonical = true;
        } else if (arg == "--prefix" && has_value && command == "import" && !a.prefix) {
            a.prefix = argv[++i];
        } else if (arg == "--gm-rules" && has_value && command == "import" && !a.rules) {
            a.rules = argv[++i];
        } else if (arg.empty() || arg[0] != '-' || arg == "-") {
            a.inputs.push_back(argv[i]);
        } else {
            bnk_usage();
        }
    }
    bool one_input = command != "import";
    if (a.inputs.empty() || (one_input && a.inputs.size() != 1)) bnk_usage();
    // Only dump can do without -o, as its text then goes to standard output. The other commands
    // may rely on a.output not being null.
    if (command != "dump" && !a.output) bnk_usage();
    return a;
}

// The string holds the raw bytes of the image, NULs included, so its size counts and not a
// terminator.
static std::string bnk_image_text(const BnkBank& bank) {
    std::vector<uint8_t> image;
    std::string message;
    if (!bnk_image(bank, &image, &message)) bnk_stop(message);
    return std::string(image.begin(), image.end());
}

// The outputs of a run: the bank (or the text of dump, on standard output
// without -o) and the rule file of --gm-rules; its inputs are the files
// named on the command line.
static OutputRun bnk_output_run(const BnkArguments& a, bool with_rules) {
    OutputRun run;
    run.prefix = "bnktool";
    OutputFile output;
    output.path = a.output ? a.output : "-";
    // The bank or text is output 0 and the rule file output 1. bnk_write_outputs lists its
    // contents in the same order, and OutputError's `output` is an index into this list.
    run.outputs.push_back(output);
    if (with_rules) {
        output.path = a.rules;
        run.outputs.push_back(output);
    }
    for (const char* input : a.inputs) run.inputs.push_back(input);
    return run;
}

// Ends the run on an output's failure, every temporary file removed.
[[noreturn]] static void bnk_output_failed(OutputRun* run, const OutputError& e) {
    output_abandon(run);
    // Running out of memory is thrown on, so that it ends the run as a failed allocation does
    // instead of being reported as a fault of the file.
    if (e.error == ENOMEM) throw std::bad_alloc();
    const std::string& path = run->outputs[e.output].path;
    if (e.problem == OUTPUT_IS_INPUT)
        bnk_stop(bnk_message("%s would replace an input file", path.c_str()));
    if (e.problem == OUTPUT_NAMED_TWICE)
        bnk_stop(bnk_message("%s is named for both the bank and the rule file", path.c_str()));
    bnk_stop(bnk_message("cannot %s %s: %s", e.problem == OUTPUT_CANNOT_WRITE ? "write" : "create",
                         path == "-" ? "standard output" : path.c_str(), std::strerror(e.error)));
}

static void bnk_write_outputs(const BnkArguments& a, const std::string& bank,
                              const std::string* rules) {
    OutputRun run = bnk_output_run(a, rules != nullptr);
    OutputError e = output_check(&run);
    // One entry for each output of the run, in the order of bnk_output_run. For a non-null
    // `rules`, a.rules must be set too, since it gives the path.
    std::vector<std::string> contents = {bank};
    if (rules) contents.push_back(*rules);
    if (!e.problem) e = output_write_all(&run, contents);
    if (e.problem) bnk_output_failed(&run, e);
}

static void bnk_dump(const BnkArguments& a) {
    BnkBank bank;
    std::string message;
    // The bank is loaded before an output is opened, so an unreadable bank ends the run with no
    // output begun.
    if (!bnk_load(a.inputs[0], &bank, &message)) bnk_stop(message);
    OutputRun run = bnk_output_run(a, false);
    OutputError e = output_check(&run);
    if (!e.problem) e = output_open_all(&run);
    if (e.problem) bnk_output_failed(&run, e);
    // Printing returns no result, so whether the text was written is learned from output_finish,
    // and the commit follows only when that succeeded.
    bnk_print_bank(run.outputs[0].file, bank);
    e = output_finish(&run, 0);
    if (!e.problem) e = output_commit(&run);
    if (e.problem) bnk_output_failed(&run, e);
}

static void bnk_build(const BnkArguments& a) {
    std::vector<uint8_t> bytes;
    std::string message;
    if (!bnk_read_file(a.inputs[0], &bytes, &message)) bnk_stop(message);
    std::string text(bytes.begin(), bytes.end());
    BnkBank bank;
    if (!bnk_parse_text(text, a.inputs[0], a.canonical, &bank, &message)) bnk_stop(message);
    if (a.canonical) {
        // A copy, so that bnk_normalized does not read from the same bank it fills.
        BnkBank read = bank;
        if (!bnk_normalized(read, a.inputs[0], &bank, &message)) bnk_stop(message);
    }
    std::vector<uint8_t> image;
    if (!bnk_image(bank, &image, &message)) bnk_stop(message);
    // Only a bank laid out as the text says needs this check: its offsets and loose bytes may
    // overlap. The canonical form has its layout made anew.
    if (!a.canonical && !bnk_check_loads(bank, image, a.inputs[0], &message)) bnk_stop(message);
    bnk_write_outputs(a, std::string(image.begin(), image.end()), nullptr);
}

static void bnk_normalize(const BnkArguments& a) {
    BnkBank bank, normal;
    std::string message;
    // Normalizing runs only on a bank that loaded; either step leaves its reason in the message.
    if (!bnk_load(a.inputs[0], &bank, &message) ||
        !bnk_normalized(bank, a.inputs[0], &normal, &message))
        bnk_stop(message);
    bnk_write_outputs(a, bnk_image_text(normal), nullptr);
}

static void bnk_import(const BnkArguments& a) {
    std::string prefix = a.prefix ? a.prefix : "";
    // Leaving the option out is allowed and means no prefix, but an empty one given explicitly is
    // refused.
    if (a.prefix) {
        bool good = !prefix.empty() && prefix.size() <= BNK_MAX_PREFIX;
        for (char c : prefix)
            good = good && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_');
        if (!good)
            bnk_stop(bnk_message("--prefix %s: a prefix is 1 to 7 letters, digits or _", a.prefix));
    }
    std::vector<BnkImported> all;
    int genmidi_files = 0;
    std::string message;
    for (const char* input : a.inputs) {
        std::vector<BnkImported> instruments;
        if (!bnk_import_file(input, &instruments, &message)) bnk_stop(message);
        if (bnk_from_genmidi(instruments)) genmidi_files++;
        all.insert(all.end(), instruments.begin(), instruments.end());
    }
    // The rules refer to instruments by General MIDI number, and with two GENMIDI banks each
    // number would stand for two instruments. SBI and IBK files may be mixed in, as they do not
    // count here.
    if (a.rules && genmidi_files != 1)
        bnk_stop(bnk_message("--gm-rules needs exactly one GENMIDI bank among the files, not %d",
                             genmidi_files));
    // The rule file names the bank by its file name, which rezed must read back.
    std::string bank_name = a.output;
    bank_name = bank_name.substr(path_folder_length(bank_name));
    if (a.rules)
        if (const char* why = rule_bank_name_problem(bank_name.c_str()))
            bnk_stop(bnk_message("the bank name \"%s\" %s", bank_name.c_str(), why));
    BnkBank bank;
    // Naming must come first: it changes `all` in place, and both the bank and the rule file below
    // are made from the final names.
    if (!bnk_name_instruments(all, prefix, &message) ||
        !bnk_canonical(bnk_imported_instruments(all), a.output, &bank, &message))
        bnk_stop(message);
    std::string rules;
    if (a.rules) rules = bnk_gm_rules(all, bank_name);
    bnk_write_outputs(a, bnk_image_text(bank), a.rules ? &rules : nullptr);
}

static void bnk_out_of_memory() {
    exit_out_of_memory("bnktool: out of memory\n");
}

static int bnk_main(int argc, char** argv) {
    // Comes before the count of arguments, because bnktool --version has only two and would
    // otherwise get the usage message.
    answer_help_or_version(argc, argv, "bnktool", bnktool_usage);
    if (argc < 3) bnk_usage();
    std::string command = argv[1];
    if (command != "dump" && command != "build" && command != "normalize" && command != "import")
        bnk_usage();
    BnkArguments a = bnk_arguments(argc, argv, command);
    // A command that fails ends the run itself with status 1, so reaching the return means
    // success.
    if (command == "dump") bnk_dump(a);
    if (command == "build") bnk_build(a);
    if (command == "normalize") bnk_normalize(a);
    if (command == "import") bnk_import(a);
    return 0;
}

int main(int argc, char** argv) {
    // Must come before any file is opened: with a standard stream closed, a new file could take
    // its descriptor and receive text meant for the terminal.
    open_closed_standard_streams();
    return run_main(bnk_main, argc, argv, bnk_out_of_memory);
}
