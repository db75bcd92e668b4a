// Inside the flips: the registrations of the flip converters and the flips of levels smaller than one block.
#pragma once
#include "Engine/Gr/Img/ImgLocal.h"

namespace IImgFlip {

// Build the records; also called by the driver, so that a flip from any static initialiser finds them.
void RegisterRawFlips();
void RegisterBlockFlips();

} // namespace IImgFlip

// Moves the texels of a level smaller than one block (1 to 3 texels each way) inside its block; texels outside
// the level and every endpoint stay.
void ImgFlipSmallBlock(unsigned kind, uint8_t* block, ImgDims dims, bool horizontal, bool vertical);
