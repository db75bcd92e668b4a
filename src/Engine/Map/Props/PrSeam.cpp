// Stand-ins for the model and visibility calls the props need before their owners offer them; each adds its line
// to the call log and answers as a model without debug views would.
#include "Engine/Map/Props/PrSeam.h"

#include <array>

#include "Base/Rtl/CallLog.h"

void PrSeamSetDisplayMode(HModel, unsigned mode) {
    CallLogAdd("ModelSetDisplayMode %u", mode);
}

void PrSeamSetDebugMode(HModel, unsigned mode) {
    CallLogAdd("ModelSetDebugEffectModel %u", mode);
}

void PrSeamSetSortGroup(HModel, unsigned group) {
    CallLogAdd("ModelSetSortGroup %u", group);
}

// Level 3 of the visibility sets: 50 x 50 bits, two words a row.
const uint32_t* PrSeamVisGetLevel(unsigned, unsigned) {
    static const auto s_allVisible = [] {
        std::array<uint32_t, 50 * 2> bits;
        bits.fill(0xFFFFFFFFu);
        return bits;
    }();
    return s_allVisible.data();
}
