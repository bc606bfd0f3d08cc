// Bump-pointer pool of large heap blocks from which every list node of the
// song model comes; nothing taken from it is ever given back.
#pragma once
#include <cstdint>

static const int32_t POOL_BLOCK_SIZE = 32768;

extern uint8_t* pool_next;  // first unused byte of the current block
extern uint8_t* pool_end;   // one past the last byte of the current block

void pool_init();
void* pool_alloc(int16_t size);  // 0 < size < POOL_BLOCK_SIZE; never returns null
[[noreturn]] void out_of_memory();
