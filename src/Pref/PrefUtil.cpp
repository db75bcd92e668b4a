/*
 * Translates preferences into the forms other code asks for: two flags as one chat filter level,
 * switches as a post-processing mask, and window records as frame placements and back.
 */
#include "Base/Rtl/Error.h"
#include "Chat/Chat.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/PrefLocal.h"

using namespace IPref;

// Account flags behind the chat filter levels.
constexpr unsigned FLAG_CHAT_FILTER_STRICT = 2;
constexpr unsigned FLAG_CHAT_FILTER_OFF = 3;

unsigned PrefGetChatFilterLevel() {
    unsigned territory = NetGameClientGetHomeTerritory();
    // The territory is tested first, so here the flags have no say. After that strict wins if both
    // flags are set.
    if (territory == 5 || territory == 6) return 3;
    if (PrefGetFlag(FLAG_CHAT_FILTER_STRICT)) return 2;
    if (PrefGetFlag(FLAG_CHAT_FILTER_OFF)) return 0;
    return 1;
}

// Levels 1 and 3 clear both flags, so a 3 set here reads back as 1 outside territories 5 and 6.
void PrefSetChatFilter(unsigned level) {
    PrefStoreFlag(FLAG_CHAT_FILTER_STRICT, level == 2, true);
    PrefStoreFlag(FLAG_CHAT_FILTER_OFF, level == 0, true);
}

uint32_t PrefGetPostProcFlags() {
    // The bits of 0x1D are on whatever the flags say; all three flags together give 0x7F.
    uint32_t mask = 0x1D;
    if (PrefGetFlag(PREF_FLAG_POST_PROC_BLOOM_HD)) mask |= 0x02;
    if (PrefGetFlag(PREF_FLAG_POST_PROC_FXAA)) mask |= 0x20;
    if (PrefGetFlag(PREF_FLAG_POST_PROC_SSAO)) mask |= 0x40;
    return mask;
}

// Record bit and placement bit of each mirrored placement flag.
static const uint32_t s_placementBits[][2] = {
    {0x02, 0x01}, {0x04, 0x02}, {0x08, 0x10}, {0x10, 0x08}, {0x20, 0x04}, {0x40, 0x20},
};

void PrefWindowToFrame(const PrefWindow* window, PrefFramePlacement* position) {
    ASSERT(position);
    *position = {};
    // Record flags 0x0A become 0x11: 0x02 maps to 0x01 and 0x08 to 0x10.
    for (const auto& bits : s_placementBits) {
        if (window->flags & bits[0]) position->flags |= bits[1];
    }
    // The order is x, height, width, y, and PrefWindowFromFrame must match it.
    position->numbers[0] = window->x;
    position->numbers[1] = window->height;
    position->numbers[2] = window->width;
    position->numbers[3] = window->y;
}

// Starts from the current record so that flags without a placement bit, such as
// PREF_WINDOW_VISIBLE, survive.
void PrefWindowFromFrame(unsigned pref, const PrefFramePlacement* placement, PrefWindow* window) {
    ASSERT(window);
    *window = *PrefGetWindowRecord(pref);
    for (const auto& bits : s_placementBits) {
        window->flags &= ~bits[0];
        if (placement->flags & bits[1]) window->flags |= bits[0];
    }
    window->x = placement->numbers[0];
    window->height = placement->numbers[1];
    window->width = placement->numbers[2];
    window->y = placement->numbers[3];
}
