// Splitting a path into its folder and its name.
#pragma once
#include <cstddef>
#include <string>

// Length of the folder part of `path`, its last separator included; 0 when
// the path has no folder part.
size_t path_folder_length(const std::string& path);
