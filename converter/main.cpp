#include "common/std_streams.h"
#include "converter/driver.h"

int main(int argc, char** argv) {
    open_closed_standard_streams();
    rezed_main(argc, argv);
}
