#include "Base/Rtl/Array.h"
#include "Base/Rtl/CallLog.h"
#include "Engine/Map/Map.h"

bool MapBloat(uint32_t fileId, unsigned bytes, const void*, TArray<uint8_t>*, MapProgressProc, unsigned) {
    CallLogAdd("MapBloat %#x %u", fileId, bytes);
    return true;
}

bool MapBloatTerrainTexture(unsigned bytes, const void*, TArray<uint8_t>*) {
    CallLogAdd("MapBloatTerrainTexture %u", bytes);
    return true;
}
