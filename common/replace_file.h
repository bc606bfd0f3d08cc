// Putting a completely written file in the place of another.
#pragma once

// Moves the file `temporary` to `target`, replacing any file there, in one
// step, and brings the folder's new entry to the disk. Returns 0, or the
// errno value of the failure.
int replace_file(const char* temporary, const char* target);

// Gives the file `existing` the further name `name`, which must not exist
// yet (a hard link). Returns 0, or the errno value of the failure (EEXIST
// when the name is taken).
int link_file(const char* existing, const char* name);
