#include "instruments/load_bank.h"

void init_loaded_bank(LoadedBank* loaded) {
    init_bank(&loaded->bank);
    loaded->loaded_bank_path[0] = '\0';
}

void free_loaded_bank(LoadedBank* loaded) {
    free_bank(&loaded->bank);
    init_loaded_bank(loaded);
}
