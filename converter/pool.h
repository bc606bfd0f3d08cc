// Bump-pointer pool of large heap blocks from which every list node of the
// song model comes; nothing taken from it is ever given back.
#pragma once
#include <cstdint>

static const int32_t POOL_BLOCK_SIZE = 32768;

extern uint8_t* pool_next;  // first unused byte of the current block
extern uint8_t* pool_end;   // one past the last byte of the current block

// Takes the first block; false when memory ran out.
bool pool_init();
void reset_pool();  // no current block, as before pool_init
// A request that does not fit the current block: takes a new block, or
// returns null when memory ran out, the pool as it was.
void* pool_alloc_from_new_block(int16_t size);

// 0 < size < POOL_BLOCK_SIZE; null only when memory ran out. Inline, since every
// captured event and every placed note takes a node. Compared as remaining
// room so that no pointer is formed past the block; a request that would
// end exactly at the block's end does not fit.
inline void* pool_alloc(int16_t size) {
    if (pool_end - pool_next > size) {
        uint8_t* result = pool_next;
        pool_next += size;
        return result;
    }
    return pool_alloc_from_new_block(size);
}
