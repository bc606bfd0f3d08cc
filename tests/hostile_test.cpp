// The programs run as a hostile user would run them: closed standard
// descriptors, signals while the song is being written, resource limits,
// devices and FIFOs for files, symbolic and hard links, modes, other
// users, control characters. One table; each row gives the exact status,
// output, messages and the files left afterwards.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "hostile_cases.h"
#include "program_case_judge.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

const std::string REZED_BANNER = "REZED version " TOOLS_VERSION "\n";
const std::string ZURIRU_BANNER = "ZURIRU version " TOOLS_VERSION "\n";
const Bytes OLDER = "the .ROL file of an earlier conversion";

// One note on channel 1: a .ROL file of 1247 bytes.
Bytes one_note() {
    return midi_file(96, {note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)});
}

// What rezed prints for a song of one note on channel 1.
std::string progress(const std::string& midi, const std::string& rol,
                     const std::string& echo = "") {
    return "Scanning Midi File: " + midi + "\n" + echo +
           "Scanning done.\nChannels used: 1\nPatches (programs) used:\n None.\n"
           "Assigning voices.\nBuilding .ROL file: " +
           rol + "\nConversion complete.\n";
}

// A song whose .ROL file takes long to write: 9 voices of 16000 notes each,
// every note with another instrument than the one before it, near the
// longest song a .ROL file holds (about 3 MB).
Bytes large_song() {
    Bytes events;
    for (int step = 0; step < 16000; step++) {
        for (int c = 0; c < 9; c++)
            events += program_change(c == 0 && step > 0 ? 1 : 0, c, step % 2);
        for (int c = 0; c < 9; c++) events += note_on(0, c, 60 + c, 64);
        for (int c = 0; c < 9; c++) events += note_off(c == 0 ? 1 : 0, c, 60 + c, 0);
    }
    return midi_file(12, {events});
}

const Bytes TWO_INSTRUMENTS = make_bank({{"AAA", 0, 0}, {"BBB", 0, 0}});
const Bytes TWO_RULES = "bankfile two.bnk\nassign aaa * * 0 *\nassign bbb * * 1 *\n";
const std::string READING_TWO = "    Reading instrument bank file two.bnk\n";

struct Reference {
    RunResult run;
    Bytes rol;
};

// A conversion under ordinary conditions, for the rows to compare with.
Reference convert_normally(const std::vector<std::pair<std::string, Bytes>>& files,
                           const std::vector<std::string>& args, const std::string& rol) {
    TempDir dir;
    for (const auto& f : files) write_file(dir.file(f.first), f.second);
    Reference reference{run_program(REZED_PATH, args, dir.path), ""};
    reference.rol = read_file(dir.file(rol));
    return reference;
}

mode_t mode_of(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

std::string link_of(const std::string& path) {
    char text[4096];
    ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? "" : std::string(text, static_cast<size_t>(n));
}

uid_t owner_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

void make_fifo(const std::string& path) {
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

// The writer of the song into the FIFO pipe.mid; reaped after the run.
pid_t fifo_writer;

// Folders of 200-character names, 12 deep: a MIDI path of 2420 characters.
std::string long_folder() {
    std::string path;
    for (int i = 0; i < 12; i++)
        path += (i ? "/" : "") + std::string(200, static_cast<char>('a' + i));
    return path;
}

// A bank whose names hold control bytes and bytes above 0x7E.
Bytes control_bank() {
    return make_bank({{"A\x01\x1f"
                       "B",
                       0, 0},
                      {"\x7f\x0a\x0d\x09", 1, 7},
                      {"\xe9t\xe9", 0, 0}});
}

std::vector<HostileCase> hostile_cases() {
    const Bytes song = one_note();
    const Reference plain = convert_normally({{"song.mid", song}}, {"song.mid"}, "song.rol");
    const Bytes large = large_song();
    const std::vector<std::pair<std::string, Bytes>> large_files = {
        {"big.mid", large}, {"two.bnk", TWO_INSTRUMENTS}, {"rules.txt", TWO_RULES}};
    const Reference big = convert_normally(large_files, {"big.mid", "rules.txt"}, "big.rol");
    const Bytes text_song = midi_file(
        96, {meta_event(0, 1, Bytes(5000, 'x')) + note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)});
    const Reference texts = convert_normally({{"text.mid", text_song}}, {"text.mid"}, "text.rol");
    const Bytes demo = read_file(SOURCE_DIR "/examples/demo.mid");
    const Reference demo_plain = convert_normally({{"demo.mid", demo}}, {"demo.mid"}, "demo.rol");
    const std::string deep = long_folder();

    std::vector<HostileCase> cases;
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
        c.err = ZURIRU_BANNER + "Cannot write listing: " +
                (to == std::string(CLOSED_PIPE) ? "Broken pipe" : "No space left on device") + "\n";
        c.left = {"two.bnk"};
        add(c);
    }
    {
        // Longer than the stream's buffer: the write fails before the end.
        std::vector<BankEntry> many;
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
        HostileCase c;
        c.label = std::string("rezed sent ") +
                  (s == SIGINT    ? "SIGINT"
                   : s == SIGTERM ? "SIGTERM"
                                  : "SIGHUP") +
                  " while writing a large song";
        c.args = {"big.mid", "rules.txt"};
        c.files = large_files;
        c.files.push_back({"big.rol", OLDER});
        c.signal = s;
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
        c.out = big.run.out;
        c.err = REZED_BANNER + READING_TWO;
        c.left = {"big.mid", "big.rol", "rules.txt", "two.bnk"};
        c.contents = {{"big.rol", big.rol}};
        add(c);
        c.label = "rezed sent SIGINT while writing, SIGINT ignored at start";
        c.signal = SIGINT;
        c.ignored = {SIGINT};
        add(c);
        // Nothing can be done against SIGKILL: the temporary file stays.
        c.label = "rezed sent SIGKILL while writing a large song";
        c.signal = SIGKILL;
        c.ignored = {};
        c.status = 128 + SIGKILL;
        c.out = "";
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
        c.files = {{"song.mid", song},
                   {"dev.txt", "bankfile /dev/zero\n"},
                   {"fifo.txt", "bankfile fifo.bnk\n"},
                   {"dir.txt", "bankfile folder\n"}};
        c.prepare = prepare;
        c.status = 1;
        c.out = out;
        c.err = (lister ? ZURIRU_BANNER : REZED_BANNER) + message;
        c.left = left;
        c.left.insert(c.left.end(), {"dev.txt", "dir.txt", "fifo.txt", "song.mid"});
        add(c);
    };
    auto fifo_and_folder = [](const std::string& folder) {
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
            fifo_writer = fork();
            if (fifo_writer == 0) {
                int fd = open(path.c_str(), O_WRONLY);
                ssize_t written = write(fd, bytes.data(), bytes.size());
                _exit(written == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
            }
        };
        c.out = progress("pipe.mid", "pipe.rol");
        c.err = REZED_BANNER;
        c.left = {"pipe.mid", "pipe.rol"};
        c.contents = {{"pipe.rol", plain.rol}};
        c.check = [](const std::string&) {
            int status = -1;
            waitpid(fifo_writer, &status, 0);
            EXPECT_EQ(status, 0) << "the FIFO's writer";
        };
        add(c);
    }

    // ---- Read and write failures name the system's reason.
    {
        HostileCase c;
        c.label = "MIDI file that fails to read";
        c.args = {"/proc/self/mem"};
        c.status = 1;
        c.out = "Scanning Midi File: /proc/self/mem\n";
        c.err = REZED_BANNER + "Error: Can't read MIDI file /proc/self/mem: Input/output error\n";
        add(c);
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
        c.label = "song.rol of mode 0" + std::to_string(mode >> 6) +
                  std::to_string((mode >> 3) & 7) + std::to_string(mode & 7);
        c.args = {"song.mid"};
        c.files = {{"song.mid", song}, {"song.rol", OLDER}};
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
            symlink("target.rol", (f + "/other/middle.rol").c_str());
            symlink("other/middle.rol", (f + "/song.rol").c_str());
        },
        {"other", "song.mid", "song.rol"}, "other/target.rol",
        [](const std::string& f) {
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
        c.modes = {{"song.mid", 0644}, {"song.rol", 0640}};
        c.out = progress("song.mid", "song.rol");
        c.err = REZED_BANNER;
        c.left = song_and_rol;
        c.contents = {{"song.rol", plain.rol}};
        c.modes_after = {{"song.rol", 0640}};
        c.check = [](const std::string& f) {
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
        c.files = {{"song.mid", midi_file(96, {meta_event(0, 1, "a\nScanning done.\rb\x0b\x0c\tc") +
                                               note_on(0, 0, 60, 64) + note_off(96, 0, 60, 0)})}};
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

TEST(Hostile, CasesEndAsTheTableSays) {
    for (const HostileCase& c : hostile_cases()) {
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
    const std::string hide_dev = "mount -t tmpfs none /dev || exit 99; ";
    TempDir probe;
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
        RunResult r = run_program(
            unshare,
            {"-m", "/bin/sh", "-c", hide_dev + "exec \"$0\" \"$1\" " + closing, REZED_PATH,
             deep + "/demo.mid"},
            dir.path);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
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
        events += meta_event(1, 1, "");
    }
    const Bytes song = midi_file(12, {events});
    const Reference reference = convert_normally({{"song.mid", song}}, {"song.mid"}, "song.rol");
    ASSERT_EQ(reference.run.status, 0);
    int converted = 0, out_of_memory = 0, while_writing = 0;
    for (rlim_t kb = 4096; kb <= 40960; kb += 256) {
        SCOPED_TRACE(std::to_string(kb) + " KB");
        TempDir dir;
        write_file(dir.file("song.mid"), song);
        HostileCase c;
        c.args = {"song.mid"};
        c.resource = RLIMIT_AS;
        c.limit = kb << 10;
        HostileRun run = run_hostile(c, dir.path);
        const RunResult& r = run.result;
        if (r.status == 0) {
            converted++;
            EXPECT_EQ(r.err, REZED_BANNER);
            EXPECT_EQ(r.out, reference.run.out);
            EXPECT_EQ(run.left, (std::vector<std::string>{"song.mid", "song.rol"}));
            EXPECT_EQ(read_file(dir.file("song.rol")), reference.rol);
        } else if (r.err.find("error while loading shared libraries") == std::string::npos) {
            // (Below some limit the program cannot even be loaded.)
            out_of_memory++;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, REZED_BANNER + "\nError: Out of Memory. Sorry!\n");
            EXPECT_EQ(run.left, std::vector<std::string>{"song.mid"});
            if (r.out.find("Building .ROL file") != std::string::npos) while_writing++;
        }
    }
    EXPECT_GT(converted, 0);
    EXPECT_GT(out_of_memory, 0);
    EXPECT_GT(while_writing, 0) << "no limit made the memory run out while the file was written";
#endif
}

}  // namespace
