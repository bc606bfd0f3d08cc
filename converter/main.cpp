#include "converter/driver.h"

int main(int argc, char** argv) {
    rezed_main(argc, argv);
}
