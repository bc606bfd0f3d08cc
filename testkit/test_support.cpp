/*
 * Makes test input in memory, runs the programs under test and prepares the converter's song model
 * for unit tests. The byte builders nest: channel and meta events are joined into a track's text,
 * and midi_file wraps the tracks in chunks behind a header. A program run goes through
 * start_program, which forks with output sent to files, and finish_program, which waits and reads
 * those files back. The song helpers all work on the one conversion that test_conversion returns,
 * so prepare_song_model has to come before a test adds tracks or events of its own.
 */
#include "testkit/test_support.h"
#include "testkit/song_list_helpers.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "converter/capture.h"
#include "converter/conversion.h"
#include "converter/pool.h"
#include "converter/voices.h"
#include "midi/midi_reader.h"

Bytes be16(uint16_t v) {
    return Bytes{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

Bytes be32(uint32_t v) {
    return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v & 0xFFFF));
}

// Seven bits to a byte, made from the lowest group up, each higher group put in front with its top
// bit set. For 200 the first byte is 0x48 and the loop then puts 0x81 before it, giving 81 48.
// Zero still yields one byte, since the last byte is made before the loop.
Bytes vlq(uint32_t v) {
    Bytes out(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    return out;
}

Bytes midi_header(uint16_t format, uint16_t track_count, uint16_t division) {
    return "MThd" + be32(6) + be16(format) + be16(track_count) + be16(division);
}

Bytes midi_track(const Bytes& events) {
    return "MTrk" + be32(static_cast<uint32_t>(events.size())) + events;
}

// The status byte is written every time, so tracks built from these events never use running
// status. Program changes pass two as false because they carry a single data byte.
static Bytes channel_event(uint32_t delta, int status, int a, int b, bool two) {
    Bytes out = vlq(delta);
    out += static_cast<char>(status);
    out += static_cast<char>(a);
    if (two) out += static_cast<char>(b);
    return out;
}

Bytes note_on(uint32_t delta, int channel, int key, int velocity) {
    return channel_event(delta, 0x90 | channel, key, velocity, true);
}

Bytes note_off(uint32_t delta, int channel, int key, int velocity) {
    return channel_event(delta, 0x80 | channel, key, velocity, true);
}

Bytes program_change(uint32_t delta, int channel, int program) {
    return channel_event(delta, 0xC0 | channel, program, 0, false);
}

Bytes controller(uint32_t delta, int channel, int number, int value) {
    return channel_event(delta, 0xB0 | channel, number, value, true);
}

// The value is the raw 14-bit one, 0 to 16383 and not signed, sent low seven bits first: the
// centre, 8192, becomes 00 40.
Bytes pitch_bend(uint32_t delta, int channel, int value) {
    return channel_event(delta, 0xE0 | channel, value & 0x7F, (value >> 7) & 0x7F, true);
}

Bytes meta_event(uint32_t delta, int type, const Bytes& data) {
    return vlq(delta) + '\xFF' + static_cast<char>(type) + vlq(static_cast<uint32_t>(data.size())) +
           data;
}

// Three bytes, highest first: 500000 microseconds is 0x07A120 and gives 07 A1 20. Bits above the
// 24th are dropped.
Bytes tempo_event(uint32_t delta, uint32_t us) {
    Bytes data{static_cast<char>(us >> 16), static_cast<char>(us >> 8), static_cast<char>(us)};
    return meta_event(delta, 0x51, data);
}

// The denominator is given as a power of two, so 6/8 time is 6 and 3.
Bytes time_signature(uint32_t delta, int numerator, int denominator_power) {
    Bytes data{static_cast<char>(numerator), static_cast<char>(denominator_power), 24, 8};
    return meta_event(delta, 0x58, data);
}

Bytes midi_file(uint16_t division, const std::vector<Bytes>& tracks) {
    Bytes out = midi_header(1, static_cast<uint16_t>(tracks.size()), division);
    // The end-of-track event is added here, so callers leave it out of their tracks. A test that
    // needs a track without one joins midi_header and midi_track itself.
    for (const Bytes& t : tracks) out += midi_track(t + meta_event(0, 0x2F, ""));
    return out;
}

Bytes make_bank(const std::vector<BankEntry>& entries) {
    uint16_t n = static_cast<uint16_t>(entries.size());
    // The header written below is 28 bytes: 2 + 6 + 2 + 2 + 4 + 4 + 8. A name entry takes 12,
    // index, flag byte and 9 name bytes, so two instruments put the records at 52. Both positions
    // must follow any change of these layouts.
    uint32_t names_at = 28;
    uint32_t data_at = names_at + 12u * n;
    Bytes out = le16(1) + "ADLIB-" + le16(n) + le16(n) + le32(names_at) + le32(data_at) +
                Bytes(8, '\0');
    for (uint16_t i = 0; i < n; i++) {
        Bytes name = entries[i].name;
        // Shorter names are filled with NULs; one of 9 characters or more is cut to 9 and has no
        // NUL at its end.
        name.resize(9, '\0');
        out += le16(i) + '\x01' + name;
    }
    for (uint16_t i = 0; i < n; i++) {
        Bytes record(30, '\0');
        record[0] = static_cast<char>(entries[i].percussive);
        record[1] = static_cast<char>(entries[i].voice);
        out += record;
    }
    // Without instruments the record position is 28, the end of the name list; one zero record
    // keeps it inside the file.
    if (n == 0) out += Bytes(30, '\0');
    return out;
}

// One source serves the whole process: a second set_byte_source replaces the bytes and restarts
// the count for a reader set up earlier too.
static Bytes source_bytes;
static size_t source_position;
static size_t source_calls;

static int memory_get_byte(void*) {
    // Counted before the end check, so calls made after the bytes run out show in the count as
    // well.
    source_calls++;
    if (source_position >= source_bytes.size()) return -1;
    // The cast keeps a byte of 0xFF at 255, distinct from the -1 that means the end.
    return static_cast<uint8_t>(source_bytes[source_position++]);
}

void set_byte_source(MidiReader* reader, const Bytes& bytes) {
    source_bytes = bytes;
    source_position = 0;
    source_calls = 0;
    reader->handlers.get_byte = memory_get_byte;
}

size_t byte_source_calls() {
    return source_calls;
}

TempDir::TempDir() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/adlib-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

// Folders are made writable first; nothing else is changed, since a
// chmod of a symbolic link would change the file it leads to (such as
// /dev/null).
static int remove_entry(const char* p, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP) chmod(p, 0700);
    return remove(p);
}

TempDir::~TempDir() {
    // A test may have taken away its folder's permissions; the walk needs them to list and empty
    // it.
    chmod(path.c_str(), 0700);
    // FTW_DEPTH visits a folder after its contents, as remove takes only empty folders. FTW_PHYS
    // keeps the walk from following links out of the tree.
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A newline at the end adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file that cannot be opened reads as empty; file_exists tells the two cases apart.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A started program whose output goes to two files of its own folder.
struct StartedProgram {
    pid_t pid;
    std::string out_path, err_path;
};

// A resource of -1 sets no limit.
static StartedProgram start_program(const std::string& program,
                                    const std::vector<std::string>& args, const std::string& cwd,
                                    const TempDir& capture, const std::string& tag,
                                    int resource = -1, rlim_t limit = RLIM_INFINITY) {
    StartedProgram started;
    // The tag keeps apart the files of programs that share a capture folder while running side by
    // side.
    started.out_path = capture.file(tag + ".out");
    started.err_path = capture.file(tag + ".err");
    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    started.pid = fork();
    if (started.pid < 0) throw std::runtime_error("fork failed");
    if (started.pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // From here a failed step shows as the run's exit status: 126 for the folder, 125 for the
        // limit, 127 for the exec. _exit skips the parent's exit handlers and leaves its copied
        // output buffers unflushed.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (resource >= 0) {
            // An ignored signal stays ignored across execv, so a write past a file size limit
            // fails with an error that the program can report, instead of killing it.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {limit, limit};
            if (limit != RLIM_INFINITY && setrlimit(resource, &rl) != 0) _exit(125);
        }
        // execv does not search PATH, and it runs after chdir, so a relative program path is taken
        // from cwd.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return started;
}

static RunResult finish_program(const StartedProgram& started) {
    int status = 0;
    waitpid(started.pid, &status, 0);
    RunResult result;
    // A death by signal is reported the way shells do it: a segmentation fault, signal 11, gives
    // 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(started.out_path);
    result.err = read_file(started.err_path);
    return result;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd) {
    // The folder must outlive finish_program, which reads the output files; the result holds their
    // text, so they can go on return.
    TempDir capture;
    return finish_program(start_program(program, args, cwd, capture, "run"));
}

RunResult run_program_limited(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, int resource, rlim_t limit) {
    TempDir capture;
    return finish_program(start_program(program, args, cwd, capture, "run", resource, limit));
}

std::vector<RunResult> run_programs(const std::string& program,
                                    const std::vector<std::vector<std::string>>& arg_lists,
                                    const std::string& cwd, int parallel) {
    TempDir capture;
    std::vector<RunResult> results(arg_lists.size());
    size_t parallel_count = parallel > 0 ? static_cast<size_t>(parallel) : 1;
    // A batch is finished before the next one starts: five lists with parallel 2 run as 0 and 1, 2
    // and 3, then 4. Results keep the order of arg_lists, whichever program ends first.
    for (size_t first = 0; first < arg_lists.size(); first += parallel_count) {
        size_t last = std::min(arg_lists.size(), first + parallel_count);
        std::vector<StartedProgram> batch;
        for (size_t i = first; i < last; i++)
            batch.push_back(start_program(program, arg_lists[i], cwd, capture, std::to_string(i)));
        for (size_t i = first; i < last; i++) results[i] = finish_program(batch[i - first]);
    }
    return results;
}

std::string hex_dump(const Bytes& bytes) {
    std::string out;
    char text[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        std::snprintf(text, sizeof text, "%02X", static_cast<uint8_t>(bytes[i]));
        // Separators go before a byte, never after the last: the 17th byte starts a new line and
        // the dump has no trailing space.
        out += (i && i % 16 == 0) ? "\n" : (i ? " " : "");
        out += text;
    }
    return out;
}

Conversion& test_conversion() {
    // Made once and never given back: the tests of a process share it,
    // each starting it anew.
    static Conversion* conversion = [] {
        Conversion* cv = new Conversion;
        init_conversion(cv, standard_console());
        return cv;
    }();
    return *conversion;
}

void prepare_song_model() {
    Conversion& cv = test_conversion();
    // The song's events live in this pool, so pointers to them from before this call must not be
    // used after it.
    free_pool(&cv.pool);
    // The division is the file's header's, which a test may set first.
    int16_t division = cv.capture.midi_division;
    init_capture(&cv.capture);
    cv.capture.midi_division = division;
    cv.voices = Voices{};
    cv.voices.ticks_per_beat = DEFAULT_TICKS_PER_BEAT;
    // Keeps a failure that an earlier test provoked from showing in the next one.
    cv.failure = Failure{};
    if (!pool_init(&cv.pool)) throw std::bad_alloc();
}

void open_song_tracks(int count) {
    TrackTable& track_table = test_conversion().capture.track_table;
    while (track_table.count < count) {
        // A track starts with an empty event, so add_song_event can link behind the cursor without
        // a case for the first event.
        SongEvent* sentinel = static_cast<SongEvent*>(
            pool_alloc(&test_conversion().pool, sizeof(SongEvent)));
        sentinel->next = nullptr;
        track_table.head[track_table.count] = sentinel;
        track_table.cursor[track_table.count] = sentinel;
        track_table.count++;
    }
}

void add_song_event(int track, uint32_t time, int kind, int channel, int data1, int data2) {
    open_song_tracks(track + 1);
    TrackTable& track_table = test_conversion().capture.track_table;
    SongEvent* e = static_cast<SongEvent*>(pool_alloc(&test_conversion().pool, sizeof(SongEvent)));
    e->time = time;
    // The index counts from 0 but the stored track number from 1: index 0 is stored as 1.
    e->track = static_cast<int16_t>(track + 1);
    e->channel = static_cast<int8_t>(channel);
    e->kind = static_cast<int8_t>(kind);
    e->data1 = static_cast<int8_t>(data1);
    e->data2 = static_cast<int8_t>(data2);
    e->data3 = 0;
    e->next = nullptr;
    // The cursor serves as the list's tail here. Events stay in the order of the calls, not sorted
    // by time, so a test adds them in time order if it needs that.
    track_table.cursor[track]->next = e;
    track_table.cursor[track] = e;
}

AssignRule rule(const char* name, int track, int channel, int program, int note, int voice,
                int transpose) {
    AssignRule r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.track = static_cast<int8_t>(track);
    r.channel = static_cast<int8_t>(channel);
    r.program = static_cast<int8_t>(program);
    r.note = static_cast<int8_t>(note);
    r.percussion_voice = static_cast<int8_t>(voice);
    r.transpose = static_cast<int16_t>(transpose);
    return r;
}

void use_rules(const std::vector<AssignRule>& table) {
    Conversion& cv = test_conversion();
    std::free(cv.rules.rule_table);
    // One entry more than needed, so that an empty table still asks for memory: calloc may return
    // null for a size of zero, which the next line would take for a lack of memory.
    cv.rules.rule_table = static_cast<AssignRule*>(
        std::calloc(table.size() + 1, sizeof(AssignRule)));
    if (!cv.rules.rule_table) throw std::bad_alloc();
    std::copy(table.begin(), table.end(), cv.rules.rule_table);
    cv.rules.rule_count = static_cast<int16_t>(table.size());
    // The table may take the place of the one before it.
    cv.voices.indexed_rules.built = false;
}

std::string tempos() {
    std::string out;
    // Needs a tempo list with its sentinel in place; with the sentinel alone the result is empty.
    for (const TempoNode* t = test_conversion().voices.tempo_head->next; t; t = t->next) {
        char text[64];
        // Nine significant digits tell any two floats apart, so comparing the texts compares the
        // exact multipliers. An entry at tick 48 with 1.25 reads "48:1.25".
        std::snprintf(text, sizeof text, "%d:%.9g", t->time, static_cast<double>(t->multiplier));
        if (!out.empty()) out += ' ';
        out += text;
    }
    return out;
}
