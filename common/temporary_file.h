// The temporary files in which a program writes the files that are to
// replace others, until they are complete. They never outlive the process
// by accident: they are removed at exit, and on SIGINT, SIGTERM, SIGHUP
// and SIGXFSZ, after which the process dies of that same signal (a signal
// ignored when the program started stays ignored). Only SIGKILL, or a
// crash, leaves them behind. At most TEMPORARY_FILE_SLOTS names at a time:
// one temporary file per target, and the second names that
// install_temporary_files keeps of the files it replaces.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

static const int TEMPORARY_FILE_SLOTS = 8;

// Creates a temporary file in the folder of `target` under a hidden name
// of its own, ".`prefix`-" and six letters or digits; where that name
// would make the path too long for the system (near PATH_MAX, on Windows
// near MAX_PATH) and is longer than the target's own name, a hidden name
// no longer than the target's (of at least two characters). Open for
// binary writing, with the permission bits of `target` when that is a
// regular file and those of a new file when nothing is there. Null, with
// errno set, when it cannot be created, and (EEXIST) when `target` is
// something other than a regular file, (EMFILE) when every slot is taken.
FILE* create_temporary_file(const std::string& target, const char* prefix);

// Writes out the stream's buffer, brings the file to the disk and closes
// the stream: 0, or the errno value of the first failure.
int finish_temporary_file(FILE* file);

// Puts the finished temporary files of `targets` in their places, in that
// order, through replace_file, with the cleanup signals held off: 0, or
// the errno value of the first failure, whose index in `targets` goes to
// *failed. Before each rename but the last, the file it replaces (if any)
// is kept under a hidden name beside it (".kept-" and six letters): a
// hard link, or, where none can be made, the file itself moved there. So
// after a failed rename every target renamed before it is put back as it
// was: its old file again, or no file where there was none. Where neither
// can be done, such a target keeps its new file; an old file that cannot
// be put back keeps its hidden name. After a failure every temporary file
// of the process is removed.
int install_temporary_files(const std::vector<std::string>& targets, size_t* failed);

// Removes every temporary file not yet installed.
void remove_temporary_file();
