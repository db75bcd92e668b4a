// The character doll: a composite character lit by two lights of its own, framed by a camera on springs that
// closes in on parts of the body (view modes), turned and zoomed with the mouse. UI thread only.
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelMaterial.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Character/GmDollLocal.h"
#include "Ui/Game/Items/GmItemHelpers.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 2 * PI;
// A marker and not an angle: GetViewTarget recognises it with isinf and works out a field of view
// from the figure's size.
constexpr float FIT = std::numeric_limits<float>::infinity();
constexpr float SPRING = 0.25f, ZOOM_SPRING = 0.5f;
constexpr float CAMERA_DISTANCE = 110;
// The cosine of 7 degrees and 110 times its sine, negative because up is -z here. The raised eye
// therefore keeps its distance: 109.18 across and 13.41 up are again 110. A change of
// CAMERA_DISTANCE needs a new RAISE_HEIGHT.
constexpr float RAISE_COS = 0.99254614f, RAISE_HEIGHT = -13.405627f; // 7 degrees above the level point
constexpr float FAR_DISTANCE = 250;
constexpr float FAR_POINT = -40.12f, FAR_POINT_FIXED = -34;
constexpr float FIXED_HEIGHT = 72;
constexpr float TURN_PER_UNIT = 0.002f, ZOOM_PER_UNIT = 0.001f, HWHEEL_TURN = 0.005f;
constexpr unsigned APPEARANCE_PROFESSION = 3, APPEARANCE_BODY = 5;
constexpr uint32_t ITEM_COMPOSITE_LIMIT = 3803;
constexpr unsigned MOUSE_FLAGS = 0x51, MOUSE_INTERACTION = 0x4, MOUSE_VIEW_MODE = 0x22;
constexpr unsigned RESTART_UPDATE = 4;
const char16_t CURSOR_ART[] = {0xE144, 0x0101, 0};
const char16_t BACKGROUND_ART[2][3] = {{0xE12C, 0x0101, 0}, {0xE12D, 0x0101, 0}};
constexpr float BACKGROUND_SIZE = 184.37f, BACKGROUND_EXTENT = 131.26f, BACKGROUND_DISTANCE = 220.22f;
constexpr float BACKGROUND_FAR = 48000;
constexpr unsigned BACKGROUND_SEGMENTS = 32;
// The background is seen by a camera of its own, so its depths mean nothing beside the figure's: it writes none and
// draws in the first sort group, before the figure, which then covers it.
constexpr uint32_t BACKGROUND_MATERIAL_FLAGS = 0x40; // no depth writes
// The two textures are added, then multiplied by the model's colour (the windows' tint, faded by the opacity),
// which reaches the stages as their constant.
constexpr uint32_t BACKGROUND_TINT_LAYER = GR_TEXFLAG_TEXTURE_IDENTITY | 0x2 | 0x8 | 0x10;
constexpr unsigned BACKGROUND_SORT = 1;

struct ViewModeRow {
    uint32_t point; // action point id
    // Subtracted from the z of the action point, and only when the model has no marker sphere. A
    // depth of -13.5 thus aims 13.5 below the point, as z grows downward.
    float depth;
    float fov; // FIT: fitted to the figure
    // Shifts the eye but not the point looked at, so the camera tilts. A negative value lifts the
    // eye.
    float height;
    bool face;
};
// The view mode number is the row index. VIEW_FIT and VIEW_FULL below name rows 3 and 6, and the
// agent portrait has its own constant for row 3, so rows must not be moved without changing these.
const ViewModeRow s_viewModes[GM_DOLL_VIEW_MODES] = {
    {0x8EBF, 8.7f, 0.22f, 0, false},       {0x8EBF, -13.5f, 0.51f, 0, true},    {0x9A20, -9.5f, 0.53f, 0, false},
    {0x9A20, 0.1f, FIT, 0, false},         {0x9A20, 0, 0.09f, 0, false},        {0x9A20, 0.1f, 0.18f, -27.7f, false},
    {0x2483CC, 34, GM_DOLL_FOV, 0, false}, {0x5F19EA9B, 3.7f, 0.42f, 0, false}, {0x932B878, 3.7f, 0.42f, 0, false},
    {0x8EBF, 0, 0.33f, 0, false},          {0x8EBF, -20, 0.5f, 0, false},       {0x9A20, 0, 0.22f, 0, false},
    {0x932A411, 12, 0.4f, 0, false},       {0x932B878, 0, 0.25f, 0, false},
};
constexpr unsigned VIEW_FULL = 6, VIEW_FIT = 3;

// The angles a and b are in radians: a turns the light about the vertical away from the camera's
// direction, b then tilts it. The second light has 0 for both and so points exactly where the
// camera looks.
struct LightDef {
    uint32_t color;
    float intensity;
    uint32_t second;
    float secondIntensity;
    float a, b;
};
const LightDef s_lights[2] = {
    {0xFFD1A486, 0.347f, 0xFF626270, 1.0f, 0.25386599f, 0.50773197f},
    {0xFF7DCDFF, 0.323232f, 0, 0, 0, 0},
};

// The two yaw fields are filled only when face is true. A caller has to test face before reading
// them.
struct ViewTarget {
    float fov;
    Vec3 position;
    bool face;
    float yaw, reducedYaw;
};

// Takes the lowest byte first and drops the top one: 0xFFD1A486 gives 0x86, 0xA4, 0xD1.
void ColorBytes(uint32_t word, uint8_t out[3]) {
    for (unsigned k = 0; k < 3; ++k)
        out[k] = (uint8_t)(word >> (8 * k));
}

Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// v turned by angle about the unit axis k.
Vec3 RotateAbout(const Vec3& v, const Vec3& k, float angle) {
    // Rodrigues' rotation formula. The axis has to be of unit length, or the result would be
    // scaled as well as turned.
    float c = std::cos(angle), s = std::sin(angle), dot = k.x * v.x + k.y * v.y + k.z * v.z;
    Vec3 cross = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    return {v.x * c + cross.x * s + k.x * dot * (1 - c), v.y * c + cross.y * s + k.y * dot * (1 - c),
            v.z * c + cross.z * s + k.z * dot * (1 - c)};
}

void Jump(SmoothDampState* s, float value) {
    s->value = s->target = value;
}

// With current false only the target moves and the spring glides there; with true the camera is at
// the new place at once.
void SetPosition(GmDoll& d, const Vec3& p, bool current) {
    const float v[3] = {p.x, p.y, p.z};
    for (unsigned k = 0; k < 3; ++k) {
        d.position.target[k] = v[k];
        if (current) d.position.value[k] = v[k];
    }
}

Vec3 CurrentPosition(const GmDoll& d) {
    return {d.position.value[0], d.position.value[1], d.position.value[2]};
}

// The mask of all ones replaces the frame's earlier mouse flags. The result depends on interaction
// and viewMode, so this must run again after either has changed.
void SetMouseFlags(const GmDoll& d) {
    unsigned flags =
        MOUSE_FLAGS | (d.interaction ? MOUSE_INTERACTION : 0) | (d.viewMode != GM_DOLL_VIEW_NONE ? MOUSE_VIEW_MODE : 0);
    FrameSetMouseFlags(d.frameId, flags, ~0u);
}

// ---- Background ----

HGrMaterial BackgroundMaterial() {
    HGrTexture textures[3];
    for (unsigned i = 0; i < 2; ++i)
        textures[i] = GrTextureLoad(BACKGROUND_ART[i], 0);
    textures[2] = textures[1]; // the tint layer samples none
    const uint32_t ops[3] = {GR_TEXOP_LOAD, 3, 13},
                   flags[3] = {GR_TEXFLAG_TRANSFORM, GR_TEXFLAG_TRANSFORM, BACKGROUND_TINT_LAYER};
    // The first two layers use the model's local transforms 0 and 1, which BackgroundUpdate sets
    // on every frame. The tint layer has none.
    const int32_t sets[3] = {0, 0, 0}, transforms[3] = {0, 1, -1};
    HGrMaterial material =
        GrMaterialCreate(3, textures, ops, flags, sets, transforms, BACKGROUND_MATERIAL_FLAGS, BACKGROUND_SORT);
    // Only two textures were loaded. The third entry repeats the second handle, and closing it too
    // would close that handle twice.
    for (unsigned i = 0; i < 2; ++i)
        HandleCloseSafe(textures[i]);
    return material;
}

GmDollBackground* BackgroundCreate(bool multiPass) {
    GmDollBackground* b = new (ALLOC(sizeof(GmDollBackground))) GmDollBackground{};
    for (SmoothDampState& channel : b->color)
        channel = {SPRING, 255, 255, 0}; // untinted until a window gives a colour
    b->opacity = 1;
    b->multiPass = multiPass;
    HGrMaterial material = BackgroundMaterial();
    b->model = GrBuildShapeModel({0, 0, 0}, BACKGROUND_SIZE, {BACKGROUND_EXTENT, -BACKGROUND_EXTENT},
                                 BACKGROUND_SEGMENTS, material);
    HandleCloseSafe(material);
    return b;
}

void BackgroundDestroy(GmDollBackground* b) {
    if (!b) return;
    HandleCloseSafe(b->model);
    MemFree(b);
}

// Moves the colour towards its target and scrolls the two layers against each other. Alpha comes
// from the opacity, where 0.5 gives 127, and not from the fourth colour channel, which is damped
// but left out of the word.
void BackgroundUpdate(GmDollBackground& b, float elapsed) {
    uint32_t color = (uint32_t)std::floor(255 * b.opacity) << 24;
    for (unsigned k = 0; k < 4; ++k) {
        MathSmoothDamp(&b.color[k], elapsed);
        // Clamped before the conversion, because turning a negative float into an unsigned integer
        // is undefined and a value above 255 would spill into the next channel.
        if (k < 3) color |= (uint32_t)std::fmin(255.f, std::fmax(0.f, b.color[k].value)) << (8 * k);
    }
    // Ten units of elapsed time advance the phase by 1, which shifts one layer by 0.4 and the
    // other by -0.6. The wrap keeps the number small enough for a float to hold its fraction.
    b.phase = std::fmod(b.phase + elapsed / 10, 4096.f);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.4f * b.phase, 0, 0});
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, 6.141414f);
    // The model takes over the texture transform as it stands at this call. The stack serves as
    // scratch space, so each layer's matrix must be complete before its call, and the pop restores
    // what was there.
    GrModelSetLocalTransform(b.model, 0);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-0.6f * b.phase, 0, 0});
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, 3.878788f);
    GrModelSetLocalTransform(b.model, 1);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    GrModelSetColor(b.model, &color);
}

// The background seen from its own camera, in the same direction as the figure.
void BackgroundPlace(const GmDoll& d) {
    GmDollBackground& b = *d.background;
    float y = d.yaw.value;
    // Render has already set up the figure's camera, so both matrices are saved here and restored
    // at the end. Only the yaw is shared: zooming and changing the aimed point do not move the
    // background.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(d.frameId, GM_DOLL_FOV, BACKGROUND_FAR, 0);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {BACKGROUND_DISTANCE * std::cos(y), BACKGROUND_DISTANCE * std::sin(y), 0},
                      {0, 0, 0}, {0, 0, -1});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(b.model, 0);
    // Has to happen before the pops, while the background's own projection and view are still in
    // force.
    GrModelsSetFrustum(1, &b.model);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// ---- Composites ----

void ApplyColors(GmDoll& d) {
    // Needs a player composite. A cape takes the team colour along in the same call, with 0 for
    // none; the team colour is set on its own only when there is no cape.
    HComposite c = d.compositePlayer;
    if (d.flags & GM_DOLL_FLAG_NO_COLORS)
        CompositeInvalidate(c);
    else if (d.cape)
        CompositeSetCape(c, d.cape, d.teamColor ? *d.teamColor : 0);
    else if (d.teamColor)
        CompositeSetTeamColor(c, *d.teamColor);
    else
        CompositeInvalidate(c);
}

void ApplyVisibility(GmDoll& d) {
    // A set bit in partMask means hidden, so the complement is what stays visible: 0xFF70 leaves
    // 0xFFFF008F.
    CompositeSetPartVisibility(d.compositePlayer, ~d.partMask, ~0u, ~d.partMask, ~0u);
}

// Item and dye are stored even while no figure exists, and ApplyEquipment puts them on once one is
// made. With the no-equipment style neither happens.
void SetSlot(GmDoll& d, unsigned slot, uint32_t item, uint32_t dye, bool last) {
    if (d.style & GM_DOLL_STYLE_NO_EQUIPMENT) return;
    d.items[slot] = item;
    d.dyes[slot] = dye;
    if (!d.compositeBasic) return;
    ASSERT_TEXT(d.model, "m_model");
    uint32_t items[UI_CHAR_MODEL_ITEMS];
    // Only a player composite is given the items of every slot. A supplied one gets the weapon
    // slots, with 0 for the rest.
    for (unsigned s = 0; s < UI_CHAR_MODEL_ITEMS; ++s)
        items[s] = d.compositePlayer || GmItemEquipMaskHasWeapon(1u << s) ? d.items[s] : 0;
    unsigned flags = 0;
    if (last) flags |= UI_CHAR_MODEL_STANCE_18;
    if (d.flags & GM_DOLL_FLAG_HIDE_4) flags |= UI_CHAR_MODEL_HIDE_4;
    if (d.flags & GM_DOLL_FLAG_HIDE_7) flags |= UI_CHAR_MODEL_HIDE_7;
    if (d.flags & GM_DOLL_FLAG_HIDE_8) flags |= UI_CHAR_MODEL_HIDE_8;
    UiCharModelApplyEquipment(d.compositeBasic, d.model, items, d.dyes, slot, flags);
}

void ApplySlot(GmDoll& d, unsigned slot, bool last = false) {
    SetSlot(d, slot, d.items[slot], d.dyes[slot], last);
}

// Dresses a new figure: items that are no longer valid are dropped, the rest are put on slot by
// slot, and the scale is set after that. Slot 0 is applied once more at the end with the stance
// flag, when the other items are already on.
void ApplyEquipment(GmDoll& d) {
    for (unsigned s = 0; s < UI_CHAR_MODEL_ITEMS; ++s) {
        if (d.items[s] && !ItemCliValidate(d.items[s])) d.items[s] = 0;
        ApplySlot(d, s);
    }
    // Scales the model to a height of 72, so a figure measuring 90 gets 0.8. The bounds are asked
    // for only once the model is loaded.
    if ((d.style & GM_DOLL_STYLE_FIXED_HEIGHT) && d.model && ModelIsLoaded(d.model)) {
        float radius, upper, lower;
        ModelGetBounds(d.model, d.tall ? 1 : 0, &radius, &upper, &lower);
        // A figure of no height (or of a damaged file, upside down) keeps its scale.
        if (upper - lower > 0) ModelSetScale(d.model, FIXED_HEIGHT / (upper - lower));
    }
    ApplySlot(d, 0, true);
}

// Builds a figure from the stored appearance, or from a default one when that is 0. Both members
// then hold handles to the same composite; a basic composite without a player one is how the rest
// of the code recognises a supplied figure.
void MakeOwnComposite(GmDoll& d) {
    ASSERT_TEXT(!d.compositeBasic, "!m_compositeBasic");
    ASSERT_TEXT(!d.model, "!m_model");
    uint32_t appearance = d.appearance ? d.appearance : CharCliAppearanceEncode(APPEARANCE_PROFESSION, 1);
    unsigned detail = (d.style & GM_DOLL_STYLE_DETAIL) ? 7 : 6;
    d.compositePlayer = CompositeCreatePlayer(detail, (d.style & GM_DOLL_STYLE_HALF_TEXTURES) ? 1 : 0, appearance,
                                              {0, 0, 0}, &d.model, nullptr);
    ApplyColors(d);
    if (d.partMask) ApplyVisibility(d);
    // Must come before ApplyEquipment, because SetSlot does nothing to the figure while
    // compositeBasic is null.
    d.compositeBasic = (HComposite)HandleDuplicate(d.compositePlayer);
    ApplyEquipment(d);
}

void DropComposites(GmDoll& d) {
    HandleCloseSafe(d.compositeBasic);
    HandleCloseSafe(d.compositePlayer);
    HandleCloseSafe(d.model);
    d.compositeBasic = nullptr;
    d.compositePlayer = nullptr;
    d.model = nullptr;
    // Lets Render treat the next model as new and carry out a waiting view mode once it has
    // loaded. Appearance, items, dyes and flags survive the drop and are used for the next figure.
    d.framed = false;
}

// Whether the player composite exists now; a supplied composite keeps the value only.
bool NeedPlayer(GmDoll& d) {
    // A basic composite alone was supplied from outside and cannot take player settings. Callers
    // store their value before asking, since the figure made below picks up the stored values.
    if (d.compositeBasic && !d.compositePlayer) return false;
    if (!d.compositeBasic) MakeOwnComposite(d);
    return true;
}

void SupplyComposite(GmDoll& d, const HComposite* supplied) {
    // Must be noted before the drop, which clears both handles. A null in place of a supplied
    // figure builds an own one at once; a null in place of an own figure only drops it, and the
    // next call of NeedPlayer makes another.
    bool onlyBasic = d.compositeBasic && !d.compositePlayer;
    DropComposites(d);
    if (supplied && *supplied) {
        // The doll takes its own handle, so the sender keeps and closes the one it passed.
        d.compositeBasic = (HComposite)HandleDuplicate(*supplied);
        d.model = CompositeGetModel(d.compositeBasic);
        ApplyEquipment(d);
    } else if (onlyBasic) {
        MakeOwnComposite(d);
    }
}

// ---- Camera ----

bool GetViewTarget(GmDoll& d, unsigned mode, ViewTarget* out) {
    // Fails while there is no loaded model, and then leaves the output untouched. RequestViewMode
    // relies on this to postpone a request.
    if (mode >= GM_DOLL_VIEW_MODES || !d.model || !ModelIsLoaded(d.model)) return false;
    // Markers and action points are read from the pose, so a model without one gets an update of
    // zero time first.
    if (!ModelHasPose(d.model)) ModelUpdate(d.model, 0, nullptr, 0);
    const ViewModeRow& row = s_viewModes[mode];
    out->fov = row.fov;
    out->face = row.face;
    Vec3 centre = {0, 0, 0};
    float radius = 0;
    // The marker sphere, if the model has one, gives the position. The row's action point and
    // depth are the fallback, though a row that turns the figure still needs the point's
    // direction.
    bool hint = ModelGetMarkerSphere(d.model, 2, &centre, &radius) != 0;
    out->position = centre;
    if (!hint || row.face) {
        TArray<Vec3> positions, directions;
        ModelGetActionPoints(d.model, row.point, &positions, &directions);
        Vec3 point = positions.Count() ? positions[0] : Vec3{0, 0, 0};
        Vec3 turn = directions.Count() ? directions[0] : Vec3{0, 1, 0};
        if (!hint) out->position = {point.x, point.y, point.z - row.depth};
        if (row.face) out->yaw = GmDollYawToward(d.yaw.value, turn.x, turn.y, &out->reducedYaw);
    }
    if (std::isinf(row.fov)) {
        float scale = ModelGetScale(d.model), size = radius * scale;
        if (!hint) {
            float r, upper, lower;
            ModelGetBounds(d.model, 1, &r, &upper, &lower);
            // Without a marker the radius is 0, so the size is estimated from the top of the
            // figure. With scale 1, an upper bound of 80 and an aimed z of -40 it is 0.7 x 40 =
            // 28.
            size = 0.7f * std::fabs(-scale * upper - out->position.z);
        }
        out->fov = GmDollFitFov(size);
    }
    // A side effect on the doll itself: even a call that only asks for a target changes the height
    // of the eye.
    d.heightOffset = row.height;
    return true;
}

Vec3 FarPoint(const GmDoll& d) {
    return {0, 0, (d.style & GM_DOLL_STYLE_FIXED_HEIGHT) ? FAR_POINT_FIXED : FAR_POINT};
}

// Field of view and position between the whole figure and the active view mode's close-up; without a view target
// the current values stand in for it when standIn, else nothing moves.
void Reframe(GmDoll& d, float zoom, bool standIn) {
    ViewTarget view;
    if (!GetViewTarget(d, d.viewMode, &view)) {
        if (!standIn) return;
        view.fov = d.fov.value;
        view.position = CurrentPosition(d);
    }
    // Zoom 0 gives the whole figure and 1 the close-up, with a straight blend between. Value and
    // target are set together, because zoom is already smoothed and a second spring would make the
    // camera lag behind it.
    Jump(&d.fov, GM_DOLL_FOV + zoom * (view.fov - GM_DOLL_FOV));
    SetPosition(d, Lerp(FarPoint(d), view.position, zoom), true);
}

void Zoom(GmDoll& d, float amount) {
    // A movement of 100 units arrives as 0.1 and changes the zoom by 0.2. The limits keep the
    // blend in Reframe between its two ends.
    float zoom = std::fmin(1.f, std::fmax(0.f, d.zoom.value + 2 * amount));
    Jump(&d.zoom, zoom);
    Reframe(d, zoom, false);
}

void JumpAll(GmDoll& d) {
    d.fov.value = d.fov.target;
    d.yaw.value = d.yaw.target;
    d.zoom.value = d.zoom.target;
    for (unsigned k = 0; k < 3; ++k)
        d.position.value[k] = d.position.target[k];
}

// Sets spring targets, and the motion itself happens in Render. While the model is not ready the
// request is parked, and a later one overwrites it, so only the last is carried out.
void RequestViewMode(GmDoll& d, unsigned mode, bool immediate) {
    ViewTarget view;
    if (!GetViewTarget(d, mode, &view)) {
        d.pendingMode = mode;
        d.pendingImmediate = immediate;
        return;
    }
    if (d.tall) view.fov = GM_DOLL_MIN_FOV;
    d.requestedMode = mode;
    // Going to the full view from an active mode keeps the camera's targets and only zooms out,
    // and that only if the zoom target is above 0.9. A target of 0.5 is left as it is.
    bool keep = mode == VIEW_FULL && mode != d.viewMode && d.viewMode != GM_DOLL_VIEW_NONE;
    if (keep) {
        if (d.zoom.target > 0.9f) d.zoom.target = 0;
    } else {
        d.zoom.target = mode == d.viewMode ? 1.f : 0.f;
        d.fov.target = view.fov;
        SetPosition(d, view.position, false);
        if (view.face) {
            // The current yaw is replaced by the same direction without whole turns, which the
            // target was computed against. Setting the target alone could make the figure spin
            // round several times.
            d.yaw.value = view.reducedYaw;
            d.yaw.target = view.yaw;
        }
    }
    if (immediate) JumpAll(d);
}

void SetAppearance(GmDoll& d, uint32_t appearance) {
    uint32_t old = d.appearance;
    // Stored before the figure is touched, because MakeOwnComposite reads it. With a supplied
    // composite the word is only kept for later.
    d.appearance = appearance;
    if (!NeedPlayer(d)) return;
    // If the composite cannot change over to the new word, the figure is built anew.
    if (!CompositeSetAppearance(d.compositePlayer, appearance, nullptr)) {
        DropComposites(d);
        MakeOwnComposite(d);
    }
    // The reframing below is only for a loaded figure that kept its profession and changed its
    // body, as that moves the points the camera aims at.
    if (!ModelIsLoaded(d.model) ||
        CharCliAppearanceDecode(APPEARANCE_PROFESSION, old) !=
            CharCliAppearanceDecode(APPEARANCE_PROFESSION, appearance) ||
        CharCliAppearanceDecode(APPEARANCE_BODY, old) == CharCliAppearanceDecode(APPEARANCE_BODY, appearance))
        return;
    // The list merely serves as scratch space for this update. It is emptied again so that nothing
    // from here is left in it.
    d.renderList.Trunc(0);
    ModelUpdate(d.model, 0, &d.renderList, RESTART_UPDATE);
    d.renderList.Trunc(0);
    Reframe(d, d.zoom.value, false);
    d.fov.value = d.fov.target;
    for (unsigned k = 0; k < 3; ++k)
        d.position.value[k] = d.position.target[k];
}

void SetFlags(GmDoll& d, uint32_t clear, uint32_t set) {
    uint32_t old = d.flags;
    // The clearing comes first, so a bit present in both words ends up set. Only slots whose flag
    // really changed are applied again.
    d.flags = (old & ~clear) | set;
    uint32_t changed = old ^ d.flags;
    if ((changed & GM_DOLL_FLAG_NO_COLORS) && d.compositePlayer) ApplyColors(d);
    if (changed & GM_DOLL_FLAG_HIDE_4) ApplySlot(d, 4);
    if (changed & GM_DOLL_FLAG_HIDE_7) ApplySlot(d, 7);
    if (changed & GM_DOLL_FLAG_HIDE_8) ApplySlot(d, 8);
}

void SetLights(GmDoll& d) {
    // The yaw enters the directions, so the lights are set for every rendered frame and stay fixed
    // to the camera while the figure seems to turn.
    float scale = ModelGetMaterialMode() ? 0.5f : 1.0f, y = d.yaw.value;
    const Vec3 down = {0, 0, -1};
    for (unsigned i = 0; i < 2; ++i) {
        const LightDef& def = s_lights[i];
        uint8_t color[3], second[3];
        ColorBytes(def.color, color);
        ColorBytes(def.second, second);
        GrLightSetColor(d.lights[i], color, 1.5f * def.intensity * scale);
        GrLightSetDualColor(d.lights[i], second, def.secondIntensity * scale);
        // Starts from the direction in which the camera looks, turns it by a about the vertical
        // and then tilts it by b about the horizontal axis at right angles to it. For the first
        // light that is about 14.5 and 29 degrees.
        Vec3 dir = RotateAbout({-std::cos(y), -std::sin(y), 0}, down, def.a);
        Vec3 axis = {dir.y * down.z - dir.z * down.y, dir.z * down.x - dir.x * down.z, dir.x * down.y - dir.y * down.x};
        float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        if (length > 0) dir = RotateAbout(dir, {axis.x / length, axis.y / length, axis.z / length}, def.b);
        GrLightSetDirection(d.lights[i], dir, false);
    }
}

// Springs advance first, then a waiting view mode is started, then the camera is placed from the
// new values, and only then is anything drawn. Without a model nothing runs, so the springs stand
// still until there is one.
void Render(GmDoll& d, float elapsed) {
    if (!d.model) return;
    MathSmoothDamp(&d.fov, elapsed);
    MathSmoothDamp(&d.yaw, elapsed);
    MathSmoothDamp(&d.zoom, elapsed);
    MathSmoothDamp3d(&d.position, elapsed);
    if (d.background) BackgroundUpdate(*d.background, elapsed);
    if (!d.framed && ModelIsLoaded(d.model) && ModelHasPose(d.model)) {
        d.framed = true;
        if (d.pendingMode != GM_DOLL_VIEW_NONE) {
            unsigned mode = d.pendingMode;
            // Cleared before the call, because RequestViewMode fills it in again if the mode still
            // cannot be reached.
            d.pendingMode = GM_DOLL_VIEW_NONE;
            RequestViewMode(d, mode, d.pendingImmediate);
        }
    }
    if (d.viewMode != GM_DOLL_VIEW_NONE) {
        // While a view mode is active, position and field of view are recomputed from the zoom on
        // each frame and override their own springs.
        Reframe(d, d.zoom.value, true);
    } else if (d.requestedMode == VIEW_FIT) {
        ViewTarget view;
        // Keeps the camera on the figure as its pose moves the aimed point. The field of view is
        // left to its spring.
        if (GetViewTarget(d, VIEW_FIT, &view)) SetPosition(d, view.position, true);
    }

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    Vec3 target = CurrentPosition(d);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, GmDollEye(target, d.yaw.value, d.heightOffset, d.zoom.value), target,
                      {0, 0, -1});
    FrameSetProjection(d.frameId, d.fov.value, FAR_DISTANCE, 0);
    SetLights(d);
    // A pause stops the animation but not the camera. With 0.5 left and 0.2 elapsed the model
    // advances by 0 and 0.3 remains.
    float advance = d.pause > 0 ? 0 : elapsed;
    d.pause = std::fmax(0.f, d.pause - elapsed);
    d.renderList.Trunc(0);
    // With every part hidden the model is not updated, the list stays empty, and the background
    // can still be drawn alone.
    if (d.partMask != ~0u) ModelUpdate(d.model, advance, &d.renderList, 0);
    unsigned figures = d.renderList.Count();
    if (figures) {
        // Done before the background joins the list, so the doll's light zone is set on the
        // figure's models only.
        GrModelsSetFrustum(figures, d.renderList.Ptr());
        GrModelsSetLightZone(figures, d.renderList.Ptr(), d.zone);
    }
    bool background = d.background && d.background->model && GrDeviceGetDebugMode(nullptr) == 0;
    if (background) BackgroundPlace(d);
    if (!(d.style & GM_DOLL_STYLE_MULTI_PASS)) {
        // Added after the figure, yet drawn before it, because its material is in the first sort
        // group. The multi-pass branch gets the same order from two separate render calls.
        if (background) d.renderList.Add(d.background->model);
        GrDeviceClear(nullptr, GR_CLEAR_DEPTH, nullptr);
        if (d.renderList.Count()) GrDeviceRenderModels(nullptr, d.renderList.Ptr(), d.renderList.Count(), 0);
    } else {
        GrDeviceClear(nullptr, GR_CLEAR_DEPTH, nullptr);
        if (background && (d.style & GM_DOLL_STYLE_BACKGROUND))
            GrDeviceRenderModels(nullptr, &d.background->model, 1, 0);
        if (figures) GrDeviceRenderModels(nullptr, d.renderList.Ptr(), figures, 0);
    }
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// ---- Frame ----

void Create(const FrameMsgHdr& hdr) {
    GmDoll* d = new (ALLOC(sizeof(GmDoll))) GmDoll{};
    *hdr.param = d;
    d->frameId = hdr.frameId;
    d->style = hdr.style;
    d->position = {SPRING, {0, 0, -34}, {0, 0, -34}, {0, 0, 0}};
    d->fov = {SPRING, GM_DOLL_FOV, GM_DOLL_FOV, 0};
    d->interaction = true;
    d->zoom = {ZOOM_SPRING, 0, 0, 0};
    d->viewMode = d->requestedMode = d->pendingMode = GM_DOLL_VIEW_NONE;
    d->renderList.SetGrowthStep(64);
    // Places the eye on the +y side of the figure, since the yaw is the direction from the aimed
    // point to the camera.
    d->yaw = {SPRING, PI / 2, PI / 2, 0};
    d->zone = GrLightZoneCreate(0);
    for (unsigned i = 0; i < 2; ++i) {
        uint8_t color[3];
        ColorBytes(s_lights[i].color, color);
        d->lights[i] = GrLightCreateInZone(d->zone, GR_LIGHT_DIRECTIONAL, color, s_lights[i].intensity);
    }
    if (hdr.style & GM_DOLL_STYLE_BACKGROUND) d->background = BackgroundCreate(hdr.style & GM_DOLL_STYLE_MULTI_PASS);
    SetMouseFlags(*d);
    FrameSetRenderMsg(hdr.frameId, 1);
}

// Releases the handles and the cape copy. The team colour is not freed, as the doll only borrows
// that pointer.
void Destroy(const FrameMsgHdr& hdr) {
    GmDoll* d = (GmDoll*)*hdr.param;
    if (!d) return;
    DropComposites(*d);
    for (HGrLight light : d->lights)
        HandleCloseSafe(light);
    HandleCloseSafe(d->zone);
    BackgroundDestroy(d->background);
    if (d->cape) MemFree(d->cape);
    // The state was built with placement new, so its destructor must be called by hand for members
    // such as the render list before the memory is returned.
    d->~GmDoll();
    MemFree(d);
    *hdr.param = nullptr;
}

void Motion(GmDoll& d, const FrameMouseMsg& msg) {
    if (!(msg.buttonState & 0x2)) {
        // Value and target move by the same amount, so the turn follows the mouse at once and a
        // spring motion under way keeps its remaining distance. A drag of 500 units turns by 1
        // radian; with button bit 0x2 held there is no turn.
        d.yaw.value -= TURN_PER_UNIT * msg.x;
        d.yaw.target -= TURN_PER_UNIT * msg.x;
    }
    if (d.viewMode != GM_DOLL_VIEW_NONE) Zoom(d, ZOOM_PER_UNIT * msg.y);
}

float Amount(const void* data) {
    // In wheel messages the button field holds the bits of a float, so they are reinterpreted and
    // not converted.
    return std::bit_cast<float>(((const FrameMouseMsg*)data)->button);
}

} // namespace

// Blends between a raised eye at zoom 0 and a level one at zoom 1. For yaw 0 and a target at the
// origin these are about (109.18, 0, -13.41) and (110, 0, heightOffset); the height offset
// therefore comes in gradually with the zoom.
Vec3 GmDollEye(const Vec3& target, float yaw, float heightOffset, float zoom) {
    float c = CAMERA_DISTANCE * std::cos(yaw), s = CAMERA_DISTANCE * std::sin(yaw);
    Vec3 level = Add(target, {c, s, heightOffset});
    Vec3 raised = Add(target, {RAISE_COS * c, RAISE_COS * s, RAISE_HEIGHT});
    return Lerp(raised, level, zoom);
}

// The angle under which a sphere of this radius appears from the camera distance: a size of 40
// gives 2 x atan(40 / 110), about 0.70. Small figures are held at the minimum.
float GmDollFitFov(float size) {
    return std::fmax(GM_DOLL_MIN_FOV, 2 * std::atan(size / CAMERA_DISTANCE));
}

float GmDollYawToward(float yaw, float t0, float t1, float* reduced) {
    *reduced = std::fmod(yaw, TWO_PI);
    // Both parts are negated because the yaw points from the figure to the eye. With yaw 3 and
    // direction (0, 1) the result is -1.571, more than half a turn away; one full turn is added,
    // and 4.712 leaves only 1.71 to go. The caller has to continue from the reduced yaw for this
    // to hold.
    float target = std::atan2(-t1, -t0);
    if (std::fabs(target - *reduced) >= PI) {
        float below = target - TWO_PI, above = target + TWO_PI;
        target = std::fabs(below - *reduced) < std::fabs(above - *reduced) ? below : above;
    }
    return target;
}

unsigned GmDollProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: // the frame system then asks the doll to draw
        *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_CLIP_CHILDREN;
        return 0;
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    case FRAME_MSG_DESTROY: Destroy(hdr); return FrameDefProc(header, data, result);
    }
    if (!hdr.param || !*hdr.param) return FrameDefProc(header, data, result);
    GmDoll& d = *(GmDoll*)*hdr.param;
    const uint32_t* words = (const uint32_t*)data;
    switch (hdr.msgId) {
    case GM_DOLL_MSG_PAUSE: d.pause = *(const float*)data; return 0;
    case GM_DOLL_MSG_SET_APPEARANCE: SetAppearance(d, (uint32_t)(uintptr_t)data); return 0;
    case GM_DOLL_MSG_BACKGROUND_COLOR:
        ASSERT_TEXT(FrameTestStyles(d.frameId, GM_DOLL_STYLE_BACKGROUND),
                    "FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)");
        // The channels are taken from the lowest byte up. Without the second word only the targets
        // change and the colour fades over in BackgroundUpdate.
        for (unsigned k = 0; k < 4; ++k) {
            d.background->color[k].target = (float)((words[0] >> (8 * k)) & 0xFF);
            if (words[1]) d.background->color[k].value = d.background->color[k].target;
        }
        return 0;
    case GM_DOLL_MSG_PART_MASK: {
        uint32_t mask = (uint32_t)(uintptr_t)data;
        bool changed = mask != d.partMask;
        // Stored before NeedPlayer, which may build the figure and reads the mask while doing so.
        d.partMask = mask;
        if (changed && NeedPlayer(d)) ApplyVisibility(d);
        return 0;
    }
    case GM_DOLL_MSG_SET_COMPOSITE:
    case GM_DOLL_MSG_SET_COMPOSITE_TALL:
        if (hdr.msgId == GM_DOLL_MSG_SET_COMPOSITE_TALL) d.tall = true;
        SupplyComposite(d, (const HComposite*)data);
        return 0;
    case GM_DOLL_MSG_SET_ITEM:
        if (words[1] < UI_CHAR_MODEL_ITEMS) SetSlot(d, words[1], words[0], words[2], false);
        return 0;
    case GM_DOLL_MSG_INPUT:
        d.interaction = words[0] != 0;
        // A number beyond the table means no view mode, which also switches off zooming. The mouse
        // flags are set afterwards because they depend on both fields.
        d.viewMode = words[2] < GM_DOLL_VIEW_MODES ? words[2] : GM_DOLL_VIEW_NONE;
        SetMouseFlags(d);
        if (words[1])
            FrameSetCursorArt(d.frameId, CURSOR_ART, 16, 16);
        else
            FrameClearCursor(d.frameId);
        return 0;
    case GM_DOLL_MSG_OPACITY: {
        float opacity = *(const float*)data;
        if (d.model) ModelSetOpacity(d.model, (unsigned)std::floor(255 * opacity));
        if (d.background) d.background->opacity = opacity;
        return 0;
    }
    case GM_DOLL_MSG_CAPE: {
        if (d.cape) MemFree(d.cape);
        // The doll keeps its own copy, so the sender's cape need not outlive the message. Null
        // leaves the figure without a cape.
        d.cape = data ? new (ALLOC(sizeof(GuildCape))) GuildCape(*(const GuildCape*)data) : nullptr;
        if (NeedPlayer(d) && !(d.flags & GM_DOLL_FLAG_NO_COLORS)) ApplyColors(d);
        return 0;
    }
    case GM_DOLL_MSG_TEAM_COLOR:
        if (data == d.teamColor) return 0;
        // The pointer itself is kept and read each time the colours are applied, so the word must
        // stay alive while it is set here. The test above compares addresses, not colours.
        d.teamColor = (const uint32_t*)data;
        if (NeedPlayer(d) && !(d.flags & GM_DOLL_FLAG_NO_COLORS)) ApplyColors(d);
        return 0;
    case GM_DOLL_MSG_FLAGS: SetFlags(d, words[0], words[1]); return 0;
    case GM_DOLL_MSG_VIEW_MODE: RequestViewMode(d, words[0], words[1] != 0); return 0;
    case GM_DOLL_MSG_COMPOSITE_ITEM:
        // The composite takes the third word before the second, so the order differs from that in
        // the message.
        if (NeedPlayer(d) && words[0] < ITEM_COMPOSITE_LIMIT)
            CompositeSetItem(d.compositePlayer, words[0], words[2], words[1]);
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& msg = *(const FrameMouseMsg*)data;
        if (d.interaction && msg.button < 3) FrameTestAsyncButton(msg.button);
        // The press is reported even when interaction is off, and the message then still goes on
        // to the default procedure.
        FrameNotify(d.frameId, GM_DOLL_NOTIFY_PRESS, data, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_OVER: FrameNotify(d.frameId, GM_DOLL_NOTIFY_MOUSE_OVER, data, nullptr); break;
    case FRAME_MSG_MOUSE_MOVE_RELATIVE: Motion(d, *(const FrameMouseMsg*)data); return 0;
    case FRAME_MSG_MOUSE_WHEEL:
        if (d.viewMode != GM_DOLL_VIEW_NONE) Zoom(d, ZOOM_PER_UNIT * Amount(data));
        return 0;
    case FRAME_MSG_MOUSE_HWHEEL: {
        float turn = HWHEEL_TURN * Amount(data);
        d.yaw.value -= turn;
        d.yaw.target -= turn;
        return 0;
    }
    case FRAME_MSG_RENDER_3D: Render(d, ((const FrameMsgRender3d*)data)->elapsed); return 0;
    }
    return FrameDefProc(header, data, result);
}
