// Shore lines: chains of points along coasts and lake edges, drawn as strips with waves running up the beach.
// The map owns one shore object, made from its shore chunk (or empty without one); only the cells of the grid
// near the camera hold geometry. Map thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"

struct CShore;

// rect: the map rectangle {x0, y0, x1, y1}.
CShore* ShrCreate(const float rect[4]);
// From the shore chunk; names: the map's referenced file names, each with its NUL, ended by an empty name (null
// when the map lists none). Null when the data cannot be read.
CShore* ShrImport(const float rect[4], unsigned bytes, const void* data, const char16_t* names);
void ShrDestroy(CShore* shore);
void ShrSetLight(CShore* shore, const float dir[3], const uint8_t ambient[3], float ambientIntensity,
                 const uint8_t diffuse[3], float diffuseIntensity);
void ShrUpdate(CShore* shore, float seconds, float waterHeight, const float camera[3]);
void ShrGetModels(CShore* shore, TArray<HGrModel>* models);
