// What differs between the four KA41 deliverables, beyond the values every
// board gives (board_model, dz_board): how BOOT marks the model in the boot
// ROM image, and whether SET CPU MODEL chooses anything.
#pragma once

#include <cstdint>

struct KA41_VARIANT {
    // BOOT leaves the image's second longword as
    // (old & rom_keep) | rom_set | rom_by_model[MODEL]: the firmware reads
    // the model it runs as there.
    uint32_t rom_keep;
    uint32_t rom_set;
    uint32_t rom_by_model[2];
    // MICROVAX and VAXSERVER choose MODEL 0 and 1; without a choice every
    // word is accepted and nothing changes.
    bool model_choice;
};
extern const KA41_VARIANT ka41_variant;
