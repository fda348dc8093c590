// Device lists, lookups by name and register element access.

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scp.h"

// Keeps the simulator's device lists and answers lookups by name: a device, a unit such as a
// device name plus number, or a register, which it can then read or write in host memory. Searches
// walk device_list first and then the internal list that register_internal_device grows here. A
// register found by lookup_register or lookup_register_any goes to register_get or register_put,
// which both locate the storage through register_element, so size and address rules live in one
// place. Unit owners and unit names are worked out on first use and stored in the unit.
DEVICE **internal_device_list = nullptr;
uint32_t internal_device_count = 0;
// Slots allocated, including the one holding the closing NULL.
static uint32_t internal_device_capacity = 0;
DEVICE *default_device = nullptr;
// Optional; register_put calls it just before it stores into machine_pc_register.
void (*register_pc_write_hook)(void) = nullptr;
REGTAB *machine_pc_register = nullptr;

// Entry n has the low n bits set, so width_mask[12] is 0xFFF. Entry 64 is in the table because
// shifting a 64-bit value by 64 is undefined in C++.
const uint64_t width_mask[65] = {
    0x0ull,
    0x1ull, 0x3ull, 0x7ull, 0xFull,
    0x1Full, 0x3Full, 0x7Full, 0xFFull,
    0x1FFull, 0x3FFull, 0x7FFull, 0xFFFull,
    0x1FFFull, 0x3FFFull, 0x7FFFull, 0xFFFFull,
    0x1FFFFull, 0x3FFFFull, 0x7FFFFull, 0xFFFFFull,
    0x1FFFFFull, 0x3FFFFFull, 0x7FFFFFull, 0xFFFFFFull,
    0x1FFFFFFull, 0x3FFFFFFull, 0x7FFFFFFull, 0xFFFFFFFull,
    0x1FFFFFFFull, 0x3FFFFFFFull, 0x7FFFFFFFull, 0xFFFFFFFFull,
    0x1FFFFFFFFull, 0x3FFFFFFFFull, 0x7FFFFFFFFull, 0xFFFFFFFFFull,
    0x1FFFFFFFFFull, 0x3FFFFFFFFFull, 0x7FFFFFFFFFull, 0xFFFFFFFFFFull,
    0x1FFFFFFFFFFull, 0x3FFFFFFFFFFull, 0x7FFFFFFFFFFull, 0xFFFFFFFFFFFull,
    0x1FFFFFFFFFFFull, 0x3FFFFFFFFFFFull, 0x7FFFFFFFFFFFull, 0xFFFFFFFFFFFFull,
    0x1FFFFFFFFFFFFull, 0x3FFFFFFFFFFFFull, 0x7FFFFFFFFFFFFull, 0xFFFFFFFFFFFFFull,
    0x1FFFFFFFFFFFFFull, 0x3FFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFull,
    0x1FFFFFFFFFFFFFFull, 0x3FFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFull,
    0x1FFFFFFFFFFFFFFFull, 0x3FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
};

// Indexed by the bytes a value needs, giving the host integer size that holds it: 3 bytes take 4,
// and 5 to 8 take 8.
const uint32_t element_size[9] = {1, 1, 2, 4, 4, 8, 8, 8, 8};

// ---------------------------------------------------------------------------
// Device lists

template <typename F>
static DEVICE *each_device(F f)
{
    // Returns the first device for which f is true; device_list must end with NULL.
    for (DEVICE **d = device_list; *d; ++d)
        if (f(*d))
            return *d;
    for (uint32_t i = 0; i < internal_device_count; ++i)
        if (f(internal_device_list[i]))
            return internal_device_list[i];
    return nullptr;
}

DEVICE *lookup_device(const char *name)
{
    // Two full passes, so a device's own name anywhere in either list wins over another device's
    // logical name. Case matters.
    DEVICE *dev = each_device([name](DEVICE *d) { return strcmp(d->name, name) == 0; });
    if (dev)
        return dev;
    return each_device(
        [name](DEVICE *d) { return d->logical_name && strcmp(d->logical_name, name) == 0; });
}

// When text begins with prefix followed by a digit, returns the digits.
static const char *unit_digits(const char *text, const char *prefix)
{
    // Devices without a logical name pass NULL here.
    if (!prefix)
        return nullptr;
    size_t len = strlen(prefix);
    // The digit test rejects a bare prefix or a longer word. The cast matters because isdigit is
    // undefined for negative char values.
    if (strncmp(text, prefix, len) == 0 && isdigit(static_cast<unsigned char>(text[len])))
        return text + len;
    return nullptr;
}

// A NULL return means no such device or a disabled one. A device returned with *unit still NULL
// means the device matched but the unit number did not parse or was out of range. A bare device
// name selects its first unit.
DEVICE *lookup_unit(const char *text, UNIT **unit)
{
    *unit = nullptr;
    if (DEVICE *dev = lookup_device(text)) {
        if (dev->flags & DEVF_DISABLED)
            return nullptr;
        *unit = dev->units;
        return dev;
    }
    for (DEVICE **d = device_list; *d; ++d) {
        DEVICE *dev = *d;
        // The highest unit number below is unit_count - 1, which exists only when there is at
        // least one unit.
        if (dev->unit_count == 0)
            continue;
        const char *digits = unit_digits(text, dev->name);
        if (!digits)
            digits = unit_digits(text, dev->logical_name);
        if (!digits)
            continue;
        if (dev->flags & DEVF_DISABLED)
            return nullptr;
        sim_status st;
        sim_value n = parse_unsigned(digits, 10, dev->unit_count - 1, &st);
        if (st == SCPE_OK)
            *unit = &dev->units[n];
        return dev;
    }
    return nullptr;
}

DEVICE *device_of_unit(UNIT *unit)
{
    if (!unit)
        return nullptr;
    if (unit->device)
        return unit->device;
    // Finds the owner by address: the unit must lie inside the device's units array. A hit is
    // stored in the unit, so the search runs once; a miss stores NULL and is searched again next
    // time.
    DEVICE *dev = each_device([unit](DEVICE *d) {
        return d->units && unit >= d->units && unit < d->units + d->unit_count;
    });
    unit->device = dev;
    return dev;
}

const char *device_display_name(const DEVICE *dev)
{
    if (!dev)
        return "";
    return dev->logical_name ? dev->logical_name : dev->name;
}

const char *unit_display_name(UNIT *unit)
{
    if (!unit)
        return "";
    if (unit->unit_name)
        return unit->unit_name;
    DEVICE *dev = device_of_unit(unit);
    if (!dev)
        return "";
    std::string name = device_display_name(dev);
    // A device DK with four units gives "DK2" for its third unit; with a single unit the name is
    // plain "DK".
    if (dev->unit_count != 1)
        name += std::to_string(unit_number(dev, unit));
    set_unit_name(unit, name.c_str());
    return unit->unit_name ? unit->unit_name : "";
}

void set_unit_name(UNIT *unit, const char *name)
{
    // The old name is freed before the copy is made, so name must not point at the unit's current
    // unit_name.
    free(unit->unit_name);
    unit->unit_name = strdup(name);
}

int register_internal_device(DEVICE *dev)
{
    // Devices present in either list are not added again; otherwise lookup_register_any would meet
    // one device twice and report its registers as ambiguous.
    for (DEVICE **d = device_list; *d; ++d)
        if (*d == dev)
            return 0;
    for (uint32_t i = 0; i < internal_device_count; ++i)
        if (internal_device_list[i] == dev)
            return 0;
    // Room is needed for the new entry and the NULL after it. With 16 slots, the sixteenth device
    // triggers growth to 32.
    if (internal_device_count + 2 > internal_device_capacity) {
        uint32_t capacity = internal_device_capacity ? 2 * internal_device_capacity : 16;
        auto grown = static_cast<DEVICE **>(
            realloc(internal_device_list, capacity * sizeof(DEVICE *)));
        // The result went into a separate variable, so the old list stays valid when realloc
        // fails.
        if (!grown)
            return 0;
        internal_device_list = grown;
        internal_device_capacity = capacity;
    }
    internal_device_list[internal_device_count++] = dev;
    internal_device_list[internal_device_count] = nullptr;
    return 0;
}

static bool table_has_mask(const DEBTAB *table, uint32_t mask)
{
    for (; table && table->name; ++table)
        if (table->mask == mask)
            return true;
    return false;
}

// Adds to the device's flag table the entries whose mask it does not have yet. Without a table of
// its own, the device uses the given one directly, so that must outlive this use.
void merge_debug_table(DEVICE *dev, DEBTAB *table)
{
    dev->flags |= DEVF_DEBUG;
    if (!dev->debug_table) {
        dev->debug_table = table;
        return;
    }
    size_t own = 0, added = 0;
    for (const DEBTAB *t = dev->debug_table; t->name; ++t)
        ++own;
    for (const DEBTAB *t = table; t && t->name; ++t)
        if (!table_has_mask(dev->debug_table, t->mask))
            ++added;
    if (added == 0)
        return;
    // The extra zeroed entry ends the table, since its name is NULL.
    auto merged = static_cast<DEBTAB *>(calloc(own + added + 1, sizeof(DEBTAB)));
    if (!merged)
        return;
    memcpy(merged, dev->debug_table, own * sizeof(DEBTAB));
    size_t n = own;
    // Tests against the old table, as the counting loop did, so exactly the counted entries are
    // copied; debug_table may change only afterwards.
    for (const DEBTAB *t = table; t->name; ++t)
        if (!table_has_mask(dev->debug_table, t->mask))
            merged[n++] = *t;
    dev->debug_table = merged;
}

// ---------------------------------------------------------------------------
// Registers

static bool register_name_char(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '*' || c == '.' || c == '_';
}

REGTAB *lookup_register(const char *text, const char **end, DEVICE *dev)
{
    size_t len = 0;
    while (register_name_char(text[len]))
        ++len;
    // Set even when nothing matches: for "PC+4" it points at "+4".
    if (end)
        *end = text + len;
    if (len == 0 || !dev || !dev->registers)
        return nullptr;
    // Comparing lengths first keeps "R1" from matching "R10".
    for (REGTAB *r = dev->registers; r->name; ++r)
        if (strlen(r->name) == len && strncmp(r->name, text, len) == 0)
            return r;
    return nullptr;
}

// Succeeds only when exactly one enabled device has the register. When none has it, the result is
// NULL with *status SCPE_OK and *end untouched, so callers must test the returned pointer. An
// ambiguous name also returns NULL, leaving *dev_out unset.
REGTAB *lookup_register_any(const char *text, const char **end, DEVICE **dev_out,
                            sim_status *status)
{
    REGTAB *found = nullptr;
    DEVICE *found_dev = nullptr;
    std::string others;
    auto consider = [&](DEVICE *d) {
        if (d->flags & DEVF_DISABLED)
            return;
        const char *stop;
        REGTAB *r = lookup_register(text, &stop, d);
        if (!r)
            return;
        if (!found) {
            found = r;
            found_dev = d;
            if (end)
                *end = stop;
        } else {
            // Collects the second and later owners; a non-empty string is what marks the name as
            // ambiguous.
            others += " and ";
            others += device_display_name(d);
        }
    };
    for (DEVICE **d = device_list; *d; ++d)
        consider(*d);
    for (uint32_t i = 0; i < internal_device_count; ++i)
        consider(internal_device_list[i]);
    if (status)
        *status = SCPE_OK;
    if (!others.empty()) {
        if (!status)
            return nullptr;
        if (show_messages) {
            size_t len = 0;
            while (register_name_char(text[len]))
                ++len;
            con_printf("Ambiguous register.  %.*s appears in devices %s%s\n",
                       static_cast<int>(len), text, device_display_name(found_dev),
                       others.c_str());
        }
        *status = SCPE_AMBREG | SCPE_REPORTED;
        return nullptr;
    }
    if (dev_out)
        *dev_out = found_dev;
    return found;
}

uint32_t register_element_size(const REGTAB *reg)
{
    // Bits below start_bit count too, as they share the element: width 12 at start bit 5 is 17
    // bits, 3 bytes, stored in 4.
    uint32_t bits = reg->width + reg->start_bit;
    uint32_t bytes = (bits + 7) / 8;
    return element_size[bytes > 8 ? 8 : bytes];
}

// Address of element idx of the register and the size in which it is stored.
static void *register_element(const REGTAB *reg, const DEVICE *dev, uint32_t idx,
                              uint32_t *size)
{
    uint32_t esize = register_element_size(reg);
    uint32_t depth = register_depth(reg);
    // Element 0 is the one at circular_index. With depth 8 and index 6, element 3 is stored at (3
    // + 6) % 8 = 1.
    if (reg->flags & REGF_CIRCULAR)
        idx = (idx + reg->circular_index) % depth;
    auto base = static_cast<char *>(reg->location);
    if (reg->flags & REGF_PER_UNIT) {
        *size = esize > 4 ? 8 : 4;
        // The location points at a field of the first unit; stepping by a whole UNIT reaches the
        // same field in the next one.
        return base + static_cast<size_t>(idx) * sizeof(UNIT);
    }
    if (reg->flags & REGF_STRUCT) {
        *size = esize > 4 ? 8 : 4;
        return base + static_cast<size_t>(idx) * reg->element_stride;
    }
    (void)dev;
    // Array elements are packed at their own size, while a single register without REGF_FIT is
    // accessed as a 32-bit or 64-bit variable, even if only 8 bits wide.
    if (depth > 1 || (reg->flags & REGF_FIT)) {
        *size = esize;
        return base + static_cast<size_t>(idx) * esize;
    }
    *size = esize > 4 ? 8 : 4;
    return base;
}

sim_value register_get(const REGTAB *reg, const DEVICE *dev, uint32_t idx)
{
    uint32_t size;
    void *p = register_element(reg, dev, idx, &size);
    sim_value raw;
    switch (size) {
    case 1: raw = *static_cast<uint8_t *>(p); break;
    case 2: raw = *static_cast<uint16_t *>(p); break;
    case 4: raw = *static_cast<uint32_t *>(p); break;
    default: raw = *static_cast<uint64_t *>(p); break;
    }
    // With width 4 and start bit 4, a stored 0xA7 reads as 0xA.
    return (raw >> reg->start_bit) & width_mask[reg->width];
}

void register_put(sim_value value, const REGTAB *reg, const DEVICE *dev, uint32_t idx)
{
    // Runs before the store, so the hook still sees the old PC value.
    if (reg == machine_pc_register && register_pc_write_hook)
        register_pc_write_hook();
    uint32_t size;
    void *p = register_element(reg, dev, idx, &size);
    // Only the register's own bits change, and excess bits of value are dropped. Writing 5 with
    // width 4 and start bit 4 over 0xA7 gives mask 0xF0, bits 0x50 and result 0x57.
    sim_value mask = width_mask[reg->width] << reg->start_bit;
    sim_value bits = (value << reg->start_bit) & mask;
    switch (size) {
    case 1: {
        auto q = static_cast<uint8_t *>(p);
        *q = static_cast<uint8_t>((*q & ~mask) | bits);
        break;
    }
    case 2: {
        auto q = static_cast<uint16_t *>(p);
        *q = static_cast<uint16_t>((*q & ~mask) | bits);
        break;
    }
    case 4: {
        auto q = static_cast<uint32_t *>(p);
        *q = static_cast<uint32_t>((*q & ~mask) | bits);
        break;
    }
    default: {
        auto q = static_cast<uint64_t *>(p);
        *q = (*q & ~mask) | bits;
        break;
    }
    }
}
