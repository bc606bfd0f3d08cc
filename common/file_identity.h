// Whether two paths name one file.
#pragma once

// True when both paths name one existing file; false when either is null,
// empty or cannot be looked at.
bool same_file(const char* a, const char* b);
