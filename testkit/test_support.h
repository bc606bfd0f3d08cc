// Helpers shared by the tests: byte builders for MIDI files and banks,
// temporary folders, and running the built programs.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Defined in a build under the address sanitizer, which cannot run under
// the tests' memory limits.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#include "testkit/byte_order.h"

using Bytes = std::string;

// Big-endian numbers and variable-length quantities.
Bytes be16(uint16_t value);
Bytes be32(uint32_t value);
Bytes vlq(uint32_t value);

// A header chunk and a track chunk around the given event bytes.
Bytes midi_header(uint16_t format, uint16_t track_count, uint16_t division);
Bytes midi_track(const Bytes& events);

// One event with its delta time.
Bytes note_on(uint32_t delta, int channel, int key, int velocity);
Bytes note_off(uint32_t delta, int channel, int key, int velocity);
Bytes program_change(uint32_t delta, int channel, int program);
Bytes controller(uint32_t delta, int channel, int number, int value);
Bytes pitch_bend(uint32_t delta, int channel, int value);  // 0..16383, 8192 none
Bytes tempo_event(uint32_t delta, uint32_t microseconds);
Bytes time_signature(uint32_t delta, int numerator, int denominator_power);
Bytes meta_event(uint32_t delta, int type, const Bytes& data);

// A whole format-1 file at the given division.
Bytes midi_file(uint16_t division, const std::vector<Bytes>& track_events);

// Events at absolute times, turned into one track's bytes with delta times.
// Events of equal time keep the order in which they were added.
class TimedTrack {
   public:
    // `event` is one of the test_support builders called with delta 0.
    TimedTrack& at(uint32_t time, const Bytes& event) {
        events_.push_back({time, event.substr(1)});  // drop the one-byte delta 0
        return *this;
    }
    TimedTrack& on(uint32_t time, int channel, int note, int velocity = 100) {
        return at(time, note_on(0, channel, note, velocity));
    }
    TimedTrack& off(uint32_t time, int channel, int note) {
        return at(time, note_off(0, channel, note, 0));
    }
    Bytes bytes() const {
        std::vector<std::pair<uint32_t, Bytes>> sorted = events_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Bytes out;
        uint32_t now = 0;
        for (const auto& e : sorted) {
            out += vlq(e.first - now) + e.second;
            now = e.first;
        }
        return out;
    }

   private:
    std::vector<std::pair<uint32_t, Bytes>> events_;
};

struct BankEntry {
    std::string name;
    int percussive;
    int voice;
};
// A well-formed bank: name records in the given order, data record i for entry i.
Bytes make_bank(const std::vector<BankEntry>& entries);

// Installs an in-memory byte source into the reader's get_byte slot.
struct MidiReader;
void set_byte_source(MidiReader* reader, const Bytes& bytes);
// Calls of the in-memory source since it was set, those that returned -1 included.
size_t byte_source_calls();

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);
// The lines of a text, without their line ends; a last line without one counts.
std::vector<std::string> lines_of(const std::string& text);
bool file_exists(const std::string& path);

struct RunResult {
    int status;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};
// Runs a program in the folder cwd with the arguments, stdin empty.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd);
// As run_program, under one resource limit (a setrlimit resource and its
// value; RLIM_INFINITY leaves it as it is), with SIGXFSZ ignored so that a
// write past a file-size limit fails instead of ending the program. The
// limit holds for the captured output too.
RunResult run_program_limited(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, int resource, rlim_t limit);
// Runs the program once per argument list, at most `parallel` at a time, all
// in the folder cwd; the results come back in the order of the lists.
std::vector<RunResult> run_programs(const std::string& program,
                                    const std::vector<std::vector<std::string>>& arg_lists,
                                    const std::string& cwd, int parallel);
