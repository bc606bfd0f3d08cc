// Rule file: the bank to use, percussion mode, and the assign rules that
// choose an instrument and a transposition for every note.
#pragma once
#include <cstdint>

#include "instruments/rule_syntax.h"

static const int MAX_RULES = 32767;

struct AssignRule {
    char name[RULE_NAME_SIZE];  // lower case; "mute" silences
    int16_t track;              // selectors: negative means any; tracks go up to 128
    int8_t channel;
    int8_t program;
    int8_t note;
    int8_t percussion_voice;  // 0 for melodic instruments and mute
    int16_t transpose;
};

extern AssignRule* rule_table;
extern int16_t rule_count;  // -1 while no rule file was read
extern int16_t percussion_mode;
extern char bank_file_name[RULE_LINE_SIZE];  // upper case; empty until a bank line
extern const AssignRule default_rule;

// The switches of the faithful conversion, 0 or 1; each is off unless a
// line of the rule file turns it on.
struct ConversionSwitches {
    int16_t restrike;   // a note struck again while it sounds ends and is placed anew
    int16_t velocity;   // velocity, channel volume and expression as volume events
    int16_t pitchbend;  // pitch bends as pitch events
    int16_t sustain;    // the sustain pedal holds the notes it catches
    int16_t songend;    // the song lasts until the MIDI file's last event
};
extern ConversionSwitches conversion_switches;

void parse_rule_file(const char* path);
// No rule file read: no rules, no bank name, melodic mode, every switch off.
void reset_rules();
const AssignRule* find_rule(int16_t track, int16_t channel, int16_t program, int16_t note);

[[noreturn]] void syntax_error(const char* line);
