// Fuzz target: the whole conversion of one MIDI file, from the scan to the
// written song, under a fixed set of rules. Bit 1 of the low byte of the
// header's format field, which the converter ignores, switches percussion
// mode on, so that the fuzzer reaches both ways of allocating voices; bit 2
// switches on restrike, velocity, pitchbend, sustain and songend.
#include <cstddef>
#include <cstdint>

#include "converter/conversion.h"
#include "fuzz/harness.h"
#include "fuzz/midi_check.h"
#include "fuzz/rol_check.h"
#include "instruments/rules.h"
#include "roldump/rol_midi.h"
#include "roldump/rol_reader.h"

namespace {

// Set once: a run that ends through exit skips the destructors of its locals.
std::string input_path;

// As the rule file reader would leave them for a bank whose BDRUM and
// SNARE play on voices 6 and 7 and whose ODDVOICE plays on voice 3.
AssignRule fixed_rules[] = {
    {"mute", -1, 16, -1, -1, 0, 0},  {"snare", -1, 10, -1, 38, 7, 0},
    {"bdrum", -1, 10, -1, -1, 6, 0}, {"bass1", -1, -1, 32, -1, 0, -12},
    {"lead", 2, -1, -1, -1, 0, 12},  {"oddvoice", -1, 11, -1, -1, 3, 0},
};

struct Run {
    bool percussion;
    FILE* rol;
    bool switches;
};

void install_rules(void* context) {
    Rules& rules = fuzzing::conversion().rules;
    AssignRule*& rule_table = rules.rule_table;
    int16_t& rule_count = rules.rule_count;
    int16_t& percussion_mode = rules.percussion_mode;
    ConversionSwitches& conversion_switches = rules.conversion_switches;
    VoiceRules& voice_rules = rules.voice_rules;
    rule_table = fixed_rules;
    rule_count = static_cast<int16_t>(sizeof fixed_rules / sizeof fixed_rules[0]);
    percussion_mode = static_cast<Run*>(context)->percussion ? 1 : 0;
    int16_t on = static_cast<Run*>(context)->switches ? 1 : 0;
    // The switches bring the voice rules along: the outer voices spared,
    // channel 1 of track 2 before the others, and the grid auto chooses.
    conversion_switches = {on, on, on, on, on, on, 0};
    voice_rules = VoiceRules{};
    if (on) {
        voice_rules.steal = STEAL_OUTER;
        voice_rules.resolution = RESOLUTION_AUTO;
        voice_rules.priority_lines = 1;
        voice_rules.priority[2][1] = 1;
    }
}

void body(void* context) {
    Run* run = static_cast<Run*>(context);
    fuzzing::convert(input_path.c_str(), install_rules, context, run->rol);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::init_harness();
    input_path = fuzzing::sandbox_path("input.mid");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::write_sandbox_file("input.mid", data, size);
    fuzzing::MemoryStream rol;
    Run run{size > 9 && (data[9] & 0x02) != 0, rol.file, size > 9 && (data[9] & 0x04) != 0};
    fuzzing::RunOutcome outcome = fuzzing::guarded_run(body, &run);
    fuzzing::judge(outcome, rezed_messages());
    if (!outcome.exited) {
        RdSong song;
        std::string problem = rol_problem(rol.contents(), run.percussion, run.switches,
                                          run.switches, &song);
        if (!problem.empty()) fuzzing::finding("written song: " + problem, outcome);
        // The way back: roldump's writer makes a MIDI file of the song read,
        // which the converter's reader takes back note for note.
        problem = midi_problem(rd_make_midi(song, "input.rol", RdProgramTable()).bytes, song);
        if (!problem.empty()) fuzzing::finding("the song as a MIDI file: " + problem, outcome);
    }
    return 0;
}
