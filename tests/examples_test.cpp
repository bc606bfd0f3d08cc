// The shipped example material: the project's bank GM.BNK, the rule files,
// the demo song, conversions of General MIDI songs and how they play in
// adplay; installation, the manual pages and the Debian package.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "instruments/rule_syntax.h"
#include "roldump/rol_reader.h"
#include "tests/players.h"
#include "testkit/rol_layout.h"
#include "testkit/test_support.h"

namespace {

const std::string examples_dir = std::string(SOURCE_DIR) + "/examples";
const std::string shared_standard_bank = std::string(SHARED_DATA_DIR) + "/standard.bnk";

// The top build folder is where the rezed target lands.
std::string build_dir() {
    std::string path = REZED_PATH;
    return path.substr(0, path.rfind('/'));
}

void copy_file(const std::string& from, const std::string& to) {
    ASSERT_TRUE(file_exists(from)) << from;
    write_file(to, read_file(from));
}

std::vector<std::string> tokens_of(const std::string& line) {
    std::vector<std::string> tokens;
    std::stringstream stream(line);
    std::string token;
    while (stream >> token) tokens.push_back(token);
    return tokens;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ---------------------------------------------------------------------------
// A rule file, read on its own terms (keywords at column 1, "*" is any).

const int ANY = -1;

struct Rule {
    std::string name;  // upper case
    int track, channel, program, note, transpose;
    bool mute() const { return name == "MUTE"; }
};

struct RuleFile {
    std::string bank;
    bool percussion = false;
    std::vector<Rule> rules;
    std::set<std::string> switches;  // the switch keywords turned on
    std::set<std::string> voice_lines;  // the steal, resolution and priority lines, whole
};

const char* const switch_keywords[] = {"restrike", "velocity", "pitchbend", "sustain",
                                       "songend",  "release",  "report"};

// The keywords of the lines that choose voices and the grid, with the
// number of tokens of each line.
const std::pair<const char*, size_t> voice_line_keywords[] = {
    {"steal", 2}, {"resolution", 2}, {"priority", 3}};

// The switch keyword that begins the line, or "".
std::string switch_of(const std::string& line) {
    for (const char* k : switch_keywords)
        if (line.compare(0, std::strlen(k), k) == 0) return k;
    return "";
}

int selector(const std::string& token) {
    return token[0] == '*' ? ANY : std::atoi(token.c_str());
}

RuleFile parse_rules(const std::string& path) {
    RuleFile file;
    std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << path;
    for (const std::string& line : lines_of(text)) {
        EXPECT_LT(line.size(), 128u) << "longer than the line buffer: " << line;
        std::vector<std::string> tokens = tokens_of(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.compare(0, 6, "assign") == 0) {
            EXPECT_TRUE(tokens.size() == 6 || tokens.size() == 7) << line;
            if (tokens.size() < 6) continue;
            Rule rule{tokens[1],           selector(tokens[2]),
                      selector(tokens[3]), selector(tokens[4]),
                      selector(tokens[5]), tokens.size() > 6 ? std::atoi(tokens[6].c_str()) : 0};
            for (char& c : rule.name)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_LE(rule.name.size(), 8u) << line;
            EXPECT_TRUE(rule.track == ANY || rule.track >= 1) << line;
            EXPECT_TRUE(rule.channel == ANY || (rule.channel >= 1 && rule.channel <= 16)) << line;
            EXPECT_TRUE(rule.program == ANY || (rule.program >= 0 && rule.program <= 127)) << line;
            EXPECT_TRUE(rule.note == ANY || (rule.note >= 0 && rule.note <= 127)) << line;
            EXPECT_TRUE(rule.transpose >= -127 && rule.transpose <= 127) << line;
            file.rules.push_back(rule);
        } else if (line.compare(0, 10, "percussion") == 0) {
            EXPECT_EQ(tokens.size(), 2u) << line;
            if (tokens.size() > 1) file.percussion = tokens[1][0] == 'y' || tokens[1][0] == 'Y';
        } else if (line.compare(0, 8, "bankfile") == 0) {
            EXPECT_EQ(tokens.size(), 2u) << line;
            EXPECT_TRUE(file.bank.empty()) << "second bank line: " << line;
            EXPECT_TRUE(file.rules.empty()) << "bank line after an assign line";
            if (tokens.size() > 1) file.bank = tokens[1];
        } else if (!switch_of(line).empty()) {
            EXPECT_EQ(tokens.size(), 2u) << line;
            if (tokens.size() > 1 && (tokens[1][0] == 'y' || tokens[1][0] == 'Y'))
                file.switches.insert(switch_of(line));
        } else if (std::any_of(std::begin(voice_line_keywords), std::end(voice_line_keywords),
                               [&](const std::pair<const char*, size_t>& k) {
                                   return line.compare(0, std::strlen(k.first), k.first) == 0 &&
                                          tokens.size() == k.second;
                               })) {
            EXPECT_TRUE(file.voice_lines.insert(line).second) << "line twice: " << line;
        } else {
            ADD_FAILURE() << "line of no known kind in " << path << ": " << line;
        }
    }
    return file;
}

// The first rule that selects the note, or none (the converter's default).
const Rule* first_match(const RuleFile& file, int track, int channel, int program, int note) {
    for (const Rule& r : file.rules) {
        if ((r.track == ANY || r.track == track) && (r.channel == ANY || r.channel == channel) &&
            (r.program == ANY || r.program == program) && (r.note == ANY || r.note == note))
            return &r;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// A bank as zuriru lists it: name -> percussion voice (0 for melodic).

std::map<std::string, int> list_bank(const std::string& path) {
    std::map<std::string, int> bank;
    RunResult run = run_program(ZURIRU_PATH, {path}, "/");
    EXPECT_EQ(run.status, 0) << run.err;
    std::smatch heading;
    std::regex heading_pattern("\nBank file .* contains ([0-9]+) instruments\n\n");
    EXPECT_TRUE(std::regex_search(run.out, heading, heading_pattern)) << run.out;
    std::regex percussive("P([0-9][0-9])-(.+)");
    std::vector<std::string> lines = lines_of(run.out);
    for (size_t i = 3; i < lines.size(); i++) {
        for (const std::string& token : tokens_of(lines[i])) {
            std::smatch m;
            if (std::regex_match(token, m, percussive))
                bank[m[2]] = std::atoi(m[1].str().c_str());
            else
                bank[token] = 0;
        }
    }
    if (!heading.empty()) {
        EXPECT_EQ(bank.size(), std::stoul(heading[1])) << "names listed twice";
    }
    return bank;
}

// ---------------------------------------------------------------------------
// The General MIDI families and the instruments of GM.BNK that belong to them.

const std::vector<std::vector<std::string>> gm_bank_families = {
    {"PIANO1", "EPIANO1", "HARPSI1", "CLAV1"},
    {"CELESTA1", "VIBES1", "MARIMBA1", "TUBBELL1"},
    {"ORGAN1", "ORGAN2", "PIPEORG1", "ACCORD1"},
    {"NYLONGT1", "STEELGT1", "ELGUIT1", "DISTGT1"},
    {"ACBASS1", "ELBASS1", "SLAPBAS1", "SYNBASS1"},
    {"VIOLIN1", "PIZZ1", "HARP1", "TIMPANI1"},
    {"STRINGS1", "SYNSTR1", "CHOIR1", "ORCHHIT1"},
    {"TRUMPET1", "TROMBON1", "HORN1", "BRASS1"},
    {"SAX1", "OBOE1", "CLARIN1", "BASSOON1"},
    {"FLUTE1", "RECORDR1", "PANFLUT1"},
    {"SQLEAD1", "SAWLEAD1"},
    {"WARMPAD1", "SWEEPAD1"},
    {"CRYSTAL1", "ATMOS1"},
    {"SITAR1", "BANJO1", "KALIMBA1", "BAGPIPE1"},
    {"AGOGO1", "STEELDR1", "WOODBLK1", "TAIKO1", "REVCYM1"},
    {"NOISE1", "SEASHOR1", "BIRD1", "PHONE1", "HELICOP1"},
};

int gm_bank_family(const std::string& name) {
    for (size_t f = 0; f < gm_bank_families.size(); f++) {
        const auto& members = gm_bank_families[f];
        if (std::find(members.begin(), members.end(), name) != members.end())
            return static_cast<int>(f);
    }
    return -1;
}

// The usual General MIDI drum notes and the AdLib percussion voice that
// fits each: 6 bass drum, 7 snare, 8 tom, 9 cymbal, 10 hi-hat.
const std::map<int, int> gm_drum_voices = {
    {35, 6},  {36, 6},  {38, 7},  {40, 7}, {41, 8}, {43, 8}, {45, 8}, {47, 8}, {48, 8}, {50, 8},
    {42, 10}, {44, 10}, {46, 10}, {49, 9}, {51, 9}, {52, 9}, {55, 9}, {57, 9}, {59, 9},
};

// ---------------------------------------------------------------------------
// General MIDI test songs, built here.

// Every program 0-127 once, on the channels other than 10 in turn: a note
// every half beat, each a beat long, so that two sound at a time; about
// 32 seconds at 120 beats per minute.
Bytes all_programs_song() {
    Bytes conductor = tempo_event(0, 500000) + time_signature(0, 4, 2);
    static const int channels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    TimedTrack messages;
    for (int program = 0; program < 128; program++) {
        uint32_t start = 48u * static_cast<uint32_t>(program);
        int channel = channels[program % 15];
        int key = 48 + program % 24;
        // The note-off two programs back, at this start, was added first.
        messages.at(start, program_change(0, channel, program))
            .on(start, channel, key)
            .off(start + 96, channel, key);
    }
    return midi_file(96, {conductor, meta_event(0, 0x03, "Programs") + messages.bytes()});
}

// 3/4 at 100 beats per minute: string chords, a bass line and a drum part
// that plays every drum note 35 to 81 besides a groove; about 14 seconds.
Bytes band_song() {
    Bytes conductor = tempo_event(0, 600000) + time_signature(0, 3, 2);
    Bytes strings = meta_event(0, 0x03, "Strings") + program_change(0, 0, 48);
    Bytes bass = meta_event(0, 0x03, "Bass") + program_change(0, 1, 33);
    Bytes drums = meta_event(0, 0x03, "Drums");
    const int chords[4][4] = {
        {60, 64, 67, 72}, {57, 60, 64, 69}, {53, 57, 60, 65}, {55, 59, 62, 67}};
    // A bar is 288 ticks; each delta carries the gap since the last note-off.
    uint32_t strings_gap = 0, bass_gap = 0, drums_gap = 0;
    for (int bar = 0; bar < 8; bar++) {
        const int* chord = chords[bar % 4];
        for (int k = 0; k < 4; k++) strings += note_on(k == 0 ? strings_gap : 0, 0, chord[k], 80);
        for (int k = 0; k < 4; k++) strings += note_off(k == 0 ? 280 : 0, 0, chord[k], 0);
        strings_gap = 8;
        int root = chord[0] - 24;
        for (int step : {0, 7, 12}) {
            bass += note_on(bass_gap, 1, root + step, 100) + note_off(90, 1, root + step, 0);
            bass_gap = 6;
        }
    }
    // Groove: bass drum, snare and hi-hat on the beats of the first four bars.
    for (int beat = 0; beat < 12; beat++) {
        int key = beat % 3 == 0 ? 36 : (beat % 3 == 1 ? 38 : 42);
        drums += note_on(drums_gap, 9, key, 100) + note_off(24, 9, key, 0);
        drums_gap = 72;
    }
    // Then every drum note from 35 to 81, an eighth each.
    for (int key = 35; key <= 81; key++) {
        drums += note_on(drums_gap, 9, key, 100) + note_off(48, 9, key, 0);
        drums_gap = 0;
    }
    return midi_file(96, {conductor, strings, bass, drums});
}

// Twelve notes at once on one channel (more than any mode has voices),
// and tempo changes from 120 to 60 to 180 beats per minute.
Bytes crowded_song() {
    Bytes conductor = tempo_event(0, 500000) + tempo_event(384, 1000000) + tempo_event(384, 333333);
    Bytes track = program_change(0, 0, 0) + program_change(0, 1, 81);
    for (int round = 0; round < 4; round++) {
        for (int k = 0; k < 12; k++) track += note_on(0, 0, 48 + 2 * k, 90);
        for (int k = 0; k < 12; k++) track += note_off(k == 0 ? 240 : 0, 0, 48 + 2 * k, 0);
        track += note_on(0, 1, 72 + round, 100) + note_off(48, 1, 72 + round, 0);
    }
    return midi_file(96, {conductor, track});
}

// ---------------------------------------------------------------------------
// What a written .ROL file holds for each voice: its timbre names and the
// total length of its note track.

struct RolVoice {
    int length = 0;
    int notes = 0;  // records that are not rests: a voice padded to the song's end has none
    std::vector<std::string> timbres;
};

// As roldump's reader reads the file; a note of no length is a fault too.
std::vector<RolVoice> read_rol_voices(const Bytes& file) {
    RdSong song;
    std::string problem;
    if (!rol::read_song(file, &song, &problem)) throw std::runtime_error(problem);
    std::vector<RolVoice> voices;
    for (const RdVoice& v : song.voices) {
        RolVoice voice;
        voice.length = v.length;
        voice.notes = static_cast<int>(v.notes.size());
        for (const RdNote& n : v.notes)
            if (n.duration <= 0) throw std::runtime_error("note of no length");
        for (const RdTimbre& t : v.timbres) voice.timbres.push_back(t.name);
        voices.push_back(voice);
    }
    return voices;
}

// Plays song.rol of the folder with adplay into a WAV file; the bank must
// lie beside it as standard.bnk. Empty when adplay gave nothing.
Wave play(const std::string& folder, const std::string& song) {
    std::string timeout = find_program("timeout");
    std::string adplay = find_program("adplay");
    RunResult run = run_program(timeout, {"60", adplay, "-O", "disk", "-d", "song.wav", "-o", song},
                                folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("unknown filetype"), std::string::npos) << run.err;
    return read_wave(read_file(folder + "/song.wav"));
}

// The length in seconds that a player gives the song.
double rol_seconds(const Bytes& rol_file) {
    rol::Timing timing = rol::read_timing(rol_file);
    EXPECT_TRUE(timing.valid);
    return timing.seconds_until(timing.length());
}

// The time in seconds at which the song's last note ends: a song padded
// to the MIDI file's end may be silent after it.
double rol_sounding_seconds(const Bytes& rol_file) {
    RdSong song;
    std::string problem;
    EXPECT_TRUE(rol::read_song(rol_file, &song, &problem)) << problem;
    return rol::read_timing(rol_file).seconds_until(static_cast<int>(rd_song_end(song)));
}

// Audible from start to the end of the last note (by default the end of the
// song), neither clipped nor too loud or too quiet.
void expect_sensible_sound(const Wave& sound, double expected_seconds, const std::string& what,
                           double sounding_seconds = 0) {
    if (sounding_seconds == 0) sounding_seconds = expected_seconds;
    ASSERT_TRUE(sound.valid) << what << ": no WAV data";
    ASSERT_GT(sound.rate, 0);
    EXPECT_NEAR(sound.seconds(), expected_seconds, 0.5 + expected_seconds / 20) << what;
    int peak = sound.peak;
    EXPECT_LT(peak, 30000) << what << ": clipped";
    double overall = sound.rms(0, sound.samples.size());
    EXPECT_GT(overall, 300.0) << what << ": too quiet";  // about -40 dBFS
    EXPECT_LT(overall, 8000.0) << what << ": too loud";  // about -12 dBFS
    // No silent second anywhere but the very end.
    size_t second = static_cast<size_t>(sound.rate);
    size_t sounding = static_cast<size_t>(sounding_seconds * sound.rate);
    for (size_t from = 0; from + 2 * second <= std::min(sound.samples.size(), sounding + second);
         from += second)
        EXPECT_GT(sound.rms(from, second), 50.0)
            << what << ": silence at " << from / second << " s";
}

// ---------------------------------------------------------------------------
// A folder with a song, a rule file and the bank under the name that the
// rule file gives, ready for rezed.

struct Conversion {
    RunResult run;
    Bytes rol;
    std::vector<RolVoice> voices;
};

Conversion convert(const TempDir& dir, const std::string& song, const std::string& rules) {
    Conversion c;
    c.run = run_program(REZED_PATH, {song, rules}, dir.path);
    if (file_exists(dir.file("song.rol"))) {
        c.rol = read_file(dir.file("song.rol"));
        try {
            c.voices = read_rol_voices(c.rol);
        } catch (const std::exception& e) {
            ADD_FAILURE() << rules << ": " << e.what();
        }
    }
    return c;
}

std::string example(const std::string& name) {
    return examples_dir + "/" + name;
}

// ===========================================================================

TEST(ExamplesBank, LayoutNamesAndOperatorFieldsAreSound) {
    Bytes bank = read_file(example("GM.BNK"));
    ASSERT_GE(bank.size(), 28u);
    EXPECT_EQ(bank.substr(2, 6), "ADLIB-");
    uint32_t used = le(bank, 8, 2), records = le(bank, 10, 2);
    uint32_t names_at = le(bank, 12, 4), data_at = le(bank, 16, 4);
    EXPECT_EQ(used, records);
    ASSERT_EQ(bank.size(), data_at + 30u * records);
    ASSERT_GE(data_at, names_at + 12u * records);
    std::vector<std::string> names;
    std::set<uint32_t> indexes;
    for (uint32_t i = 0; i < records; i++) {
        size_t at = names_at + 12u * i;
        uint32_t index = le(bank, at, 2);
        EXPECT_NE(bank[at + 2], 0) << "record " << i << " not in use";
        EXPECT_LT(index, records);
        EXPECT_TRUE(indexes.insert(index).second) << "data index used twice: " << index;
        std::string field = bank.substr(at + 3, 9);
        ASSERT_NE(field.find('\0'), std::string::npos);
        std::string name = field.substr(0, field.find('\0'));
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Z0-9]{1,8}"))) << name;
        names.push_back(name);
        // Each operator: ksl, multiplier, feedback, attack, sustain level,
        // sustaining, decay, release, total level, tremolo, vibrato, key
        // scale rate, connection; then the two wave selects.
        const Bytes record = bank.substr(data_at + 30u * index, 30);
        const int limits[13] = {3, 15, 7, 15, 15, 1, 15, 15, 63, 1, 1, 1, 1};
        for (size_t op = 0; op < 2; op++)
            for (size_t f = 0; f < 13; f++)
                EXPECT_LE(static_cast<uint8_t>(record[2 + 13 * op + f]), limits[f])
                    << name << " operator " << op << " field " << f;
        EXPECT_LE(static_cast<uint8_t>(record[28]), 3) << name;
        EXPECT_LE(static_cast<uint8_t>(record[29]), 3) << name;
        int percussive = static_cast<uint8_t>(record[0]), voice = static_cast<uint8_t>(record[1]);
        if (percussive) {
            EXPECT_TRUE(voice >= 6 && voice <= 10) << name << " on voice " << voice;
        } else {
            EXPECT_EQ(voice, 0) << name;
        }
        // The sound must reach the output: the carrier (or, on the one-
        // operator percussion voices 7 to 10, the modulator) is not muted.
        // Read unsigned: a level byte of 128 or more must not pass as negative.
        int audible_level = static_cast<uint8_t>(percussive && voice >= 7 ? record[2 + 8]
                                                                          : record[2 + 13 + 8]);
        EXPECT_LT(audible_level, 40) << name << " is nearly silent";
    }
    // Players find names by binary search.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name twice";
}

TEST(ExamplesBank, HoldsEveryFamilyEveryPercussionVoiceAndTheDefault) {
    std::map<std::string, int> bank = list_bank(example("GM.BNK"));
    ASSERT_FALSE(bank.empty());
    ASSERT_TRUE(bank.count("PIANO1"));
    EXPECT_EQ(bank["PIANO1"], 0) << "the default instrument must be melodic";
    std::set<int> voices;
    for (const auto& entry : bank) {
        if (entry.second) {
            voices.insert(entry.second);
        } else {
            EXPECT_GE(gm_bank_family(entry.first), 0) << entry.first << " belongs to no family";
        }
    }
    EXPECT_EQ(voices, (std::set<int>{6, 7, 8, 9, 10}));
    for (size_t f = 0; f < gm_bank_families.size(); f++) {
        int present = 0;
        for (const std::string& name : gm_bank_families[f])
            present += bank.count(name) && !bank[name];
        EXPECT_GT(present, 0) << "no instrument of family " << f;
    }
}

// ---------------------------------------------------------------------------

const char* const shipped_rules[] = {
    "demo.rules",
    "gm-melodic.rules",
    "gm-percussion.rules",
    "gm-standard.rules",
};

// The rule file parses in rezed against its bank, with every instrument
// found and percussive ones only in percussion mode.
void expect_parses_against(const std::string& rules_name, const std::string& bank_source) {
    SCOPED_TRACE(rules_name);
    RuleFile rules = parse_rules(example(rules_name));
    ASSERT_FALSE(rules.bank.empty());
    TempDir dir;
    copy_file(example(rules_name), dir.file(rules_name));
    copy_file(example("demo.mid"), dir.file("song.mid"));
    copy_file(bank_source, dir.file(rules.bank));
    std::map<std::string, int> bank = list_bank(dir.file(rules.bank));
    for (const Rule& rule : rules.rules) {
        if (rule.mute()) continue;
        EXPECT_TRUE(bank.count(rule.name)) << rule.name << " is not in " << rules.bank;
        if (bank[rule.name]) {
            EXPECT_TRUE(rules.percussion) << rule.name << " is percussive";
        }
    }
    RunResult run = run_program(REZED_PATH, {"song.mid", rules_name}, dir.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Scanning done.\n    " + std::to_string(rules.rules.size()) +
                           " assignment rules.\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("    Reading instrument bank file " + rules.bank + "\n"),
              std::string::npos)
        << run.err;
}

TEST(ExamplesRules, EachForGmBankParsesWithEveryInstrumentFound) {
    for (const char* rules_name : {"demo.rules", "gm-melodic.rules", "gm-percussion.rules"}) {
        EXPECT_EQ(parse_rules(example(rules_name)).bank, "GM.BNK") << rules_name;
        expect_parses_against(rules_name, example("GM.BNK"));
    }
}

TEST(ExamplesRules, StandardBankRulesAgainstTheRealBank) {
    if (!file_exists(shared_standard_bank))
        GTEST_SKIP() << "no " << shared_standard_bank << ": gm-standard.rules not checked";
    RuleFile rules = parse_rules(example("gm-standard.rules"));
    EXPECT_EQ(rules.bank, "standard.bnk");
    expect_parses_against("gm-standard.rules", shared_standard_bank);
    std::map<std::string, int> bank = list_bank(shared_standard_bank);
    for (const Rule& rule : rules.rules) {
        if (rule.mute()) continue;
        ASSERT_TRUE(bank.count(rule.name)) << rule.name;
        if (rule.channel == 10 && rule.note != ANY && gm_drum_voices.count(rule.note)) {
            EXPECT_EQ(bank[rule.name], gm_drum_voices.at(rule.note))
                << rule.name << " for note " << rule.note;
        }
        if (rule.program != ANY) {
            EXPECT_EQ(bank[rule.name], 0) << rule.name << " is percussive";
        }
    }
    // The whole chain: convert with the real bank and play it, with the one
    // lower-case copy of the bank that the converter and the player share.
    TempDir dir;
    copy_file(example("gm-standard.rules"), dir.file("gm-standard.rules"));
    copy_file(shared_standard_bank, dir.file("standard.bnk"));
    write_file(dir.file("song.mid"), all_programs_song());
    Conversion c = convert(dir, "song.mid", "gm-standard.rules");
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    if (find_program("adplay").empty())
        GTEST_SKIP() << "adplay is not installed: the conversion was not played";
    expect_sensible_sound(play(dir.path, "song.rol"), rol_seconds(c.rol), "standard bank");
}

struct GmRules {
    const char* rules;
    bool percussion;
    bool families_known;  // the bank is GM.BNK, whose families this test knows
};

const GmRules gm_rules[] = {
    {"gm-melodic.rules", false, true},
    {"gm-percussion.rules", true, true},
    {"gm-standard.rules", true, false},
};

TEST(ExamplesRules, EveryGeneralMidiProgramHasAnInstrumentOfItsFamily) {
    std::map<std::string, int> gm_bank = list_bank(example("GM.BNK"));
    for (const GmRules& gm : gm_rules) {
        SCOPED_TRACE(gm.rules);
        RuleFile rules = parse_rules(example(gm.rules));
        EXPECT_EQ(rules.percussion, gm.percussion);
        for (int program = 0; program < 128; program++) {
            for (int channel = 1; channel <= 16; channel++) {
                if (channel == 10) continue;
                for (int track : {1, 2, 17}) {
                    for (int note : {0, 36, 60, 127}) {
                        const Rule* rule = first_match(rules, track, channel, program, note);
                        ASSERT_NE(rule, nullptr) << "program " << program << " channel " << channel;
                        ASSERT_FALSE(rule->mute())
                            << "program " << program << " channel " << channel;
                        // The instrument's kind, once per program.
                        if (!gm.families_known || channel != 1 || track != 1 || note != 60)
                            continue;
                        EXPECT_EQ(gm_bank_family(rule->name), program / 8)
                            << rule->name << " for program " << program;
                        EXPECT_EQ(gm_bank[rule->name], 0) << rule->name << " is percussive";
                    }
                }
            }
        }
    }
}

TEST(ExamplesRules, MuteRulesOnlyForChannelTen) {
    for (const char* rules_name : shipped_rules) {
        SCOPED_TRACE(rules_name);
        for (const Rule& rule : parse_rules(example(rules_name)).rules)
            if (rule.mute()) {
                EXPECT_EQ(rule.channel, 10) << "a mute rule for melodic channels";
            }
    }
}

TEST(ExamplesRules, DrumNotesOfChannelTenGoToFittingPercussionVoices) {
    std::map<std::string, int> gm_bank = list_bank(example("GM.BNK"));
    std::set<int> all_drums;
    for (const auto& drum : gm_drum_voices) all_drums.insert(drum.first);
    struct DrumCase {
        const char* rules;
        std::set<int> notes;  // the drum notes that must sound
    };
    const DrumCase cases[] = {
        {"gm-percussion.rules", all_drums},
        {"demo.rules", {36, 38, 42, 46, 49, 51, 45, 47, 48, 50}},  // what demo.mid plays
    };
    for (const DrumCase& c : cases) {
        SCOPED_TRACE(c.rules);
        RuleFile rules = parse_rules(example(c.rules));
        EXPECT_TRUE(rules.percussion);
        for (int note : c.notes) {
            const Rule* rule = first_match(rules, 5, 10, 0, note);
            ASSERT_NE(rule, nullptr) << "drum note " << note;
            ASSERT_FALSE(rule->mute()) << "drum note " << note;
            EXPECT_EQ(gm_bank[rule->name], gm_drum_voices.at(note))
                << rule->name << " for note " << note;
        }
        // A drum note nobody expects stays silent rather than taking a voice.
        const Rule* odd = first_match(rules, 5, 10, 0, 90);
        ASSERT_NE(odd, nullptr);
        EXPECT_TRUE(odd->mute());
    }
    // In melodic mode there are no percussion voices: channel 10 is muted.
    RuleFile melodic = parse_rules(example("gm-melodic.rules"));
    for (int note = 0; note < 128; note++) {
        const Rule* rule = first_match(melodic, 3, 10, 0, note);
        ASSERT_NE(rule, nullptr);
        EXPECT_TRUE(rule->mute() || gm_bank[rule->name] == 0) << note;
    }
}

// ---------------------------------------------------------------------------
// Conversions of the demo and of General MIDI songs, and how they play.

struct SongCase {
    const char* what;
    Bytes (*song)();
    const char* rules;
};

Bytes demo_song() {
    return read_file(example("demo.mid"));
}

const SongCase song_cases[] = {
    {"demo with demo.rules", demo_song, "demo.rules"},
    {"demo, melodic GM", demo_song, "gm-melodic.rules"},
    {"demo, percussion GM", demo_song, "gm-percussion.rules"},
    {"all programs, melodic GM", all_programs_song, "gm-melodic.rules"},
    {"all programs, percussion GM", all_programs_song, "gm-percussion.rules"},
    {"band, melodic GM", band_song, "gm-melodic.rules"},
    {"band, percussion GM", band_song, "gm-percussion.rules"},
    {"crowded, melodic GM", crowded_song, "gm-melodic.rules"},
    {"crowded, percussion GM", crowded_song, "gm-percussion.rules"},
};

Conversion convert_case(const TempDir& dir, const SongCase& c) {
    write_file(dir.file("song.mid"), c.song());
    copy_file(example(c.rules), dir.file(c.rules));
    copy_file(example("GM.BNK"), dir.file("GM.BNK"));
    return convert(dir, "song.mid", c.rules);
}

TEST(ExamplesConversion, SongsConvertWithInstrumentsOfTheBankOnTheRightVoices) {
    std::map<std::string, int> bank = list_bank(example("GM.BNK"));
    std::map<std::string, int> by_rol_name;
    for (const auto& entry : bank) by_rol_name[lower(entry.first)] = entry.second;
    for (const SongCase& c : song_cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Conversion conversion = convert_case(dir, c);
        ASSERT_EQ(conversion.run.status, 0) << conversion.run.err;
        EXPECT_NE(conversion.run.out.find("Conversion complete.\n"), std::string::npos);
        EXPECT_EQ(conversion.run.err.find("Inconsistent"), std::string::npos) << conversion.run.err;
        ASSERT_EQ(conversion.voices.size(), 11u);
        bool percussion = parse_rules(example(c.rules)).percussion;
        EXPECT_EQ(conversion.rol[53], percussion ? 0 : 1) << "mode byte";
        int sounding = 0;
        for (int v = 0; v < 11; v++) {
            const RolVoice& voice = conversion.voices[static_cast<size_t>(v)];
            if (voice.notes == 0) continue;
            sounding++;
            for (const std::string& name : voice.timbres) {
                ASSERT_TRUE(by_rol_name.count(name)) << "voice " << v << ": " << name;
                int expected_voice = percussion && v >= 6 ? v : 0;
                EXPECT_EQ(by_rol_name[name], expected_voice) << "voice " << v << ": " << name;
            }
            if (!percussion) {
                EXPECT_LT(v, 9) << "melodic mode has nine voices";
            }
        }
        EXPECT_GE(sounding, 2);
    }
}

TEST(ExamplesConversion, EveryProgramReachesItsInstrument) {
    for (const char* rules_name : {"gm-melodic.rules", "gm-percussion.rules"}) {
        SCOPED_TRACE(rules_name);
        TempDir dir;
        Conversion conversion = convert_case(dir, {"all programs", all_programs_song, rules_name});
        ASSERT_EQ(conversion.run.status, 0) << conversion.run.err;
        std::set<std::string> used, expected;
        for (const RolVoice& voice : conversion.voices)
            if (voice.notes > 0) used.insert(voice.timbres.begin(), voice.timbres.end());
        for (const Rule& rule : parse_rules(example(rules_name)).rules)
            if (rule.program != ANY) expected.insert(lower(rule.name));
        EXPECT_EQ(used, expected);
    }
}

// The General MIDI rule files give the faithful conversion, spare the
// outer voices, keep the notes on time and report, and show a priority
// line in a comment; demo.rules shows the plain one.
TEST(ExamplesRules, GeneralMidiRulesTurnOnEverySwitch) {
    const std::set<std::string> all(std::begin(switch_keywords), std::end(switch_keywords));
    const std::set<std::string> voice_lines = {"steal outer", "resolution auto"};
    for (const char* name : {"gm-melodic.rules", "gm-percussion.rules", "gm-standard.rules"}) {
        SCOPED_TRACE(name);
        RuleFile rules = parse_rules(example(name));
        EXPECT_EQ(rules.switches, all);
        EXPECT_EQ(rules.voice_lines, voice_lines);
        EXPECT_NE(read_file(example(name)).find("\n# priority * 1\n"), std::string::npos);
    }
    RuleFile demo = parse_rules(example("demo.rules"));
    EXPECT_TRUE(demo.switches.empty());
    EXPECT_TRUE(demo.voice_lines.empty());
}

// The switch lines that bnktool's --gm-rules and roldump's --rules-out
// write come from one list in the code: it must hold every switch line
// that the shipped General MIDI rule files turn on, with the comment above
// it, and no other. A line added to the shipped files fails here until
// the list has it.
TEST(ExamplesRules, WrittenRuleFilesTurnOnTheSwitchesOfTheShippedOnes) {
    std::set<std::string> listed;
    for (size_t i = 0; i < RULE_SWITCH_LINE_COUNT; i++) {
        const RuleSwitchLine& s = rule_switch_lines[i];
        listed.insert("# " + std::string(s.meaning) + "\n" + s.keyword + " " + s.value);
    }
    for (const char* name : {"gm-melodic.rules", "gm-percussion.rules", "gm-standard.rules"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> lines = lines_of(read_file(example(name)));
        std::set<std::string> shipped;
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string& line = lines[i];
            if (line.empty() || line[0] == '#') continue;
            bool rule = false;
            for (const char* keyword : {"assign", "bankfile", "percussion"})
                rule = rule || line.compare(0, std::strlen(keyword), keyword) == 0;
            if (rule) continue;
            std::string with_comment = (i > 0 ? lines[i - 1] : "") + "\n" + line;
            shipped.insert(with_comment);
            EXPECT_TRUE(listed.count(with_comment))
                << "the switch line \"" << line << "\" (with its comment above it) is missing "
                << "from rule_switch_lines in instruments/rule_syntax.cpp, which the rule files "
                << "that bnktool and roldump write take their switches from";
        }
        for (const std::string& line : listed)
            EXPECT_TRUE(shipped.count(line)) << "listed but not shipped: " << line;
    }
}

TEST(ExamplesConversion, BandSongUsesAllFivePercussionVoices) {
    TempDir dir;
    Conversion conversion = convert_case(dir, {"band", band_song, "gm-percussion.rules"});
    ASSERT_EQ(conversion.run.status, 0) << conversion.run.err;
    ASSERT_EQ(conversion.voices.size(), 11u);
    for (int v = 6; v <= 10; v++)
        EXPECT_GT(conversion.voices[static_cast<size_t>(v)].notes, 0) << "voice " << v;
}

// Every program's instrument of a General MIDI rule file, rendered by
// adplay over the keyboard: the keys 36 to 96 an octave apart, two beats
// each (at 120 beats per minute, long enough for the slowest strings to
// swell) with a beat of rest, at velocity 100. A note is near silent when
// its loudest sample stays below -48 dBFS: the other instruments of the
// rule files peak at -43 dBFS and louder there, while the standard bank's
// long and short bells and its helicopter fell 6 dB an octave to -59 dBFS
// at key 96. Every near silent note is a failure; the quietest peak is
// printed.
void expect_every_program_sounds(const std::string& rules, const std::string& bank,
                                 const std::string& bank_name) {
    const double near_silent_dbfs = -48.0;
    const int keys[] = {36, 48, 60, 72, 84, 96};
    const int key_count = static_cast<int>(sizeof keys / sizeof keys[0]);
    std::map<int, std::string> instrument;
    for (const Rule& rule : parse_rules(example(rules)).rules)
        if (rule.program != ANY && !instrument.count(rule.program))
            instrument[rule.program] = rule.name;
    TempDir dir;
    copy_file(example(rules), dir.file(rules));
    copy_file(bank, dir.file(bank_name));
    copy_file(bank, dir.file("standard.bnk"));  // for the player
    double quietest = 0;
    for (int program = 0; program < 128; program++) {
        SCOPED_TRACE("program " + std::to_string(program) + " " + instrument[program]);
        TimedTrack t;
        t.at(0, program_change(0, 0, program));
        for (int i = 0; i < key_count; i++)
            t.on(288u * static_cast<uint32_t>(i), 0, keys[i])
                .off(288u * static_cast<uint32_t>(i) + 192, 0, keys[i]);
        write_file(dir.file("song.mid"), midi_file(96, {tempo_event(0, 500000), t.bytes()}));
        Conversion c = convert(dir, "song.mid", rules);
        ASSERT_EQ(c.run.status, 0) << c.run.err;
        Wave sound = play(dir.path, "song.rol");
        ASSERT_TRUE(sound.valid);
        for (int i = 0; i < key_count; i++) {
            size_t from = static_cast<size_t>(i) * static_cast<size_t>(sound.rate) * 3 / 2;
            size_t to = std::min(sound.samples.size(), from + static_cast<size_t>(sound.rate));
            int peak = 0;
            for (size_t k = from; k < to; k++)
                peak = std::max(peak, std::abs(int{sound.samples[k]}));
            double dbfs = peak > 0 ? 20 * std::log10(peak / 32768.0) : -200;
            quietest = std::min(quietest, dbfs);
            EXPECT_GE(dbfs, near_silent_dbfs) << "key " << keys[i] << " is near silent";
        }
    }
    std::printf("%s: the quietest note of every program peaks at %.1f dBFS\n", rules.c_str(),
                quietest);
}

TEST(ExamplesPlayback, EveryProgramOfTheGmBankRulesSoundsOverTheKeyboard) {
    if (find_program("adplay").empty() || find_program("timeout").empty())
        GTEST_SKIP() << "adplay (or timeout) is not installed: nothing was played";
    expect_every_program_sounds("gm-melodic.rules", example("GM.BNK"), "GM.BNK");
}

TEST(ExamplesPlayback, EveryProgramOfTheStandardBankRulesSoundsOverTheKeyboard) {
    if (!file_exists(shared_standard_bank))
        GTEST_SKIP() << "no " << shared_standard_bank << ": gm-standard.rules not played";
    if (find_program("adplay").empty() || find_program("timeout").empty())
        GTEST_SKIP() << "adplay (or timeout) is not installed: nothing was played";
    expect_every_program_sounds("gm-standard.rules", shared_standard_bank, "standard.bnk");
}

TEST(ExamplesPlayback, ConversionsPlayInAdplayAndSoundSensible) {
    if (find_program("adplay").empty() || find_program("timeout").empty())
        GTEST_SKIP() << "adplay (or timeout) is not installed: the conversions were not played";
    for (const SongCase& c : song_cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Conversion conversion = convert_case(dir, c);
        ASSERT_EQ(conversion.run.status, 0) << conversion.run.err;
        copy_file(example("GM.BNK"), dir.file("standard.bnk"));
        expect_sensible_sound(play(dir.path, "song.rol"), rol_seconds(conversion.rol), c.what,
                              rol_sounding_seconds(conversion.rol));
    }
}

TEST(ExamplesPlayback, DemoIsAboutHalfAMinuteOfSteadyMusic) {
    if (find_program("adplay").empty() || find_program("timeout").empty())
        GTEST_SKIP() << "adplay (or timeout) is not installed: the demo was not played";
    TempDir dir;
    Conversion conversion = convert_case(dir, song_cases[0]);
    ASSERT_EQ(conversion.run.status, 0) << conversion.run.err;
    copy_file(example("GM.BNK"), dir.file("standard.bnk"));
    Wave sound = play(dir.path, "song.rol");
    ASSERT_TRUE(sound.valid);
    EXPECT_GE(sound.seconds(), 20.0);
    EXPECT_LE(sound.seconds(), 40.0);
    // Every full second but the fading end holds the band at a steady level.
    size_t second = static_cast<size_t>(sound.rate);
    double quietest = 1e9, loudest = 0;
    for (size_t from = 0; from + 3 * second <= sound.samples.size(); from += second) {
        double level = sound.rms(from, second);
        quietest = std::min(quietest, level);
        loudest = std::max(loudest, level);
    }
    EXPECT_GT(quietest, 400.0);
    EXPECT_LT(loudest / quietest, 3.0) << "the level jumps by more than 10 dB";
}

// ---------------------------------------------------------------------------
// The scripts that made the example files still make the same bytes.

TEST(ExamplesScripts, GeneratedFilesAreUpToDate) {
    std::string python = find_program("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed: the scripts were not run";
    TempDir dir;
    struct Made {
        const char* script;
        std::vector<std::string> outputs;
    };
    const Made made[] = {
        {"make_demo.py", {"demo.mid"}},
        {"make_rules.py", {"gm-melodic.rules", "gm-percussion.rules", "gm-standard.rules"}},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.script);
        std::vector<std::string> args = {example(m.script)};
        args.push_back(m.outputs.size() == 1 ? dir.file(m.outputs[0]) : dir.path);
        RunResult run = run_program(python, args, dir.path);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& output : m.outputs)
            EXPECT_TRUE(read_file(dir.file(output)) == read_file(example(output)))
                << output << " differs from what " << m.script << " makes now";
    }
}

#ifdef BNKTOOL_PATH
// GM.BNK is built from its text by bnktool; the text is the bank's source.
TEST(ExamplesScripts, BankIsBuiltFromItsText) {
    TempDir dir;
    RunResult run = run_program(
        BNKTOOL_PATH, {"build", example("gm-bank.txt"), "-o", dir.file("GM.BNK")}, dir.path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_TRUE(read_file(dir.file("GM.BNK")) == read_file(example("GM.BNK")))
        << "GM.BNK differs from what bnktool builds from gm-bank.txt";
}

// ---------------------------------------------------------------------------
// The General MIDI bank of Debian's freedoom package, imported by bnktool
// with its rule file, plays real General MIDI songs.

const std::string freedoom_wad = "/usr/share/games/doom/freedoom2.wad";
const std::string openmsx_dir = "/usr/share/games/openttd/baseset/openmsx";

TEST(ExamplesFreedoom, ImportedBankListsAndPlaysGeneralMidiSongs) {
    if (!file_exists(freedoom_wad))
        GTEST_SKIP() << "freedoom is not installed: no " << freedoom_wad;
    if (find_program("adplay").empty() || find_program("timeout").empty())
        GTEST_SKIP() << "adplay (or timeout) is not installed: nothing was played";
    const std::vector<std::string> songs = {example("demo.mid"),
                                            openmsx_dir + "/train_filled_with_cash.mid",
                                            openmsx_dir + "/coconut_run2.mid"};
    for (const std::string& song : songs)
        if (!file_exists(song)) GTEST_SKIP() << "openttd-openmsx is not installed: no " << song;
    TempDir bank;
    RunResult imported = run_program(
        BNKTOOL_PATH,
        {"import", freedoom_wad, "-o", "FREEDOOM.BNK", "--gm-rules", "freedoom.rules"}, bank.path);
    ASSERT_EQ(imported.status, 0) << imported.err;
    std::map<std::string, int> listed = list_bank(bank.file("FREEDOOM.BNK"));
    EXPECT_EQ(listed.size(), 175u);
    EXPECT_TRUE(listed.count("GM000") && listed.count("GM127") && listed.count("DR35") &&
                listed.count("DR81"));
    for (const std::string& song : songs) {
        SCOPED_TRACE(song);
        TempDir dir;
        copy_file(song, dir.file("song.mid"));
        copy_file(bank.file("freedoom.rules"), dir.file("freedoom.rules"));
        copy_file(bank.file("FREEDOOM.BNK"), dir.file("FREEDOOM.BNK"));
        RunResult converted = run_program(REZED_PATH, {"song.mid", "freedoom.rules"}, dir.path);
        ASSERT_EQ(converted.status, 0) << converted.err;
        copy_file(bank.file("FREEDOOM.BNK"), dir.file("standard.bnk"));
        Wave sound = play(dir.path, "song.rol");
        ASSERT_TRUE(sound.valid) << "adplay gave no sound";
        double seconds = rol_seconds(read_file(dir.file("song.rol")));
        EXPECT_GT(seconds, 20.0);
        EXPECT_NEAR(sound.seconds(), seconds, 0.5 + seconds / 20);
        EXPECT_GT(sound.rms(0, sound.samples.size()), 100.0) << "silent";
        // Sound in most seconds, not only in a few.
        size_t second = static_cast<size_t>(sound.rate), heard = 0, total = 0;
        for (size_t from = 0; from + second <= sound.samples.size(); from += second, total++)
            heard += sound.rms(from, second) > 50.0;
        EXPECT_GE(heard * 10, total * 8) << heard << " of " << total << " seconds heard";
    }
}
#endif

// ---------------------------------------------------------------------------
// Installation, manual pages and the Debian package.

// The manual pages of the source tree: man/NAME.1.in gives NAME.1.
std::vector<std::string> manual_names() {
    std::vector<std::string> names;
    DIR* folder = opendir((std::string(SOURCE_DIR) + "/man").c_str());
    if (!folder) return names;
    while (const dirent* entry = readdir(folder)) {
        std::string file = entry->d_name;
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".1.in") == 0)
            names.push_back(file.substr(0, file.size() - 3));
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::string banner_version() {
    RunResult run = run_program(REZED_PATH, {}, "/");
    std::smatch m;
    std::regex pattern("REZED version ([0-9]+\\.[0-9]+)\n");
    EXPECT_TRUE(std::regex_search(run.err, m, pattern)) << run.err;
    return m.empty() ? "" : m[1].str();
}

TEST(ExamplesManuals, EachRendersWithoutWarningsAndCarriesTheBuildVersion) {
    std::vector<std::string> names = manual_names();
    ASSERT_GE(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), "rezed.1"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "zuriru.1"), names.end());
    std::string groff = find_program("groff");
    std::string version = banner_version();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string page = build_dir() + "/man/" + name;
        Bytes text = read_file(page);
        ASSERT_FALSE(text.empty()) << page << " was not made by the build";
        EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder was left";
        std::string program = name.substr(0, name.size() - 2);
        EXPECT_NE(text.find("\"" + program + " " + version + "\""), std::string::npos)
            << "the title line does not carry version " << version;
        std::vector<std::string> sections = {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION",
                                             ".SH \"EXIT STATUS\"", ".SH EXAMPLES"};
        // The two programs that read and write files name them.
        if (program == "rezed" || program == "zuriru") sections.push_back(".SH FILES");
        for (const std::string& section : sections)
            EXPECT_NE(text.find(section), std::string::npos) << section;
        if (groff.empty()) continue;
        RunResult run = run_program(groff, {"-man", "-ww", "-z", page}, "/");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
    }
    if (groff.empty()) GTEST_SKIP() << "groff is not installed: the manuals were not rendered";
}

// Every file that a program or manual of this build must put in place.
std::vector<std::string> installed_files() {
    std::vector<std::string> files = {"bin/rezed", "bin/zuriru"};
#ifdef ROLDUMP_PATH
    files.push_back("bin/roldump");
#endif
#ifdef BNKTOOL_PATH
    files.push_back("bin/bnktool");
#endif
    for (const std::string& name : manual_names()) files.push_back("share/man/man1/" + name);
    files.push_back("share/doc/adlib-tools/copyright");
    return files;
}

TEST(ExamplesInstall, InstallPutsTheProgramsAndManualsInPlace) {
    std::string cmake = find_program("cmake");
    if (cmake.empty()) GTEST_SKIP() << "cmake is not on the PATH";
    TempDir prefix;
    RunResult run = run_program(cmake, {"--install", build_dir(), "--prefix", prefix.path}, "/");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const std::string& file : installed_files()) {
        EXPECT_TRUE(file_exists(prefix.file(file))) << file;
        if (file.compare(0, 4, "bin/") == 0) {
            EXPECT_EQ(access(prefix.file(file).c_str(), X_OK), 0) << file;
        }
    }
    EXPECT_TRUE(file_exists(prefix.file("share/doc/adlib-tools/examples/GM.BNK")));
    EXPECT_EQ(read_file(prefix.file("share/doc/adlib-tools/copyright")),
              read_file(std::string(SOURCE_DIR) + "/LICENSE"));
    // The installed converter works from its new place.
    RunResult installed = run_program(prefix.file("bin/rezed"), {}, "/");
    EXPECT_EQ(installed.status, 1);
    EXPECT_NE(installed.err.find("REZED version " + banner_version()), std::string::npos);
}

TEST(ExamplesInstall, DebianPackageHoldsTheProgramsAndManuals) {
    std::string cmake = find_program("cmake"), cpack = find_program("cpack");
    std::string dpkg_deb = find_program("dpkg-deb");
    if (cmake.empty() || cpack.empty() || dpkg_deb.empty())
        GTEST_SKIP() << "cmake, cpack or dpkg-deb is missing: no package built";
    // A build of its own without the tests, as a packager would make it.
    TempDir build;
    RunResult configure = run_program(
        cmake, {"-S", SOURCE_DIR, "-B", build.path, "-DTOOLS_TESTS=OFF"}, "/");
    ASSERT_EQ(configure.status, 0) << configure.out << configure.err;
    RunResult compile = run_program(cmake, {"--build", build.path, "-j", "4"}, "/");
    ASSERT_EQ(compile.status, 0) << compile.out << compile.err;
    RunResult package = run_program(cpack, {"-G", "DEB"}, build.path);
    ASSERT_EQ(package.status, 0) << package.out << package.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(package.out, m, std::regex("package: (\\S+\\.deb) generated")))
        << package.out;
    std::string deb = m[1];
    RunResult contents = run_program(dpkg_deb, {"-c", deb}, "/");
    ASSERT_EQ(contents.status, 0) << contents.err;
    std::vector<std::string> files = installed_files();
    for (const std::string& file : files)
        EXPECT_NE(contents.out.find(" ./usr/" + file + "\n"), std::string::npos) << file;
    RunResult version = run_program(dpkg_deb, {"-f", deb, "Version"}, "/");
    EXPECT_EQ(version.out, banner_version() + "\n");
    RunResult name = run_program(dpkg_deb, {"-f", deb, "Package"}, "/");
    EXPECT_EQ(name.out, "adlib-tools\n");
    // The licence is the package's copyright file, where Debian keeps it.
    TempDir unpacked;
    RunResult extract = run_program(dpkg_deb, {"-x", deb, unpacked.path}, "/");
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(read_file(unpacked.file("usr/share/doc/adlib-tools/copyright")),
              read_file(std::string(SOURCE_DIR) + "/LICENSE"));
}

}  // namespace
