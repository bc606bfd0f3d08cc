// Fuzz target: the whole conversion of one MIDI file, from the scan to the
// written song, under a fixed set of rules. Bit 1 of the low byte of the
// header's format field, which the converter ignores, switches percussion
// mode on, so that the fuzzer reaches both ways of allocating voices; bit 2
// switches on restrike, velocity, pitchbend, sustain and songend.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/failure.h"
#include "converter/conversion.h"
#include "fuzz/harness.h"
#include "fuzz/midi_check.h"
#include "fuzz/rol_check.h"
#include "instruments/rules.h"
#include "roldump/rol_midi.h"
#include "roldump/rol_reader.h"

namespace {

// As the rule file reader would leave them for a bank whose BDRUM and
// SNARE play on voices 6 and 7 and whose ODDVOICE plays on voice 3.
const AssignRule fixed_rules[] = {
    {"mute", -1, 16, -1, -1, 0, 0},  {"snare", -1, 10, -1, 38, 7, 0},
    {"bdrum", -1, 10, -1, -1, 6, 0}, {"bass1", -1, -1, 32, -1, 0, -12},
    {"lead", 2, -1, -1, -1, 0, 12},  {"oddvoice", -1, 11, -1, -1, 3, 0},
};

struct Run {
    bool percussion;
    bool switches;
};

// The rule step: the fixed rules, in a table of the conversion's own,
// which it gives back as it gives back a table the reader made.
bool install_rules(void* context, Conversion* cv) {
    const Run& run = *static_cast<Run*>(context);
    Rules& rules = cv->rules;
    rules.rule_table = static_cast<AssignRule*>(std::malloc(sizeof fixed_rules));
    if (!rules.rule_table) return fail_out_of_memory(&cv->failure);
    std::memcpy(rules.rule_table, fixed_rules, sizeof fixed_rules);
    rules.rule_count = static_cast<int16_t>(sizeof fixed_rules / sizeof fixed_rules[0]);
    rules.percussion_mode = run.percussion ? 1 : 0;
    int16_t on = run.switches ? 1 : 0;
    // The switches bring the voice rules along: the outer voices spared,
    // channel 1 of track 2 before the others, and the grid auto chooses.
    rules.conversion_switches = {on, on, on, on, on, on, 0};
    rules.voice_rules = VoiceRules{};
    if (on) {
        rules.voice_rules.steal = STEAL_OUTER;
        rules.voice_rules.resolution = RESOLUTION_AUTO;
        rules.voice_rules.priority_lines = 1;
        rules.voice_rules.priority[2][1] = 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::init_harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run run{size > 9 && (data[9] & 0x02) != 0, size > 9 && (data[9] & 0x04) != 0};
    std::string rol;
    fuzzing::RunOutcome outcome =
        fuzzing::convert(fuzzing::ConvertRun{data, size, install_rules, nullptr, &run}, &rol);
    fuzzing::judge(outcome, rezed_messages());
    if (!outcome.exited) {
        RdSong song;
        std::string problem = rol_problem(rol, run.percussion, run.switches, run.switches, &song);
        if (!problem.empty()) fuzzing::finding("written song: " + problem, outcome);
        // The way back: roldump's writer makes a MIDI file of the song read,
        // which the converter's reader takes back note for note.
        problem = midi_problem(rd_make_midi(song, "input.rol", RdProgramTable()).bytes, song);
        if (!problem.empty()) fuzzing::finding("the song as a MIDI file: " + problem, outcome);
    }
    return 0;
}
