// Breakpoints and the per-level stacks of pending action commands.
//
// The table is an array of chain heads sorted by address; each chain holds
// the entries for one address, newest first, one entry per distinct type
// word.

#include <cstdlib>
#include <cstring>
#include <string>

#include "scp.h"
#include "sim_break.h"
#include "sim_event.h"
#include "sim_output.h"

// Keeps a table of breakpoints ordered by address, tests it as addresses are executed, and holds
// the text of commands waiting to run at each command-file level. brk_find does the binary search
// and leaves its position in found_index, which brk_new and brk_clear then use, so nothing may
// move that index between the search and its use. When brk_exec_test decides to stop, it hands the
// entry's action to sim_brk_setact, and sim_brk_getact later returns that text one command at a
// time. The stacks are indexed by cmdfile_depth, so every stack call acts on the level that is
// current at that moment.
uint32_t brk_types_mask = 0;
// Merged into a brk_set type that is zero or just the NEXT bit, and used by brk_show when no type
// is given.
uint32_t brk_default_type = 0;
// OR of the types of all entries, without the UNTIL bit. It lets brk_exec_test leave out NEXT and
// INTERNAL when no entry has them.
uint32_t brk_summary = 0;
// Written together with brk_match_addr when brk_exec_test reports a stop; both keep their old
// values on a test that does not stop.
uint32_t brk_match_type = 0;
sim_addr brk_match_addr = 0;

namespace {

constexpr size_t BRK_GROWTH = 4096;
constexpr size_t BRK_ACTION_MAX = CMD_NAME_SIZE;

BRKTAB **heads = nullptr;       // sorted by address
size_t head_count = 0;
// Slots allocated in heads; head_count of them are in use, and each used slot holds a non-empty
// chain.
size_t head_capacity = 0;
size_t found_index = 0;         // where brk_find found or would insert

// Pending action commands per command-file level.
struct ActionStack {
    char *text = nullptr;
    char *next = nullptr;       // next pending command in text
};
ActionStack actions[CMDFILE_MAX_DEPTH + 1];

// The caller must already have unlinked the entry or saved its next pointer.
void free_entry(BRKTAB *entry)
{
    free(entry->action);
    free(entry);
}

// An OR cannot be undone for one removed entry, since another may carry the same bit, so removals
// rebuild the summary from the whole table.
void recompute_summary()
{
    brk_summary = 0;
    for (size_t i = 0; i < head_count; ++i)
        for (BRKTAB *e = heads[i]; e; e = e->next)
            brk_summary |= e->type & ~BRK_TYP_UNTIL;
}

// Call only after brk_find for the same address, with no table change between: found_index says
// where the entry goes. Returns null, with the table unchanged, when memory runs out.
BRKTAB *brk_new(uint32_t type, sim_addr address)
{
    auto entry = static_cast<BRKTAB *>(calloc(1, sizeof(BRKTAB)));
    if (!entry)
        return nullptr;
    entry->address = address;
    entry->type = type;
    // The address already has a chain, so the entry becomes its new head and the array does not
    // grow.
    if (found_index < head_count && heads[found_index]->address == address) {
        entry->next = heads[found_index];
        heads[found_index] = entry;
        return entry;
    }
    if (head_count == head_capacity) {
        size_t capacity = head_capacity + BRK_GROWTH;
        // realloc leaves the old block valid on failure, so heads is overwritten only once the
        // result is known to be good.
        auto grown = static_cast<BRKTAB **>(realloc(heads, capacity * sizeof(BRKTAB *)));
        if (!grown) {
            free(entry);
            return nullptr;
        }
        heads = grown;
        head_capacity = capacity;
    }
    // Opens a gap at found_index to keep the addresses sorted. With heads at 100 and 300,
    // inserting 200 at index 1 moves 300 to index 2.
    memmove(heads + found_index + 1, heads + found_index,
            (head_count - found_index) * sizeof(BRKTAB *));
    heads[found_index] = entry;
    ++head_count;
    return entry;
}

char type_letter(int bit)
{
    return static_cast<char>('A' + bit);
}

}   // namespace

// Also serves to empty a table already in use. Pending actions are dropped for the current level
// only.
sim_status brk_init()
{
    for (size_t i = 0; i < head_count; ++i) {
        BRKTAB *e = heads[i];
        while (e) {
            BRKTAB *next = e->next;
            free_entry(e);
            e = next;
        }
    }
    head_count = 0;
    free(heads);
    heads = static_cast<BRKTAB **>(malloc(BRK_GROWTH * sizeof(BRKTAB *)));
    // If the allocation failed, a null heads with capacity 0 stays consistent: the next brk_new
    // grows it through realloc.
    head_capacity = heads ? BRK_GROWTH : 0;
    brk_summary = 0;
    sim_brk_clract();
    if (!heads)
        return SCPE_MEM;
    brk_reset_hit_times();
    return SCPE_OK;
}

// Finds the first head whose address is not below the one sought. With heads at 100, 200 and 300,
// seeking 250 leaves found_index at 2, the place to insert, and returns null; seeking 200 leaves 1
// and returns that chain.
BRKTAB *brk_find(sim_addr address)
{
    size_t lo = 0, hi = head_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (heads[mid]->address < address)
            lo = mid + 1;
        else
            hi = mid;
    }
    found_index = lo;
    if (lo < head_count && heads[lo]->address == address)
        return heads[lo];
    return nullptr;
}

bool brk_present(sim_addr address, uint32_t types)
{
    for (BRKTAB *e = brk_find(address); e; e = e->next)
        if (e->type & types)
            return true;
    return false;
}

sim_status brk_set(uint32_t type, int32_t count, sim_addr address, const char *action)
{
    if (type == 0 || type == BRK_TYP_NEXT)
        type |= brk_default_type;
    if (uint32_t unknown = type & ~brk_types_mask) {
        char letters[CMD_NAME_SIZE];
        return msg_status(SCPE_NOFNC, "Unknown breakpoint type; %s\n",
                          switches_to_text(letters, unknown));
    }
    // Tested before the table is touched, so a refused call leaves no new entry behind.
    if (action && (type & (BRK_TYP_NEXT | BRK_TYP_INTERNAL)))
        return SCPE_ARG;
    BRKTAB *entry = nullptr;
    // Types must match exactly: setting E where only a combined E and R entry exists adds a second
    // entry to the chain.
    for (BRKTAB *e = brk_find(address); e; e = e->next)
        if (e->type == type) {
            entry = e;
            break;
        }
    if (!entry) {
        entry = brk_new(type, address);
        if (!entry)
            return SCPE_MEM;
    }
    entry->count = count;
    bool internal = (type & (BRK_TYP_NEXT | BRK_TYP_INTERNAL | BRK_TYP_UNTIL)) != 0;
    // A null action keeps the one the entry has, while an empty string removes it. Types with the
    // UNTIL bit skip this block, so their action text is not stored.
    if (!internal && action) {
        free(entry->action);
        entry->action = nullptr;
        if (*action) {
            entry->action = strndup(action, BRK_ACTION_MAX - 1);
            if (!entry->action)
                return SCPE_MEM;
        }
    }
    brk_summary |= type & ~BRK_TYP_UNTIL;
    return SCPE_OK;
}

// Removes an entry only if all its type bits are in types: clearing E leaves an entry of type E
// and R in place. Zero selects every type, and an address without breakpoints counts as success.
sim_status brk_clear(uint32_t types, sim_addr address)
{
    if (types == 0)
        types = ~BRK_TYP_COMMAND_FORM;
    if (!brk_find(address))
        return SCPE_OK;
    // link addresses the pointer that leads to the current entry, so removing the first one
    // updates the table slot itself with no special case.
    BRKTAB **link = &heads[found_index];
    while (*link) {
        BRKTAB *e = *link;
        if ((e->type & ~types) == 0) {
            *link = e->next;
            free_entry(e);
        } else {
            link = &e->next;
        }
    }
    // An empty chain must not stay in the table, because brk_find reads the address through each
    // head.
    if (!heads[found_index]) {
        memmove(heads + found_index, heads + found_index + 1,
                (head_count - found_index - 1) * sizeof(BRKTAB *));
        --head_count;
    }
    recompute_summary();
    return SCPE_OK;
}

sim_status brk_clear_all(uint32_t types)
{
    size_t i = 0;
    while (i < head_count) {
        size_t before = head_count;
        brk_clear(types, heads[i]->address);
        // When a head disappears, the following one slides into slot i, so i moves on only if the
        // count is unchanged.
        if (head_count == before)
            ++i;
    }
    return SCPE_OK;
}

// Frees every entry that carries the mark (the temporary breakpoints of
// NEXT), leaving the other entries at the same addresses alone.
sim_status brk_clear_marked(uint32_t mark)
{
    size_t i = 0;
    while (i < head_count) {
        BRKTAB **link = &heads[i];
        while (*link) {
            BRKTAB *e = *link;
            // One shared bit is enough here, unlike brk_clear, which needs all bits of the entry
            // to be covered.
            if (e->type & mark) {
                *link = e->next;
                free_entry(e);
            } else {
                link = &e->next;
            }
        }
        if (heads[i]) {
            ++i;
        } else {
            memmove(heads + i, heads + i + 1, (head_count - i - 1) * sizeof(BRKTAB *));
            --head_count;
        }
    }
    recompute_summary();
    return SCPE_OK;
}

// Shows the one entry whose type equals the request exactly; no match prints nothing and still
// returns SCPE_OK.
sim_status brk_show(FILE *stream, uint32_t switches, sim_addr address)
{
    // No type switch means the default type, as when the breakpoint was set
    // (SHOW BREAK 300 shows the E breakpoint that BREAK 300 made).
    uint32_t wanted = switches & ~BRK_TYP_COMMAND_FORM;
    if (wanted == 0)
        wanted = brk_default_type;
    BRKTAB *entry = nullptr;
    for (BRKTAB *e = brk_find(address); e; e = e->next)
        if (e->type == wanted) {
            entry = e;
            break;
        }
    if (!entry)
        return SCPE_OK;
    DEVICE *dev = default_device;
    uint32_t radix = dev ? dev->addr_radix : 16;
    uint32_t width = dev ? dev->addr_width : 32;
    if (switches & BRK_TYP_COMMAND_FORM) {
        out_fprintf(stream, "SET BREAK ");
        for (int bit = 0; bit < 26; ++bit)
            if (entry->type & (1u << bit))
                out_fprintf(stream, "-%c", type_letter(bit));
        out_fprintf(stream, " ");
        print_value(stream, radix, address, width, PV_PLAIN);
    } else {
        print_value(stream, radix, address, width, PV_PLAIN);
        out_fprintf(stream, ":\t");
        const char *separator = "";
        for (int bit = 0; bit < 26; ++bit)
            if (entry->type & (1u << bit)) {
                out_fprintf(stream, "%s%c", separator, type_letter(bit));
                separator = ", ";
            }
    }
    if (entry->count > 0)
        out_fprintf(stream, "[%d]", entry->count);
    if (entry->action)
        out_fprintf(stream, "; %s", entry->action);
    out_fprintf(stream, "\n");
    return SCPE_OK;
}

static int bit_count(uint32_t v)
{
    return __builtin_popcount(v);
}

sim_status brk_show_all(FILE *stream, uint32_t switches)
{
    bool command_form = (switches & BRK_TYP_COMMAND_FORM) != 0;
    uint32_t types = switches & ~BRK_TYP_COMMAND_FORM;
    if (switches == 0)
        types = ~BRK_TYP_COMMAND_FORM;
    else if (switches == BRK_TYP_COMMAND_FORM)
        types = ~0u;
    // Keeps the low 26 bits, one for each letter from A to Z, matching the loops below.
    uint32_t supported = brk_types_mask & 0x3FFFFFF;
    if (bit_count(supported) > 1 && !command_form) {
        out_fprintf(stream, "Supported Breakpoint Types:");
        for (int bit = 0; bit < 26; ++bit)
            if (supported & (1u << bit))
                out_fprintf(stream, " -%c", type_letter(bit));
        out_fprintf(stream, "\n");
    }
    uint32_t shown = types & supported;
    if (bit_count(supported) > 1 && bit_count(shown) < bit_count(supported)) {
        out_fprintf(stream, "Displaying Breakpoint Types:");
        for (int bit = 0; bit < 26; ++bit)
            if (shown & (1u << bit))
                out_fprintf(stream, " -%c", type_letter(bit));
        out_fprintf(stream, "\n");
    }
    for (size_t i = 0; i < head_count; ++i) {
        // Oldest first: the chain is newest first.
        BRKTAB *chain[64];
        int n = 0;
        for (BRKTAB *e = heads[i]; e && n < 64; e = e->next)
            chain[n++] = e;
        sim_addr address = heads[i]->address;
        while (n-- > 0)
            if (chain[n]->type & types)
                brk_show(stream, chain[n]->type | (command_form ? BRK_TYP_COMMAND_FORM : 0),
                         address);
        brk_find(address);   // brk_show moved the remembered index
    }
    return SCPE_OK;
}

// Returns the matched type bits, or 0 to carry on. An entry already hit at the present clock
// reading is passed over, so resuming at the same address and time does not stop again.
uint32_t brk_exec_test(sim_addr address)
{
    uint32_t considered = BRK_TYP_E;
    if (brk_summary & (BRK_TYP_NEXT | BRK_TYP_INTERNAL))
        considered |= BRK_TYP_NEXT | BRK_TYP_INTERNAL;
    double now = sim_clock_now();
    BRKTAB *entry = nullptr;
    for (BRKTAB *e = brk_find(address); e; e = e->next)
        if ((e->type & considered) && e->last_hit != now) {
            entry = e;
            break;
        }
    if (!entry)
        return 0;
    // Every entry at the address that could have stopped here counts as hit
    // now, so a run resumed here (a user's breakpoint beside NEXT's) does not
    // stop again at once.
    for (BRKTAB *e = brk_find(address); e; e = e->next)
        if (e->type & considered)
            e->last_hit = now;
    // A count of 3 goes to 2, then 1, and stops on the third hit. The count is then held at 0, so
    // later hits give -1 and stop each time.
    if (--entry->count > 0)
        return 0;
    entry->count = 0;
    // An entry without an action passes null, which clears whatever was pending at this level.
    sim_brk_setact(entry->action);
    brk_match_type = considered & entry->type;
    // Clearing frees the entry, so its action and type have to be read before this point.
    if (entry->type & BRK_TYP_UNTIL)
        brk_clear(entry->type, address);
    brk_match_addr = address;
    return brk_match_type;
}

// No clock reading of zero or more equals -1, so every entry can stop again, even at an unchanged
// time.
void brk_reset_hit_times()
{
    for (size_t i = 0; i < head_count; ++i)
        for (BRKTAB *e = heads[i]; e; e = e->next)
            e->last_hit = -1;
}

// ---------------------------------------------------------------------------
// Action stacks

void sim_brk_setact(const char *text)
{
    ActionStack &stack = actions[cmdfile_depth];
    if (!text) {
        sim_brk_clract();
        return;
    }
    std::string combined = text;
    bool pushed = stack.next && *stack.next;
    if (pushed) {
        dbg_scp_action("sim_brk_setact(%d) - Pushed: '%s' ahead of: '%s'\n", cmdfile_depth, text,
                       stack.next);
        combined += "; ";
        combined += stack.next;
    } else {
        dbg_scp_action("sim_brk_setact(%d) - Set to: '%s'\n", cmdfile_depth, text);
    }
    // The joined copy is made before the old block is freed, because stack.next points into that
    // block.
    char *copy = strdup(combined.c_str());
    if (!copy)
        return;
    free(stack.text);
    stack.text = copy;
    stack.next = copy;
}

// Takes the next command off the current level's text and copies it to buffer, or returns null
// when nothing but blanks is left. A command longer than size - 1 is cut, and its remainder is
// skipped, not returned later.
char *sim_brk_getact(char *buffer, int size)
{
    ActionStack &stack = actions[cmdfile_depth];
    if (!stack.next)
        return nullptr;
    char *p = stack.next;
    while (is_space_ascii(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '\0') {
        sim_brk_clract();
        return nullptr;
    }
    // The command ends at the first semicolon outside a quoted part.
    char *end = p + (command_list_end(p) - p);
    size_t len = static_cast<size_t>(end - p);
    if (len > static_cast<size_t>(size - 1))
        len = static_cast<size_t>(size - 1);
    memcpy(buffer, p, len);
    buffer[len] = '\0';
    // Past a semicolon the rest stays pending; at the end of the text the block is released, which
    // is possible because the command is already in buffer.
    if (*end == ';') {
        stack.next = end + 1;
    } else {
        free(stack.text);
        stack.text = nullptr;
        stack.next = nullptr;
    }
    trim_trailing_spaces(buffer);
    dbg_scp_action("sim_brk_getact(%d) - Returning: '%s'\n", cmdfile_depth, buffer);
    return buffer;
}

void sim_brk_clract()
{
    ActionStack &stack = actions[cmdfile_depth];
    if (stack.next && *stack.next)
        dbg_scp_action("sim_brk_clract(%d) - Clearing: '%s'\n", cmdfile_depth, stack.next);
    free(stack.text);
    stack.text = nullptr;
    stack.next = nullptr;
}

const char *pending_action()
{
    // Shared by all calls, so the returned text lasts only until the next call that finds a
    // command.
    static char buffer[CMD_LINE_SIZE];
    return sim_brk_getact(buffer, sizeof buffer);
}
