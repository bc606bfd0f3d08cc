// Fault injection on the real converter: it runs under a resource limit
// set in the child before exec, so that memory runs out or the .ROL file
// cannot be written in full.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "console_texts.h"
#include "program_case_judge.h"
#include "testkit/test_support.h"

namespace {

const rlim_t NO_LIMIT = RLIM_INFINITY;

// Runs rezed with the arguments in cwd under one resource limit (none when
// the limit is NO_LIMIT).
RunResult run_limited(const std::vector<std::string>& args, const std::string& cwd, int resource,
                      rlim_t limit) {
    return run_program_limited(REZED_PATH, args, cwd, resource, limit);
}

#ifndef UNDER_ADDRESS_SANITIZER
// One track of `pairs` notes, each struck and released at time 0: every
// pair costs two captured events and one placed note, and the song still
// converts to an empty-looking file.
Bytes dense_song(size_t pairs) {
    Bytes events = note_on(0, 0, 60, 64);
    events.reserve(6 * pairs + 8);
    events += Bytes("\x00\x3C\x00", 3);
    for (size_t i = 1; i < pairs; i++) events += Bytes("\x00\x3C\x40\x00\x3C\x00", 6);
    return midi_file(96, {events});
}
#endif

}  // namespace

TEST(FaultInjection, OutOfMemory) {
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "an address-space limit cannot work under the address sanitizer";
#else
    // 2 million notes take more than 100 MB of song model; a limit of
    // 64 MB leaves room for the program itself and a small song.
    const rlim_t limit = 64u << 20;
    const Bytes small = dense_song(10);
    const Bytes large = dense_song(2000000);
    struct Case {
        const char* label;
        const Bytes* midi;
        rlim_t limit;
        bool runs_out;
    } cases[] = {
        {"small song under the limit", &small, limit, false},
        {"large song without a limit", &large, NO_LIMIT, false},
        {"large song under the limit", &large, limit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir.file("song.mid"), *c.midi);
        RunResult r = run_limited({"song.mid"}, dir.path, RLIMIT_AS, c.limit);
        if (c.runs_out) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, REZED_BANNER + "\nError: Out of Memory. Sorry!\n");
            EXPECT_EQ(folder_entries(dir.path), std::vector<std::string>{"song.mid"});
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, REZED_BANNER);
            EXPECT_EQ(read_file(dir.file("song.rol")).size(), 1243u);
        }
    }
#endif
}

TEST(FaultInjection, FailedWriteLeavesNoDamagedFile) {
    // The song's file is 1247 bytes long; each limit cuts it somewhere:
    // in the header, after the tempo track, in the voices, at the last byte.
    const Bytes midi = midi_file(96, {note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)});
    const Bytes earlier = "the .ROL file of an earlier conversion";
    for (rlim_t limit : {rlim_t{100}, rlim_t{201}, rlim_t{209}, rlim_t{1000}, rlim_t{1246}})
        for (bool had_file : {false, true}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + (had_file ? ", earlier file" : ""));
            TempDir dir;
            write_file(dir.file("song.mid"), midi);
            if (had_file) write_file(dir.file("song.rol"), earlier);
            RunResult r = run_limited({"song.mid"}, dir.path, RLIMIT_FSIZE, limit);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err,
                      REZED_BANNER + "Error: Cannot write output file song.rol: File too large\n");
            std::vector<std::string> left = folder_entries(dir.path);
            if (had_file) {
                EXPECT_EQ(left, (std::vector<std::string>{"song.mid", "song.rol"}));
                EXPECT_EQ(read_file(dir.file("song.rol")), earlier);
            } else {
                EXPECT_EQ(left, std::vector<std::string>{"song.mid"});
            }
        }
}

TEST(FaultInjection, WriteJustWithinTheLimitSucceeds) {
    // The same song under a limit of its exact size: the limit itself is
    // what made the runs above fail.
    TempDir dir;
    write_file(dir.file("song.mid"),
               midi_file(96, {note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)}));
    write_file(dir.file("song.rol"), "older");
    RunResult r = run_limited({"song.mid"}, dir.path, RLIMIT_FSIZE, 1247);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, REZED_BANNER);
    EXPECT_EQ(read_file(dir.file("song.rol")).size(), 1247u);
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"song.mid", "song.rol"}));
}
