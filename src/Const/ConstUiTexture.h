// The interface picture of a model or composite: ready-made images in the numbered streams of an archive model
// file, or the image chunk of a standalone chunk file.
#pragma once
#include <cstdint>

#include "Engine/Gr/Gr.h"

// Makes the textures asked for (a null out is not made) with their creation flags; every out that cannot be made
// stays null. An archive name gives the images of streams 1 and 12; a standalone file only the first texture, and
// an image there that does not decode gives the white placeholder.
void LoadUiTextureFile(const char16_t* name, HGrTexture* texture1, uint32_t flags1, HGrTexture* texture2,
                       uint32_t flags2);
