// Rule file: the bank to use, percussion mode, and the assign rules that
// choose an instrument and a transposition for every note.
#pragma once
#include <cstddef>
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

// The rule of a note that no rule selects, "piano1" untransposed; its
// instrument is also the one a voice that no note reached is written with.
extern const AssignRule default_rule;

// The switches of the faithful conversion, 0 or 1; each is off unless a
// line of the rule file turns it on.
struct ConversionSwitches {
    int16_t restrike;   // a note struck again while it sounds ends and is placed anew
    int16_t velocity;   // velocity, channel volume and expression as volume events
    int16_t pitchbend;  // pitch bends as pitch events
    int16_t sustain;    // the sustain pedal holds the notes it catches
    int16_t songend;    // the song lasts until the MIDI file's last event
    int16_t release;    // a free voice is taken silent longest first, so released notes ring
    int16_t report;     // a line on standard error counts the notes placed, cut and lost
};

// The lines that choose how voices are taken and the time grid; each may
// stand once. Without them the converter takes the oldest note and keeps
// 12 ticks per beat, with times truncated.
static const int16_t STEAL_NO_LINE = 0;
static const int16_t STEAL_OLDEST = 1;  // "steal oldest": the oldest note, as without the line
static const int16_t STEAL_OUTER = 2;   // "steal outer": spare the highest and lowest notes
static const int16_t RESOLUTION_NO_LINE = 0;
static const int16_t RESOLUTION_AUTO = -1;  // the finest of 48, 24 and 12 that the song fits
// Priority lines select notes by track (1 to 128) and channel (1 to 16),
// indexed as the selectors read them; row and column 0 select nothing.
static const int PRIORITY_TRACKS = 129;
static const int PRIORITY_CHANNELS = 17;
struct VoiceRules {
    int16_t steal;       // STEAL_NO_LINE, STEAL_OLDEST or STEAL_OUTER
    int16_t resolution;  // RESOLUTION_NO_LINE, RESOLUTION_AUTO or ticks per beat
    int16_t priority_lines;
    uint8_t priority[PRIORITY_TRACKS][PRIORITY_CHANNELS];  // 1 where a priority line selects
};

// What a rule file says: the assign rules, the bank's name, percussion
// mode, the switches and the voice rules.
struct Rules {
    AssignRule* rule_table;
    int16_t rule_count;  // -1 while no rule file was read
    int16_t percussion_mode;
    char bank_file_name[RULE_LINE_SIZE];  // upper case; empty until a bank line
    ConversionSwitches conversion_switches;
    VoiceRules voice_rules;
};
// No rule file read: no rules, no bank name, melodic mode, every switch off.
void init_rules(Rules* rules);
void free_rules(Rules* rules);  // gives back the table; the rules as after init_rules

// Whether a priority line selects the notes of a track (from 1) and a
// channel (from 1).
bool priority_selects(const Rules& rules, int16_t track, int16_t channel);

struct Console;
struct Failure;
struct LoadedBank;
struct BankOpener;
// Reads the rule file into the rules, which are as after init_rules, and
// loads the bank its bankfile line names into `loaded` through `opener`
// (rezed's opens files); its progress lines go to the console. False with
// the message, or memory that ran out, in failure.
bool parse_rule_file(const char* path, Rules* rules, LoadedBank* loaded, const BankOpener& opener,
                     const Console& console, Failure* failure);
// As parse_rule_file, from the whole file's `size` bytes of `text`; `path`
// names the file in the messages.
bool parse_rule_text(const char* path, const unsigned char* text, size_t size, Rules* rules,
                     LoadedBank* loaded, const BankOpener& opener, const Console& console,
                     Failure* failure);
const AssignRule* find_rule(const Rules& rules, int16_t track, int16_t channel, int16_t program,
                            int16_t note);

// Records the syntax error of the line; returns false.
bool syntax_error(const char* line, Failure* failure);
