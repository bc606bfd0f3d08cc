#include "common/std_streams.h"
#include "converter/driver.h"

int main(int argc, char** argv) {
    open_closed_standard_streams();
    // The progress lines are not the product: a reader of them that went
    // away neither ends the conversion nor changes its status.
    ignore_broken_pipes();
    rezed_main(argc, argv);
}
