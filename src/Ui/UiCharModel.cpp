/*
 * Dresses a character's composite from an item array, picks the model's animation sequence to suit
 * what is held, lights models and builds a flat background quad. Changing either hand slot also
 * resets the stance, so equipment and animation stay in step. The light zone and its two lights
 * are shared by all users through a reference count: acquire before applying them to models, and
 * pair each acquire with one release. The background builder stands alone and touches none of that
 * state.
 */
#include "Ui/UiCharModel.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelMaterial.h"
#include "Item/Cli/ItemCli.h"

namespace {

constexpr uint32_t STANCE_GROUP_NONE = 0x33E46F23;
constexpr unsigned STANCE_LETTERS = 12;

// The stance search reads all STANCE_LETTERS entries without looking for a terminator, so every
// letter array, the default included, must have that length. Letters are in order of preference,
// and a kind should appear in one row only because the last match wins.
struct StanceRow {
    uint8_t kinds[4]; // 0 ends the list
    char letters[STANCE_LETTERS];
};
const StanceRow s_stanceRows[] = {
    {{1, 2, 12, 27}, "wstuhcr"}, {{5}, "bswuhcr"},  {{6}, "phbuscr"},  {{15}, "hbwsucr"},
    {{22}, "rswcubh"},           {{24}, "stuhbcr"}, {{26}, "crswuhb"}, {{28}, "tsrcubh"},
    {{32}, "dswtuhc"},           {{35}, "yhcwsur"}, {{36}, "atrswch"},
};
const char s_stanceDefault[STANCE_LETTERS] = "usthbcr";

// The animation group of a stance letter; the zeros after the letters are the group of no stance.
uint32_t StanceGroup(char letter) {
    switch (letter) {
    case 'a': return 0x8985FC25;
    case 'b': return 0x8985FC26;
    case 'c': return 0x8985FC27;
    case 'd': return 0x8985FC28;
    case 'h': return 0x8985FC2C;
    case 'p': return 0x8985FC33;
    case 'r': return 0x8985FC35;
    case 's': return 0x8985FC36;
    case 't': return 0x8985FC37;
    case 'u': return 0x8985FC38;
    case 'w': return 0x8985FC39;
    case 'y': return 0x8985FC3B;
    }
    return STANCE_GROUP_NONE;
}

struct Light {
    uint8_t color[3];
    float intensity;
    Vec3 direction;
    uint8_t second[3];
};
const Light s_lightDefs[2] = {
    {{134, 164, 209}, 0.347f, {0.2194650f, -0.8458410f, 0.4843080f}, {112, 98, 98}},
    {{255, 205, 125}, 0.3232320f, {0, -1, 0}, {0, 0, 0}},
};

// The zone and lights exist only while this count is above zero.
int s_charLightRefCount;
HGrLightZone s_zone;
HGrLight s_lights[2];

// Turns an item that fails validation into 0, which empties its slot and keeps it away from the
// item data lookups.
uint32_t Valid(uint32_t item) {
    return item && ItemCliValidate(item) ? item : 0;
}

} // namespace

void UiCharModelApplyEquipment(HComposite composite, HModel model, const uint32_t items[UI_CHAR_MODEL_ITEMS],
                               const uint32_t* dyes, unsigned index, unsigned flags) {
    ASSERT(index < UI_CHAR_MODEL_ITEMS);
    // Hiding empties the slot in the composite but leaves the items array alone, so applying the
    // index again without the flag brings the item back.
    if ((index == 4 && (flags & UI_CHAR_MODEL_HIDE_4)) || (index == 7 && (flags & UI_CHAR_MODEL_HIDE_7)) ||
        (index == 8 && (flags & UI_CHAR_MODEL_HIDE_8))) {
        CompositeSetSlotItem(composite, index, 0, 0);
        return;
    }
    if (index > 1) {
        CompositeSetSlotItem(composite, index, Valid(items[index]), dyes ? dyes[index] : 0);
        return;
    }
    // The hands depend on each other, so a change to either one rewrites both slots. With a
    // two-handed main item, even a call for index 1 leaves slot 1 empty.
    uint32_t main = Valid(items[0]), off = Valid(items[1]);
    bool stance18 = flags & UI_CHAR_MODEL_STANCE_18;
    if (main && (ItemCliGetData(main)->flags & ITEM_FLAG_TWO_HANDED)) {
        CompositeSetSlotItem(composite, 1, 0, 0);
        CompositeSetSlotItem(composite, 0, main, dyes ? dyes[0] : 0);
        UiCharModelSetStance(model, main, stance18);
        return;
    }
    CompositeSetSlotItem(composite, 1, off, dyes ? dyes[1] : 0);
    CompositeSetSlotItem(composite, 0, main, dyes ? dyes[0] : 0);
    UiCharModelSetStance(model, index == 0 ? main : off, stance18);
    // The main hand has the last word: the off-hand item decides the stance only when index is 1
    // and slot 0 has no valid item.
    if (index == 1 && main) UiCharModelSetStance(model, main, stance18);
}

// The item must be 0 or already validated, since its data is read unchecked. Item 0 or an unlisted
// kind uses the default order.
void UiCharModelSetStance(HModel model, uint32_t item, bool flag) {
    ASSERT(model);
    const char* letters = s_stanceDefault;
    if (item) {
        uint8_t kind = ItemCliGetData(item)->type;
        for (const StanceRow& row : s_stanceRows)
            for (uint8_t rowKind : row.kinds)
                if (rowKind && rowKind == kind) letters = row.letters;
    }
    unsigned sequence = 0;
    // The first group with any sequences wins. For kind 12 the order is "wstuhcr": if the model
    // has nothing for w but has s, the first sequence of s is used. If no group matches, sequence
    // 0 stays.
    for (unsigned i = 0; i < STANCE_LETTERS; ++i) {
        unsigned count = 0, first = 0;
        ModelGetSequenceRange(model, StanceGroup(letters[i]), &count, &first);
        if (count) {
            sequence = first;
            break;
        }
    }
    ModelSetSequenceIndex(model, sequence, flag ? 18 : 16);
}

void UiCharModelAcquireLights() {
    if (s_charLightRefCount++) return;
    // The material mode is read only when the first user acquires, so a later change has no effect
    // until all have released. In mode 1 the first light's intensity is 0.347 * 0.5 = 0.1735.
    float scale = ModelGetMaterialMode() == 1 ? 0.5f : 1.0f;
    s_zone = GrLightZoneCreate(1);
    for (unsigned i = 0; i < 2; ++i) {
        const Light& def = s_lightDefs[i];
        s_lights[i] = GrLightCreateInZone(s_zone, GR_LIGHT_DIRECTIONAL, def.color, def.intensity * scale);
        GrLightSetDualColor(s_lights[i], def.second, scale);
        GrLightSetDirection(s_lights[i], def.direction, false);
    }
}

void UiCharModelReleaseLights() {
    ASSERT(s_charLightRefCount);
    if (--s_charLightRefCount) return;
    for (HGrLight& light : s_lights) {
        HandleClose(light);
        light = nullptr;
    }
    HandleClose(s_zone);
    s_zone = nullptr;
}

void UiCharModelApplyLights(unsigned count, const HGrModel* models) {
    ASSERT(s_charLightRefCount);
    ASSERT(count && models);
    GrModelsSetLightZone(count, models, s_zone);
}

HGrModel UiCharModelBackground(HGrMaterial material, float z) {
    struct QuadVertex {
        float position[3];
        float uv[2];
    };
    const QuadVertex vertices[4] = {
        {{-1, 1, z}, {0, 0}}, {{1, 1, z}, {1, 0}}, {{-1, -1, z}, {0, 1}}, {{1, -1, z}, {1, 1}}};
    // Two triangles share the diagonal between vertices 1 and 2.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    // The model takes its placement from the current transform stacks, so identity and a -1 to 1
    // orthographic view are loaded just for these calls. Each push needs its pop, or later drawing
    // would inherit these matrices.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-1, -1, 1, 1}, 1);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrModelSetFrustum(model);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    return model;
}
