/*
 * Draws the compass ring with its flag buttons and clear button, and tracks which of them the
 * mouse is over. Sector turns a frame point into a button, the clear button or nothing, and the
 * hit test and hover functions build on it. RingHover and RingLeave record the hover in the Ring
 * and invalidate the frame; RingContent then picks images from that state and brings the tooltip
 * up to date. RingCreate must come first, since RingResize needs its model.
 */
#include <cmath>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Compass/CompassLocal.h"
#include "Ui/Game/Controls/UiTip.h"

using namespace ICompass;

namespace {

constexpr uint32_t ART_RING = 256680, RING_OP = 7, RING_OP_FLAGS = 0x980, RING_MATERIAL_FLAGS = 0x20003E0;
constexpr unsigned RING_SORT = 15, RING_LAYER = 4, BUTTON_LAYER = 5, CLEAR_LAYER = 2;
// The band of the ring between 23/64 and 31/64 of the size, on the side below the face.
constexpr float BAND_INNER = 529.0f / 4096, BAND_OUTER = 961.0f / 4096;
// Each button's sector by the cosine of the point's direction, the clear button's last.
constexpr float kSectors[] = {-0.5206670f, -0.2511130f, 0.0528229f, 0.3379790f, 0.6195610f, 0.8874810f};
// Image cells: normal, hovered, placed, hovered while placed or armed, armed, unavailable; the clear button's.
enum : unsigned {
    // Each offset is added to the button's index, so it leaves room for four buttons: button 2,
    // placed and hovered, shows cell 2 + 12 = 14. The three clear button values are whole cell
    // numbers.
    IMAGE_HOVER = 4,
    IMAGE_PLACED = 8,
    IMAGE_HOVER_ACTIVE = 12,
    IMAGE_ARMED = 16,
    IMAGE_UNAVAILABLE = 20,
    IMAGE_CLEAR = 24,
    IMAGE_CLEAR_HOVER = 25,
    IMAGE_CLEAR_NONE = 26,
};
enum : unsigned { TIP_CLEAR, TIP_PLACED, TIP_HENCHMEN, TIP_HENCHMEN_PARTY, TIP_HERO1, TIP_NONE = 7 };
constexpr TextStringId TEXT_CLEAR = 24, TEXT_PLACED = 51741, TEXT_HENCHMEN = 50495, TEXT_HENCHMEN_PARTY = 51766,
                       TEXT_HERO = 50496;
constexpr unsigned TEXT_PARAM_NAME = 10; // a coded string

// Sector of a frame point: a button 0-3, RING_BUTTONS for the clear button, FLAG_NONE off the band.
unsigned Sector(const Ring& ring, Vec2 point) {
    // Centred coordinates make the band independent of the ring's size. On a 256 by 256 ring the
    // point (128, 20) gives fx = 0 and fy = -0.42, so r2 is 0.178 and the cosine 0: button 1.
    float fx = point.x / ring.size.x - 0.5f, fy = point.y / ring.size.y - 0.5f;
    float r2 = fx * fx + fy * fy;
    // The negated test also puts NaN off the band, as from 0 / 0 on a ring of zero size.
    if (!(r2 > BAND_INNER && r2 < BAND_OUTER && fy < 0)) return FLAG_NONE;
    float c = fx / std::sqrt(r2);
    // The bounds rise, so at most one sector matches; a cosine exactly on a bound matches none.
    for (unsigned s = 0; s <= RING_BUTTONS; ++s)
        if (c > kSectors[s] && c < kSectors[s + 1]) return s;
    return FLAG_NONE;
}

// tipState remembers which text is up, so the text is set again only when the state changes or the
// frame has lost its tip.
void UpdateTip(Ring* ring, FrameId frameId) {
    Vec2 origin = FrameMapPoint(frameId, {0, 0}, 0), rootSize;
    FrameGetRect(0, nullptr, &rootSize, nullptr, nullptr);
    bool right = origin.x > rootSize.x / 4;
    FrameSetTooltipStyle(frameId, right ? 3 : 5, right ? 12 : 10,
                         {(right ? 1 : -1) * ring->size.x / 4, ring->size.y / 10});
    if (ring->clearHover) {
        if (ring->tipState != TIP_CLEAR || !FrameHasTip(frameId)) UiTipSetText(frameId, 0, TextEncodeId(TEXT_CLEAR));
        ring->tipState = TIP_CLEAR;
        return;
    }
    if (ring->hoverButton == FLAG_NONE) {
        FrameClearTooltip(frameId);
        ring->tipState = TIP_NONE;
        return;
    }
    unsigned button = ring->hoverButton, state;
    if (FlagPlaced(button))
        state = TIP_PLACED;
    else if (!button)
        state = PartyCliIsPartyFormed() ? TIP_HENCHMEN_PARTY : TIP_HENCHMEN;
    else
        state = TIP_HERO1 + button - 1;
    if (state == ring->tipState && FrameHasTip(frameId)) return;
    ring->tipState = state;
    switch (state) {
    case TIP_PLACED: UiTipSetText(frameId, 0, TextEncodeId(TEXT_PLACED)); break;
    case TIP_HENCHMEN: UiTipSetText(frameId, 0, TextEncodeId(TEXT_HENCHMEN)); break;
    case TIP_HENCHMEN_PARTY: UiTipSetText(frameId, 0, TextEncodeId(TEXT_HENCHMEN_PARTY)); break;
    default: {
        const CodedString* name = CharCliAgentGetName(FlagHero(button).agent);
        UiTipSetText(frameId, 0, TextEncode(TEXT_HERO, TEXT_PARAM_NAME, name ? name : u"", 0u));
        break;
    }
    }
}

} // namespace

// The ring duplicates the image list handle and closes its own copy in RingFree; the caller's
// handle stays the caller's.
Ring* ICompass::RingCreate(Vec2 size, HFrameImageList buttonImages) {
    Ring* ring = new Ring;
    ring->buttonImages = (HFrameImageList)HandleDuplicate(buttonImages);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_RING, path);
    HGrTexture texture = GrTextureLoad(path, 16);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &RING_OP, &RING_OP_FLAGS, nullptr, nullptr, RING_MATERIAL_FLAGS, RING_SORT);
    ring->model = GrModelCreateQuad(0, 0, 1, 1, 0, 0, material);
    GrModelSetLayer(ring->model, 6);
    HandleClose(material);
    HandleClose(texture);
    // The matrix negates v and adds one half to both coordinates, and the scale halves them.
    // GrModelSetLocalTransform takes the matrix built so far, so it has to come last.
    const float flip[3][4] = {{1, 0, 0, 0.5f}, {0, -1, 0, 0.5f}, {0, 0, 1, 0}};
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, flip);
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, 0.5f);
    GrModelSetLocalTransform(ring->model, 0);
    RingResize(ring, size);
    return ring;
}

void ICompass::RingResize(Ring* ring, Vec2 size) {
    ring->size = size;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, std::min(size.x, size.y));
    GrModelSetTransform(ring->model, 0);
}

void ICompass::RingFree(Ring* ring) {
    HandleClose(ring->model);
    HandleClose(ring->buttonImages);
    delete ring;
}

// The last member is true where the point is on something that can't be used: an unavailable
// button, or the clear button with no flag placed. An unavailable button still returns its index,
// so test that member first.
RingHit ICompass::RingHitTest(const Ring& ring, Vec2 point) {
    unsigned sector = Sector(ring, point);
    if (sector == RING_BUTTONS) return {FLAG_NONE, AnyFlagPlaced(), !AnyFlagPlaced()};
    if (sector == FLAG_NONE) return {FLAG_NONE, false, false};
    return {sector, false, !FlagAvailable(sector)};
}

bool ICompass::RingOver(const Ring& ring, Vec2 point) {
    return ring.hoverButton != FLAG_NONE || ring.clearHover || Sector(ring, point) != FLAG_NONE;
}

void ICompass::RingHover(Ring* ring, FrameId frameId, Vec2 point) {
    unsigned sector = Sector(*ring, point);
    bool clear = sector == RING_BUTTONS;
    unsigned button = sector < RING_BUTTONS ? sector : FLAG_NONE;
    // An unavailable button or an idle clear button leaves the earlier hover as it was, while a
    // point off the band clears it.
    if (button != FLAG_NONE && !FlagAvailable(button)) return;
    if (clear && !AnyFlagPlaced()) return;
    if (button == ring->hoverButton && clear == ring->clearHover) return;
    ring->hoverButton = button;
    ring->clearHover = clear;
    FrameInvalidate(frameId);
}

void ICompass::RingLeave(Ring* ring, FrameId frameId) {
    ring->hoverButton = FLAG_NONE;
    ring->clearHover = false;
    FrameInvalidate(frameId);
}

void ICompass::RingContent(Ring* ring, FrameId frameId, unsigned armed) {
    FrameAddModels(frameId, 1, &ring->model, RING_LAYER);
    // Positions are given for a ring 256 wide and scaled by u. At a width of 128, u is 0.5 and
    // button 2 spans x 58.5 to 90.5. Cells are 64 units wide but 32 apart, so neighbours overlap
    // by half.
    float u = ring->size.x / 256, cell = 64 * u;
    bool anyPlaced = false;
    for (unsigned i = 0; i < RING_BUTTONS; ++i) {
        bool available = FlagAvailable(i), placed = available && FlagPlaced(i);
        anyPlaced |= placed;
        // The order of the tests decides which look wins: unavailable, hovered, armed, then
        // placed.
        unsigned image = i;
        if (!available)
            image += IMAGE_UNAVAILABLE;
        else if (i == ring->hoverButton)
            image += placed || i == armed ? IMAGE_HOVER_ACTIVE : IMAGE_HOVER;
        else if (i == armed)
            image += IMAGE_ARMED;
        else if (placed)
            image += IMAGE_PLACED;
        MathRect rect = {53 * u + 32 * u * i, -u, 53 * u + 32 * u * i + cell, -u + cell};
        FrameAddImage(frameId, &rect, ring->buttonImages, image, BUTTON_LAYER, nullptr);
    }
    unsigned clear = !anyPlaced ? IMAGE_CLEAR_NONE : ring->clearHover ? IMAGE_CLEAR_HOVER : IMAGE_CLEAR;
    MathRect rect = {165 * u, 14 * u, 165 * u + cell, 14 * u + cell};
    FrameAddImage(frameId, &rect, ring->buttonImages, clear, CLEAR_LAYER, nullptr);
    UpdateTip(ring, frameId);
}
