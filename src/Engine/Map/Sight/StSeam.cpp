// Stand-in for the zones' placements the sight build needs before the zones offer them.
#include "Engine/Map/Sight/StSeam.h"

void StSeamZnGetPlacements(void*, unsigned, bool, TArray<StZonePlacement>*) {}
