// The loading screen's choices that its tests read directly.
#pragma once
#include <cstdint>

#include "Engine/Text/Text.h"

namespace ILd {

// The art of the mission's region; the default art, logged, for a mission or region outside the tables.
uint32_t RegionArt(uint32_t mission);
// The download stage as the screen words it: stage 2 with the bytes received and the rate in bytes per second.
const CodedString* StageText(unsigned stage, unsigned bytes, unsigned bytesPerSecond);

} // namespace ILd
