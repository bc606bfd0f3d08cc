// The programs run as a hostile user would run them: closed standard
// descriptors, signals while the song is being written, resource limits,
// devices and FIFOs for files, symbolic and hard links, modes, other
// users, control characters; MIDI files without a header, cut between
// their tracks or timed in SMPTE frames; rule files with over-long lines
// and numbers out of range; roldump's outputs over its inputs, on devices
// and links, and its bad rule files and arguments. One table; each row
// gives the exact status, output, messages and the files left afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console_texts.h"
#include "hostile_cases.h"
#include "import_fixtures.h"
#include "program_case_judge.h"
#include "rol_layout.h"
#include "test_support.h"

namespace {

// Rows put these bytes at an output path before the run. Finding them afterwards proves that a
// failed or killed run left the old file alone, and finding other bytes proves that a successful
// run replaced it.
const Bytes OLDER = "the .ROL file of an earlier conversion";

// One note on channel 1: a .ROL file of 1247 bytes.
Bytes one_note() {
    // The division is 96 ticks to a quarter, so the note-off 96 ticks after the note-on makes one
    // quarter note. The call gives the same bytes each time, which lets the FIFO row rebuild the
    // song inside a lambda without captures and still compare with the common reference.
    return midi_file(96, {note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)});
}

// What rezed prints for a song of one note on channel 1.
std::string progress(const std::string& midi, const std::string& rol,
                     const std::string& echo = "") {
    // The echoed text events belong between the scanning line and "Scanning done.", since they are
    // printed while the file is read. The fixed middle part holds only for songs that use channel
    // 1 alone and have no program change; other songs need the output of a reference run.
    return "Scanning Midi File: " + midi + "\n" + echo +
           "Scanning done.\nChannels used: 1\nPatches (programs) used:\n None.\n"
           "Assigning voices.\nBuilding .ROL file: " +
           rol + "\nConversion complete.\n";
}

// A song whose .ROL file takes long to write: 9 voices of 16000 notes each,
// every note with another instrument than the one before it, near the
// longest song a .ROL file holds (about 3 MB).
Bytes large_song() {
    // A step lasts two ticks. At tick 2 * step come nine program changes and nine note-ons, and
    // one tick later nine note-offs. Step 0 covers ticks 0 to 1, step 1 ticks 2 to 3, and the last
    // note-off falls on tick 31999.
    Bytes events;
    for (int step = 0; step < 16000; step++) {
        // MIDI times are relative to the event before, so only the event of channel 0 carries the
        // tick and the other eight follow with 0. The first step has no gap before it. The program
        // alternates between 0 and 1, the two programs that TWO_RULES maps to different
        // instruments.
        for (int c = 0; c < 9; c++)
            events += program_change(c == 0 && step > 0 ? 1 : 0, c, step % 2);
        for (int c = 0; c < 9; c++) events += note_on(0, c, 60 + c, 64);
        // Again one delta of 1 for the whole group: a 1 on each of the nine note-offs would spread
        // them over nine ticks and make the song far longer than intended.
        for (int c = 0; c < 9; c++) events += note_off(c == 0 ? 1 : 0, c, 60 + c, 0);
    }
    return midi_file(12, {events});
}

const Bytes TWO_INSTRUMENTS = make_bank({{"AAA", 0, 0}, {"BBB", 0, 0}});
// The fields after the instrument are track, channel, program and note, so program 0 plays AAA and
// program 1 plays BBB. The rules write the names in lower case although the bank holds them in
// upper case.
const Bytes TWO_RULES = "bankfile two.bnk\nassign aaa * * 0 *\nassign bbb * * 1 *\n";
// The program reports the bank on standard error, after its banner, so rows that use TWO_RULES add
// this line to err and not to out.
const std::string READING_TWO = "    Reading instrument bank file two.bnk\n";

// What an undisturbed run printed and the song it wrote. Rows take their expected bytes from here,
// so they check that a condition changes nothing rather than what a .ROL file should contain.
struct Reference {
    RunResult run;
    Bytes rol;
};

// A conversion under ordinary conditions, for the rows to compare with.
Reference convert_normally(const std::vector<std::pair<std::string, Bytes>>& files,
                           const std::vector<std::string>& args, const std::string& rol) {
    // The run gets a folder of its own, so nothing it writes can turn up among the files that a
    // row expects to be left. The exit status stays in run for callers that want to check it.
    TempDir dir;
    for (const auto& f : files) write_file(dir.file(f.first), f.second);
    // The song can be read only after the program has ended, so the member starts empty and is
    // filled by the next statement.
    Reference reference{run_program(REZED_PATH, args, dir.path), ""};
    reference.rol = read_file(dir.file(rol));
    return reference;
}

mode_t mode_of(const std::string& path) {
    // lstat looks at the link itself, not at its target. The result holds the file type as well as
    // the permission bits, so callers compare with S_IFREG | 0604 or ask S_ISFIFO. A path that
    // does not exist gives 0, which matches no file type.
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

std::string link_of(const std::string& path) {
    char text[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length. A
    // missing path or one that is not a link gives the empty string, which equals none of the
    // expected targets.
    ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? "" : std::string(text, static_cast<size_t>(n));
}

uid_t owner_of(const std::string& path) {
    // stat follows links, so this is the owner of the file that the path leads to. A failure gives
    // the user id -1, which no file has as its owner.
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

void make_fifo(const std::string& path) {
    // A FIFO that could not be made would turn the row into one about a missing file, so this
    // throws instead of letting the row go on.
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

// The writer of the song into the FIFO pipe.mid; reaped after the run.
pid_t fifo_writer;

// Folders of 200-character names, 12 deep: a MIDI path of 2420 characters.
std::string long_folder() {
    std::string path;
    // Twelve names of 200 characters and eleven slashes make 2411, and "/demo.mid" adds 9 to reach
    // 2420. The first name gets no slash before it, because the path is relative to the folder of
    // the run. Each level has its own letter, from a to l.
    for (int i = 0; i < 12; i++)
        path += (i ? "/" : "") + std::string(200, static_cast<char>('a' + i));
    return path;
}

// A bank whose names hold control bytes and bytes above 0x7E.
Bytes control_bank() {
    // The first name is split into two literals because a hexadecimal escape takes every hex digit
    // that follows: "\x1fB" in one piece would be read as a single escape. The third name needs no
    // split, since t is not a hex digit.
    return make_bank({{"A\x01\x1f"
                       "B",
                       0, 0},
                      {"\x7f\x0a\x0d\x09", 1, 7},
                      {"\xe9t\xe9", 0, 0}});
}

std::vector<HostileCase> condition_cases() {
    const Bytes song = one_note();
    // This one song serves all rows that convert the single note, whatever their files are called:
    // pipe.mid and out.rol rows compare with it too, so the bytes must not depend on a file name.
    const Reference plain = convert_normally({{"song.mid", song}}, {"song.mid"}, "song.rol");
    const Bytes large = large_song();
    const std::vector<std::pair<std::string, Bytes>> large_files = {
        {"big.mid", large}, {"two.bnk", TWO_INSTRUMENTS}, {"rules.txt", TWO_RULES}};
    const Reference big = convert_normally(large_files, {"big.mid", "rules.txt"}, "big.rol");
    // The text of 5000 bytes is echoed during the scan and is more than a stream buffer of 4096
    // bytes holds. Output is therefore attempted in the middle of the run and not just at the end.
    // The note is the same as in the plain song.
    const Bytes text_song = midi_file(
        96, {meta_event(0, 1, Bytes(5000, 'x')) + note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)});
    const Reference texts = convert_normally({{"text.mid", text_song}}, {"text.mid"}, "text.rol");
    const Bytes demo = read_file(SOURCE_DIR "/examples/demo.mid");
    const Reference demo_plain = convert_normally({{"demo.mid", demo}}, {"demo.mid"}, "demo.rol");
    const std::string deep = long_folder();

    std::vector<HostileCase> cases;
    // The row is taken by value, so a block may add c, change a few members and add it again
    // without touching the row already stored. Members that are not reassigned carry over, so each
    // further row must clear what no longer applies.
    auto add = [&](HostileCase c) { cases.push_back(std::move(c)); };
    const std::vector<std::string> song_and_rol = {"song.mid", "song.rol"};

    // ---- Closed standard descriptors: the files opened later never take
    // their numbers, so no progress text lands in the song.
    for (std::vector<int> closed : {std::vector<int>{0}, {1}, {2}, {0, 1, 2}}) {
        HostileCase c;
        c.label = "rezed with descriptors closed:";
        for (int fd : closed) c.label += " " + std::to_string(fd);
        c.args = {"song.mid"};
        c.files = {{"song.mid", song}};
        c.closed = closed;
        // A stream has text only when its own descriptor is open. Closing just 0 leaves both,
        // closing 1 leaves the banner, closing 2 leaves the progress lines, and the list of three
        // closes both, which the size test covers.
        c.out = closed.size() == 1 && closed[0] != 1 ? progress("song.mid", "song.rol") : "";
        c.err = closed.size() == 1 && closed[0] != 2 ? REZED_BANNER : "";
        c.left = song_and_rol;
        c.contents = {{"song.rol", plain.rol}};
        add(c);
    }
    {
        HostileCase c;
        c.label = "rezed with standard output closed, 5000 bytes of echoed text";
        c.args = {"text.mid"};
        c.files = {{"text.mid", text_song}};
        c.closed = {1};
        c.err = REZED_BANNER;
        c.left = {"text.mid", "text.rol"};
        c.contents = {{"text.rol", texts.rol}};
        add(c);
    }
    {
        HostileCase c;
        c.label = "rezed with standard output closed, a MIDI path of 2420 characters";
        c.args = {deep + "/demo.mid"};
        // mkdir makes one level at a time, so the loop descends and creates each folder in turn.
        // The names must match those of long_folder(), which built the argument and the path of
        // the expected song.
        c.prepare = [](const std::string& folder) {
            std::string path = folder;
            for (int i = 0; i < 12; i++) {
                path += "/" + std::string(200, static_cast<char>('a' + i));
                mkdir(path.c_str(), 0755);
            }
            write_file(path + "/demo.mid", read_file(SOURCE_DIR "/examples/demo.mid"));
        };
        c.closed = {1};
        c.err = REZED_BANNER;
        // The folder of the run holds just the top of the chain; the song twelve levels down is
        // checked through contents.
        c.left = {std::string(200, 'a')};
        c.contents = {{deep + "/demo.rol", demo_plain.rol}};
        add(c);
    }
    for (std::vector<int> closed : {std::vector<int>{1}, {0, 1, 2}}) {
        HostileCase c;
        c.label = "zuriru with descriptors closed:";
        for (int fd : closed) c.label += " " + std::to_string(fd);
        c.lister = true;
        c.args = {"two.bnk"};
        c.files = {{"two.bnk", TWO_INSTRUMENTS}};
        c.closed = closed;
        // The listing has nowhere to go in either row, so no output is expected. With 1 alone
        // closed the banner still appears; with all three closed nothing does.
        c.err = closed.size() == 1 ? ZURIRU_BANNER : "";
        c.left = {"two.bnk"};
        add(c);
    }

    // ---- Standard output that cannot be written: the progress lines of
    // rezed are not its product, the listing of zuriru is.
    for (const char* to : {CLOSED_PIPE, "/dev/full"}) {
        HostileCase c;
        c.label = std::string("rezed with standard output on ") + to;
        c.args = {"song.mid"};
        c.files = {{"song.mid", song}};
        c.output_to = to;
        c.err = REZED_BANNER;
        c.left = song_and_rol;
        c.contents = {{"song.rol", plain.rol}};
        add(c);
        // The same row again with a rule file that does not exist. A real error must still give
        // status 1 and its message when standard output is unusable, and since no song is made,
        // both the expected song and its name are taken out.
        c.label += ", failing";
        c.args = {"song.mid", "absent.txt"};
        c.status = 1;
        c.err = REZED_BANNER + "Error: Can't open rule file absent.txt.\n";
        c.left = {"song.mid"};
        c.contents = {};
        add(c);
    }
    for (const char* to : {CLOSED_PIPE, "/dev/full"}) {
        HostileCase c;
        c.label = std::string("zuriru with standard output on ") + to;
        c.lister = true;
        c.args = {"two.bnk"};
        c.files = {{"two.bnk", TWO_INSTRUMENTS}};
        c.output_to = to;
        c.status = 1;
        // The reason is the system's text for the failing write: EPIPE for the pipe without a
        // reader and ENOSPC for /dev/full. The name is compared as a std::string because comparing
        // two char pointers would compare addresses.
        c.err = ZURIRU_BANNER + "Cannot write listing: " +
                (to == std::string(CLOSED_PIPE) ? "Broken pipe" : "No space left on device") + "\n";
        c.left = {"two.bnk"};
        add(c);
    }
    {
        // Longer than the stream's buffer: the write fails before the end.
        std::vector<BankEntry> many;
        // The two-instrument listing above is short enough to wait in the buffer until the final
        // flush. Seven hundred lines of names I0 to I699 overflow it, so here the error comes up
        // while the listing is still being printed.
        for (int i = 0; i < 700; i++) many.push_back({"I" + std::to_string(i), 0, 0});
        HostileCase c;
        c.label = "zuriru with a listing of 700 instruments on /dev/full";
        c.lister = true;
        c.args = {"many.bnk"};
        c.files = {{"many.bnk", make_bank(many)}};
        c.output_to = "/dev/full";
        c.status = 1;
        c.err = ZURIRU_BANNER + "Cannot write listing: No space left on device\n";
        c.left = {"many.bnk"};
        add(c);
    }

    // ---- Signals while the temporary file exists: it is removed, and the
    // program dies of the signal; the earlier song stays as it was.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        // The conversion has to last long enough for the signal to arrive while the temporary file
        // exists, which is why these rows use the song of 144,000 notes and not the single note.
        HostileCase c;
        c.label = std::string("rezed sent ") +
                  (s == SIGINT    ? "SIGINT"
                   : s == SIGTERM ? "SIGTERM"
                                  : "SIGHUP") +
                  " while writing a large song";
        c.args = {"big.mid", "rules.txt"};
        c.files = large_files;
        // c.files is a copy of large_files, so the earlier song is added for this row alone. It
        // has to survive, because the new song takes its place only when it is complete.
        c.files.push_back({"big.rol", OLDER});
        c.signal = s;
        // Death by a signal is reported as 128 plus its number, as shells do: SIGINT is 2 and
        // gives 130, SIGHUP gives 129 and SIGTERM 143. An ordinary exit with status 1 after
        // cleaning up would not pass.
        c.status = 128 + s;
        c.err = REZED_BANNER + READING_TWO;
        c.left = {"big.mid", "big.rol", "rules.txt", "two.bnk"};
        c.contents = {{"big.rol", OLDER}};
        add(c);
    }
    {
        // roldump writes through the same temporary file: SIGTERM removes it.
        HostileCase c;
        c.label = "roldump sent SIGTERM while writing the piano roll of a large song";
        c.roldump = true;
        c.args = {"--svg", "roll.svg", "big.rol"};
        // The input is the song made by the reference conversion, so the picture of its 144,000
        // notes takes long enough to be interrupted. The old picture must remain and no temporary
        // file may stand beside it.
        c.files = {{"big.rol", big.rol}, {"roll.svg", OLDER}};
        c.signal = SIGTERM;
        c.status = 128 + SIGTERM;
        c.left = {"big.rol", "roll.svg"};
        c.contents = {{"roll.svg", OLDER}};
        add(c);
    }
    {
        HostileCase c;
        c.label = "rezed sent SIGPIPE while writing a large song: ignored";
        c.args = {"big.mid", "rules.txt"};
        c.files = large_files;
        c.signal = SIGPIPE;
        // The signal has no effect here, so the whole output and the whole song are expected, byte
        // for byte as in the undisturbed run.
        c.out = big.run.out;
        c.err = REZED_BANNER + READING_TWO;
        c.left = {"big.mid", "big.rol", "rules.txt", "two.bnk"};
        c.contents = {{"big.rol", big.rol}};
        add(c);
        c.label = "rezed sent SIGINT while writing, SIGINT ignored at start";
        c.signal = SIGINT;
        // A signal that the parent set to be ignored must stay ignored, as nohup and background
        // jobs rely on. A program that installed its own handler regardless would stop here, so
        // the row expects the full conversion again.
        c.ignored = {SIGINT};
        add(c);
        // Nothing can be done against SIGKILL: the temporary file stays.
        c.label = "rezed sent SIGKILL while writing a large song";
        c.signal = SIGKILL;
        c.ignored = {};
        c.status = 128 + SIGKILL;
        c.out = "";
        // The temporary name has random characters, so a placeholder stands for it. This block
        // never placed an earlier big.rol, and the rename was not reached, so no big.rol is
        // expected.
        c.left = {ANY_TEMPORARY, "big.mid", "rules.txt", "two.bnk"};
        c.contents = {};
        add(c);
    }
    {
        // ulimit -f: the write past the limit brings SIGXFSZ.
        HostileCase c;
        c.label = "rezed under a file size limit of 100 KB, SIGXFSZ as it comes";
        c.args = {"big.mid", "rules.txt"};
        c.files = large_files;
        c.files.push_back({"big.rol", OLDER});
        c.resource = RLIMIT_FSIZE;
        // 100 << 10 is 102400 bytes, far below the roughly 3 MB of the song, so the limit is hit
        // in the middle of the writing and not at its end.
        c.limit = 100 << 10;
        c.status = 128 + SIGXFSZ;
        c.err = REZED_BANNER + READING_TWO;
        c.left = {"big.mid", "big.rol", "rules.txt", "two.bnk"};
        c.contents = {{"big.rol", OLDER}};
        add(c);
        // Ignored, the signal leaves the failing write to report itself.
        c.label = "rezed under a file size limit of 100 KB, SIGXFSZ ignored";
        c.ignored = {SIGXFSZ};
        c.status = 1;
        // The failure comes after the line that announces the .ROL file, so the expected text is
        // the reference output up to, but without, its last message. The error line is appended to
        // the err of the row before, which already holds the banner and the bank line.
        c.out = big.run.out.substr(0, big.run.out.find("Conversion complete."));
        c.err += "Error: Cannot write output file big.rol: File too large\n";
        add(c);
    }

    // ---- Devices, FIFOs and folders as the rule file or the bank: refused
    // when opened, never read.
    auto refused = [&](const std::string& label, bool lister, const std::vector<std::string>& args,
                       void (*prepare)(const std::string&), const std::string& out,
                       const std::string& message, const std::vector<std::string>& left) {
        HostileCase c;
        c.label = label;
        c.lister = lister;
        c.args = args;
        // All these rows share one set of files and pick among them by argument. The three small
        // rule files name a device, a FIFO and a folder as their bank; song.mid is there so that
        // nothing but the refused path can stop rezed.
        c.files = {{"song.mid", song},
                   {"dev.txt", "bankfile /dev/zero\n"},
                   {"fifo.txt", "bankfile fifo.bnk\n"},
                   {"dir.txt", "bankfile folder\n"}};
        c.prepare = prepare;
        c.status = 1;
        c.out = out;
        c.err = (lister ? ZURIRU_BANNER : REZED_BANNER) + message;
        c.left = left;
        // No song.rol is in the list, so a conversion that went on without its rules would fail
        // the row. The list is the given names followed by the common ones, not in the order of
        // their names.
        c.left.insert(c.left.end(), {"dev.txt", "dir.txt", "fifo.txt", "song.mid"});
        add(c);
    };
    auto fifo_and_folder = [](const std::string& folder) {
        // Nobody ever writes to these two FIFOs, so a program that opened one for reading in the
        // usual way would wait for ever. The second has the odd name fifo.txt.rules because
        // fifo.txt is already the rule file that names fifo.bnk.
        make_fifo(folder + "/fifo.bnk");
        make_fifo(folder + "/fifo.txt.rules");
        mkdir((folder + "/folder").c_str(), 0755);
    };
    const std::vector<std::string> fifo_left = {"fifo.bnk", "fifo.txt.rules", "folder"};
    refused("rule file /dev/zero", false, {"song.mid", "/dev/zero"}, fifo_and_folder, "",
            "Error: Can't open rule file /dev/zero.\n", fifo_left);
    refused("rule file a FIFO", false, {"song.mid", "fifo.txt.rules"}, fifo_and_folder, "",
            "Error: Can't open rule file fifo.txt.rules.\n", fifo_left);
    refused("rule file a folder", false, {"song.mid", "folder"}, fifo_and_folder, "",
            "Error: Can't open rule file folder.\n", fifo_left);
    // The rule file could be opened here, so its scanning line is printed before the bank is
    // refused. The message shows the bank's path in upper case although the rule file has it in
    // lower case; a rule file's own path is reported as typed.
    refused("bank /dev/zero", false, {"song.mid", "dev.txt"}, fifo_and_folder,
            "Scanning rule file...\n", "Cannot open bank file: /DEV/ZERO\n", fifo_left);
    refused("bank a FIFO", false, {"song.mid", "fifo.txt"}, fifo_and_folder,
            "Scanning rule file...\n", "Cannot open bank file: FIFO.BNK\n", fifo_left);
    refused("bank a folder", false, {"song.mid", "dir.txt"}, fifo_and_folder,
            "Scanning rule file...\n", "Cannot open bank file: FOLDER\n", fifo_left);
    refused("zuriru on /dev/zero", true, {"/dev/zero"}, fifo_and_folder, "",
            "Cannot open file: /dev/zero\n", fifo_left);
    refused("zuriru on a FIFO", true, {"fifo.bnk"}, fifo_and_folder, "",
            "Cannot open file: fifo.bnk\n", fifo_left);
    {
        HostileCase c;
        c.label = "MIDI file a FIFO: read as a stream";
        c.args = {"pipe.mid"};
        c.prepare = [](const std::string& folder) {
            std::string path = folder + "/pipe.mid";
            make_fifo(path);
            Bytes bytes = one_note();
            // Opening a FIFO for writing waits until someone opens it for reading, so the writer
            // has to be a process of its own, started before rezed. Its pid is kept in fifo_writer
            // because check, which runs later, has to wait for it.
            fifo_writer = fork();
            if (fifo_writer == 0) {
                int fd = open(path.c_str(), O_WRONLY);
                ssize_t written = write(fd, bytes.data(), bytes.size());
                // _exit ends the child without running the destructors and exit handlers it
                // inherited from the test program, which would otherwise flush buffers and clean
                // up folders a second time.
                _exit(written == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
            }
        };
        c.out = progress("pipe.mid", "pipe.rol");
        c.err = REZED_BANNER;
        c.left = {"pipe.mid", "pipe.rol"};
        c.contents = {{"pipe.rol", plain.rol}};
        c.check = [](const std::string&) {
            int status = -1;
            // Waiting also reaps the child, so it does not stay as a zombie. The status is 0 only
            // if the writer exited by itself after handing over all its bytes; a writer killed by
            // SIGPIPE would show here.
            waitpid(fifo_writer, &status, 0);
            EXPECT_EQ(status, 0) << "the FIFO's writer";
        };
        add(c);
    }

    // ---- Read and write failures name the system's reason.
    {
        HostileCase c;
        c.label = "MIDI file that fails to read";
        // /proc/self/mem can be opened, but reading at offset 0 fails with EIO, since no memory is
        // mapped at address 0. The row thus reaches the read error, past the open that the device
        // rows stop at.
        c.args = {"/proc/self/mem"};
        c.status = 1;
        c.out = "Scanning Midi File: /proc/self/mem\n";
        c.err = REZED_BANNER + "Error: Can't read MIDI file /proc/self/mem: Input/output error\n";
        add(c);
        // The row is reused with the device moved from the MIDI file to the rule file, and in the
        // next one to the bank named by a rule file. Status 1 carries over through all of them.
        c.label = "rule file that fails to read";
        c.args = {"song.mid", "/proc/self/mem"};
        c.files = {{"song.mid", song}};
        c.out = "Scanning rule file...\n";
        c.err = REZED_BANNER + "Error: Can't read rule file /proc/self/mem: Input/output error\n";
        c.left = {"song.mid"};
        add(c);
        c.label = "bank that fails to read";
        c.args = {"song.mid", "rules.txt"};
        c.files.push_back({"rules.txt", "bankfile /proc/self/mem\n"});
        c.err = REZED_BANNER + "    Reading instrument bank file /proc/self/mem\n" +
                "Error reading instrument bank file: Input/output error\n";
        c.left = {"rules.txt", "song.mid"};
        add(c);
        c.label = "zuriru on a bank that fails to read";
        // From here the row runs zuriru. The files of the row before are still placed in the
        // folder and still expected there, though zuriru does not use them; only the output has to
        // be cleared.
        c.lister = true;
        c.args = {"/proc/self/mem"};
        c.out = "";
        c.err = ZURIRU_BANNER + "Error reading instrument bank file: Input/output error\n";
        add(c);
    }

    // ---- The file replaced: its mode is kept; a symbolic link leads to
    // the file replaced; a hard link is replaced, not written through.
    for (unsigned mode : {0444u, 0600u, 0640u}) {
        HostileCase c;
        // Three octal digits are cut out of the mode: 0640 shifted by 6 gives 6, shifted by 3 and
        // masked gives 4, and masked alone gives 0, so the label reads 0640.
        c.label = "song.rol of mode 0" + std::to_string(mode >> 6) +
                  std::to_string((mode >> 3) & 7) + std::to_string(mode & 7);
        c.args = {"song.mid"};
        c.files = {{"song.mid", song}, {"song.rol", OLDER}};
        // Mode 0444 shows that the file is replaced and not written into: a rename needs write
        // access to the folder, not to the file that gives way. The new file must then be given
        // the old mode.
        c.modes = {{"song.rol", mode}};
        c.out = progress("song.mid", "song.rol");
        c.err = REZED_BANNER;
        c.left = song_and_rol;
        c.contents = {{"song.rol", plain.rol}};
        c.modes_after = {{"song.rol", mode}};
        add(c);
    }
    auto through_link = [&](const std::string& label, void (*prepare)(const std::string&),
                            const std::vector<std::string>& left, const std::string& replaced,
                            void (*check)(const std::string&)) {
        // The song is looked for under replaced, the name at the end of the links, while the
        // messages still name song.rol as the user sees it. check then verifies what a rename at
        // the wrong place would destroy, namely the links themselves.
        HostileCase c;
        c.label = label;
        c.args = {"song.mid"};
        c.files = {{"song.mid", song}};
        c.prepare = prepare;
        c.out = progress("song.mid", "song.rol");
        c.err = REZED_BANNER;
        c.left = left;
        c.contents = {{replaced, plain.rol}};
        c.check = check;
        add(c);
    };
    through_link(
        "song.rol a link to a file beside it",
        [](const std::string& f) {
            write_file(f + "/target.rol", OLDER);
            // An unusual mode, which no common umask would give a new file, so finding it
            // afterwards means that it was copied from the old one.
            chmod((f + "/target.rol").c_str(), 0604);
            symlink("target.rol", (f + "/song.rol").c_str());
        },
        {"song.mid", "song.rol", "target.rol"}, "target.rol",
        [](const std::string& f) {
            EXPECT_EQ(link_of(f + "/song.rol"), "target.rol");
            EXPECT_EQ(mode_of(f + "/target.rol"), S_IFREG | 0604);
        });
    through_link(
        "song.rol a link to a file in another folder, through a second link",
        [](const std::string& f) {
            mkdir((f + "/other").c_str(), 0755);
            write_file(f + "/other/target.rol", OLDER);
            // A relative target counts from the folder that holds the link: song.rol leads to
            // other/middle.rol, and from there target.rol means other/target.rol, not a file
            // beside song.rol. Resolving the second step against the wrong folder would make a
            // stray file.
            symlink("target.rol", (f + "/other/middle.rol").c_str());
            symlink("other/middle.rol", (f + "/song.rol").c_str());
        },
        {"other", "song.mid", "song.rol"}, "other/target.rol",
        [](const std::string& f) {
            // The temporary file has to be made in the target's folder for the rename to work, so
            // that is where a forgotten one would show. The list of the top folder would not
            // reveal it.
            EXPECT_EQ(folder_entries(f + "/other"),
                      (std::vector<std::string>{"middle.rol", "target.rol"}));
            EXPECT_EQ(link_of(f + "/other/middle.rol"), "target.rol");
        });
    through_link(
        "song.rol a link by absolute path",
        [](const std::string& f) {
            write_file(f + "/target.rol", OLDER);
            symlink((f + "/target.rol").c_str(), (f + "/song.rol").c_str());
        },
        {"song.mid", "song.rol", "target.rol"}, "target.rol",
        [](const std::string& f) { EXPECT_EQ(link_of(f + "/song.rol"), f + "/target.rol"); });
    through_link(
        "song.rol a link to a file not there yet",
        [](const std::string& f) { symlink("new.rol", (f + "/song.rol").c_str()); },
        {"new.rol", "song.mid", "song.rol"}, "new.rol",
        [](const std::string& f) { EXPECT_EQ(link_of(f + "/song.rol"), "new.rol"); });
    through_link(
        "song.rol a hard link of other.rol",
        [](const std::string& f) {
            // Both names lead to one file at first. A rename gives song.rol a new file and leaves
            // other.rol with the old bytes, whereas writing into the file would change both.
            write_file(f + "/other.rol", OLDER);
            link((f + "/other.rol").c_str(), (f + "/song.rol").c_str());
        },
        {"other.rol", "song.mid", "song.rol"}, "song.rol",
        [](const std::string& f) { EXPECT_EQ(read_file(f + "/other.rol"), OLDER); });
    auto kept = [&](const std::string& label, void (*prepare)(const std::string&),
                    const std::vector<std::string>& left, void (*check)(const std::string&)) {
        HostileCase c;
        c.label = label;
        c.args = {"song.mid"};
        c.files = {{"song.mid", song}};
        c.prepare = prepare;
        c.status = 1;
        c.err = REZED_BANNER + "Error: Cannot create output file song.rol\n";
        // The output stops after the voices are assigned: the line that announces the .ROL file is
        // not printed when the file cannot be created. Each caller says in check how the refused
        // path must still look.
        c.out =
            "Scanning Midi File: song.mid\nScanning done.\nChannels used: 1\n"
            "Patches (programs) used:\n None.\nAssigning voices.\n";
        c.left = left;
        c.check = check;
        add(c);
    };
    kept(
        "song.rol a link to itself",
        [](const std::string& f) { symlink("song.rol", (f + "/song.rol").c_str()); }, song_and_rol,
        [](const std::string& f) { EXPECT_EQ(link_of(f + "/song.rol"), "song.rol"); });
    kept(
        "song.rol a link to /dev/null",
        [](const std::string& f) { symlink("/dev/null", (f + "/song.rol").c_str()); }, song_and_rol,
        [](const std::string& f) {
            EXPECT_EQ(link_of(f + "/song.rol"), "/dev/null");
            struct stat info;
            ASSERT_EQ(stat("/dev/null", &info), 0);
            EXPECT_TRUE(S_ISCHR(info.st_mode));
            // A program that followed the link and made its temporary file beside the target would
            // leave it in /dev. The comparison covers the seven characters of ".rezed-"; shorter
            // names simply do not match.
            for (const std::string& name : folder_entries("/dev"))
                EXPECT_NE(name.compare(0, 7, ".rezed-"), 0) << "/dev/" << name;
        });
    kept(
        "song.rol a FIFO", [](const std::string& f) { make_fifo(f + "/song.rol"); }, song_and_rol,
        [](const std::string& f) { EXPECT_TRUE(S_ISFIFO(mode_of(f + "/song.rol"))); });

    // ---- Another user's files, run as that other user.
    {
        HostileCase c;
        c.label = "unprivileged: song.rol of another user in a folder the user may write";
        c.unprivileged = true;
        c.args = {"song.mid"};
        c.files = {{"song.mid", song}, {"song.rol", OLDER}};
        // song.mid must be readable for the other user, while song.rol with 0640 is not even
        // readable for strangers. It can be replaced all the same, because that depends on the
        // folder, and its mode is kept.
        c.modes = {{"song.mid", 0644}, {"song.rol", 0640}};
        c.out = progress("song.mid", "song.rol");
        c.err = REZED_BANNER;
        c.left = song_and_rol;
        c.contents = {{"song.rol", plain.rol}};
        c.modes_after = {{"song.rol", 0640}};
        c.check = [](const std::string& f) {
            // A rename brings in a file that belongs to whoever ran the program. Under root that
            // is the unprivileged id the program was switched to; otherwise no switch is possible
            // and it is the user running the tests.
            EXPECT_EQ(owner_of(f + "/song.rol"), geteuid() == 0 ? UNPRIVILEGED_ID : geteuid());
        };
        add(c);
    }
    {
        HostileCase c;
        c.label = "unprivileged: the song's folder is not writable";
        c.unprivileged = true;
        c.args = {"tunes/song.mid"};
        c.prepare = [](const std::string& f) {
            mkdir((f + "/tunes").c_str(), 0755);
            write_file(f + "/tunes/song.mid", one_note());
            write_file(f + "/tunes/song.rol", OLDER);
            // The write permission goes last, since a test run by an ordinary user could not
            // create the two files in the folder afterwards.
            chmod((f + "/tunes").c_str(), 0555);
        };
        c.status = 1;
        c.out =
            "Scanning Midi File: tunes/song.mid\nScanning done.\nChannels used: 1\n"
            "Patches (programs) used:\n None.\nAssigning voices.\n";
        c.err = REZED_BANNER + "Error: Cannot create output file tunes/song.rol\n";
        c.left = {"tunes"};
        c.contents = {{"tunes/song.rol", OLDER}};
        c.check = [](const std::string& f) {
            EXPECT_EQ(folder_entries(f + "/tunes"),
                      (std::vector<std::string>{"song.mid", "song.rol"}));
        };
        add(c);
        c.label = "unprivileged: song.rol a link into a folder that is not writable";
        c.args = {"song.mid"};
        c.files = {{"song.mid", song}};
        c.prepare = [](const std::string& f) {
            mkdir((f + "/tunes").c_str(), 0755);
            write_file(f + "/tunes/song.rol", OLDER);
            chmod((f + "/tunes").c_str(), 0555);
            // The link lies in a folder that may be written, its target in one that may not. What
            // counts is the target's folder, so the creation must fail and must not fall back to
            // replacing the link. contents still holds the check of tunes/song.rol from the row
            // before.
            symlink("tunes/song.rol", (f + "/song.rol").c_str());
        };
        c.out =
            "Scanning Midi File: song.mid\nScanning done.\nChannels used: 1\n"
            "Patches (programs) used:\n None.\nAssigning voices.\n";
        c.err = REZED_BANNER + "Error: Cannot create output file song.rol\n";
        c.left = {"song.mid", "song.rol", "tunes"};
        c.check = [](const std::string& f) {
            EXPECT_EQ(folder_entries(f + "/tunes"), std::vector<std::string>{"song.rol"});
        };
        add(c);
        c.label = "unprivileged: a rule file that may not be read";
        c.args = {"song.mid", "rules.txt"};
        c.files = {{"song.mid", song}, {"rules.txt", "# nothing\n"}};
        // prepare, contents and check still belong to the row about the tunes folder and have to
        // be removed, or this row would build that folder and look for its song.
        c.prepare = nullptr;
        c.modes = {{"rules.txt", 0}};
        c.out = "";
        c.err = REZED_BANNER + "Error: Can't open rule file rules.txt.\n";
        c.left = {"rules.txt", "song.mid"};
        c.contents = {};
        c.check = nullptr;
        add(c);
    }

    // ---- Control characters: never raw on the terminal but for tab.
    {
        HostileCase c;
        c.label = "echoed text with line feed, carriage return, vertical tab, form feed and tab";
        c.args = {"song.mid"};
        // The text holds a line feed followed by "Scanning done.", so echoed raw it would pass for
        // a line of the program's own output.
        c.files = {{"song.mid", midi_file(96, {meta_event(0, 1, "a\nScanning done.\rb\x0b\x0c\tc") +
                                               note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)})}};
        // Each control byte comes out as a backslash, 0x and two digits, for instance \0x0a for
        // the line feed; the tab alone goes through unchanged. Text events put nothing into the
        // song, so the .ROL file still equals the plain one.
        c.out = progress("song.mid", "song.rol",
                         " Trk: 1: Text Event: a\\0x0aScanning done.\\0x0db\\0x0b\\0x0c\tc\n");
        c.err = REZED_BANNER;
        c.left = song_and_rol;
        c.contents = {{"song.rol", plain.rol}};
        add(c);
    }
    {
        HostileCase c;
        c.label = "zuriru on names with control bytes";
        c.lister = true;
        c.args = {"ctrl.bnk"};
        c.files = {{"ctrl.bnk", control_bank()}};
        c.out =
            "\nBank file ctrl.bnk contains 3 instruments\n\n"
            "      A??B      P07-????          \xe9t\xe9     \n";
        c.err = ZURIRU_BANNER;
        c.left = {"ctrl.bnk"};
        add(c);
    }
    return cases;
}

// ---- Hostile MIDI and rule files.

const std::string BANK_LINE = "bankfile bank.bnk\n";

std::string ends_after(int read, int announced) {
    // The first number is how many tracks were read whole, so a file cut inside the second of two
    // gives "1 of the 2".
    return "Error: MIDI file ends after " + std::to_string(read) + " of the " +
           std::to_string(announced) + " track chunks that its header announces\n";
}

// Two notes, 60 and 72, a quarter each, after a track name.
Bytes lead_track() {
    // Note 60 sounds from tick 0 to 96 and note 72 from 96 to 192, on channel 1. The two pitches
    // differ so that a transposition or a note selector can hit one and spare the other.
    return meta_event(0, 3, "Lead") + note_on(0, 0, 60, 100) + note_off(96, 0, 60, 0) +
           note_on(0, 0, 72, 100) + note_off(96, 0, 72, 0);
}
Bytes bass_track() {
    // One note of 192 ticks, as long as both lead notes together, on channel 2. Rules that name
    // channel 2 therefore affect this track and leave the lead alone.
    return note_on(0, 1, 36, 100) + note_off(192, 1, 36, 0);
}
Bytes two_tracks() {
    return midi_file(96, {lead_track(), bass_track()});
}
Bytes input_bank() {
    return make_bank({{"PIANO1", 0, 0}, {"BASS1", 0, 0}});
}

// rezed song.mid [rules.txt], in a folder holding song.mid (and the rule
// file with its bank): the exact status and standard error, only the
// program's own messages, and the files left (the song as well when the
// run succeeds).
HostileCase row(const std::string& label, const Bytes& midi, const Bytes* rules, int status,
                const std::string& err) {
    // A null rules pointer means a run without rule file and bank. The contents are copied into
    // the row, so the pointer needs to be valid only during the call. The bank is stored as
    // BANK.BNK while BANK_LINE asks for bank.bnk.
    HostileCase c;
    c.label = label;
    c.files = {{"song.mid", midi}};
    c.args = {"song.mid"};
    if (rules) {
        c.files.push_back({"rules.txt", *rules});
        c.files.push_back({"BANK.BNK", input_bank()});
        c.args.push_back("rules.txt");
    }
    c.status = status;
    c.any_out = true;
    c.err = REZED_BANNER + err;
    c.known_messages = true;
    // The expected files follow from the inputs and the status: all inputs stay, and song.rol
    // appears exactly when the status is 0. A caller that changes c.files afterwards has to adjust
    // c.left too.
    for (const auto& f : c.files) c.left.push_back(f.first);
    if (status == 0) c.left.push_back("song.rol");
    return c;
}

HostileCase rule_row(const std::string& label, const Bytes& rules, int status,
                     const std::string& err) {
    return row(label, two_tracks(), &rules, status, err);
}

// The offsets at which the chunks of a MIDI file begin.
std::vector<size_t> chunk_starts(const Bytes& midi) {
    // A chunk is a tag of 4 bytes, a length of 4 bytes and as many bytes of data. The header's
    // data is 6 bytes, so the first track starts at 14. The result has the header at index 0 and
    // track n at index n; fewer than 8 remaining bytes end the loop.
    std::vector<size_t> starts;
    for (size_t at = 0; at + 8 <= midi.size();) {
        starts.push_back(at);
        uint32_t length = 0;
        // The length is stored with its highest byte first, so each step moves the sum up by 8
        // bits: 00 00 00 06 gives 6. Without the cast a byte above 0x7F could be negative and
        // would set all the upper bits.
        for (size_t i = 4; i < 8; i++) length = length << 8 | static_cast<uint8_t>(midi[at + i]);
        at += 8 + length;
    }
    return starts;
}

std::vector<HostileCase> input_midi_cases() {
    std::vector<HostileCase> rows;
    // No header chunk at all.
    rows.push_back(row("0-byte file", "", nullptr, 1, "Error: expecting MThd\n"));
    {
        HostileCase r = row("/dev/null as the MIDI file", "", nullptr, 1,
                            "Error: expecting MThd\n");
        // row() has already placed song.mid among the files and in the list of what is left, so
        // both are emptied for a run that has no file in its folder.
        r.files.clear();
        r.args = {"/dev/null"};
        r.left.clear();
        rows.push_back(r);
    }
    rows.push_back(row("cut inside the header tag", "MTh", nullptr, 1, "Error: expecting MThd\n"));
    // Cut between track chunks, or inside a track's tag.
    const Bytes whole = two_tracks();
    // Index 0 is the header and index 1 the first track, so this is where the second track begins.
    // Cutting there keeps the first track whole.
    const size_t second = chunk_starts(whole)[2];
    rows.push_back(row("cut before the second of two tracks", whole.substr(0, second), nullptr, 1,
                       ends_after(1, 2)));
    // Two bytes of the tag, "MT", are left. Such a partial tag counts as the end of the file and
    // gives the same error as no tag at all, unlike four wrong bytes, which the junk row below
    // covers.
    rows.push_back(row("cut inside the second track's tag", whole.substr(0, second + 2), nullptr, 1,
                       ends_after(1, 2)));
    // 14 bytes are the whole header chunk: tag and length take 8, its data 6. It still announces
    // two tracks, and none follows.
    rows.push_back(row("header only, announcing two tracks", whole.substr(0, 14), nullptr, 1,
                       ends_after(0, 2)));
    {
        // The rule file is read first, then the song fails.
        Bytes rules = BANK_LINE + "assign bass1 * 2 * *\n";
        rows.push_back(row("cut between tracks, with a rule file", whole.substr(0, second), &rules,
                           1, BANK_READ + ends_after(1, 2)));
    }
    // A header that announces no track needs none; trailing bytes that are
    // no track chunk end the reading, however many tracks were announced.
    rows.push_back(row("header announcing no track", midi_header(1, 0, 96), nullptr, 0, ""));
    {
        HostileCase r = row("junk after all tracks", whole + Bytes(2, '\0'), nullptr, 0,
                            "Error: expecting MTrk - assuming EOF\n");
        r.same_song_as = whole;
        rows.push_back(r);
    }
    {
        // Four bytes that form another tag end the reading without failing the run: the status is
        // 0 and the song is made from the tracks read so far. It must therefore equal the song of
        // a file that holds the lead track alone.
        HostileCase r = row("junk in place of the second track", whole.substr(0, second) + "JUNK",
                            nullptr, 0, "Error: expecting MTrk - assuming EOF\n");
        r.same_song_as = midi_file(96, {lead_track()});
        rows.push_back(r);
    }
    {
        // A real song cut where its last track chunk begins.
        Bytes demo = read_file(SOURCE_DIR "/examples/demo.mid");
        std::vector<size_t> starts = chunk_starts(demo);
        if (starts.size() >= 3) {
            // One of the chunks is the header, the others are counted as tracks. With three chunks
            // that makes 2 tracks, and the cut file must report 1 of 2. A shorter demo file would
            // give no row, since no whole track would be left.
            int tracks = static_cast<int>(starts.size()) - 1;
            rows.push_back(row("demo.mid without its last track", demo.substr(0, starts.back()),
                               nullptr, 1, ends_after(tracks - 1, tracks)));
        }
    }
    // Frames-per-second timing.
    for (uint16_t division : {0xE728, 0xE250, 0xE878, 0x8000, 0xFFFF}) {
        char text[96];
        // A division with its highest bit set counts in frames: in 0xE728 the upper byte is -25,
        // for 25 frames a second, and the lower one 40 ticks a frame. The limit case 0x7FFF
        // follows below as a division that is accepted.
        std::snprintf(text, sizeof text,
                      "Error: SMPTE division 0x%04x (frames-per-second timing) is not supported\n",
                      division);
        // "Error: SMPTE division " has 22 characters, so the six from there on are the number as
        // printed, for instance 0xe728. The label thus shows the same spelling as the message.
        rows.push_back(row(std::string("SMPTE division ") + std::string(text + 22, 6),
                           midi_file(division, {lead_track()}), nullptr, 1, text));
    }
    rows.push_back(
        row("largest division in ticks", midi_file(0x7FFF, {lead_track()}), nullptr, 0, ""));
    return rows;
}

std::vector<HostileCase> input_rule_cases() {
    std::vector<HostileCase> rows;
    // Over-long lines: a comment is ignored whole, even when its tail reads
    // as a rule that would mute everything.
    for (size_t length : {128u, 300u, 4000u}) {
        // The tail has 19 characters; with the # and length - 20 filling characters the comment is
        // exactly as long as asked. At 128 that is one more than the 127 characters a rule line
        // may have.
        std::string tail = "assign mute * * * *";
        Bytes rules = "#" + std::string(length - 1 - tail.size(), '=') + tail + "\n" + BANK_LINE;
        HostileCase r = rule_row("comment of " + std::to_string(length) + " characters", rules, 0,
                                 BANK_READ);
        // The reference runs without the comment. If any part of the comment were taken as a rule,
        // the notes would be muted and the two songs would differ.
        r.same_song_as = two_tracks();
        r.reference_rules = BANK_LINE;
        rows.push_back(r);
    }
    {
        // The comment and its carriage return must be passed over as a whole, and the line after
        // it must still be read. The rule then mutes channel 2, so the reference has an empty
        // second track and no mute rule.
        Bytes rules = BANK_LINE + "#" + std::string(200, '-') + "\r\nassign mute * 2 * *\n";
        HostileCase r = rule_row("long DOS comment before a rule", rules, 0, BANK_READ);
        r.same_song_as = midi_file(96, {lead_track(), ""});
        r.reference_rules = BANK_LINE;
        rows.push_back(r);
    }
    {
        std::string line = "assign bass1 * 2 * *";
        // The rule has 20 characters, 104 spaces follow and "-12" ends it at 127, the longest line
        // allowed. Losing even the last character would give a transposition of -1. Whole, it
        // moves the bass from 36 to 24, the note written into the reference song.
        line += std::string(127 - line.size() - 3, ' ') + "-12";
        HostileCase r = rule_row("assign line of 127 characters", BANK_LINE + line + "\n", 0,
                                 BANK_READ);
        // Read whole: the bass is transposed by the number at its very end.
        r.same_song_as = midi_file(
            96, {lead_track(), note_on(0, 1, 24, 100) + note_off(192, 1, 24, 0)});
        r.reference_rules = BANK_LINE + "assign bass1 * 2 * *\n";
        rows.push_back(r);
        std::string longer = line + "0";
        rows.push_back(rule_row("assign line of 128 characters", BANK_LINE + longer + "\n", 1,
                                BANK_READ + "Syntax error: " + longer.substr(0, 127) + "\n"));
        std::string longest = line + std::string(5000, ' ') + "#";
        rows.push_back(rule_row("assign line of 5127 characters, no newline", BANK_LINE + longest,
                                1, BANK_READ + "Syntax error: " + longest.substr(0, 127) + "\n"));
    }
    {
        // A UTF-8 byte-order mark before the first line is skipped; a UTF-16
        // one, either way round, refuses the file.
        HostileCase r = rule_row("UTF-8 byte-order mark",
                                 "\xEF\xBB\xBF" + BANK_LINE + "assign mute * 2 * *\n", 0,
                                 BANK_READ);
        // The reference runs under the same rules without the mark. A mark taken as part of the
        // first word would spoil the bankfile line and so fail the run.
        r.same_song_as = two_tracks();
        r.reference_rules = BANK_LINE + "assign mute * 2 * *\n";
        rows.push_back(r);
        // The texts contain zero bytes, so their length of 6 is given; a plain literal would end
        // at the first one. The little-endian mark is written in octal because \xFE followed by b
        // would be read as one longer escape.
        const std::pair<const char*, Bytes> utf16[] = {
            {"UTF-16 rule file, little-endian", Bytes("\377\376b\0a\0", 6)},
            {"UTF-16 rule file, big-endian", Bytes("\xFE\xFF\0b\0a", 6)}};
        for (const auto& text : utf16)
            rows.push_back(
                rule_row(text.first, text.second, 1,
                         "Error: Rule file rules.txt is UTF-16 text: save it as ASCII or UTF-8\n"));
    }
    {
        // The word bankfile, a space and the path of 159 characters make a line of 168. It is
        // refused by its length before any bank is looked for, so the message about reading a bank
        // is absent.
        std::string bank_line = "bankfile " + std::string(150, 'd') + "/bank.bnk";
        rows.push_back(rule_row("bank path of 159 characters", bank_line + "\n", 1,
                                "Syntax error: " + bank_line.substr(0, 127) + "\n"));
    }
    // Numbers out of range, or no whole numbers.
    for (const char* line :
         {"assign mute 1000 * * *", "assign mute 129 * * *", "assign mute * 266 * *",
          "assign mute * 17 * *", "assign mute * * 128 *", "assign mute * * * 200",
          "assign mute x1 * * *", "assign mute * * 1.5 *", "assign mute * * * +-",
          "assign mute -2 * * *", "assign mute ** * * *", "assign piano1 * * * * 300",
          "assign piano1 * * * * 128", "assign piano1 * * * * -128", "assign piano1 * * * * 12x"}) {
        // Each line breaks one field: a track may be at most 128, a channel 16, a program or note
        // 127, and a transposition of 128 either way is already too much. 266 is telling, since
        // stored in one byte it would turn into the valid channel 10. The message repeats the line
        // unchanged.
        rows.push_back(
            rule_row(line, BANK_LINE + line + "\n", 1, BANK_READ + "Syntax error: " + line + "\n"));
    }
    {
        // -1 still selects anything, as stored files write it: every note muted.
        HostileCase r = rule_row("-1 selects any track", BANK_LINE + "assign mute -1 * * *\n", 0,
                                 BANK_READ);
        // Both tracks are kept but empty, so the reference has the same number of tracks and no
        // note, which is what muting everything must amount to.
        r.same_song_as = midi_file(96, {"", ""});
        r.reference_rules = BANK_LINE;
        rows.push_back(r);
        // Track and channel 0 select nothing; 128 only the 128th track.
        r = rule_row(
            "track and channel 0, track 128",
            BANK_LINE + "assign mute 0 * * *\nassign mute * 0 * *\nassign mute 128 * * *\n", 0,
            BANK_READ);
        r.same_song_as = two_tracks();
        r.reference_rules = BANK_LINE;
        rows.push_back(r);
    }
    {
        // Transposed out of 1..127, a note is not placed: 72 + 60 and
        // 60 - 60 go, 60 + 60 stays.
        Bytes up = BANK_LINE + "assign piano1 * 1 * * 60\n";
        HostileCase r = rule_row("transposed above 127", up, 0, BANK_READ);
        r.same_song_as = midi_file(
            96, {meta_event(0, 3, "Lead") + note_on(0, 0, 60, 100) + note_off(96, 0, 60, 0),
                 bass_track()});
        rows.push_back(r);
        // The first rule selects note 60 alone and takes it to 0, so note 72 stays as it is. The
        // second takes the bass from 36 to 0. In the reference, 72 begins after a delta of 96 to
        // keep its place although the note before it is gone.
        Bytes down = BANK_LINE + "assign piano1 * 1 * 60 -60\nassign piano1 * 2 * * -36\n";
        r = rule_row("transposed to 0", down, 0, BANK_READ);
        r.same_song_as = midi_file(
            96, {meta_event(0, 3, "Lead") + note_on(96, 0, 72, 100) + note_off(96, 0, 72, 0), ""});
        rows.push_back(r);
    }
    {
        // Many rules: the last of 32766 selects the bass, as the first would.
        Bytes many = BANK_LINE;
        // The tracks run from 3 to 128 and the song has just two, so none of these 32765 rules
        // selects a note. If a rule were lost or the count overflowed, the last line would not
        // mute the bass.
        for (int i = 0; i < 32765; i++)
            many += "assign mute " + std::to_string(3 + i % 126) + " * * " +
                    std::to_string(i % 128) + "\n";
        many += "assign mute * 2 * *\n";
        HostileCase r = rule_row("32766 rules, the last one matches", many, 0, BANK_READ);
        r.same_song_as = midi_file(96, {lead_track(), ""});
        rows.push_back(r);
    }
    return rows;
}

// ---- roldump.

// A small song: two notes on voice 0, an instrument change, a tempo change.
Bytes small_song() {
    rol::Song s;
    s.base_tempo = 120.0f;
    // The tempo changes at tick 12, exactly where the second note and the second instrument begin,
    // so one short song makes roldump handle all three kinds of change.
    s.tempos = {{0, 1.0f}, {12, 1.5f}};
    s.voices = {rol::voice(24, {{60, 12}, {64, 12}}, {{0, "piano1"}, {12, "brass"}})};
    return s.bytes();
}

// Every voice full of one-tick notes: a file of 1.4 MB whose MIDI form
// takes some tens of megabytes to build (unused under the address sanitizer).
[[maybe_unused]] Bytes big_song() {
    rol::Song s;
    // 11 voices of 32767 notes make 360437 notes, and each takes one tick, so a voice is 32767
    // ticks long, the largest value of a signed 16-bit number.
    std::vector<rol::Record> notes(32767, {60, 1});
    s.voices = std::vector<Bytes>(11, rol::voice(32767, notes));
    return s.bytes();
}

// The bytes roldump writes for the small song in a folder of its own.
Bytes roldump_reference(const std::vector<std::string>& kind) {
    TempDir dir;
    write_file(dir.file("song.rol"), small_song());
    // The option is completed by the fixed names, so {"--midi"} runs as --midi out song.rol. The
    // input is the song that roldump_row places in each folder, which is why the bytes can be
    // compared directly.
    std::vector<std::string> args = kind;
    args.push_back("out");
    args.push_back("song.rol");
    RunResult r = run_program(ROLDUMP_PATH, args, dir.path);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir.file("out"));
}

// What a path is: "device", "fifo", "link 777", or a file's mode in octal.
std::string kind_of(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return "missing";
    char text[16];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(info.st_mode & 07777));
    // The link test comes first because lstat reports the link and not its target, so a link to a
    // device is a link here. Regular files and folders both fall through to their plain mode, for
    // instance "640".
    if (S_ISLNK(info.st_mode)) return std::string("link ") + text;
    if (S_ISCHR(info.st_mode)) return "device";
    if (S_ISFIFO(info.st_mode)) return "fifo";
    return text;
}

void make_link(const std::string& target, const std::string& link) {
    // ASSERT leaves only this function; the preparation that called it goes on, with the failure
    // recorded.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// roldump ARGS in a folder holding the small song as song.rol.
HostileCase roldump_row(const std::string& label,
                        const std::function<void(const std::string&)>& prepare,
                        const std::vector<std::string>& args, int status, const std::string& out,
                        const std::string& err, const std::vector<std::string>& left,
                        const std::function<void(const std::string&)>& check, int resource = -1,
                        rlim_t limit = RLIM_INFINITY, const std::vector<int>& closed = {},
                        const std::vector<int>& ignored = {}) {
    HostileCase c;
    c.label = label;
    c.roldump = true;
    // Callers that need more inputs append to files on the returned row or write them in prepare.
    // The defaults mean no resource limit, no closed descriptor and no ignored signal.
    c.files = {{"song.rol", small_song()}};
    c.prepare = prepare;
    c.args = args;
    c.status = status;
    c.out = out;
    c.err = err;
    c.left = left;
    c.check = check;
    c.resource = resource;
    c.limit = limit;
    c.closed = closed;
    c.ignored = ignored;
    return c;
}

std::vector<HostileCase> roldump_cases() {
    const Bytes midi = roldump_reference({"--midi"});
    const Bytes svg = roldump_reference({"--svg"});
    // The lambdas below capture old and midi by value. They run when the rows are judged, long
    // after this function has returned, so references to its locals would be dangling by then.
    const Bytes old = "old contents\n";
    const std::string usage_start = "Usage:\n";
    std::vector<HostileCase> cases;
    auto none = [](const std::string&) {};

    // Outputs that name an input.
    cases.push_back(roldump_row(
        "svg over its song", none, {"--svg", "song.rol", "song.rol"}, 1, "",
        "roldump: output file song.rol would replace an input file\n", {"song.rol"},
        [](const std::string& d) { EXPECT_EQ(read_file((d + "/song.rol")), small_song()); }));
    // A comparison of the two spellings would miss this one: ./song.rol and song.rol differ as
    // text but are one file. The message keeps the spelling given on the command line.
    cases.push_back(roldump_row(
        "midi over its song by another name", none, {"--midi", "./song.rol", "song.rol"}, 1, "",
        "roldump: output file ./song.rol would replace an input file\n", {"song.rol"},
        [](const std::string& d) { EXPECT_EQ(read_file((d + "/song.rol")), small_song()); }));
    // The names have nothing in common and neither is a link to the other; only the identity of
    // the file, its device and inode, tells that they are one.
    cases.push_back(roldump_row(
        "midi over a hard link to its song",
        [](const std::string& d) {
            ASSERT_EQ(link((d + "/song.rol").c_str(), (d + "/hard.rol").c_str()), 0);
        },
        {"--midi", "hard.rol", "song.rol"}, 1, "",
        "roldump: output file hard.rol would replace an input file\n", {"hard.rol", "song.rol"},
        [](const std::string& d) { EXPECT_EQ(read_file((d + "/hard.rol")), small_song()); }));
    cases.push_back(roldump_row(
        "midi over a symlink to its song",
        [](const std::string& d) { make_link("song.rol", (d + "/soft.mid")); },
        {"--midi", "soft.mid", "song.rol"}, 1, "",
        "roldump: output file soft.mid would replace an input file\n", {"soft.mid", "song.rol"},
        [](const std::string& d) {
            EXPECT_EQ(kind_of((d + "/soft.mid")).compare(0, 4, "link"), 0);
        }));
    // o.mid is not in the list of files left: the clash of the rule files has to be found before
    // the MIDI output is put in place.
    cases.push_back(roldump_row(
        "rule file out over the rule file in",
        [](const std::string& d) { write_file((d + "/r.rules"), "bankfile X.BNK\n"); },
        {"--midi", "o.mid", "--rules", "r.rules", "--rules-out", "r.rules", "song.rol"}, 1, "",
        "roldump: output file r.rules would replace an input file\n", {"r.rules", "song.rol"},
        [](const std::string& d) { EXPECT_EQ(read_file((d + "/r.rules")), "bankfile X.BNK\n"); }));
    // o.mid does not exist yet, so there is no file whose identity could be compared; the two
    // outputs have to be recognised by where their names lead.
    cases.push_back(roldump_row("midi file and rule file one file", none,
                                {"--midi", "o.mid", "--rules-out", "o.mid", "song.rol"}, 1, "",
                                "roldump: the MIDI file and the rule file would both be o.mid\n",
                                {"song.rol"}, nullptr));

    // Paths that are not regular files are written directly and kept.
    cases.push_back(roldump_row(
        "the null device", none, {"--midi", "/dev/null", "song.rol"}, 0, "", "", {"song.rol"},
        [](const std::string&) { EXPECT_EQ(kind_of("/dev/null"), "device"); }));
    cases.push_back(
        roldump_row("a full device", none, {"--svg", "/dev/full", "song.rol"}, 1, "",
                    "roldump: cannot write /dev/full: No space left on device\n", {"song.rol"},
                    [](const std::string&) { EXPECT_EQ(kind_of("/dev/full"), "device"); }));
    // The device behind the link is written directly. Replacing the path by a new file would turn
    // the link into a regular file, which the mode "link 777" rules out.
    cases.push_back(roldump_row(
        "a symlink to a full device",
        [](const std::string& d) { make_link("/dev/full", (d + "/full.mid")); },
        {"--midi", "full.mid", "song.rol"}, 1, "",
        "roldump: cannot write full.mid: No space left on device\n", {"full.mid", "song.rol"},
        [](const std::string& d) { EXPECT_EQ(kind_of((d + "/full.mid")), "link 777"); }));
    cases.push_back(roldump_row("standard output as -", none, {"--midi", "-", "song.rol"}, 0, midi,
                                "", {"song.rol"}, nullptr));
    cases.push_back(roldump_row("the picture on standard output", none, {"--svg", "-", "song.rol"},
                                0, svg, "", {"song.rol"}, nullptr));
    // The message carries the system's reason. The folder must not be taken for a regular file to
    // be replaced, nor for a device to be written into.
    cases.push_back(roldump_row(
        "a folder", [](const std::string& d) { mkdir((d + "/sub").c_str(), 0755); },
        {"--midi", "sub", "song.rol"}, 1, "", "roldump: cannot create sub: Is a directory\n",
        {"song.rol", "sub"}, nullptr));
    cases.push_back(roldump_row(
        "a missing folder", none, {"--midi", "no/such.mid", "song.rol"}, 1, "",
        "roldump: cannot create no/such.mid: No such file or directory\n", {"song.rol"}, nullptr));
    // As for rezed's .ROL: a link to nothing makes the file it names.
    cases.push_back(roldump_row(
        "a dangling symlink",
        [](const std::string& d) { make_link("gone.mid", (d + "/dangling.mid")); },
        {"--midi", "dangling.mid", "song.rol"}, 0, "", "", {"dangling.mid", "gone.mid", "song.rol"},
        nullptr));

    // Regular files are replaced whole: through symlinks, with their mode.
    cases.push_back(roldump_row(
        "a symlink to a regular file",
        [old](const std::string& d) {
            write_file((d + "/real.mid"), old);
            make_link("real.mid", (d + "/link.mid"));
        },
        {"--midi", "link.mid", "song.rol"}, 0, "", "", {"link.mid", "real.mid", "song.rol"},
        [midi](const std::string& d) {
            EXPECT_EQ(kind_of((d + "/link.mid")), "link 777");
            EXPECT_EQ(read_file((d + "/real.mid")), midi);
        }));
    // The replacement is a new file, so the mode has to be carried over from the old one. The new
    // contents are compared too, as an untouched old file would have the right mode as well.
    cases.push_back(roldump_row(
        "an existing file keeps its mode",
        [old](const std::string& d) {
            write_file((d + "/old.mid"), old);
            chmod((d + "/old.mid").c_str(), 0640);
        },
        {"--midi", "old.mid", "song.rol"}, 0, "", "", {"old.mid", "song.rol"},
        [midi](const std::string& d) {
            EXPECT_EQ(kind_of((d + "/old.mid")), "640");
            EXPECT_EQ(read_file((d + "/old.mid")), midi);
        }));
    // The limit of 2048 bytes is smaller than the picture. With SIGXFSZ ignored the write fails
    // with an error instead of killing the program, so roldump can report it, and the old picture
    // must still be there.
    cases.push_back(roldump_row(
        "a file-size limit keeps the old picture",
        [old](const std::string& d) { write_file((d + "/old.svg"), old); },
        {"--svg", "old.svg", "song.rol"}, 1, "", "roldump: cannot write old.svg: File too large\n",
        {"old.svg", "song.rol"},
        [old](const std::string& d) { EXPECT_EQ(read_file((d + "/old.svg")), old); }, RLIMIT_FSIZE,
        2048, {}, {SIGXFSZ}));

    // Closed descriptors: the files opened later do not take their numbers.
    cases.push_back(
        roldump_row("standard output and error closed", none, {"--midi", "out.mid", "song.rol"}, 0,
                    "", "", {"out.mid", "song.rol"},
                    [midi](const std::string& d) { EXPECT_EQ(read_file((d + "/out.mid")), midi); },
                    -1, RLIM_INFINITY, {1, 2}));
    // The text form has standard output as its one destination. With that closed the run still
    // counts as a success, and nothing is expected anywhere.
    cases.push_back(roldump_row("all three closed, text form", none, {"song.rol"}, 0, "", "",
                                {"song.rol"}, nullptr, -1, RLIM_INFINITY, {0, 1, 2}));

    // Bad rule files and arguments: nothing is written.
    cases.push_back(roldump_row("a missing rule file", none,
                                {"--midi", "o.mid", "--rules", "none.rules", "song.rol"}, 1, "",
                                "roldump: cannot open none.rules\n", {"song.rol"}, nullptr));
    cases.push_back(roldump_row("a device as rule file", none,
                                {"--midi", "o.mid", "--rules", "/dev/zero", "song.rol"}, 1, "",
                                "roldump: cannot open /dev/zero\n", {"song.rol"}, nullptr));
    // A FIFO is not even opened: the open would wait for a writer.
    cases.push_back(roldump_row(
        "a FIFO as rule file", [](const std::string& d) { make_fifo(d + "/fifo.rules"); },
        {"--midi", "o.mid", "--rules", "fifo.rules", "song.rol"}, 1, "",
        "roldump: cannot open fifo.rules\n", {"fifo.rules", "song.rol"}, nullptr));
    cases.push_back(roldump_row(
        "a folder as rule file", [](const std::string& d) { mkdir((d + "/sub").c_str(), 0755); },
        {"--midi", "o.mid", "--rules", "sub", "song.rol"}, 1, "", "roldump: cannot open sub\n",
        {"song.rol", "sub"}, nullptr));
    cases.push_back(roldump_row(
        "an assign line without its program",
        [](const std::string& d) {
            // The line has its instrument, track and channel but no program. The lines end in
            // carriage return and line feed, so the row also shows that the carriage return is not
            // counted as the missing fourth word.
            write_file((d + "/bad.rules"), "bankfile X.BNK\r\nassign piano1 * *\r\n");
        },
        {"--midi", "o.mid", "--rules", "bad.rules", "song.rol"}, 1, "",
        "roldump: bad.rules line 2: an assign line needs an instrument, a track, a channel and a "
        "program\n",
        {"bad.rules", "song.rol"}, nullptr));
    cases.push_back(roldump_row(
        "a UTF-16 rule file",
        [](const std::string& d) { write_file((d + "/u.rules"), Bytes("\377\376b\0a\0n\0", 8)); },
        {"--midi", "o.mid", "--rules", "u.rules", "song.rol"}, 1, "",
        "roldump: u.rules is UTF-16 text: save it as ASCII or UTF-8\n", {"song.rol", "u.rules"},
        nullptr));
    cases.push_back(roldump_row(
        "an assign line of 128 characters",
        [](const std::string& d) {
            // The rule itself has 21 characters and is complete; 107 spaces bring it to 128.
            // Trailing spaces thus count towards the limit of 127.
            std::string line = "assign piano1 * * 5 *";
            write_file((d + "/long.rules"),
                       "bankfile X.BNK\n" + line + std::string(128 - line.size(), ' ') + "\n");
        },
        {"--midi", "o.mid", "--rules", "long.rules", "song.rol"}, 1, "",
        "roldump: long.rules line 2: an assign line is longer than 127 characters\n",
        {"long.rules", "song.rol"}, nullptr));
    cases.push_back(
        roldump_row("a bank name of two words", none,
                    {"--midi", "o.mid", "--rules-out", "o.rules", "--bank", "my bank", "song.rol"},
                    1, "", "roldump: the bank name \"my bank\" is not one word of a rule file\n",
                    {"song.rol"}, nullptr));
    // "bankfile " takes 9 of the 127 characters of a line, which leaves 118 for the name, so 119
    // is the shortest name that must be refused.
    cases.push_back(roldump_row(
        "a bank name longer than a bankfile line holds", none,
        {"--midi", "o.mid", "--rules-out", "o.rules", "--bank", std::string(119, 'b'), "song.rol"},
        1, "",
        "roldump: the bank name \"" + std::string(119, 'b') +
            "\" is longer than the 118 characters that a bankfile line of 127 can hold\n",
        {"song.rol"}, nullptr));
    cases.push_back(roldump_row(
        "a bank name with a control character", none,
        {"--midi", "o.mid", "--rules-out", "o.rules", "--bank", "a\x1a.bnk", "song.rol"}, 1, "",
        "roldump: the bank name \"a\x1a.bnk\" holds a control character, which a rule file "
        "cannot hold\n",
        {"song.rol"}, nullptr));
    // The song is cut at byte 300, where the next event count would start, so the message gives
    // offset 300 with 0 bytes remaining. Neither o.mid nor o.rules may be left, since the song is
    // checked before anything is written.
    cases.push_back(roldump_row(
        "a broken song",
        [](const std::string& d) { write_file((d + "/cut.rol"), small_song().substr(0, 300)); },
        {"--midi", "o.mid", "--rules-out", "o.rules", "cut.rol"}, 1, "",
        "roldump: cut.rol: offset 300: file cut short: an event count needs 2 bytes, 0 remain\n",
        {"cut.rol", "song.rol"}, nullptr));
    // In turn: --rules without --midi, --bank without --rules-out, two forms at once, --midi
    // twice, no song, and a --rules that takes song.rol as its value and so leaves no song either.
    const std::vector<std::vector<std::string>> usage_errors = {
        {"--rules", "r.rules", "song.rol"},
        {"--midi", "o.mid", "--bank", "B.BNK", "song.rol"},
        {"--midi", "o.mid", "--svg", "o.svg", "song.rol"},
        {"--midi", "o.mid", "--midi", "p.mid", "song.rol"},
        {"--midi", "o.mid"},
        {"--midi", "o.mid", "--rules", "song.rol"},
    };
    for (const auto& args : usage_errors) {
        HostileCase c = roldump_row("usage:", none, args, 1, "", usage_start, {"song.rol"},
                                    nullptr);
        for (const std::string& a : args) c.label += " " + a;
        // Only the beginning of standard error is compared, so the usage text can change without
        // touching these rows.
        c.err_is_start = true;
        cases.push_back(c);
    }
    return cases;
}

// ---- Every program's outputs: two outputs, or an output and an input,
// that name one file; a failure of the second output; paths that lead to
// the process's own descriptors; rezed's -o; bnktool's links and devices.

// A GENMIDI bank of 175 instruments alike.
Bytes genmidi() {
    using namespace import_fixtures;
    return genmidi_lump(
        {{0, 0, {0x21, 0x10, 0xF0, 0x33, 0}, {0x21, 0x00, 0xF0, 0x33, 0}, 0x0E, 0, "Lead"}});
}

// What bnktool writes to `out` with the arguments, in a folder of its own
// holding the files.
Bytes bnktool_reference(const std::vector<std::pair<std::string, Bytes>>& files,
                        const std::vector<std::string>& args, const std::string& out) {
    TempDir dir;
    for (const auto& f : files) write_file(dir.file(f.first), f.second);
    RunResult r = run_program(BNKTOOL_PATH, args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // With "-" as the output bnktool writes to standard output, so the captured text is the result
    // and there is no file to read.
    return out == "-" ? r.out : read_file(dir.file(out));
}

std::vector<HostileCase> roldump_output_cases() {
    const Bytes midi = roldump_reference({"--midi"});
    const Bytes svg = roldump_reference({"--svg"});
    const Bytes old = "old contents\n";
    std::vector<HostileCase> cases;
    auto none = [](const std::string&) {};
    auto keeps_old = [old](const std::string& d) { EXPECT_EQ(read_file(d + "/keep.mid"), old); };

    // One file under two names, or under a name not there yet.
    cases.push_back(roldump_row("the rule file is the MIDI file by another spelling", none,
                                {"--midi", "x.mid", "--rules-out", "./x.mid", "song.rol"}, 1, "",
                                "roldump: the MIDI file and the rule file would both be x.mid\n",
                                {"song.rol"}, nullptr));
    // Neither x.mid nor the target of the link exists. Following l.rules to the name it leads to
    // shows that both outputs would end up as x.mid.
    cases.push_back(roldump_row(
        "the rule file a dangling link to the MIDI file",
        [](const std::string& d) { make_link("x.mid", d + "/l.rules"); },
        {"--midi", "x.mid", "--rules-out", "l.rules", "song.rol"}, 1, "",
        "roldump: the MIDI file and the rule file would both be x.mid\n", {"l.rules", "song.rol"},
        nullptr));
    cases.push_back(roldump_row(
        "the MIDI file through a link to a folder, the rule file beside it",
        [](const std::string& d) {
            // via leads to real, so via/x.mid and real/x.mid are one file though neither exists.
            // The folders have to be compared by identity and then the last names. Afterwards real
            // must be empty, without an output or a temporary file.
            mkdir((d + "/real").c_str(), 0755);
            make_link("real", d + "/via");
        },
        {"--midi", "via/x.mid", "--rules-out", "real/x.mid", "song.rol"}, 1, "",
        "roldump: the MIDI file and the rule file would both be via/x.mid\n",
        {"real", "song.rol", "via"},
        [](const std::string& d) { EXPECT_TRUE(folder_entries(d + "/real").empty()); }));

    // The second output fails before the first is renamed: the old file stays.
    HostileCase second = roldump_row(
        "a rule file in a missing folder keeps the old MIDI file", none,
        {"--midi", "keep.mid", "--rules-out", "nosuchdir/k.rules", "song.rol"}, 1, "",
        "roldump: cannot create nosuchdir/k.rules: No such file or directory\n",
        {"keep.mid", "song.rol"}, keeps_old);
    // roldump_row places the song alone, so the old MIDI file is added here. The row is then
    // changed into the unprivileged one, which shares the file and the check that it is kept.
    second.files.push_back({"keep.mid", old});
    cases.push_back(second);
    second.label = "unprivileged: a rule file in a folder not writable keeps the old MIDI file";
    second.unprivileged = true;
    second.prepare = [](const std::string& d) { mkdir((d + "/ro").c_str(), 0555); };
    second.args = {"--midi", "keep.mid", "--rules-out", "ro/k.rules", "song.rol"};
    second.err = "roldump: cannot create ro/k.rules: Permission denied\n";
    second.left = {"keep.mid", "ro", "song.rol"};
    cases.push_back(second);

    // The process's own descriptors are written as standard output is,
    // whatever they are open on (here pipes).
    struct Own {
        const char* kind;
        const char* path;
        bool on_error;
    };
    for (Own own : {Own{"--midi", "/dev/stdout", false}, Own{"--midi", "/dev/fd/1", false},
                    Own{"--midi", "/proc/self/fd/1", false}, Own{"--midi", "/dev/stderr", true},
                    Own{"--svg", "/dev/stdout", false}}) {
        // The reference binds to one of two constants of the same type, so nothing is copied. The
        // bytes are then expected on standard error or standard output as on_error says, and the
        // other stream must stay empty.
        const Bytes& bytes = std::string(own.kind) == "--svg" ? svg : midi;
        HostileCase c = roldump_row(std::string(own.kind) + " " + own.path + " on a pipe", none,
                                    {own.kind, own.path, "song.rol"}, 0, own.on_error ? "" : bytes,
                                    own.on_error ? bytes : "", {"song.rol"}, nullptr);
        c.output_to = PIPES;
        cases.push_back(c);
    }
    // One output says - and the other names the same descriptor through /dev/stdout. Written both,
    // the MIDI bytes and the rules would be mixed in one stream.
    HostileCase both = roldump_row("- and /dev/stdout are one file", none,
                                   {"--midi", "-", "--rules-out", "/dev/stdout", "song.rol"}, 1, "",
                                   "roldump: the MIDI file and the rule file would both be -\n",
                                   {"song.rol"}, nullptr);
    both.output_to = PIPES;
    cases.push_back(both);
    // Standard output that cannot be written gives the reason too.
    HostileCase full = roldump_row(
        "the text form on a full device", none, {"song.rol"}, 1, "",
        "roldump: cannot write standard output: No space left on device\n", {"song.rol"}, nullptr);
    full.output_to = "/dev/full";
    cases.push_back(full);
    full.label = "--help on a full device";
    full.args = {"--help"};
    full.err = "roldump: cannot write standard output: No space left on device\n";
    cases.push_back(full);
    return cases;
}

std::vector<HostileCase> bnktool_output_cases() {
    const Bytes lump = genmidi();
    const Bytes bank = make_bank({{"PIANO1", 0, 0}, {"SNARE", 1, 7}});
    const std::vector<std::pair<std::string, Bytes>> inputs = {{"lump.op2", lump},
                                                               {"in.bnk", bank}};
    const Bytes normalized = bnktool_reference(inputs, {"normalize", "in.bnk", "-o", "o.bnk"},
                                               "o.bnk");
    // The listing is used three times: as the expected text of dump, as the expected file of dump
    // -o, and as the input of the build row, which must give back the original bank byte for byte.
    const Bytes text = bnktool_reference(inputs, {"dump", "in.bnk"}, "-");
    const Bytes imported = bnktool_reference(inputs, {"import", "lump.op2", "-o", "F.BNK"},
                                             "F.BNK");
    std::vector<HostileCase> cases;
    auto add = [&](const std::string& label, const std::vector<std::string>& args, int status,
                   const std::string& out, const std::string& err,
                   const std::vector<std::string>& more_left) {
        HostileCase c;
        c.label = label;
        c.bnktool = true;
        c.files = inputs;
        c.args = args;
        c.status = status;
        c.out = out;
        c.err = err;
        c.left = {"in.bnk", "lump.op2"};
        c.left.insert(c.left.end(), more_left.begin(), more_left.end());
        cases.push_back(c);
        // The pointer leads into the vector and is valid only until the next add, whose push_back
        // may move all rows. Each row must therefore be completed before the next one is added.
        return &cases.back();
    };

    // The bank and the rule file one file, whether or not it exists.
    add("the rule file is the bank by another spelling",
        {"import", "lump.op2", "-o", "X.BNK", "--gm-rules", "./X.BNK"}, 1, "",
        "bnktool: ./X.BNK is named for both the bank and the rule file\n", {});
    add("the rule file a dangling link to the bank",
        {"import", "lump.op2", "-o", "X.BNK", "--gm-rules", "r.rules"}, 1, "",
        "bnktool: r.rules is named for both the bank and the rule file\n", {"r.rules"})
        ->prepare = [](const std::string& d) { make_link("X.BNK", d + "/r.rules"); };
    add("both on standard output", {"import", "lump.op2", "-o", "-", "--gm-rules", "-"}, 1, "",
        "bnktool: - is named for both the bank and the rule file\n", {});
    // The link is followed for the comparison, so writing to l.bnk counts as replacing in.bnk,
    // even though normalize could have read its input completely before.
    add("the bank over its input through a link", {"normalize", "in.bnk", "-o", "l.bnk"}, 1, "",
        "bnktool: l.bnk would replace an input file\n", {"l.bnk"})
        ->prepare = [](const std::string& d) { make_link("in.bnk", d + "/l.bnk"); };

    // A symbolic link is written through: the link stays, its target gets
    // the bank; a link to nothing makes its target.
    HostileCase* c = add("-o a link to a bank", {"normalize", "in.bnk", "-o", "link.bnk"}, 0, "",
                         "", {"link.bnk", "real.bnk"});
    c->prepare = [](const std::string& d) {
        write_file(d + "/real.bnk", OLDER);
        make_link("real.bnk", d + "/link.bnk");
    };
    // The bank must be found under the target's name and equal the one that a plain output name
    // gives. check makes sure that the link itself was not replaced.
    c->contents = {{"real.bnk", normalized}};
    c->check = [](const std::string& d) { EXPECT_EQ(link_of(d + "/link.bnk"), "real.bnk"); };
    c = add("-o a dangling link", {"normalize", "in.bnk", "-o", "link.bnk"}, 0, "", "",
            {"link.bnk", "new.bnk"});
    c->prepare = [](const std::string& d) { make_link("new.bnk", d + "/link.bnk"); };
    c->contents = {{"new.bnk", normalized}};
    c->check = [](const std::string& d) { EXPECT_EQ(link_of(d + "/link.bnk"), "new.bnk"); };

    // Devices and standard output are written as they are.
    add("the bank on a full device", {"normalize", "in.bnk", "-o", "/dev/full"}, 1, "",
        "bnktool: cannot write /dev/full: No space left on device\n", {});
    add("build on standard output", {"build", "t.txt", "-o", "-"}, 0, bank, "", {"t.txt"})
        ->files.push_back({"t.txt", text});
    add("dump -o", {"dump", "in.bnk", "-o", "in.txt"}, 0, "", "", {"in.txt"})->contents = {
        {"in.txt", text}};
    add("dump -o -", {"dump", "in.bnk", "-o", "-"}, 0, text, "", {});
    add("dump on a full device", {"dump", "in.bnk"}, 1, "",
        "bnktool: cannot write standard output: No space left on device\n", {})
        ->output_to = "/dev/full";

    // Why an output cannot be made.
    c = add("unprivileged: a bank in a folder not writable",
            {"normalize", "in.bnk", "-o", "ro/o.bnk"}, 1, "",
            "bnktool: cannot create ro/o.bnk: Permission denied\n", {"ro"});
    c->unprivileged = true;
    c->prepare = [](const std::string& d) { mkdir((d + "/ro").c_str(), 0555); };
    // A folder with the sticky bit keeps another user's rule file from
    // being replaced: found before the bank takes its place.
    if (geteuid() == 0) {
        // This needs a file that belongs to somebody other than the user of the program. Only root
        // can write one and then run bnktool as another user, so both rows are left out for
        // ordinary users.
        c = add("unprivileged: the rule file another user's in a sticky folder",
                {"import", "lump.op2", "-o", "F.BNK", "--gm-rules", "sticky/f.rules"}, 1, "",
                "bnktool: cannot create sticky/f.rules: Operation not permitted\n",
                {"F.BNK", "sticky"});
        c->unprivileged = true;
        c->files.push_back({"F.BNK", OLDER});
        c->prepare = [](const std::string& d) {
            mkdir((d + "/sticky").c_str(), 0755);
            // mkdir takes the umask off the mode it is given, so the sticky bit and the write
            // permission for everyone are set by a separate chmod. In such a folder anyone may
            // create files, but a file can be replaced only by its owner, the folder's owner or
            // root.
            chmod((d + "/sticky").c_str(), 01777);
            write_file(d + "/sticky/f.rules", "# old\n");
        };
        // Making a temporary file in the folder would succeed, so a program that stopped checking
        // there would replace F.BNK first and fail on the rule file afterwards. Both old files
        // must still be in place.
        c->contents = {{"F.BNK", OLDER}, {"sticky/f.rules", "# old\n"}};
        c->check = [](const std::string& d) {
            EXPECT_EQ(folder_entries(d + "/sticky"), std::vector<std::string>{"f.rules"});
        };
        // The same as root, whom the sticky bit lets through.
        c = add("the rule file in a sticky folder, as its owner",
                {"import", "lump.op2", "-o", "F.BNK", "--gm-rules", "sticky/f.rules"}, 0, "", "",
                {"F.BNK", "sticky"});
        c->files.push_back({"F.BNK", OLDER});
        // The new row is already the last element, so the row before it, with the sticky folder,
        // is at size() - 2. Its preparation is copied so that both rows start from the same folder
        // and differ only in the user.
        c->prepare = cases[cases.size() - 2].prepare;
        c->contents = {{"F.BNK", imported}};
    }
    return cases;
}

std::vector<HostileCase> rezed_output_cases() {
    const Bytes song = one_note();
    const Reference plain = convert_normally({{"song.mid", song}}, {"song.mid"}, "song.rol");
    const Bytes rules = "# nothing\n";
    // A rule file with nothing but a comment still changes what rezed prints, so rows with a rule
    // file take their expected text from this run and not from progress().
    const Reference ruled = convert_normally({{"song.mid", song}, {"rules.txt", rules}},
                                             {"song.mid", "rules.txt"}, "song.rol");
    const std::string before_output =
        "Scanning Midi File: song.mid\nScanning done.\nChannels used: 1\n"
        "Patches (programs) used:\n None.\nAssigning voices.\n";
    std::vector<HostileCase> cases;
    auto add = [&](const std::string& label, const std::vector<std::string>& args, int status,
                   const std::string& out, const std::string& err,
                   const std::vector<std::string>& left) {
        HostileCase c;
        c.label = "rezed " + label;
        c.files = {{"song.mid", song}, {"rules.txt", rules}, {"two.bnk", TWO_INSTRUMENTS}};
        c.args = args;
        c.status = status;
        c.out = out;
        c.err = REZED_BANNER + err;
        c.left = {"rules.txt", "song.mid", "two.bnk"};
        c.left.insert(c.left.end(), left.begin(), left.end());
        c.known_messages = true;
        cases.push_back(c);
        return &cases.back();
    };
    std::string with_rules = ruled.run.out;
    // The reference run wrote song.rol, 8 characters, and the row writes sub/out.rol. The name of
    // the output is exchanged and the rest of the text must be the same.
    with_rules.replace(with_rules.find("song.rol"), 8, "sub/out.rol");

    // -o names the .ROL file, before or after the other arguments.
    add("-o before the MIDI file", {"-o", "out.rol", "song.mid"}, 0,
        progress("song.mid", "out.rol"), "", {"out.rol"})
        ->contents = {{"out.rol", plain.rol}};
    HostileCase* c = add("-o after the rule file", {"song.mid", "rules.txt", "-o", "sub/out.rol"},
                         0, with_rules, "", {"sub"});
    c->prepare = [](const std::string& d) { mkdir((d + "/sub").c_str(), 0755); };
    c->contents = {{"sub/out.rol", ruled.rol}};
    c = add("-o out of a folder not writable, the use of it", {"-o", "song.rol", "tunes/song.mid"},
            0, progress("tunes/song.mid", "song.rol"), "", {"song.rol", "tunes"});
    // The MIDI file lies in a folder where no file can be made, so without -o the song could not
    // be written. With it the song goes to the current folder.
    c->unprivileged = true;
    c->prepare = [](const std::string& d) {
        mkdir((d + "/tunes").c_str(), 0755);
        write_file(d + "/tunes/song.mid", one_note());
        chmod((d + "/tunes").c_str(), 0555);
    };
    c->contents = {{"song.rol", plain.rol}};

    // -o never names an input, nor anything but a file.
    add("-o the MIDI file", {"-o", "song.mid", "song.mid"}, 1, before_output,
        "Error: Output file song.mid would replace an input file\n", {})
        ->contents = {{"song.mid", song}};
    // The clash is reported after the voices are assigned and before the .ROL file is announced,
    // so the expected text is the reference output up to "Building".
    add("-o the rule file by another spelling", {"song.mid", "rules.txt", "-o", "./rules.txt"}, 1,
        ruled.run.out.substr(0, ruled.run.out.find("Building")),
        "Error: Output file ./rules.txt would replace an input file\n", {})
        ->contents = {{"rules.txt", rules}};
    c = add("-o the bank", {"-o", "two.bnk", "song.mid", "bank.txt"}, 1, "",
            "    Reading instrument bank file two.bnk\n"
            "Error: Output file two.bnk would replace an input file\n",
            {"bank.txt"});
    // The bank is named nowhere on the command line. It becomes an input by the bankfile line of
    // this rule file, and so the clash can be found only after the rules have been read.
    c->files.push_back({"bank.txt", "bankfile two.bnk\n"});
    c->any_out = true;
    c->contents = {{"two.bnk", TWO_INSTRUMENTS}};
    add("-o /dev/null", {"-o", "/dev/null", "song.mid"}, 1, before_output,
        "Error: Cannot create output file /dev/null\n", {});
    add("-o /dev/stdout", {"-o", "/dev/stdout", "song.mid"}, 1, before_output,
        "Error: Cannot create output file /dev/stdout\n", {});
    // This is refused from the arguments alone, before the scan starts, so no progress line is
    // expected. /dev/stdout above is found out only when the output would be created.
    add("-o -", {"-o", "-", "song.mid"}, 1, "",
        "Error: The .ROL file cannot go to standard output, which shows the progress\n", {});
    add("-o twice", {"-o", "a.rol", "song.mid", "-o", "b.rol"}, 1, "", "Error: -o given twice\n",
        {});
    add("-o without a name", {"song.mid", "-o"}, 1, "",
        "Error: -o needs the name of the .ROL file\n", {});
    add("-o without a MIDI file", {"-o", "out.rol"}, 1, "", REZED_USAGE, {});
    return cases;
}

// Every row: hostile conditions, hostile MIDI and rule files, roldump's
// outputs and arguments.
std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> cases;
    // The parts are called one after another, and each runs the programs for its reference outputs
    // while it builds its rows. The rows are moved out of the temporary vector, since some carry
    // megabytes of song data.
    for (auto part : {condition_cases, input_midi_cases, input_rule_cases, roldump_cases,
                      roldump_output_cases, bnktool_output_cases, rezed_output_cases})
        for (HostileCase& c : part()) cases.push_back(std::move(c));
    return cases;
}

TEST(Hostile, CasesEndAsTheTableSays) {
    for (const HostileCase& c : hostile_cases()) {
        // The checks inside the rows use EXPECT themselves, and the trace adds the label to their
        // failures too. A failing row does not stop the table.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(judge_hostile(c), "") << c.label;
    }
}

TEST(Hostile, ClosedDescriptorsWhereDevNullCannotBeOpened) {
    // In a mount namespace of its own, an empty /dev: the closed descriptor
    // must still be taken before the files of the conversion are opened.
    // The long path overflows the progress lines' buffer while the
    // temporary file is open.
    const char* unshare = "/usr/bin/unshare";
    // If the mount fails the shell ends with 99, so the test cannot go on with the real /dev and
    // pass for the wrong reason.
    const std::string hide_dev = "mount -t tmpfs none /dev || exit 99; ";
    TempDir probe;
    // Making a mount namespace needs privileges that many machines and containers withhold, so the
    // same commands are tried first with an echo. Anything but "ok" skips the test.
    RunResult can = run_program(unshare, {"-m", "/bin/sh", "-c", hide_dev + "echo ok"}, probe.path);
    if (can.out != "ok\n") GTEST_SKIP() << "no mount namespace to hide /dev in: " << can.err;
    const Bytes demo = read_file(SOURCE_DIR "/examples/demo.mid");
    const Bytes expected = convert_normally({{"demo.mid", demo}}, {"demo.mid"}, "demo.rol").rol;
    const std::string deep = long_folder();
    for (const char* closing : {">&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closing);
        TempDir dir;
        ASSERT_EQ(system(("mkdir -p '" + dir.file(deep) + "'").c_str()), 0);
        write_file(dir.file(deep + "/demo.mid"), demo);
        // The words after the script become $0 and $1, so the paths need no quoting inside it. The
        // descriptors are closed by the redirections of exec, after the mount, whose own errors
        // can still be seen.
        RunResult r = run_program(
            unshare,
            {"-m", "/bin/sh", "-c", hide_dev + "exec \"$0\" \"$1\" " + closing, REZED_PATH,
             deep + "/demo.mid"},
            dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        // The banner is expected only when standard output alone is closed. In both cases the song
        // must be the ordinary one, which it would not be if text had gone to a descriptor number
        // that the song had taken.
        EXPECT_EQ(r.err, std::string(closing) == ">&-" ? REZED_BANNER : "");
        EXPECT_EQ(read_file(dir.file(deep + "/demo.rol")), expected);
        EXPECT_EQ(folder_entries(dir.file(deep)),
                  (std::vector<std::string>{"demo.mid", "demo.rol"}));
    }
}

TEST(Hostile, NoMemoryEndsTheOneWayAtAnyPoint) {
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "an address-space limit cannot work under the address sanitizer";
#else
    // A song of 144,000 notes and 16,000 echoed texts; limits from where
    // the program cannot start to where it converts the song, a quarter of
    // a megabyte apart, so that memory runs out in every step of the run,
    // the writing of the .ROL file included.
    Bytes events;
    for (int step = 0; step < 16000; step++) {
        for (int c = 0; c < 9; c++) events += note_on(0, c, 60 + c, 64);
        for (int c = 0; c < 9; c++) events += note_off(c == 0 ? 1 : 0, c, 60 + c, 0);
        // The text comes one tick after the note-offs, and the next note-ons fall on the same
        // tick, so a step again lasts two ticks and the song ends at tick 32000. The empty text
        // still gives a line of output to buffer.
        events += meta_event(1, 1, "");
    }
    const Bytes song = midi_file(12, {events});
    const Reference reference = convert_normally({{"song.mid", song}}, {"song.mid"}, "song.rol");
    ASSERT_EQ(reference.run.status, 0);
    int converted = 0, out_of_memory = 0, while_writing = 0;
    // From 4 MB to 40 MB in steps of 256 KB there are 145 runs. kb << 10 turns the figure into the
    // bytes that the limit is given in.
    for (rlim_t kb = 4096; kb <= 40960; kb += 256) {
        SCOPED_TRACE(std::to_string(kb) + " KB");
        TempDir dir;
        write_file(dir.file("song.mid"), song);
        HostileCase c;
        c.args = {"song.mid"};
        c.resource = RLIMIT_AS;
        c.limit = kb << 10;
        // The row is run without being judged against fixed expectations, because nobody can say
        // beforehand at which limit the song fits. The branches below accept one of two complete
        // outcomes and nothing between them.
        HostileRun run = run_hostile(c, dir.path);
        const RunResult& r = run.result;
        if (r.status == 0) {
            converted++;
            EXPECT_EQ(r.err, REZED_BANNER);
            EXPECT_EQ(r.out, reference.run.out);
            EXPECT_EQ(run.left, (std::vector<std::string>{"song.mid", "song.rol"}));
            EXPECT_EQ(read_file(dir.file("song.rol")), reference.rol);
        } else if (r.err.find("error while loading shared libraries") == std::string::npos &&
                   !(r.status == 127 && r.out.empty() && r.err == "out of memory\n")) {
            // (Below some limit the program cannot even be loaded: the
            // dynamic loader ends with status 127, saying which library it
            // could not map, or only "out of memory" when it could not
            // allocate at all.)
            out_of_memory++;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, REZED_BANNER + "\nError: Out of Memory. Sorry!\n");
            EXPECT_EQ(run.left, std::vector<std::string>{"song.mid"});
            // Reaching the line that announces the .ROL file shows that memory ran out during or
            // after its start, when a temporary file may exist. The expectation above that only
            // song.mid is left therefore covers its removal.
            if (r.out.find("Building .ROL file") != std::string::npos) while_writing++;
        }
    }
    // These keep the test meaningful: if the range of limits no longer met one of the outcomes,
    // the loop would pass without having tried it.
    EXPECT_GT(converted, 0);
    EXPECT_GT(out_of_memory, 0);
    EXPECT_GT(while_writing, 0) << "no limit made the memory run out while the file was written";
#endif
}

// A chain of folders whose relative path, with a name of five characters,
// is as long as a path can be (PATH_MAX less its NUL). The test's own
// paths to it would be longer, so it is made and cleared through
// descriptors of each folder.
struct DeepFolder {
    static const size_t NAME = 5;
    std::string path;          // relative to the TempDir, with its last '/'
    std::vector<int> folders;  // descriptors: the TempDir, then each level
    std::vector<std::string> names;
    explicit DeepFolder(const std::string& top) {
        folders.push_back(open(top.c_str(), O_RDONLY | O_DIRECTORY));
        // With PATH_MAX at 4096 this is 4090, slash included. Sixteen levels of 250 characters and
        // a slash make 4016, and a last name of 73 with its slash fills the remaining 74. The file
        // name then brings the path to 4095.
        size_t wanted = PATH_MAX - 1 - NAME;
        while (path.size() < wanted) {
            size_t length = std::min<size_t>(250, wanted - path.size() - 1);
            std::string name(length, static_cast<char>('a' + names.size()));
            // Each folder is made and opened relative to the descriptor of the one above, so no
            // call sees a long path. names[i] is thus a folder inside folders[i], opened as
            // folders[i + 1]; the destructor depends on this pairing.
            mkdirat(folders.back(), name.c_str(), 0755);
            folders.push_back(openat(folders.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
            names.push_back(name);
            path += name + "/";
        }
    }
    void write(const std::string& name, const Bytes& bytes) const {
        int fd = openat(folders.back(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // The member function hides the system call of the same name, so the call has to be
        // written with ::, and likewise in read.
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    Bytes read(const std::string& name) const {
        Bytes bytes;
        int fd = openat(folders.back(), name.c_str(), O_RDONLY);
        char buffer[4096];
        ssize_t n;
        // A file that could not be opened gives no bytes, which no expected output equals, so a
        // missing output shows as a difference.
        while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        if (fd >= 0) close(fd);
        return bytes;
    }
    std::vector<std::string> entries() const {
        // The entry in /proc leads to the open folder by its descriptor, so the listing needs a
        // short path only.
        return folder_entries("/proc/self/fd/" + std::to_string(folders.back()));
    }
    ~DeepFolder() {
        // The files go first, then the folders from the deepest up, since a folder can be removed
        // only when it is empty. Each descriptor is closed just before its folder is removed
        // through its parent's.
        for (const std::string& name : entries()) unlinkat(folders.back(), name.c_str(), 0);
        for (size_t i = names.size(); i-- > 0;) {
            close(folders[i + 1]);
            unlinkat(folders[i], names[i].c_str(), AT_REMOVEDIR);
        }
        close(folders[0]);
    }
};

TEST(Hostile, OutputsAsLongAsAPathCanBeAreWritten) {
    // Each program's temporary file there takes a name no longer than the
    // target's own; ".rezed-XXXXXX" would not fit.
    TempDir dir;
    // Declared after the TempDir and so destroyed before it: the chain is taken down through its
    // descriptors while the folder that holds it still exists.
    DeepFolder deep(dir.path);
    ASSERT_EQ((deep.path + "x.rol").size(), static_cast<size_t>(PATH_MAX - 1));
    write_file(dir.file("song.rol"), small_song());
    write_file(dir.file("in.bnk"), make_bank({{"PIANO1", 0, 0}}));
    deep.write("x.mid", one_note());
    // rezed finds an old song to replace, while the outputs of roldump and bnktool are new names,
    // so both ways of putting a file in place are tried at the full length.
    deep.write("x.rol", OLDER);
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* written;
        Bytes expected;
    };
    const Case cases[] = {
        {REZED_PATH,
         {deep.path + "x.mid"},
         "x.rol",
         convert_normally({{"song.mid", one_note()}}, {"song.mid"}, "song.rol").rol},
        {ROLDUMP_PATH,
         {"--midi", deep.path + "y.mid", "song.rol"},
         "y.mid",
         roldump_reference({"--midi"})},
        {BNKTOOL_PATH,
         {"normalize", "in.bnk", "-o", deep.path + "z.bnk"},
         "z.bnk",
         bnktool_reference({{"in.bnk", make_bank({{"PIANO1", 0, 0}})}},
                           {"normalize", "in.bnk", "-o", "o.bnk"}, "o.bnk")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        RunResult r = run_program(c.program, c.args, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(deep.read(c.written) == c.expected);
    }
    // Five names of temporary files could hide nowhere else: the listing of the deepest folder
    // must show the two inputs' names and the two new outputs, nothing more.
    EXPECT_EQ(deep.entries(), (std::vector<std::string>{"x.mid", "x.rol", "y.mid", "z.bnk"}));
}

TEST(Hostile, ARenameRefusedLastLeavesEveryOldFile) {
    // An immutable file (chattr +i) cannot be replaced, not even by root,
    // and nothing tells so before the rename: the output renamed before it
    // is put back.
    if (access("/usr/bin/chattr", X_OK) != 0) GTEST_SKIP() << "chattr is missing (e2fsprogs)";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, Bytes>> files;
        std::string err;
    };
    // The ordinary output is named first and the immutable one second, so the failure comes when
    // the first may already have been renamed into place.
    const Case cases[] = {
        {ROLDUMP_PATH,
         {"--midi", "first", "--rules-out", "fixed", "song.rol"},
         {{"song.rol", small_song()}},
         "roldump: cannot create fixed: Operation not permitted\n"},
        {BNKTOOL_PATH,
         {"import", "lump.op2", "-o", "first", "--gm-rules", "fixed"},
         {{"lump.op2", genmidi()}},
         "bnktool: cannot create fixed: Operation not permitted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        for (const auto& f : c.files) write_file(dir.file(f.first), f.second);
        write_file(dir.file("first"), OLDER);
        write_file(dir.file("fixed"), OLDER);
        std::vector<std::string> before = folder_entries(dir.path);
        RunResult made = run_program("/usr/bin/chattr", {"+i", "fixed"}, dir.path);
        // Setting the attribute needs both a file system that knows it and the right to do so;
        // without either the situation cannot be made and the test is skipped.
        if (made.status != 0) GTEST_SKIP() << "this file system keeps no immutable files";
        RunResult r = run_program(c.program, c.args, dir.path);
        // The attribute is taken off right after the run, before any check, because the file could
        // not be deleted with it when the folder is cleared.
        run_program("/usr/bin/chattr", {"-i", "fixed"}, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(read_file(dir.file("first")) == OLDER) << "the first output was replaced";
        // The same names as before the run: neither a temporary file nor a copy kept for putting
        // the first output back may remain.
        EXPECT_EQ(folder_entries(dir.path), before);
    }
}

TEST(Hostile, AFullDiskForTheSecondOutputKeepsTheFirst) {
    // In a mount namespace of its own, a small file system filled up: the
    // second output's temporary file is made there but cannot be written,
    // and nothing has taken its place yet.
    const char* unshare = "/usr/bin/unshare";
    TempDir probe;
    // The trial mounts over the probe folder, so it runs from / and gets the folder as $0. The
    // mount exists only in the namespace of that process and ends with it.
    RunResult can = run_program(
        unshare, {"-m", "/bin/sh", "-c", "mount -t tmpfs none \"$0\" && echo ok", probe.path}, "/");
    if (can.out != "ok\n")
        GTEST_SKIP() << "no mount namespace to mount a small disk in: " << can.err;
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, Bytes>> files;
        std::string err;
    };
    const Case cases[] = {
        {ROLDUMP_PATH,
         {"--midi", "first", "--rules-out", "full/k.rules", "song.rol"},
         {{"song.rol", small_song()}},
         "roldump: cannot write full/k.rules: No space left on device\n"},
        {BNKTOOL_PATH,
         {"import", "lump.op2", "-o", "first", "--gm-rules", "full/k.rules"},
         {{"lump.op2", genmidi()}},
         "bnktool: cannot write full/k.rules: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        for (const auto& f : c.files) write_file(dir.file(f.first), f.second);
        write_file(dir.file("first"), OLDER);
        mkdir(dir.file("full").c_str(), 0755);
        // The shell mounts 64 KB on full, fills it until cat fails for want of space, and then
        // becomes the program: $0 is its path and "$@" its arguments, which are appended below.
        std::vector<std::string> args = {
            "-m", "/bin/sh", "-c",
            "mount -t tmpfs -o size=64k none full || exit 99; "
            "cat /dev/zero > full/fill 2>/dev/null; exec \"$0\" \"$@\"",
            c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(unshare, args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(read_file(dir.file("first")) == OLDER) << "the first output was replaced";
        // full is listed as a folder, but what was in it belonged to the mount and is gone. The
        // names are sorted because folder_entries gives its list in that order.
        std::vector<std::string> left = {"first", "full"};
        for (const auto& f : c.files) left.push_back(f.first);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(folder_entries(dir.path), left);
    }
}

TEST(RoldumpHostile, StandardOutputOnAFileIsWrittenWhereItStands) {
    // /dev/stdout is the descriptor the shell opened, not a file to replace
    // by name: what the shell wrote before stays in front.
    TempDir dir;
    write_file(dir.file("song.rol"), small_song());
    for (const char* path : {"/dev/stdout", "/dev/fd/1", "-"}) {
        SCOPED_TRACE(path);
        // The shell opens out, printf moves the position to 4, and the program started by exec
        // inherits the same open file. Opening the path anew would begin at position 0 and
        // overwrite "head", and a rename would lose it. Each round empties out again.
        RunResult r = run_program(
            "/bin/sh",
            {"-c", std::string("{ printf head; exec \"$0\" --midi ") + path + " song.rol; } > out",
             ROLDUMP_PATH},
            dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read_file(dir.file("out")) == "head" + roldump_reference({"--midi"}));
        EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"out", "song.rol"}));
    }
}

TEST(Hostile, OutOfMemoryEndsEachProgramWithItsMessage) {
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "an address-space limit cannot work under the address sanitizer";
#else
    // Limits from where a program cannot even be loaded to where it does
    // its work: every run either succeeds or ends with the program's own
    // message, status 1, nothing left behind. (rezed at every step of its
    // run: NoMemoryEndsTheOneWayAtAnyPoint.)
    Bytes wad_padding(12u << 20, '\0');
    Bytes wad = import_fixtures::wad_file("PWAD",
                                          {{"PADDING", wad_padding}, {"GENMIDI", genmidi()}});
    std::vector<BankEntry> many;
    // 65535 is the largest number that 16 bits can hold, so the listing needs as much memory as a
    // bank's instrument count allows.
    for (int i = 0; i < 65535; i++) many.push_back({"I" + std::to_string(i), 0, 0});
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, Bytes>> files;
        std::string message;
        rlim_t from_kb, to_kb;
    };
    const Case cases[] = {
        {BNKTOOL_PATH,
         {"import", "big.wad", "-o", "M.BNK"},
         {{"big.wad", wad}},
         "bnktool: out of memory\n",
         4096,
         65536},
        {ROLDUMP_PATH,
         {"--midi", "m.mid", "big.rol"},
         {{"big.rol", big_song()}},
         "roldump: out of memory\n",
         4096,
         65536},
        {ROLDUMP_PATH,
         {"--midi", "m.mid", "--rules", "gm.rules", "big.rol"},
         {{"big.rol", big_song()}, {"gm.rules", "assign piano1 1 1 1\n"}},
         "roldump: out of memory\n",
         4096,
         65536},
        {ZURIRU_PATH,
         {"many.bnk"},
         {{"many.bnk", make_bank(many)}},
         ZURIRU_BANNER + "Not enough memory.\n",
         4096,
         16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        for (const auto& f : c.files) write_file(dir.file(f.first), f.second);
        std::vector<std::string> before = folder_entries(dir.path);
        int succeeded = 0, ran_out = 0;
        // Both ranges are cut into 24 steps, 2560 KB for the wide ones and 512 KB for zuriru, so
        // each program runs at 25 limits.
        for (rlim_t kb = c.from_kb; kb <= c.to_kb; kb += (c.to_kb - c.from_kb) / 24) {
            SCOPED_TRACE(std::to_string(kb) + " KB");
            RunResult r = run_program_limited(c.program, c.args, dir.path, RLIMIT_AS, kb << 10);
            // The dynamic loader gave up before the program itself started, so the run says
            // nothing about the program and counts as neither outcome.
            if (r.err.find("error while loading shared libraries") != std::string::npos) continue;
            if (r.status == 0) {
                succeeded++;
            } else {
                ran_out++;
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, c.message);
                EXPECT_EQ(folder_entries(dir.path), before);
            }
            // A successful run leaves its output behind. It is deleted so that the next limit
            // starts from the same folder and the comparison with before stays valid.
            for (const std::string& name : folder_entries(dir.path))
                if (std::find(before.begin(), before.end(), name) == before.end())
                    unlink(dir.file(name).c_str());
        }
        EXPECT_GT(succeeded, 0);
        EXPECT_GT(ran_out, 0);
    }
#endif
}

TEST(RoldumpHostile, AFifoIsWrittenThrough) {
    TempDir dir;
    write_file(dir.file("song.rol"), small_song());
    ASSERT_EQ(mkfifo(dir.file("pipe.mid").c_str(), 0600), 0);
    Bytes got;
    // A FIFO can be opened for writing only once a reader opens it too, so the reader runs in a
    // thread of its own beside the program. got may be looked at only after the join.
    std::thread reader([&] { got = read_file(dir.file("pipe.mid")); });
    RunResult r = run_program(ROLDUMP_PATH, {"--midi", "pipe.mid", "song.rol"}, dir.path);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(got, roldump_reference({"--midi"}));
    EXPECT_EQ(kind_of(dir.file("pipe.mid")), "fifo");
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"pipe.mid", "song.rol"}));
}

TEST(RoldumpHostile, LowMemoryIsAnErrorOfItsOwn) {
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    TempDir dir;
    write_file(dir.file("big.rol"), big_song());
    write_file(dir.file("old.mid"), "old\n");
    // Building the MIDI file of every note takes some tens of megabytes.
    RunResult r = run_program_limited(ROLDUMP_PATH, {"--midi", "old.mid", "big.rol"}, dir.path,
                                      RLIMIT_AS, 20u << 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "roldump: out of memory\n");
    EXPECT_TRUE(read_file(dir.file("old.mid")) == "old\n");
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"big.rol", "old.mid"}));
    // The same command without the limit must succeed, which shows that the limit and not the song
    // caused the error. It replaces old.mid and therefore comes after the checks of the old file.
    RunResult whole = run_program(ROLDUMP_PATH, {"--midi", "old.mid", "big.rol"}, dir.path);
    EXPECT_EQ(whole.status, 0) << whole.err;
#endif
}

TEST(RoldumpHostile, ManyInstrumentNamesAreAllDrawn) {
    // 11 voices of 32727 instrument events, every name another: a file of
    // 5 MB whose legend holds 359997 names (bench/roldump_names.sh times it).
    rol::Song s;
    int k = 0;
    for (int v = 0; v < 11; v++) {
        std::vector<rol::Timbre> timbres;
        for (int i = 0; i < 32727; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "n%07d", k++);
            // The event times go from 0 to 32, a thousand instruments on each tick, and never
            // decrease. k runs on across the voices, so no name occurs twice: 11 * 32727 gives
            // 359997 names, the last of them n0359996.
            timbres.push_back({i / 1000, name});
        }
        s.voices.push_back(rol::voice(24, {{60, 24}}, timbres));
    }
    TempDir dir;
    write_file(dir.file("names.rol"), s.bytes());
    RunResult r = run_program(ROLDUMP_PATH, {"--svg", "names.svg", "names.rol"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Bytes svg = read_file(dir.file("names.svg"));
    // Without this check a shorter file would make size() - 7 wrap round to a huge position in the
    // next line.
    ASSERT_GT(svg.size(), 7u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    size_t swatches = 0;
    // Each legend entry has one swatch of this size, so counting them counts the names drawn. The
    // position moves on by one after a match, or find would return the same place for ever.
    for (size_t at = 0; (at = svg.find("width=\"12\" height=\"10\"", at)) != std::string::npos;
         at++)
        swatches++;
    EXPECT_EQ(swatches, 359997u);
    EXPECT_NE(svg.find(">n0359996</text>"), std::string::npos);
}

TEST(RoldumpHostile, AFolderWithoutWriteAccessKeepsTheOldFile) {
    // Run as an unprivileged user when the tests run as root, whom the
    // folder's mode would not stop.
    std::string program = ROLDUMP_PATH;
    std::vector<std::string> args = {"--svg", "old.svg", "song.rol"};
    if (getuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is missing (Debian package util-linux)";
        // The options and the real program go in front of the existing arguments, and setpriv
        // becomes the program to start: it drops to user and group 65534 and then runs roldump
        // with the rest.
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", ROLDUMP_PATH});
        program = "/usr/bin/setpriv";
    }
    TempDir dir;
    write_file(dir.file("song.rol"), small_song());
    write_file(dir.file("old.svg"), "old\n");
    // 0555 still lets the other user enter the folder and read the song but not create a file in
    // it. The mode is put back right after the run, so that the folder can be cleared even if a
    // check fails.
    chmod(dir.path.c_str(), 0555);
    RunResult r = run_program(program, args, dir.path);
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "roldump: cannot create old.svg: Permission denied\n");
    EXPECT_EQ(read_file(dir.file("old.svg")), "old\n");
    EXPECT_EQ(folder_entries(dir.path), (std::vector<std::string>{"old.svg", "song.rol"}));
}

}  // namespace
