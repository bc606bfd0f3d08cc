// An instrument name as one field of a text line, as roldump and bnktool
// print it.
#pragma once
#include <string>

// Bytes other than '!'..'~', and '\', as \xHH; the empty name as "-", and
// a name that is "-" as \x2d.
std::string name_field_text(const std::string& name);
