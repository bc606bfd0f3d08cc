/*
 * Puts each part of a conversion in its empty state and later releases it; init_conversion
 * overwrites the pool's and file's pointers without freeing them.
 */
#include "converter/conversion.h"

void init_conversion(Conversion* cv, const Console& console) {
    cv->console = console;
    cv->failure = Failure{};
    init_rules(&cv->rules);
    init_loaded_bank(&cv->loaded_bank);
    init_rule_index(&cv->rule_index);
    init_pool(&cv->pool);
    init_capture(&cv->capture);
    cv->voices = Voices{};
    cv->voices.ticks_per_beat = DEFAULT_TICKS_PER_BEAT;
    cv->midi_file = nullptr;
    cv->midi_path = nullptr;
}

void free_conversion(Conversion* cv) {
    // The stream may still buffer in midi_read_buffer, so it closes before cv goes.
    if (cv->midi_file) std::fclose(cv->midi_file);
    free_rules(&cv->rules);
    free_loaded_bank(&cv->loaded_bank);
    free_rule_index(&cv->rule_index);
    free_pool(&cv->pool);
    init_conversion(cv, cv->console);
}
