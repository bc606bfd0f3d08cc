// Names that a file system gives to devices rather than files.
#pragma once

// True when opening `path` would open a device that Windows reserves in
// every folder (CON, PRN, AUX, NUL, COM1-9, LPT1-9 and the console's names,
// with any extension and in any case), or a path in the device namespace
// (\\.\...). Always false elsewhere, where such names are plain names.
bool is_device_name(const char* path);
