// Putting a completely written file in the place of another.
#pragma once

// Moves the file `temporary` to `target`, replacing any file there, in one
// step, and brings the folder's new entry to the disk. Returns 0, or the
// errno value of the failure.
int replace_file(const char* temporary, const char* target);
