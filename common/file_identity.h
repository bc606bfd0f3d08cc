// Whether two paths name one file.
#pragma once

// True when both paths name one existing file; false when either is null,
// empty or cannot be looked at.
bool same_file(const char* a, const char* b);

// True when both paths are the same name, or name one existing file: an
// output that is to be written there would take the other's place.
bool names_one_file(const char* a, const char* b);
