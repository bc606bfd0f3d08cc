#include "converter/pool.h"

#include <cstdlib>
#include <cstring>

// The room before a block's nodes that names the block before it, as
// large as the strictest alignment of a node: a block serves all of its
// POOL_BLOCK_SIZE bytes.
static const int32_t POOL_LINK_SIZE = 16;

void init_pool(Pool* pool) {
    pool->pool_next = nullptr;
    pool->pool_end = nullptr;
    pool->last_block = nullptr;
}

void free_pool(Pool* pool) {
    uint8_t* block = pool->last_block;
    while (block) {
        uint8_t* earlier;
        std::memcpy(&earlier, block, sizeof earlier);
        std::free(block);
        block = earlier;
    }
    init_pool(pool);
}

// A new current block, its nodes' room after the link, or null with the
// pool as it was.
static uint8_t* pool_new_block(Pool* pool) {
    uint8_t* block = static_cast<uint8_t*>(std::malloc(POOL_LINK_SIZE + POOL_BLOCK_SIZE));
    if (!block) return nullptr;
    std::memcpy(block, &pool->last_block, sizeof pool->last_block);
    pool->last_block = block;
    pool->pool_end = block + POOL_LINK_SIZE + POOL_BLOCK_SIZE;
    return block + POOL_LINK_SIZE;
}

bool pool_init(Pool* pool) {
    uint8_t* room = pool_new_block(pool);
    if (room) pool->pool_next = room;
    return room != nullptr;
}

void* pool_alloc_from_new_block(Pool* pool, int16_t size) {
    uint8_t* result = pool_new_block(pool);
    if (result) pool->pool_next = result + size;
    return result;
}
