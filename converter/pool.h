// Bump-pointer pool of large heap blocks from which every list node of the
// song model comes; nothing taken from it is given back before the whole
// pool is.
#pragma once
#include <cstdint>

static const int32_t POOL_BLOCK_SIZE = 32768;

// The blocks taken so far: the current one, where the next node goes, and
// before it the earlier ones, each block's first bytes (ahead of its
// POOL_BLOCK_SIZE bytes of nodes) naming the one taken before it.
struct Pool {
    uint8_t* pool_next;   // first unused byte of the current block
    uint8_t* pool_end;    // one past the last byte of the current block
    uint8_t* last_block;  // the current block; null before the first
};

void init_pool(Pool* pool);  // no block
void free_pool(Pool* pool);  // gives back every block, the pool as after init_pool
// Takes the first block; false when memory ran out.
bool pool_init(Pool* pool);
// A request that does not fit the current block: takes a new block, or
// returns null when memory ran out, the pool as it was.
void* pool_alloc_from_new_block(Pool* pool, int16_t size);

// 0 < size < POOL_BLOCK_SIZE; null only when memory ran out. Inline,
// since every captured event and every placed note takes a node. Compared
// as remaining room so that no pointer is formed past the block; a
// request that would end exactly at the block's end does not fit.
inline void* pool_alloc(Pool* pool, int16_t size) {
    if (pool->pool_end - pool->pool_next > size) {
        uint8_t* result = pool->pool_next;
        pool->pool_next += size;
        return result;
    }
    return pool_alloc_from_new_block(pool, size);
}
