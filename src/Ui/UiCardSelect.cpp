// The card carousel: cards ride a Catmull-Rom path through control points laid out for the frame's shape; a scroll
// spring moves them along it. Each card is a clone of one shared frame model whose four corner groups are moved to
// the card's corners, a picture quad, a highlight border (the selected card only) and its title's glyph models,
// all placed by the card's matrix on the path. The carousel draws itself with its own camera.
#include "Ui/UiCardSelect.h"

#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrIntersect.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Math/Math.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Ui.h"
#include "Ui/UiLanguage.h"

namespace {

constexpr float PI = 3.14159265f;
// Shrinks the card's rectangle inside its nominal size: with cardWidth 1 the half width is 0.5 *
// 0.875, so x runs from -0.4375 to 0.4375.
constexpr float CARD_INSET = 0.875f;
// The camera sits on the negative z side looking at the origin, so a smaller z is nearer the
// viewer. That is why the picture, text and highlight depths below are negative and step towards
// it in that order.
constexpr float CAMERA_Z = -1.3032253f;
constexpr float NEAR_DISTANCE = 100;
constexpr float WIDE_FOV = 1.308997f;
// Half of 1 / -CAMERA_Z (0.5 / 1.3032253). With tan(fov / 2) = SPREAD_FOV * spread, the width seen
// at z = 0 is exactly the spread; WIDE_FOV is the same relation for a spread of 2.
constexpr float SPREAD_FOV = 0.3836635f;
constexpr float HIT_SPREAD = 0.01f;
constexpr float CORNER_INSET = 0.18036f;
constexpr float PICTURE_Z = -0.005f, TEXT_Z = -0.01f, HIGHLIGHT_Z = -0.015f;
constexpr float HIGHLIGHT_WIDTH = 0.0234375f;
constexpr float AT_REST = 0.001f;
// Places on the path (0..1) that count as comfortably in view. Gamepad landings and flicks use
// cards inside the band, and a selected card outside it makes the carousel scroll.
constexpr float BAND_LOW = 0.1f, BAND_HIGH = 0.9f;
constexpr uint32_t FRAME_TEXTURE = 164307, HIGHLIGHT_TEXTURE = 164397;
constexpr uint32_t SOUND_FADE_IN = 175326, SOUND_RAISED = 175324, SOUND_SELECT = 175330;
constexpr uint32_t ENABLED_TEXT = 0xFFFFFFFF, DISABLED_TEXT = 0xFFA0A0A0;
// Keys 28 and 29 step backward, 30 and 31 forward.
constexpr unsigned KEY_FIRST = 28, KEY_LAST = 31, KEY_FORWARD = 30;
// The largest unsigned, so the usual index < Count() test also rejects "no card".
constexpr unsigned NONE = (unsigned)-1;
constexpr unsigned TEXT_USE = 0; // of the languages
#ifdef VANDREL_TEST_HOOKS
constexpr unsigned MSG_TITLE_LINES_FOR_TEST = UI_CARD_MSG_SET_TEXT + 1;
#endif
constexpr unsigned GAMEPAD_FLAGS =
    FRAME_GAMEPAD_OVERLAY | FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_SNAP | FRAME_GAMEPAD_FLICK;
constexpr float GAMEPAD_FLICK_ALLOWANCE = -40;

enum : uint32_t {
    // Set once the card's fade-in has started and its sound has been played; RestartFade clears it
    // so that the sound plays again.
    CARD_FADING = 0x1,
    CARD_ENABLED = 0x2,
    CARD_RAISED = 0x4,
    CARD_SELECTED = 0x8,
    CARD_VERTICAL = 0x10,
    // Decided anew by each PlaceCard and read by the render pass, which skips cards without it.
    CARD_DRAWN = 0x20,
    CARD_STACKED = 0x40, // a vertical title of upright characters, one below the other
};

// The layout must match FRAME_FVF field by field: 12 bytes of position, 4 of group, 12 of normal
// and 8 of texture coordinates make the 36 asserted below.
struct FrameVertex {
    float position[3];
    uint32_t group;
    float normal[3];
    float uv[2];
};
static_assert(sizeof(FrameVertex) == 36);
constexpr uint32_t FRAME_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
struct QuadVertex {
    float position[3];
    float uv[2];
};
constexpr uint32_t QUAD_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

// One card and the models it owns; FreeCard closes them. The coded text is kept beside the decoded
// one so that a language change can decode it again. Both arrays include their terminating 0, so a
// decoded count of 0 means that no text has arrived, not that the title is empty.
struct UiCard {
    HGrModel frame;
    uint32_t flags;
    HGrModel picture;
    MathRect rect;
    SmoothDampState raise;
    float highlightScroll;
    HGrModel highlight;
    TArray<CodedString> text;
    TArray<char16_t> decoded;
    TArray<HGrModel> glyphs;
    GrMatrix matrix; // scaled by the raise, from the last prepare
};

// The frame model every card clones: created with the first card, freed with the last.
HGrModel s_frameModel;
// Counts the cards of all carousels together, as they share s_frameModel. Going from 0 to 1 builds
// the model and going back to 0 closes it.
unsigned s_cardCount;

HGrTexture LoadTexture(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, flags);
}

// A soft round glow: grey 200 (1 - r)² with full alpha.
HGrTexture GlowTexture() {
    constexpr unsigned SIDE = 32;
    uint32_t texels[SIDE * SIDE];
    for (unsigned y = 0; y < SIDE; ++y) {
        for (unsigned x = 0; x < SIDE; ++x) {
            float dx = 2 * ((float)x / SIDE - 0.5f), dy = 2 * ((float)y / SIDE - 0.5f);
            // The clamp keeps the corners black. At texel (0, 0) the radius is about 1.41, and
            // squaring the negative -0.41 would give a grey of about 34 there. At the centre the
            // grey is 200, half way out 50.
            float fall = std::fmax(0.0f, 1 - std::sqrt(dx * dx + dy * dy));
            uint32_t g = (uint32_t)std::floor(200 * fall * fall);
            texels[y * SIDE + x] = 0xFF000000 | g << 16 | g << 8 | g;
        }
    }
    uint8_t* bits = (uint8_t*)texels;
    return GrTextureCreate(&bits, GR_FORMAT_ARGB8888, {SIDE, SIDE}, 1, 0);
}

// The card frame: a bevelled band around a square of about 0.39 over a back plate behind the picture, its four corners
// in groups 0 (upper left), 1 (upper right), 2 (lower left) and 3 (lower right), so that moving each group to its
// corner fits any card.
void BuildFrameModel() {
    constexpr float OUTER = 0.1946f, INNER = 0.17f, RIDGE = -0.0191f;
    constexpr float SIGNS[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    FrameVertex vertices[8];
    for (uint32_t g = 0; g < 4; ++g) {
        for (unsigned k = 0; k < 2; ++k) {
            float extent = k ? INNER : OUTER;
            float x = SIGNS[g][0] * extent, y = SIGNS[g][1] * extent;
            // Vertex 2g is the corner's outer point at z 0 and 2g + 1 its inner point, raised
            // towards the camera; the index lists below rely on this even and odd split.
            vertices[2 * g + k] = {{x, y, k ? RIDGE : 0}, g, {0, 0, -1}, {0.5f + 0.5f * x, 0.5f - 0.5f * y}};
        }
    }
    // Around the band: upper left, upper right, lower right, lower left; both faces.
    constexpr unsigned RING[4] = {0, 1, 3, 2};
    uint16_t indices[60];
    unsigned n = 0;
    // The plate joins the four outer vertices 0, 2, 4 and 6, its two triangles listed in both
    // windings. These 12 indices and 12 for each of the four sides fill the 60.
    const uint16_t plate[12] = {0, 2, 4, 4, 2, 6, 0, 4, 2, 2, 4, 6};
    for (uint16_t index : plate)
        indices[n++] = index;
    for (unsigned side = 0; side < 4; ++side) {
        // For side 1 the ring goes from corner 1 to corner 3, so a = 2 and b = 6 and the quad is
        // 2, 6, 3, 3, 6, 7: outer edge to inner edge.
        uint16_t a = (uint16_t)(2 * RING[side]), b = (uint16_t)(2 * RING[(side + 1) % 4]);
        const uint16_t quad[6] = {a, b, (uint16_t)(a + 1), (uint16_t)(a + 1), b, (uint16_t)(b + 1)};
        for (unsigned i = 0; i < 6; ++i)
            indices[n++] = quad[i];
        // The same six indices backwards reverse the winding, which gives the other face.
        for (unsigned i = 0; i < 6; ++i)
            indices[n++] = quad[5 - i];
    }
    // Group g uses transform g, so that PlaceCard can move corner c by setting transform c of the
    // model.
    const uint32_t transforms[4] = {0, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreateEx(8, FRAME_FVF, vertices, n, indices, 4, nullptr, 4, transforms, 0);
    HGrTexture textures[2] = {LoadTexture(FRAME_TEXTURE, 0), GlowTexture()};
    const uint32_t ops[2] = {0, 3}, opFlags[2] = {0x64, 0xE00};
    const int32_t texArray[2] = {0, -3}, texTransform[2] = {-1, 0};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, opFlags, texArray, texTransform, 0x180, 1);
    s_frameModel = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // Positions to texture coordinates: u = 0.5 + 0.5 x, v = 0.5 - 0.5 y.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1}, {0.5f, 0.5f, 0});
    GrModelSetLocalTransform(s_frameModel, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    HandleClose(material);
    HandleClose(textures[0]);
    HandleClose(textures[1]);
    HandleClose(geoset);
}

// Builds the quad for the card's picture. tex holds left, top, right and bottom texture
// coordinates, the top going with y1 because y points up. The material stays the caller's: only
// the geoset made here is closed.
HGrModel PictureModel(const MathRect& r, HGrMaterial material, const float tex[4]) {
    const QuadVertex vertices[4] = {{{r.x0, r.y1, PICTURE_Z}, {tex[0], tex[1]}},
                                    {{r.x1, r.y1, PICTURE_Z}, {tex[2], tex[1]}},
                                    {{r.x0, r.y0, PICTURE_Z}, {tex[0], tex[3]}},
                                    {{r.x1, r.y0, PICTURE_Z}, {tex[2], tex[3]}}};
    const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, QUAD_FVF, vertices, 12, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

// Two border strips around the card, the texture's lower half outside and its upper half inside, u running
// once around; the highlight scroll moves the texture along it.
HGrModel HighlightModel(const MathRect& r) {
    const float w = HIGHLIGHT_WIDTH;
    // The first corner is repeated at the end with u = 1. Without it the fourth side would have to
    // run from u 0.75 back to 0 instead of on to 1.
    const float corners[5][2] = {{r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}, {r.x0, r.y0}, {r.x0, r.y1}};
    const float outward[5][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    uint16_t indices[48];
    unsigned n = 0;
    for (uint16_t side = 0; side < 4; ++side) {
        // No wrap-around is needed here: side 3 takes a = 6 and b = 8, the vertices of the
        // repeated corner.
        uint16_t a = (uint16_t)(2 * side), b = (uint16_t)(a + 2);
        const uint16_t quad[6] = {a, b, (uint16_t)(a + 1), (uint16_t)(a + 1), b, (uint16_t)(b + 1)};
        for (unsigned i = 0; i < 6; ++i)
            indices[n++] = quad[i];
        for (unsigned i = 0; i < 6; ++i)
            indices[n++] = quad[5 - i];
    }
    HGrTexture texture = LoadTexture(HIGHLIGHT_TEXTURE, 32);
    HGrGeoset geosets[2];
    HGrMaterial materials[2];
    const uint32_t opFlags[2] = {0x300, 0xB00};
    for (unsigned strip = 0; strip < 2; ++strip) {
        float v0 = strip ? 0.0f : 0.5f, v1 = strip ? 0.5f : 1.0f;
        QuadVertex vertices[10];
        for (unsigned k = 0; k < 5; ++k) {
            float x = corners[k][0], y = corners[k][1], u = 0.25f * (float)k;
            vertices[2 * k] = {{x + w * outward[k][0], y + w * outward[k][1], HIGHLIGHT_Z}, {u, v1}};
            vertices[2 * k + 1] = {{x, y, HIGHLIGHT_Z}, {u, v0}};
        }
        geosets[strip] = GrGeosetCreate(10, QUAD_FVF, vertices, n, indices, 0);
        const uint32_t op = 3;
        const int32_t texTransform = 0;
        materials[strip] = GrMaterialCreate(1, &texture, &op, &opFlags[strip], nullptr, &texTransform, 0x180, 15);
    }
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    for (unsigned strip = 0; strip < 2; ++strip) {
        HandleClose(geosets[strip]);
        HandleClose(materials[strip]);
    }
    HandleClose(texture);
    return model;
}

// Closes the handles and empties the array, so it can be filled again; BuildText depends on this
// when it replaces a title.
void CloseModels(TArray<HGrModel>* models) {
    for (unsigned i = 0; i < models->Count(); ++i)
        HandleClose((*models)[i]);
    models->Free();
}

// Releases a card but leaves its pointer in m_cards, which Clear then empties. The glyph handles
// have to be closed before the destructor ends the array that holds them.
void FreeCard(UiCard* card) {
    HandleClose(card->frame);
    HandleClose(card->picture);
    HandleClose(card->highlight);
    CloseModels(&card->glyphs);
    // The card was constructed by placement new in memory from ALLOCZERO, so it is destroyed
    // explicitly and then given back with MemFree rather than deleted.
    card->~UiCard();
    MemFree(card);
    ASSERT(s_cardCount);
    if (!--s_cardCount) {
        HandleClose(s_frameModel);
        s_frameModel = nullptr;
    }
}

// Runs the carousel as a frame control. Layout turns the frame's size into path points, camera
// angle and title scale; Prepare advances fades, scroll and raises and sets each visible card's
// transforms; the render handler then only collects and draws the models. Input handlers change
// the hover point, the scroll or the selection, and the next Prepare shows the result. Hit tests
// and projections need the camera pushed. m_cards and m_fadeIn run in parallel: entry i of both
// belongs to card i.
class CUiCardSelect : public CUiCtlFrame {
public:
    ~CUiCardSelect() { Clear(); }

    void OnFrameCreate(void* data) override {
        // The creation data is a pointer to the caller's pointer to the parameters.
        const UiCardSelectParams* params = *(const UiCardSelectParams* const*)data;
        ASSERT(params);
        m_params = *params;
        // Two visible cards would leave a single control point and no path.
        ASSERT(m_params.visibleCards >= 3);
        float w = m_params.cardWidth / 2, h = m_params.cardHeight / 2;
        m_cardRect = {-w * CARD_INSET, -h * CARD_INSET, w * CARD_INSET, h * CARD_INSET};
        m_cards.SetGrowthStep(64);
        m_fadeIn.SetGrowthStep(16);
        m_renderList.SetGrowthStep(64);
        // A provisional square layout, so that path points and scales exist before the first
        // layout message. It reads m_params and m_cardRect, which must be set by now.
        Layout(1, 1);
        FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE);
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        for (unsigned key = KEY_FIRST; key <= KEY_LAST; ++key)
            FrameRegisterKey(m_frameId, key, FRAME_KEY_ANY_MODIFIERS);
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_WHEEL, 0);
        FrameSetRenderMsg(m_frameId, 1);
        FrameGamepadSetFlags(m_frameId, GAMEPAD_FLAGS, 0);
        FrameGamepadSetFlickAllowance(m_frameId, GAMEPAD_FLICK_ALLOWANCE);
    }
    // The pointer lands on the card in view whose centre lies nearest across; no card in view, no answer.
    void OnFrameGamepad19(void* data, void* result) override {
        const Vec2& point = *(const Vec2*)data;
        FrameGamepadLanding& landing = *(FrameGamepadLanding*)result;
        float best = 0;
        PushCamera();
        for (unsigned i = 0; i < m_cards.Count(); ++i) {
            if (!InBand(T(i))) continue;
            Vec2 centre = ProjectedCentre(i);
            float distance = std::fabs(centre.x - point.x);
            // While landing.x still holds the no-landing mark the first card in view is taken;
            // after that only a strictly nearer one replaces it. A landing already filled in on
            // entry stays, since best starts at 0 and no distance is below that.
            if (landing.x != FRAME_GAMEPAD_NO_LANDING && distance >= best) continue;
            best = distance;
            landing.x = centre.x;
            landing.y = centre.y;
        }
        PopCamera();
    }
    // A sideways flick moves the pointer to the nearest card in view in that direction, other than the one under it.
    unsigned OnFlick(const FrameMsgGamepadFlick& flick) {
        // A purely vertical flick is left unhandled. A sideways one returns 1 even when no card
        // lies that way.
        if (flick.dx == 0) return 0;
        float direction = flick.dx > 0 ? 1.0f : -1.0f;
        unsigned best = NONE;
        float bestStep = 0;
        Vec2 target = {};
        PushCamera();
        for (unsigned i = 0; i < m_cards.Count(); ++i) {
            if (!InBand(T(i)) || Hit(*m_cards[i], flick.x, flick.y)) continue;
            Vec2 centre = ProjectedCentre(i);
            // Distance along the flick, positive ahead of the pointer. With the pointer at 0.2 and
            // a flick to the right, centres at -0.3, 0.5 and 0.9 give -0.5, 0.3 and 0.7: the first
            // is behind and the card at 0.5 wins.
            float step = (centre.x - flick.x) * direction;
            if (step <= 0 || (best != NONE && step >= bestStep)) continue;
            best = i;
            bestStep = step;
            target = centre;
        }
        PopCamera();
        if (best != NONE)
            FrameGamepadSetCursorPoint(FrameMapPoint(m_frameId, FrameNormalizedToLocal(m_frameId, target), 0));
        return 1;
    }
    void OnFrameAction(void* data) override {
        unsigned key = ((const FrameMsgKey*)data)->key;
        if (key >= KEY_FIRST && key <= KEY_LAST) Step(key >= KEY_FORWARD ? 1 : -1);
    }
    void OnFrameLanguageChanged(void*) override {
        // The card's index travels as the decode code and comes back in OnFrameTextDecoded, which
        // stores the new text and rebuilds the title.
        for (unsigned i = 0; i < m_cards.Count(); ++i)
            if (m_cards[i]->text.Count()) FrameDecodeText(m_frameId, m_cards[i]->text.Ptr(), i);
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        PushCamera();
        unsigned hit = NONE;
        // The lowest index wins where cards overlap. Cards off the path are left out because
        // PlaceCard no longer moves them, so their models still stand where they were last placed.
        for (unsigned i = 0; i < m_cards.Count() && hit == NONE; ++i)
            if (OnPath(T(i)) && Hit(*m_cards[i], mouse.x, mouse.y)) hit = i;
        PopCamera();
        if (hit == NONE) return;
        // Either of the two low flag bits makes this an accepted selection, which Select reports
        // without moving the highlight flag or the scroll. A disabled card leaves the selection
        // alone and the parent is only told of the press.
        if (m_cards[hit]->flags & CARD_ENABLED)
            Select(hit, (mouse.flags & 3) != 0);
        else
            FrameNotify(m_frameId, UI_CARD_NOTIFY_DISABLED, (void*)(uintptr_t)hit, nullptr);
    }
    void OnFrameMouse44(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        m_hover = {mouse.x, mouse.y};
        m_drag = (mouse.flags & 2) != 0;
    }
    void OnFrameMouse47(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        float amount;
        // This message carries a float in the bits of the button field, so it is copied out
        // bytewise instead of converted.
        MemCopy(&amount, &mouse.button, sizeof amount);
        if (!FrameIsMouseOver(m_frameId) || !AtRest()) return;
        // Value and target move together, so the carousel jumps without a spring and stays at rest
        // for the next message. With 5 visible cards an amount of 120 shifts the path by -0.32, a
        // little over one card's spacing of 0.25. Prepare applies the end limits.
        m_scroll.value = m_scroll.target = m_scroll.value + amount * (-0.0133333f / (float)m_params.visibleCards);
    }
    void OnFramePrepare(void* data) override { Prepare(((const FrameMsgPrepare*)data)->elapsed); }
    void OnFrameRender3d(void*) override {
        m_renderList.Trunc(0);
        for (unsigned i = 0; i < m_cards.Count(); ++i) {
            const UiCard& card = *m_cards[i];
            if (!(card.flags & CARD_DRAWN)) continue;
            m_renderList.Add(card.picture);
            for (unsigned g = 0; g < card.glyphs.Count(); ++g)
                m_renderList.Add(card.glyphs[g]);
            // The border follows m_selected and not CARD_SELECTED, so a selection set by message
            // shows it as well.
            if (i == m_selected) m_renderList.Add(card.highlight);
            m_renderList.Add(card.frame);
        }
        if (!m_renderList.Count()) return;
        PushCamera();
        GrModelsSetFrustum(m_renderList.Count(), m_renderList.Ptr());
        // Clears depth alone, so that whatever was drawn earlier stays visible around the cards
        // but cannot hide them.
        GrDeviceClear(nullptr, GR_CLEAR_DEPTH, nullptr);
        GrDeviceRenderModels(nullptr, m_renderList.Ptr(), m_renderList.Count(), 0);
        PopCamera();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(layout.width, layout.height);
    }
    void OnFrameTextDecoded(void* data) override {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        // The code is a card index from the time of the request; the cards may have been cleared
        // before the answer came.
        if (decoded.code >= m_cards.Count()) return;
        TArray<char16_t>& text = m_cards[decoded.code]->decoded;
        unsigned length = StrLen(decoded.text) + 1;
        text.SetCount(length);
        MemCopy(text.Ptr(), decoded.text, length * sizeof(char16_t));
        BuildText(decoded.code);
    }

    unsigned OnClassMsg(unsigned msgId, void* data, void* result) {
        switch (msgId) {
        case UI_CARD_MSG_ADD: Add(*(const UiCardDesc*)data); break;
        case UI_CARD_MSG_CLEAR: Clear(); break;
        case UI_CARD_MSG_DISABLE: SetEnabled((unsigned)(uintptr_t)data, false); break;
        case UI_CARD_MSG_ENABLE: SetEnabled((unsigned)(uintptr_t)data, true); break;
        case UI_CARD_MSG_GET_SELECTED: *(unsigned*)result = m_selected; break;
        case UI_CARD_MSG_IN_VIEW: {
            unsigned index = (unsigned)(uintptr_t)data;
            // An index out of range leaves *result untouched, so the caller should set it
            // beforehand.
            if (index < m_cards.Count()) *(unsigned*)result = OnPath(T(index));
            break;
        }
        case UI_CARD_MSG_FADE_IN: RestartFade(); break;
        case UI_CARD_MSG_SELECT:
            // Selecting by message is silent: no sound and no notification. An index out of range
            // is stored too and then means no selection, as ScrollIntoView and the other users
            // test it against the count.
            m_selected = (unsigned)(uintptr_t)data;
            ScrollIntoView();
            break;
        case UI_CARD_MSG_SET_MATERIAL: {
            const UiCardMaterial& msg = *(const UiCardMaterial*)data;
            ASSERT(msg.index < m_cards.Count());
            GrModelSetSubmodelMaterial(m_cards[msg.index]->picture, 0, msg.material);
            break;
        }
        case UI_CARD_MSG_SET_TEXT: SetText(*(const UiCardText*)data); break;
#ifdef VANDREL_TEST_HOOKS
        case MSG_TITLE_LINES_FOR_TEST: *(unsigned*)result = m_cards[(uintptr_t)data]->glyphs.Count(); break;
#endif
        }
        return 0;
    }

private:
    // Card i's place on the path: neighbours are 1 / (v - 1) apart and the whole row is centred on
    // 0.5, then shifted by the scroll. With v = 5 and no scroll, 3 cards stand at 0.25, 0.5 and
    // 0.75, and 5 cards at 0, 0.25, 0.5, 0.75 and 1. Results outside 0..1 are off the path.
    float T(unsigned i) const {
        float n = (float)m_cards.Count(), v = (float)m_params.visibleCards;
        return 0.5f - (n - 1) * 0.5f / (v - 1) + (float)i / (v - 1) + m_scroll.value;
    }
    static bool OnPath(float t) {
        return t >= 0 && t <= 1;
    }
    // Under the camera: card i's place on the path, frame-normalised.
    Vec2 ProjectedCentre(unsigned i) const {
        Vec3 position, tangent;
        PathAt(T(i), &position, &tangent);
        Vec2 centre;
        GrTransformProjectPoint(&centre, position);
        return centre;
    }
    static bool InBand(float t) {
        return t >= BAND_LOW && t <= BAND_HIGH;
    }
    bool AtRest() const {
        return std::fabs(m_scroll.value - m_scroll.target) < AT_REST;
    }

    // Position and unnormalised tangent at t, which must be within 0..1: callers test OnPath or
    // InBand first. With 5 visible cards there are 4 control points, so t = 0.5 gives b = 1.5, the
    // segment from point 1 to point 2 and u = 0.5. A neighbour beyond either end is replaced by
    // the end point itself.
    void PathAt(float t, Vec3* position, Vec3* tangent) const {
        ASSERT(t >= 0.0f && t <= 1.0f);
        unsigned count = m_params.visibleCards - 1;
        float b = t * (float)(count - 1);
        unsigned i0 = (unsigned)std::floor(b), i1 = (unsigned)std::ceil(b);
        ASSERT(i0 < count);
        ASSERT(i1 < count);
        float u = b - (float)i0;
        const Vec3 &q0 = m_points[i0 ? i0 - 1 : 0], &q1 = m_points[i0], &q2 = m_points[i1];
        const Vec3& q3 = m_points[i1 + 1 < count ? i1 + 1 : i1];
        auto axis = [&](float Vec3::*c, float* p, float* d) {
            // The cubic's coefficients, evaluated by Horner's rule below: u = 0 gives q1 and u = 1
            // gives q2, while q0 and q3 shape the slopes.
            float a3 = 0.5f * (3 * q1.*c + q3.*c - q0.*c - 3 * q2.*c);
            float a2 = (2 * q2.*c + q0.*c) - 0.5f * (5 * q1.*c + q3.*c);
            float a1 = 0.5f * (q2.*c - q0.*c), a0 = q1.*c;
            *p = a0 + u * (a1 + u * (a2 + u * a3));
            *d = a1 + u * (2 * a2 + 3 * u * a3);
        };
        axis(&Vec3::x, &position->x, &tangent->x);
        axis(&Vec3::y, &position->y, &tangent->y);
        axis(&Vec3::z, &position->z, &tangent->z);
    }

    // Puts the carousel's projection and view on the transform stacks; each call needs a matching
    // PopCamera. It reads m_size and m_fov, so Layout must set both before calling it.
    void PushCamera() const {
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, CAMERA_Z}, {0, 0, 0}, {0, 1, 0});
        float aspect = m_size.x > 0 && m_size.y > 0 ? m_size.x / m_size.y : 1;
        // Half the window's width at NEAR_DISTANCE, which makes m_fov the horizontal angle; the
        // height follows from the aspect.
        float d = NEAR_DISTANCE * std::tan(m_fov / 2);
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, {-d, -d / aspect, d, d / aspect}, NEAR_DISTANCE);
    }
    static void PopCamera() {
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    // Under the camera: whether the ray through the frame-normalised point meets the card's frame model.
    static bool Hit(const UiCard& card, float x, float y) {
        Vec3 start, direction;
        GrTransformUnproject(&start, x, y, false);
        GrTransformScreenRay(&direction, x, y);
        float distance = 1e30f; // only lowered by a contact
        float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
        direction = {direction.x / length, direction.y / length, direction.z / length};
        return GrModelIntersect(card.frame, start, direction, HIT_SPREAD, &distance, 0) != 0;
    }

    void Layout(float width, float height) {
        m_size = {width, height};
        float aspect = height > 0 ? width / height : 1;
        float limit = m_params.cardHeight * 1.2f;
        // The height seen at z = 0 is the spread divided by the aspect, and it must hold 1.2 card
        // heights. With cardHeight 1, a square frame sees 2 and keeps the spread of 2; at aspect 2
        // it would see only 1, so the spread grows to 2.4 and the height becomes 1.2.
        if (2 / aspect > limit) {
            m_spread = 2;
            m_fov = WIDE_FOV;
        } else {
            m_spread = aspect * limit;
            m_fov = 2 * std::atan(SPREAD_FOV * m_spread);
        }
        unsigned count = m_params.visibleCards - 1;
        m_points.SetCount(count);
        // The path's ends lie half a card beyond the spread's edges. The points follow half an
        // ellipse from -f to f: with 4 of them x is -f, -f / 2, f / 2 and f, at endDepth on the
        // ends and nearest to middleDepth's side in between.
        float f = m_params.cardWidth / 2 + m_spread / 2;
        for (unsigned k = 0; k < count; ++k) {
            float angle = PI * (float)k / (float)(count - 1);
            m_points[k] = {-f * std::cos(angle), 0,
                           m_params.endDepth + (m_params.middleDepth - m_params.endDepth) * f * std::sin(angle)};
        }
        // The card's size in frame pixels is the size its title is laid out in.
        PushCamera();
        Vec2 a, b;
        GrTransformProjectPoint(&a, {m_cardRect.x0, m_cardRect.y0, 0});
        GrTransformProjectPoint(&b, {m_cardRect.x1, m_cardRect.y1, 0});
        PopCamera();
        // Projected coordinates span 2 across the frame, hence the halving. A card from -0.25 to
        // 0.25 in a frame 800 wide covers 200 pixels; with a textScale of 2 the title is laid out
        // 100 wide, and m_cardScale brings it back to card units when it is placed.
        m_textScale = {std::fabs(b.x - a.x) / 2 * width / m_params.textScale,
                       std::fabs(b.y - a.y) / 2 * height / m_params.textScale};
        m_cardScale = {m_textScale.x > 0 ? (m_cardRect.x1 - m_cardRect.x0) / m_textScale.x : 0,
                       m_textScale.y > 0 ? (m_cardRect.y1 - m_cardRect.y0) / m_textScale.y : 0, 1};
        for (unsigned i = 0; i < m_cards.Count(); ++i)
            if (m_cards[i]->decoded.Count()) BuildText(i);
    }

    void Add(const UiCardDesc& desc) {
        UiCard* card = new (ALLOCZERO(sizeof(UiCard))) UiCard();
        card->rect = m_cardRect;
        card->raise = {0.1f, 1, 1, 0};
        card->highlight = HighlightModel(m_cardRect);
        card->picture = PictureModel(m_cardRect, desc.picture, desc.texRect);
        // The count is tested before it goes up, so the first card builds the shared model that
        // the clone below needs.
        if (!s_cardCount++) BuildFrameModel();
        card->frame = GrModelClone(s_frameModel);
        card->flags = desc.enabled ? (uint32_t)CARD_ENABLED : 0;
        card->decoded.SetGrowthStep(32);
        m_cards.Add(card);
        // Added together with the card to keep both arrays the same length, which RestartFade
        // asserts.
        m_fadeIn.Add({0.2f, 0, 1, 0});
    }

    void Clear() {
        for (unsigned i = 0; i < m_cards.Count(); ++i)
            FreeCard(m_cards[i]);
        m_cards.Free();
        m_fadeIn.Free();
        m_selected = NONE;
    }

    void SetEnabled(unsigned index, bool enabled) {
        if (index >= m_cards.Count()) return;
        UiCard& card = *m_cards[index];
        card.flags = enabled ? card.flags | CARD_ENABLED : card.flags & ~CARD_ENABLED;
        // The title's colour is passed in when its glyph models are built, so a change of state
        // has to rebuild them.
        BuildText(index);
        if (enabled || index != m_selected) return;
        unsigned n = m_cards.Count();
        // The selected card was disabled: the selection moves to the next enabled one, wrapping
        // round. With 4 cards and index 3 the order is 0, 1, 2, 3; the last is the card itself, so
        // when none is enabled the selection stays.
        for (unsigned step = 1; step <= n; ++step) {
            unsigned next = (index + step) % n;
            if (m_cards[next]->flags & CARD_ENABLED) {
                Select(next, false);
                return;
            }
        }
    }

    void RestartFade() {
        ASSERT(m_fadeIn.Count() == m_cards.Count());
        m_fadeClock = 0;
        m_startState = 0;
        for (unsigned i = 0; i < m_cards.Count(); ++i) {
            m_fadeIn[i].value = 0;
            m_fadeIn[i].target = 1;
            m_cards[i]->flags &= ~CARD_FADING;
        }
    }

    void SetText(const UiCardText& msg) {
        ASSERT(msg.index < m_cards.Count());
        UiCard& card = *m_cards[msg.index];
        unsigned length = 0;
        // Counts up to and including the terminating 0, which is copied too.
        while (msg.text[length++]) {
        }
        card.text.SetCount(length);
        MemCopy(card.text.Ptr(), msg.text, length * sizeof(CodedString));
        // Drops the old decoded text so that a layout in the meantime does not build it again. The
        // old glyphs stay until BuildText runs for the new text, which reads the vertical flag set
        // on the next line; hence the decode request comes last.
        card.decoded.Trunc(0);
        card.flags = msg.flags & UI_CARD_TEXT_VERTICAL ? card.flags | CARD_VERTICAL : card.flags & ~CARD_VERTICAL;
        FrameDecodeText(m_frameId, card.text.Ptr(), msg.index);
    }

    // Replaces the card's glyph models from its decoded text. The old ones are closed first, so a
    // frame without size or a card without text ends up with no glyphs.
    void BuildText(unsigned index) {
        ASSERT_TEXT(index < m_cards.Count(), "cardIndex < m_cards.Count()");
        UiCard& card = *m_cards[index];
        CloseModels(&card.glyphs);
        if (m_size.x <= 0 || m_size.y <= 0 || !card.decoded.Count()) return;
        Vec2 box = m_textScale;
        // A turned title runs along the card's height, so width and height swap here; PlaceCard
        // turns the result by a quarter.
        if (card.flags & CARD_VERTICAL) box = {box.y, box.x};
        const MathRect rect = {-box.x / 2, -box.y / 2, box.x / 2, box.y / 2};
        // The reserved language's vertical titles stand upright, a character to a line; others turn the line.
        const char16_t* text = card.decoded.Ptr();
        // Declared outside the branch because text points into it until the models are built.
        TArray<char16_t> stacked;
        card.flags &= ~CARD_STACKED;
        if ((card.flags & CARD_VERTICAL) && UiLanguageIsReserved(UiLanguageGetEffective(TEXT_USE))) {
            card.flags |= CARD_STACKED;
            for (const char16_t* c = text; *c; ++c) {
                if (*c == u'\n') continue;
                // A break goes before each character but the first, and breaks already in the text
                // are dropped: "AB", break, "C" becomes A, B and C on three lines with no empty
                // one.
                if (stacked.Count()) stacked.Add(u'\n');
                stacked.Add(*c);
            }
            stacked.Add(0);
            text = stacked.Ptr();
        }
        FrameTextToModels(m_frameId, text, (unsigned)-1, &rect, FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V,
                          card.flags & CARD_ENABLED ? ENABLED_TEXT : DISABLED_TEXT, nullptr, &card.glyphs);
    }

    // One step of animation: fades, scroll spring, push at the edges, limits and then the cards.
    // The limits come after everything that moves the scroll, so that T already gives the final
    // places when the cards are set.
    void Prepare(float dt) {
        unsigned n = m_cards.Count();
        // The first two prepares after a restart do not advance the fade clock, so a long first
        // frame does not use up the stagger between the cards.
        if (m_startState < 2)
            ++m_startState;
        else
            m_fadeClock += dt;
        for (unsigned i = 0; i < n; ++i) {
            // Spreads the starts over half a unit of the clock: 5 cards start at 0, 0.125, 0.25,
            // 0.375 and 0.5. A single card starts at 0, without dividing by n - 1.
            float start = n > 1 ? 0.5f * (float)i / (float)(n - 1) : 0;
            if (m_fadeClock <= start) continue;
            MathSmoothDamp(&m_fadeIn[i], dt);
            if (!(m_cards[i]->flags & CARD_FADING)) {
                m_cards[i]->flags |= CARD_FADING;
                UiPlaySoundFile(SOUND_FADE_IN);
            }
        }
        MathSmoothDamp(&m_scroll, dt);
        float v = (float)m_params.visibleCards;
        if (FrameIsMouseOver(m_frameId) && AtRest()) {
            float x = m_hover.x, push = 0;
            // The push grows with the square of the depth into the outer eighth on either side: 0
            // at x = -0.75, 0.25 at -0.875 and 1 at -1. Moving value and target equally keeps
            // AtRest true, so the push goes on in the next frame.
            if (x < -0.75f) push = (4 * (-0.75f - x)) * (4 * (-0.75f - x));
            if (x > 0.75f) push = -(4 * (x - 0.75f)) * (4 * (x - 0.75f));
            m_scroll.value += push * 8 / v * dt;
            m_scroll.target += push * 8 / v * dt;
        }
        // Stops the first and last card one and a half spacings from the path's ends: with 9 cards
        // and 5 visible the limit is 0.875, which brings card 0 from -0.5 to 0.375. For no cards n
        // - 1 wraps to a huge number, and the test of n below keeps it from being used. Too few
        // cards to scroll stay centred.
        float limit = ((float)(n - 1) * 0.5f - (0.5f * v - 2)) / (v - 1);
        if (n && limit >= 0 && (float)n > v - 2) {
            m_scroll.value = std::fmin(std::fmax(m_scroll.value, -limit), limit);
            m_scroll.target = std::fmin(std::fmax(m_scroll.target, -limit), limit);
        } else {
            m_scroll.value = m_scroll.target = 0;
        }
        PushCamera();
        for (unsigned i = 0; i < n; ++i)
            PlaceCard(i, dt);
        PopCamera();
    }

    // Sets card i's transforms for this frame and reports changes of its raised state. Needs the
    // camera pushed for the hit test and the scroll already limited. A card off the path or not
    // yet fading in is only marked as not drawn and keeps its old transforms.
    void PlaceCard(unsigned i, float dt) {
        UiCard& card = *m_cards[i];
        float t = T(i), fade = m_fadeIn[i].value;
        if (!OnPath(t) || fade <= 0) {
            card.flags &= ~CARD_DRAWN;
            return;
        }
        card.flags |= CARD_DRAWN;
        // CARD_RAISED is still the state from the last placing; it is brought up to date at the
        // end, so the scale follows one frame later.
        card.raise.target = card.flags & CARD_SELECTED ? 1.2f : card.flags & CARD_RAISED ? 1.1f : 1.0f;
        MathSmoothDamp(&card.raise, dt);
        // Wrapped to stay below 1. As u runs once from 0 to 1 around the card, the wrap does not
        // show as a jump where the texture repeats.
        card.highlightScroll = std::fmod(card.highlightScroll + 0.5f * dt, 1.0f);
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-card.highlightScroll, 0, 0});
        GrModelSetLocalTransform(card.highlight, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

        Vec3 position, tangent;
        PathAt(t, &position, &tangent);
        float length2 = tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z;
        // At t = 0 the control points q0, q1 and q2 are the same one and the tangent is exactly
        // zero; it cannot be normalised, so the card faces straight ahead.
        if (length2 < 1e-8f) {
            tangent = {1, 0, 0};
        } else {
            float inverse = 1 / std::sqrt(length2);
            tangent = {tangent.x * inverse, tangent.y * inverse, tangent.z * inverse};
        }
        // x along the path, y up, z = x × y.
        Vec3 up = {0, 1, 0};
        float along = tangent.y;
        // Takes the tangent's share out of the up vector, which leaves y perpendicular to it. For
        // a tangent of (1, 0, 0) this gives y = (0, 1, 0) and z = (0, 0, 1).
        Vec3 y = {up.x - along * tangent.x, up.y - along * tangent.y, up.z - along * tangent.z};
        float ylen = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
        y = ylen > 0 ? Vec3{y.x / ylen, y.y / ylen, y.z / ylen} : Vec3{0, 1, 0};
        Vec3 z = {tangent.y * y.z - tangent.z * y.y, tangent.z * y.x - tangent.x * y.z,
                  tangent.x * y.y - tangent.y * y.x};
        const float rows[3][4] = {
            {tangent.x, y.x, z.x, position.x}, {tangent.y, y.y, z.y, position.y}, {tangent.z, y.z, z.z, position.z}};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
        // Rising from flat as it fades in.
        GrTransformRotate(GR_TRANSFORM_WORLD, fade * PI / 2 - PI / 2, {1, 0, 0});
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, card.raise.value);
        const MathRect& r = card.rect;
        // Each corner group is built around its own origin and reaches 0.1946 outwards. Set
        // 0.18036 inside the card's corner, its outer edge ends about 0.014 beyond the rectangle
        // and its inner edge, at 0.17, about 0.010 within, so the band covers the picture's
        // border.
        const Vec3 corners[4] = {{r.x0 + CORNER_INSET, r.y1 - CORNER_INSET, 0},
                                 {r.x1 - CORNER_INSET, r.y1 - CORNER_INSET, 0},
                                 {r.x0 + CORNER_INSET, r.y0 + CORNER_INSET, 0},
                                 {r.x1 - CORNER_INSET, r.y0 + CORNER_INSET, 0}};
        for (unsigned c = 0; c < 4; ++c) {
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, corners[c]);
            GrModelSetTransform(card.frame, c);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
        GrModelSetTransform(card.picture, 0);
        GrModelSetTransform(card.highlight, 0);
        if (card.glyphs.Count()) {
            // These build on the card's own matrix, so the glyphs must come after the picture and
            // highlight have taken it. The small step in z comes before the scaling and lifts the
            // title off the picture.
            GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, TEXT_Z});
            GrTransformScale(GR_TRANSFORM_WORLD, m_cardScale);
            // Only a turned title is rotated; a stacked one already has its characters upright.
            if ((card.flags & (CARD_VERTICAL | CARD_STACKED)) == CARD_VERTICAL)
                GrTransformRotate(GR_TRANSFORM_WORLD, -PI / 2, {0, 0, 1});
            for (unsigned g = 0; g < card.glyphs.Count(); ++g)
                GrModelSetTransform(card.glyphs[g], 0);
        }
        GrTransformPop(GR_TRANSFORM_WORLD, 1);

        // Tests the transforms set just above. m_hover keeps the last point after the pointer has
        // left, so the frame must also be under the mouse; a selected card counts as raised
        // regardless.
        bool hit = Hit(card, m_hover.x, m_hover.y);
        bool over = FrameIsMouseOver(m_frameId) != 0;
        bool raised = (hit && over) || (card.flags & CARD_SELECTED);
        // The parent hears of changes only, both up and down; hit tells it whether the pointer is
        // on the card.
        if (raised == ((card.flags & CARD_RAISED) != 0)) return;
        card.flags ^= CARD_RAISED;
        UiCardNotify notify = {hit, i};
        FrameNotify(m_frameId, UI_CARD_NOTIFY_RAISED, &notify, nullptr);
        if (m_startState != 1) UiPlaySoundFile(SOUND_RAISED);
        if (m_drag && hit && i != m_selected) Select(i, false);
    }

    // Makes index the current card and tells the parent. An accepted selection ends there;
    // otherwise the selected flag moves to this card and it is scrolled into view. Choosing the
    // current card again still plays the sound and notifies.
    void Select(unsigned index, bool accepted) {
        UiPlaySoundFile(SOUND_SELECT);
        m_selected = index;
        UiCardNotify notify = {accepted, index};
        FrameNotify(m_frameId, UI_CARD_NOTIFY_SELECTED, &notify, nullptr);
        if (accepted) return;
        for (unsigned i = 0; i < m_cards.Count(); ++i)
            m_cards[i]->flags &= ~CARD_SELECTED;
        // Tested again here because the parent has just been notified and may have cleared the
        // cards.
        if (index < m_cards.Count()) m_cards[index]->flags |= CARD_SELECTED;
        ScrollIntoView();
    }

    // Moves only the scroll's target, so the spring glides there and Prepare limits it. With 5
    // visible cards standing at 0.125, 0.375, 0.625 and 0.875, k is the first of them: a card
    // further right is brought to 0.625 and one further left to 0.375. A card within the band
    // causes no scroll.
    void ScrollIntoView() {
        unsigned n = m_cards.Count(), j = m_selected;
        if (j >= n) return;
        unsigned k = 0;
        while (k < n && !OnPath(T(k)))
            ++k;
        float tj = T(j), s = m_scroll.value;
        if (tj > BAND_HIGH) m_scroll.target = s - (tj - T(m_params.visibleCards + k - 3));
        if (tj < BAND_LOW) m_scroll.target = s - (tj - T(k + 1));
    }

    void Step(int direction) {
        unsigned n = m_cards.Count();
        if (!n) return;
        // With nothing selected the start is chosen so that the first card tried is card 0 going
        // forward and the last card going backward.
        unsigned index = m_selected < n ? m_selected : direction > 0 ? n - 1 : 0;
        for (unsigned step = 0; step < n; ++step) {
            // Adding n first lets a step back from 0 work in unsigned arithmetic: with 5 cards, 0
            // + 5 - 1 gives 4. After n steps the search is back at its start, so a lone enabled
            // card is selected again.
            index = (index + n + (unsigned)direction) % n;
            if (m_cards[index]->flags & CARD_ENABLED) {
                Select(index, false);
                return;
            }
        }
    }

    MathRect m_cardRect = {};
    TArray<UiCard*> m_cards;
    Vec2 m_size = {0, 0};
    TArray<SmoothDampState> m_fadeIn;
    float m_fov = WIDE_FOV;
    // The pointer's last place in the frame's normalised coordinates, -1 to 1 across.
    Vec2 m_hover = {0, 0};
    bool m_drag = false;
    UiCardSelectParams m_params = {};
    // Borrowed handles, refilled from the cards at each render; the cards own them.
    TArray<HGrModel> m_renderList;
    unsigned m_selected = NONE;
    // In path units: one card's spacing is 1 / (visibleCards - 1), and a positive value moves the
    // cards towards the path's end.
    SmoothDampState m_scroll = {0.5f, 0, 0, 0};
    TArray<Vec3> m_points;
    unsigned m_startState = 0;
    Vec2 m_textScale = {0, 0};
    Vec3 m_cardScale = {0, 0, 1};
    float m_fadeClock = 0;
    // The width seen at z = 0, in the units of the cards.
    float m_spread = 2;
};

} // namespace

#ifdef VANDREL_TEST_HOOKS
// Sends the test message and returns the number of the title's glyph models. The index must be
// that of an existing card.
unsigned UiCardSelectTitleLinesForTest(FrameId carousel, unsigned index) {
    unsigned lines = 0;
    FrameSendMsg(carousel, MSG_TITLE_LINES_FOR_TEST, (void*)(uintptr_t)index, &lines);
    return lines;
}
#endif

// The class message is answered before any instance is looked up. Flicks and the carousel's own
// messages go straight to the instance and return its answer; the rest goes through the common
// control procedure. The range test needs the UI_CARD_MSG values to run without foreign ones from
// ADD to SET_TEXT.
unsigned UiCardSelectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_CLIP_CHILDREN; // mouse points normalised to -1..1
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_GAMEPAD_FLICK)
        return static_cast<CUiCardSelect*>(UiCtlInstanceGet(*hdr))->OnFlick(*(const FrameMsgGamepadFlick*)data);
    if (hdr->msgId >= UI_CARD_MSG_ADD && hdr->msgId <= UI_CARD_MSG_SET_TEXT)
        return static_cast<CUiCardSelect*>(UiCtlInstanceGet(*hdr))->OnClassMsg(hdr->msgId, data, result);
#ifdef VANDREL_TEST_HOOKS
    if (hdr->msgId == MSG_TITLE_LINES_FOR_TEST)
        return static_cast<CUiCardSelect*>(UiCtlInstanceGet(*hdr))->OnClassMsg(hdr->msgId, data, result);
#endif
    return UiCtlInstanceProc<CUiCardSelect>(hdr, data, result);
}
