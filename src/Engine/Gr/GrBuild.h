// Ready-made shapes and blocks for the rest of the client.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/Img.h"

// A colour 0xAARRGGBB as the one block of a 4 x 4 compressed texture: DXT1 (8 bytes) when alpha is 0 or 255,
// transparent for 0; DXT5 (16 bytes) otherwise.
void GrBuildSolidColorBlock(uint32_t color, GrFormat* format, uint8_t block[16]);
