// Fuzz target: bnktool's inputs. The first byte of the input says what the
// rest is: 0 a bank text, built as it stands; 1 a bank text, built in the
// canonical form; 2 a file to import (SBI, IBK, GENMIDI or WAD), with its
// rule file; 3 a bank, which is dumped, built back from the dump (the same
// bytes or a finding) and normalized. Every bank that would be written is
// given to the shared loader's check: one it refuses is a finding.
#include <cstddef>
#include <cstdint>
#include <new>

#include "bnktool/bnk_bank.h"
#include "bnktool/bnk_import.h"
#include "bnktool/bnk_text.h"
#include "fuzz/exit_guard.h"

// bnktool keeps its data in C++ containers, which a run that ends through
// exit leaves behind. This target's operator new lists every block taken
// while product code runs, and what is still listed when the run is over
// is given back, as the end of a process would.
extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* block);

namespace {

struct alignas(16) BlockHeader {
    BlockHeader* previous;
    BlockHeader* next;
    bool listed;
};

BlockHeader run_blocks = {&run_blocks, &run_blocks, false};  // sentinel of the list

void release_run_blocks() {
    while (run_blocks.next != &run_blocks) {
        BlockHeader* block = run_blocks.next;
        run_blocks.next = block->next;
        __real_free(block);
    }
    run_blocks.previous = &run_blocks;
}

}  // namespace

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    BlockHeader* block = static_cast<BlockHeader*>(
        __real_malloc(sizeof(BlockHeader) + (size ? size : 1)));
    if (!block) return nullptr;
    block->listed = fuzzing::run_is_guarded();
    block->previous = block->next = nullptr;
    if (block->listed) {
        block->previous = run_blocks.previous;
        block->next = &run_blocks;
        run_blocks.previous->next = block;
        run_blocks.previous = block;
    }
    return block + 1;
}

void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    if (block->listed) {
        block->previous->next = block->next;
        block->next->previous = block->previous;
    }
    __real_free(block);
}

void* operator new(size_t size) {
    void* pointer = operator new(size, std::nothrow);
    if (!pointer) throw std::bad_alloc();
    return pointer;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    operator delete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    operator delete(pointer);
}
void operator delete[](void* pointer) noexcept {
    operator delete(pointer);
}
void operator delete(void* pointer, size_t) noexcept {
    operator delete(pointer);
}
void operator delete[](void* pointer, size_t) noexcept {
    operator delete(pointer);
}

namespace {

static const uint64_t IMAGE_SIZE_LIMIT = 1u << 16;

// Set once: a run that ends through exit skips the destructors of its locals.
std::string input_path;

struct Run {
    int mode;
    std::string rest;
    const char* problem;  // a string would be given back with the run's blocks
};

// A bank that bnktool would write must load: the shared loader's verdict
// on its bytes.
void expect_loads(Run& run, const std::vector<uint8_t>& image, const char* problem) {
    BankLayout layout;
    if (!run.problem && bank_check(image.data(), image.size(), &layout) != BANK_LOADS)
        run.problem = problem;
}

void build_text(Run& run, bool canonical) {
    BnkBank bank = bnk_parse_text(run.rest, "input", canonical);
    if (canonical) bank = bnk_normalized(bank, "input");
    // A far position makes a large file of zeros, slowly and to no purpose
    // here; only the refusal of too large a file is worth the time.
    if (bnk_image_size(bank) <= IMAGE_SIZE_LIMIT || bnk_image_size(bank) > BNK_MAX_FILE_SIZE) {
        std::vector<uint8_t> image = bnk_image(bank);
        if (!canonical) bnk_check_loads(bank, image, "input");
        expect_loads(run, image, "build would write a bank that the loader refuses");
    }
}

void import_file(Run& run) {
    std::vector<BnkImported> all = bnk_import_file(input_path.c_str());
    bnk_name_instruments(all, "");
    expect_loads(run, bnk_image(bnk_canonical(bnk_imported_instruments(all), "output")),
                 "import would write a bank that the loader refuses");
    if (bnk_from_genmidi(all)) bnk_gm_rules(all, "OUT.BNK");
}

void dump_and_build(Run& run) {
    BnkBank bank = bnk_load(input_path.c_str());
    std::string dumped;
    {
        fuzzing::MemoryStream text;  // closed before anything can exit
        bnk_print_bank(text.file, bank);
        dumped = text.contents();
    }
    run.problem = "the dump does not read back";
    BnkBank back = bnk_parse_text(dumped, "dump", false);
    std::vector<uint8_t> image = bnk_image(back);
    run.problem = "build refuses the dump of a bank that loads";
    bnk_check_loads(back, image, "dump");
    run.problem = std::string(image.begin(), image.end()) != run.rest
                      ? "the dump does not build back"
                      : nullptr;
    expect_loads(run, bnk_image(bnk_normalized(bank, "input")),
                 "normalize would write a bank that the loader refuses");
}

void body(void* context) {
    Run& run = *static_cast<Run*>(context);
    switch (run.mode) {
        case 0: build_text(run, false); break;
        case 1: build_text(run, true); break;
        case 2: import_file(run); break;
        default: dump_and_build(run); break;
    }
}

const std::vector<KnownMessage>& messages() {
    static const std::vector<KnownMessage> known = bnktool_messages();
    return known;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::init_harness();
    fuzzing::init_exit_guard();
    input_path = fuzzing::sandbox_path("input");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Run run{data[0] % 4, std::string(reinterpret_cast<const char*>(data) + 1, size - 1), nullptr};
    fuzzing::write_sandbox_file("input", run.rest);
    fuzzing::RunOutcome outcome = fuzzing::guarded_run(body, &run);
    release_run_blocks();
    fuzzing::judge(outcome, messages());
    if (run.problem) fuzzing::finding(run.problem, outcome);
    return 0;
}
