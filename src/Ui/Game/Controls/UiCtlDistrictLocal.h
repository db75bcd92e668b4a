// What the compact district selector and its selection dialog share.
#pragma once
#include "Ui/Game/Controls/UiCtlDistrict.h"

namespace IUiCtlDistrict {

constexpr TextStringId TEXT_ANY_DISTRICT = 68155;
constexpr TextStringId TEXT_DISTRICT_NUMBER = 68157;
constexpr unsigned PARAM_NUMBER = 1;
constexpr float LIST_ROWS_HEIGHT = 150.0f;

// The number of districts the counts know for a map, territory and language: at least 1, at most what an entry
// holds (larger counts are logged and clamped).
unsigned CountedDistricts(const UiCtlDistrictInfo& district);

} // namespace IUiCtlDistrict
