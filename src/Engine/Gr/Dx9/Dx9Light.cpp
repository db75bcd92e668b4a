#include "Engine/Gr/Dx9/Dx9Local.h"

// Ranges beyond this are infinite to the draw code; the constant keeps the unlimited range / 32.
constexpr float DX9_LIGHT_RANGE_MAX = 1e19f;

unsigned Dx9SetLightSlot(Dx9Context* context, const uint8_t* record) {
    uint32_t slot = ReadLe32(record + 8);
    ASSERT(slot < DX9_LIGHT_SLOTS);
    float f[11];
    for (unsigned i = 0; i < 11; ++i)
        f[i] = Dx9ReadFloat(record + 16 + 4 * i);
    Dx9LightSlot& light = context->lights[slot];
    light.type = ReadLe32(record + 12);
    light.position[0] = f[6];
    light.position[1] = f[7];
    light.position[2] = f[8];
    // Each colour is stored in reverse order, as the draw code loads it.
    light.color[0] = f[2];
    light.color[1] = f[1];
    light.color[2] = f[0];
    light.color[3] = 0.0f;
    light.ambient[0] = f[5];
    light.ambient[1] = f[4];
    light.ambient[2] = f[3];
    light.ambient[3] = 0.0f;
    light.rangeScale = f[10] / 32.0f;
    light.range = f[10] < DX9_LIGHT_RANGE_MAX ? f[10] : DX9_LIGHT_RANGE_MAX;
    return DDI_RESULT_OK;
}
