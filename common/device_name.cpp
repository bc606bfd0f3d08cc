/*
 * Judges a path by its spelling alone, without asking the file system. On Windows the last part of
 * the path is cut down to its bare name and compared with two tables of reserved names; on other
 * systems the answer is a plain false.
 */
#include "common/device_name.h"

#ifdef _WIN32

#include <cstring>
#include <string>

#include "common/ascii.h"
#include "common/path_split.h"

// The device names, without their digit for COM and LPT.
static const char* const device_names[] = {"CON",    "PRN",     "AUX",   "NUL",
                                           "CONIN$", "CONOUT$", "CLOCK$"};
static const char* const numbered_device_names[] = {"COM", "LPT"};

// Only text is folded to upper case, so name must already be in upper case.
static bool same_letters(const std::string& text, const char* name) {
    if (text.size() != std::strlen(name)) return false;
    for (size_t i = 0; i < text.size(); i++)
        if (ascii_upper(text[i]) != name[i]) return false;
    return true;
}

bool is_device_name(const char* path) {
    std::string text = path;
    if (text.compare(0, 4, "\\\\.\\") == 0 || text.compare(0, 4, "//./") == 0) return true;
    std::string name = text.substr(path_folder_length(text));
    // Windows ignores an extension and spaces or dots before it.
    name = name.substr(0, name.find_first_of(".:"));
    // For example "aux .mid" was cut to "aux " and becomes "aux" here; a name of nothing but
    // spaces becomes empty.
    size_t end = name.find_last_not_of(' ');
    name.erase(end == std::string::npos ? 0 : end + 1);
    for (const char* device : device_names)
        if (same_letters(name, device)) return true;
    // Exactly one digit from 1 to 9 must follow: "com1" matches, "COM0" and "COM10" do not.
    for (const char* device : numbered_device_names)
        if (name.size() == 4 && same_letters(name.substr(0, 3), device) && name[3] >= '1' &&
            name[3] <= '9')
            return true;
    return false;
}

#else

bool is_device_name(const char*) {
    return false;
}

#endif
