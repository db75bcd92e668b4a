// Inside colour adjustment: the registrations of the adjusters.
#pragma once
#include "Engine/Gr/Img/ImgLocal.h"

namespace IImgAdj {

// Builds the records; also called by the driver, so that an adjustment from any static initialiser finds them.
void RegisterAdjusters();

} // namespace IImgAdj
