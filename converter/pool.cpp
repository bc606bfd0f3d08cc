#include "converter/pool.h"

#include <cstdlib>

#include "common/fatal_error.h"

uint8_t* pool_next;
uint8_t* pool_end;

static uint8_t* pool_new_block() {
    uint8_t* block = static_cast<uint8_t*>(std::malloc(POOL_BLOCK_SIZE));
    if (!block) out_of_memory();
    pool_end = block + POOL_BLOCK_SIZE;
    return block;
}

void reset_pool() {
    pool_next = nullptr;
    pool_end = nullptr;
}

void pool_init() {
    pool_next = pool_new_block();
}

void* pool_alloc_from_new_block(int16_t size) {
    uint8_t* result = pool_new_block();
    pool_next = result + size;
    return result;
}
