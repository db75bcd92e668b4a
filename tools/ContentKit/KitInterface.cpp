// The interface's own start-up files: the material effects table (empty: the sample's models use no effects) and
// the bullet of mark-up lists.
#include <cmath>

#include "ContentKit.h"
#include "Engine/Model/ModelAmetFixture.h"

namespace {

constexpr uint32_t MODEL_EFFECTS_FILE = 206255, MARKUP_BULLET_FILE = 192402;

// A soft gold dot in the middle of its 16 x 16 image.
uint32_t Bullet(unsigned x, unsigned y) {
    const float dx = (float)x - 7.5f, dy = (float)y - 7.5f;
    const float edge = std::fmin(std::fmax(4.5f - std::sqrt(dx * dx + dy * dy), 0.0f), 1.0f);
    return KitArgb(0.95f, 0.8f, 0.4f, edge);
}

} // namespace

void KitWriteInterface(KitContent* kit) {
    KitAddAt(kit, MODEL_EFFECTS_FILE, AmetFile({}));
    KitAddAt(kit, MARKUP_BULLET_FILE, KitTexture(u"dds", GR_FORMAT_ARGB8888, {16, 16}, Bullet));
    kit->startup.push_back(MODEL_EFFECTS_FILE);
    kit->startup.push_back(MARKUP_BULLET_FILE);
}
