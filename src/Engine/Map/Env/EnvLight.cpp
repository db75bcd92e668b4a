// The environment's lights: the sun in the built-in zone, its copy in the sky's zone and a white fill light that
// follows the camera in a third zone.
#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Env/EnvLocal.h"

namespace {

// Keeps three directional lights in step with the blended environment parameters. EnvLightCreate
// makes the lights and zones, EnvLightUpdate then pushes just the values that differ between the
// last and next parameters, and EnvLightSelectZone picks the zone in force. The sun and its copy
// get identical values; the fill takes a share of the sun's intensity and is turned with the
// camera. EnvLight.direction is shared with the sky, which places its sun from it, so the lights
// have to be updated before the sky.
constexpr float ENV_FILL_SHARE = 0.35f;
// Sixty degrees, in radians.
constexpr float ENV_FILL_TURN = 1.0471976f;
const uint8_t WHITE[3] = {255, 255, 255};

// Records keep colours blue first; lights take red first.
struct Rgb {
    uint8_t c[3];
};
// Swaps the order and drops the fourth byte: {10, 20, 30, 0} becomes {30, 20, 10}.
Rgb ToRgb(const uint8_t bgr[4]) {
    return {{bgr[2], bgr[1], bgr[0]}};
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Turns the reversed camera direction 60 degrees about the horizontal axis k, by Rodrigues'
// formula. For c = (1, 0, 0), k is (0, -1, 0) and the fill gets (-0.5, 0, 0.866).
void SetFillDirection(EnvLight* light, const Vec3& c) {
    Vec3 k = Cross(c, {0, 0, 1});
    float len = k.x * k.x + k.y * k.y + k.z * k.z;
    // Looking straight up or down leaves no axis to turn about: the fill keeps its last direction.
    if (!(len > 0)) return;
    len = 1 / sqrtf(len);
    k = {k.x * len, k.y * len, k.z * len};
    Vec3 v = {-c.x, -c.y, -c.z};
    // The order v, k sets the sense of the turn; swapping the two would tilt the fill the other
    // way.
    Vec3 vk = Cross(v, k);
    float cs = cosf(ENV_FILL_TURN), sn = sinf(ENV_FILL_TURN);
    float kv = (k.x * v.x + k.y * v.y + k.z * v.z) * (1 - cs);
    GrLightSetDirection(
        light->fill,
        {v.x * cs + vk.x * sn + k.x * kv, v.y * cs + vk.y * sn + k.y * kv, v.z * cs + vk.z * sn + k.z * kv}, false);
}

} // namespace

// Unit length for any angle, in the plane y = 0: 0 gives (1, 0, 0) and a quarter turn gives (0, 0,
// 1).
Vec3 EnvSunDirection(float angle) {
    return {cosf(angle), 0, sinf(angle)};
}

void EnvLightCreate(EnvLight* light, const float rect[4], const EnvParams& group) {
    light->direction = EnvSunDirection(group.lightAngle);
    Rgb color = ToRgb(group.lightColor), dual = ToRgb(group.lightDualColor);
    light->sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, color.c, group.lightIntensity);
    GrLightSetDirection(light->sun, light->direction, false);
    GrLightSetDualColor(light->sun, dual.c, group.lightDualIntensity);
    light->zoneA = GrLightZoneCreate(0);
    // The fill has no direction yet; the first EnvLightUpdate supplies it.
    light->fill = GrLightCreateInZone(light->zoneA, GR_LIGHT_DIRECTIONAL, WHITE, group.lightIntensity * ENV_FILL_SHARE);
    light->zoneB = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    light->sunCopy = GrLightCreateInZone(light->zoneB, GR_LIGHT_DIRECTIONAL, color.c, group.lightIntensity);
    GrLightSetDirection(light->sunCopy, light->direction, false);
    GrLightSetDualColor(light->sunCopy, dual.c, group.lightDualIntensity);
    GrLightZoneCreatePartition(nullptr, {rect[0], rect[1], rect[2], rect[3]}, 32);
}

// last must be the parameters of the previous update: a change missing from the comparison never
// reaches the lights.
void EnvLightUpdate(EnvLight* light, const Vec3& camera, const EnvParams& last, const EnvParams& next) {
    light->direction = EnvSunDirection(next.lightAngle);
    // Three bytes are compared, so a differing pad byte causes no work.
    if (MemCmp(next.lightColor, last.lightColor, 3) || next.lightIntensity != last.lightIntensity) {
        Rgb color = ToRgb(next.lightColor);
        GrLightSetColor(light->sun, color.c, next.lightIntensity);
        GrLightSetColor(light->sunCopy, color.c, next.lightIntensity);
        GrLightSetColor(light->fill, WHITE, next.lightIntensity * ENV_FILL_SHARE);
    }
    if (MemCmp(next.lightDualColor, last.lightDualColor, 3) || next.lightDualIntensity != last.lightDualIntensity) {
        Rgb dual = ToRgb(next.lightDualColor);
        GrLightSetDualColor(light->sun, dual.c, next.lightDualIntensity);
        GrLightSetDualColor(light->sunCopy, dual.c, next.lightDualIntensity);
    }
    if (next.lightAngle != last.lightAngle) {
        GrLightSetDirection(light->sun, light->direction, false);
        GrLightSetDirection(light->sunCopy, light->direction, false);
    }
    // Runs on each update because the camera can turn while the parameters stand still.
    SetFillDirection(light, camera);
}

void EnvLightSelectZone(EnvLight* light, unsigned mode) {
    switch (mode) {
    case 0: return GrLightZoneResetDefault();
    case 1: return GrLightZoneSetDefault(light->zoneA);
    case 2: return GrLightZoneSetDefault(light->zoneB);
    default: ASSERT_SWITCH(mode);
    }
}

void EnvLightDestroy(EnvLight* light) {
    for (void* handle :
         {(void*)light->sun, (void*)light->zoneA, (void*)light->fill, (void*)light->zoneB, (void*)light->sunCopy})
        if (handle) HandleClose(handle);
    *light = {};
}
