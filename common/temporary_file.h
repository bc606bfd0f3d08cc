// The temporary file in which a program writes the file that is to replace
// another, until it is complete. It never outlives the process by
// accident: it is removed at exit, and on SIGINT, SIGTERM, SIGHUP and
// SIGXFSZ, after which the process dies of that same signal (a signal
// ignored when the program started stays ignored). Only SIGKILL, or a
// crash, leaves it behind. At most TEMPORARY_FILE_SLOTS at a time, one per
// target.
#pragma once
#include <cstdio>
#include <string>

static const int TEMPORARY_FILE_SLOTS = 4;

// The file that a write to `path` replaces: `path` itself or, when it is a
// symbolic link, the file at the end of its chain of links, which need not
// exist. 0, or the errno value of the failure (ELOOP for a chain that does
// not end).
int resolve_output_path(const std::string& path, std::string& target);

// Creates the temporary file ".`prefix`-XXXXXX" in the folder of `target`,
// open for binary writing, with the permission bits of `target` when that
// is a regular file and those of a new file when nothing is there. Null,
// with errno set, when it cannot be created, and (EEXIST) when `target` is
// something other than a regular file, (EMFILE) when every slot is taken.
FILE* create_temporary_file(const std::string& target, const char* prefix);

// Writes out the stream's buffer, brings the file to the disk and closes
// the stream: 0, or the errno value of the first failure.
int finish_temporary_file(FILE* file);

// Puts the finished temporary file in the place of `target`, through
// replace_file: 0, or the errno value of the failure, the temporary file
// being still there.
int install_temporary_file(const std::string& target);

// Removes every temporary file not yet installed.
void remove_temporary_file();
