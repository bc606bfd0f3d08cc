#include "common/fatal_error.h"
#include "common/out_of_memory.h"
#include "common/std_streams.h"
#include "converter/driver.h"

static int rezed(int argc, char** argv) {
    rezed_main(argc, argv);
}

int main(int argc, char** argv) {
    open_closed_standard_streams();
    // The progress lines are not the product: a reader of them that went
    // away neither ends the conversion nor changes its status.
    ignore_broken_pipes();
    // Memory that runs out anywhere, in the song model or in a string of
    // the output step, ends the run the one way.
    return run_main(rezed, argc, argv, out_of_memory);
}
