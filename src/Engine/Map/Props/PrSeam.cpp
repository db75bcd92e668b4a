// Stand-ins for the model calls the props need before their owners offer them; each adds its line
// to the call log and answers as a model without debug views would.
#include "Engine/Map/Props/PrSeam.h"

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
