// Writes the seed corpora: make_seeds <folder> fills <folder>/midi,
// <folder>/rules, <folder>/bank and <folder>/bnk.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "testkit/fuzz_fixtures.h"

static bool write_all(const std::string& folder, const fuzzing::NamedBytes& seeds) {
    // The result is ignored so that an existing folder is filled again; a folder that could not be
    // made shows up when fopen fails.
    mkdir(folder.c_str(), 0755);
    for (const auto& seed : seeds) {
        std::string path = folder + "/" + seed.first;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(seed.second.data(), 1, seed.second.size(), f) != seed.second.size()) {
            std::perror(path.c_str());
            return false;
        }
        std::fclose(f);
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_seeds <folder>\n", stderr);
        return 2;
    }
    std::string folder = argv[1];
    // mkdir makes one level only, so the parent must exist before write_all adds the subfolders.
    // The chain below stops at the first corpus that fails.
    mkdir(folder.c_str(), 0755);
    bool ok = write_all(folder + "/midi", fuzzing::midi_seeds()) &&
              write_all(folder + "/rules", fuzzing::rule_seeds()) &&
              write_all(folder + "/bank", fuzzing::bank_seeds()) &&
              write_all(folder + "/bnk", fuzzing::bnk_seeds());
    return ok ? 0 : 1;
}
