// What the KA4x board code shares between its files, and what differs
// between the three deliverables beyond the values every board gives
// (board_model, dz_board).
#pragma once

#include <cstdint>

struct KA4X_VARIANT {
    // The configuration register's memory bits count the memory less this
    // many bytes (the KA46 and KA47 keep their first 8 MB on the board).
    uint32_t memory_bits_offset;
    // SET CPU MODEL=VAXSTATION is answered with "Simulator built without
    // Graphic Device Support" (else it is an invalid argument).
    bool vaxstation_message;
};
extern const KA4X_VARIANT ka4x_variant;

// The DMA map's base: the physical address of the guest's map (SYSD +8).
// Defined with the map, so that the system registers bring the board's
// hooks into the link ahead of the shared forms.
extern int32_t ka4x_mapbase;

// The physical address a device DMA address reaches through the guest's
// map; false for an address beyond the map, an invalid entry, or a page
// beyond memory.
bool ka4x_map_translate(uint32_t dma, uint32_t *pa);

// The configuration register's memory bits for a memory size in bytes.
uint32_t ka4x_memory_bits(uint64_t memory_bytes);
