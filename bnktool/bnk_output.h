// Writing bnktool's output files: through a temporary file beside the
// target that takes the target's place only when complete, removed when
// the run fails or is ended by a signal.
#pragma once
#include <string>
#include <vector>

struct BnkOutput {
    std::string target;
};

// Ends the run when `target` names one of `inputs`, or another output.
void bnk_check_target(const char* target, const std::vector<const char*>& inputs);
// Writes the bytes into a new temporary file beside the target.
void bnk_write_temporary(const BnkOutput& output, const std::string& bytes);
// Puts the temporary files in the places of their targets.
void bnk_commit(std::vector<BnkOutput>& outputs);
