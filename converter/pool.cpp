#include "converter/pool.h"

#include <cstdlib>

uint8_t* pool_next;
uint8_t* pool_end;

// A new current block, or null with the pool as it was.
static uint8_t* pool_new_block() {
    uint8_t* block = static_cast<uint8_t*>(std::malloc(POOL_BLOCK_SIZE));
    if (block) pool_end = block + POOL_BLOCK_SIZE;
    return block;
}

void reset_pool() {
    pool_next = nullptr;
    pool_end = nullptr;
}

bool pool_init() {
    uint8_t* block = pool_new_block();
    if (block) pool_next = block;
    return block != nullptr;
}

void* pool_alloc_from_new_block(int16_t size) {
    uint8_t* result = pool_new_block();
    if (result) pool_next = result + size;
    return result;
}
