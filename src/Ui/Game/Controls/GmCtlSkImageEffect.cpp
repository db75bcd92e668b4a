/*
 * Draws the overlays that lie over a skill icon: recharge clock and bar, adrenaline, requirement
 * badges, still state images, pulse, key glyph and the cover for an icon still to arrive. Every
 * overlay is a CtlInstance struct holding one frame's state, plus a Proc that handles the
 * overlay's own messages and then passes the message on to CtlInstanceProc. Setters store values
 * and ask for a redraw or for updates; the picture itself is made later in OnBuildLayers from the
 * stored state. Image lists belong to the class and not the instance: they are created at class
 * init, shared by its frames and closed at class term.
 */
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Controls/GmClock.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"

namespace {

// Bit n of a layer mask stands for layer n, both in build.invalid and in FrameInvalidateLayers.
// Adding to a layer whose bit is clear would draw on top of what it still holds, hence the test in
// the OnBuildLayers methods.
constexpr unsigned CONTENT = 0x1; // content layer 0
constexpr float STEP_SECONDS = 1.0f / 16;
// Must agree with the image count of the adrenaline and pulse lists and with the mask 15 that
// picks the first image. At 1/16 second a step, a full round takes about a second.
constexpr unsigned ANIMATION_IMAGES = 16;

// The art is the whole picture and image the size of one piece cut from it: 256x256 art with 64x64
// images gives 4 x 4 = 16 of them. A list may use fewer than fit, as the 128x64 badge art does
// with 6 of 8.
struct ListArt {
    uint32_t fileId;
    ImgDims art, image;
    GrFormat format;
    uint32_t op, opFlags;
    unsigned images;
};

// The caller owns the list returned and must close it.
HFrameImageList ListFromArt(const ListArt& art) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art.fileId, path);
    return FrameImageListCreateFromArt(art.format, art.op, art.opFlags, art.image, art.art, path, art.images);
}

// Runs once per class, before any frame of it draws. The assert catches a second init, which would
// overwrite the handle and leak the first list.
void ClassListInit(HFrameImageList* list, const ListArt& art) {
    ASSERT_TEXT(!*list, "!sm_imageList");
    *list = ListFromArt(art);
}

// Nulling the handle lets the class be initialised again later, since ClassListInit insists on an
// empty one.
void ClassListTerm(HFrameImageList* list) {
    ASSERT_TEXT(*list, "sm_imageList");
    HandleClose(*list);
    *list = nullptr;
}

// An animation of 16 images that starts at a random image and phase, so icons shown together run out of step.
struct Animation {
    unsigned frame = RandUnsigned() & 15;
    float timer = RandFloatRange(0, STEP_SECONDS);

    // At most one image a step; whether the image changed.
    bool Step(float elapsed) {
        timer += elapsed;
        if (timer < STEP_SECONDS) return false;
        frame = (frame + 1) % ANIMATION_IMAGES;
        // The excess time is dropped, not carried over, so a long frame of 0.5 seconds moves on
        // one image instead of eight and the animation slows down rather than skips.
        timer = 0;
        return true;
    }
};

// The recharge clock.
struct Clock : CtlInstance {
    GmClock m_clock;
    // Made once and reused by every build; only its transform changes with the frame's size.
    HGrModel m_model = nullptr;

    void OnCreate(uintptr_t) {
        m_clock.Init(0);
        m_model = m_clock.CreateModel({0, 0, 1, 1});
    }
    void OnDestroy() {
        HandleClose(m_model);
        m_clock.Release();
    }
    // Turns time left into time gone: 15 of 20 seconds remaining starts the clock at 5. A
    // remaining time above the total counts as 0 gone.
    void SetTimer(const SkillImageTimer& timer) {
        // The equality test is needed for an endless timer: infinity minus infinity is NaN, which
        // std::max would pass through.
        float elapsed = timer.remaining == timer.total ? 0 : std::max(timer.total - timer.remaining, 0.0f);
        m_clock.Set(elapsed, timer.total);
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
    }
    void OnUpdate(void* data, void*) {
        // Advance returns true while the clock runs. When it ends, updates are dropped until the
        // next SetTimer and the owner is told; the clock does not remove itself.
        if (m_clock.Advance(*(const float*)data)) return;
        FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
        FrameNotify(m_frameId, GM_CTL_SK_EFFECT_NOTIFY_DONE, nullptr, nullptr);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & CONTENT)) return;
        FrameAddModels(m_frameId, 1, &m_model, 0);
        // The model covers the unit square, so scaling by width and height stretches it over the
        // frame. Starting from identity keeps out whatever world transform was loaded before.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScale(GR_TRANSFORM_WORLD, {build.width, build.height, 1});
        GrModelSetTransform(m_model, 0);
    }
};

// The thin recharge bar: a progress fill that drains at a constant rate.
struct RechargeBar : CtlInstance {
    // Steps of a full bar, fine enough that whole-number values still look smooth.
    static constexpr unsigned MAX = 10000;
    FrameId m_fill = 0;

    void OnCreate(uintptr_t) {
        m_fill = FrameCreate(m_frameId, 0x100, 0, UiCtlProgressFillProc, 0, nullptr);
        FrameSendMsg(m_fill, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)MAX, nullptr);
        FrameSendMsg(m_fill, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)0, nullptr);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float pixel = FrameGetPixelSize();
        Vec2 preferred = FrameGetPreferredSize(m_fill);
        // The fill is 85% of the width, centred, which leaves 7.5% on each side. Its offset, 4% of
        // the height, is rounded down to whole pixels so the thin bar stays sharp: with a pixel
        // size of 1 and a height of 64, 2.56 becomes 2.
        FrameSetRect(m_fill,
                     {0.5f * layout.width - 0.425f * layout.width, std::floor(0.04f * layout.height / pixel) * pixel},
                     {0.85f * layout.width, preferred.y});
    }
    void SetTimer(const SkillImageTimer& timer) {
        uint32_t current = 0, max = 0;
        FrameSendMsg(m_fill, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &current);
        FrameSendMsg(m_fill, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        unsigned value;
        float speed;
        // An endless timer shows a full bar that stands still. It is tested first, so it wins even
        // when the total is 0.
        if (std::isinf(timer.remaining) && timer.remaining > 0) {
            value = max, speed = 0;
        } else if (timer.total == 0) {
            // Without a total there is nothing to divide by, so the bar is empty and still.
            value = 0, speed = 0;
        } else {
            // With 5 of 20 seconds left, the value is 5 / 20 * 10000 = 2500 and the rate -10000 /
            // 20 = -500 a second, so the bar is empty after exactly those 5 seconds.
            value = (unsigned)std::floor(timer.remaining / timer.total * (float)max);
            speed = -(float)max / timer.total;
        }
        // Sent only when the bar has to rise, as at the start of a new recharge, and before the
        // new value is set. Falling values go without it.
        if (value > current) FrameSendMsg(m_fill, UI_CTL_PROGRESS_FILL_MSG_JUMP_FULL, nullptr, nullptr);
        FrameSendMsg(m_fill, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)value, nullptr);
        FrameSendMsg(m_fill, CTL_PROGRESS_MSG_SET_RATE, &speed, nullptr);
    }
};

// The adrenaline fill: an animated image shown up to the fill line, blinking away as its timer runs out.
HFrameImageList s_adrenalineList;

struct Adrenaline : CtlInstance {
    float m_fill = 1;
    Animation m_animation;
    // Infinity means no blinking: subtracting elapsed time leaves it infinite, so it never reaches
    // the next toggle.
    float m_blinkRemaining = INFINITY;
    // Not a clock of its own but the value of m_blinkRemaining at which the image next flips.
    float m_nextToggle = 0;
    bool m_hidden = false;

    void OnCreate(uintptr_t) { FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE); }
    // Values outside 0 to 1 are clamped before the comparison, so repeated overfull values cost no
    // redraw.
    void SetFill(float fill) {
        fill = std::clamp(fill, 0.0f, 1.0f);
        if (fill == m_fill) return;
        m_fill = fill;
        FrameInvalidateLayers(m_frameId, CONTENT);
    }
    // Blinking begins when 4 seconds are left, or at once if fewer are: 10 seconds stay steady for
    // the first 6. Zero leaves the fill shown and steady. Unhiding asks for no redraw here; the
    // next animation step, at most about 1/16 second away, brings it.
    void SetBlink(float seconds) {
        m_blinkRemaining = std::max(seconds, 0.0f);
        m_nextToggle = std::min(m_blinkRemaining, 4.0f);
        m_hidden = false;
    }
    void OnUpdate(void* data, void*) {
        float elapsed = *(const float*)data;
        if (m_animation.Step(elapsed)) FrameInvalidateLayers(m_frameId, CONTENT);
        if (!(m_blinkRemaining > 0)) return;
        m_blinkRemaining -= elapsed;
        // Once time is up the fill stays hidden until SetBlink is called again, because the test
        // above then returns early.
        if (m_blinkRemaining <= 0) {
            m_hidden = true;
            FrameInvalidateLayers(m_frameId, CONTENT);
        } else if (m_blinkRemaining <= m_nextToggle) {
            m_hidden = !m_hidden;
            // The pause between flips is an eighth of the time left, held between 1/16 and 1/3
            // second, so blinking quickens towards the end: 1/3 with 4 seconds left, 1/4 with 2,
            // and 1/16 from half a second down.
            m_nextToggle =
                std::max(0.0f, m_blinkRemaining - std::min(std::max(m_blinkRemaining / 8, STEP_SECONDS), 1.0f / 3));
            FrameInvalidateLayers(m_frameId, CONTENT);
        }
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & CONTENT)) return;
        Vec2 size, origin;
        HGrMaterial material = FrameImageListGetImage(s_adrenalineList, m_animation.frame, &size, &origin);
        const MathRect& r = build.client;
        // The fill line is a height used directly as a y coordinate, which relies on the client
        // rectangle starting at y 0. Hidden puts the line at 0, so the stretched row covers
        // everything, just as for an empty fill.
        float h = m_hidden ? 0 : (r.y1 - r.y0) * m_fill;
        // Beyond the fill line the image's first texel row stretches; below it the fill's part of the image.
        MathRect above = {r.x0, h, r.x1, r.y1}, below = {r.x0, r.y0, r.x1, h};
        // At a full fill this part has no height and is skipped; at an empty or hidden one the
        // part below is. A 64 high icon filled to 0.25 splits at 16, with a quarter of the image
        // below.
        if (above.y1 > above.y0) FrameAddMaterial(m_frameId, &above, material, {size.x, 0}, origin, 0, nullptr);
        if (below.y1 > below.y0)
            FrameAddMaterial(m_frameId, &below, material, {size.x, m_fill * size.y}, origin, 0, nullptr);
        // The image list hands out a material handle with each call, and it is this method's to
        // close.
        HandleClose(material);
    }
};

// The requirement badges in the icon's corners and the warning over it.
struct BadgeLists {
    HFrameImageList provided, required, weapon, failed;
} s_badges;

struct Requirements : CtlInstance {
    // 6 means no provided or required badge, and SKILL_STIPULATIONS_WEAPON_TYPES no weapon badge.
    // Failed starts at 1, so a new overlay shows the warning until Set clears it.
    GmCtlSkRequirements m_values = {6, 6, SKILL_STIPULATIONS_WEAPON_TYPES, 1};

    // Returns whether anything changed, which the Proc passes back to the sender. Only the weapon
    // is checked here; the other two values are checked when their badge is drawn.
    bool Set(const GmCtlSkRequirements& values) {
        ASSERT_TEXT(values.weapon <= SKILL_STIPULATIONS_WEAPON_TYPES,
                    "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
        if (values.provided == m_values.provided && values.required == m_values.required &&
            values.weapon == m_values.weapon && values.failed == m_values.failed)
            return false;
        m_values = values;
        FrameInvalidate(m_frameId);
        return true;
    }
    // Looks up which image of the art belongs to a value, as the art is not in value order. A
    // value beyond the table asserts, so required must be 0 to 4, or 6 for none.
    static unsigned Image(const unsigned* images, unsigned count, unsigned value) {
        ASSERT_TEXT(value < count, "No valid case for switch variable");
        return images[value];
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        float w = build.width, h = build.height;
        MathRect rect = {0, 0, w, h};
        ASSERT(MathRectIsValid(rect));
        if ((build.invalid & CONTENT) && m_values.failed)
            FrameAddImage(m_frameId, &rect, s_badges.failed, 0, 0, nullptr);
        // Layer 5 holds the badges, apart from the warning in layer 0, and the two can be rebuilt
        // separately.
        if (!(build.invalid & 0x20)) return;
        static const unsigned kProvided[6] = {3, 0, 1, 2, 4, 5};
        static const unsigned kWeapon[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
        static const unsigned kRequired[5] = {3, 0, 1, 2, 4};
        if (m_values.provided != 6) {
            // Sizes are fractions of the icon that match the art at 56 units: 4 / 7 of 56 is the
            // 32 of a badge image.
            MathRect corner = {w - 4 * w / 7, h - 4 * h / 7, w, h};
            FrameAddImage(m_frameId, &corner, s_badges.provided, Image(kProvided, 6, m_values.provided), 5, nullptr);
        }
        // Weapon and required badges share a corner, so the weapon one takes its place when both
        // are set.
        if (m_values.weapon != SKILL_STIPULATIONS_WEAPON_TYPES) {
            // At 56 units this is 21 by 64, the size of a weapon image. It is taller than the
            // icon, so y0 is -8 and the badge reaches past the edge.
            MathRect corner = {0, h - 8 * h / 7, 0.375f * w, h};
            FrameAddImage(m_frameId, &corner, s_badges.weapon, Image(kWeapon, 9, m_values.weapon), 5, nullptr);
        } else if (m_values.required != 6) {
            MathRect corner = {0, h - 4 * h / 7, 4 * w / 7, h};
            FrameAddImage(m_frameId, &corner, s_badges.required, Image(kRequired, 5, m_values.required), 5, nullptr);
        }
    }
};

// The still state images: which art, and which image of it.
struct StillArt {
    ListArt art;
    unsigned image;
};
// Indexed by child code, so the rows must stay in the order of the SKILL_IMAGE_CHILD values; codes
// drawn by other classes keep an empty row. Disabled and active use the same art and differ only
// in the image picked.
constexpr StillArt kStill[SKILL_IMAGE_CHILD_DROP_TARGET + 1] = {
    {{157942, {64, 64}, {32, 32}, GR_FORMAT_ARGB8888, 7, 0x19A, 4}, 3}, // disabled
    {},
    {},
    {},                                                                 // not images
    {{122685, {}, {56, 56}, GR_FORMAT_DXT1, 7, 0x19A, 1}, 0},           // unusable veil
    {{265557, {64, 64}, {56, 56}, GR_FORMAT_ARGB4444, 7, 0x180, 1}, 0}, // mark
    {},
    {},                                                                 // not images
    {{144753, {64, 64}, {64, 64}, GR_FORMAT_DXTL, 14, 0x100180, 1}, 0}, // highlight
    {},                                                                 // the pulse
    {{157942, {64, 64}, {32, 32}, GR_FORMAT_ARGB8888, 7, 0x19A, 4}, 1}, // active
    {{143776, {64, 64}, {64, 64}, GR_FORMAT_DXTL, 14, 0x100180, 1}, 0}, // ready
    {},
    {},                                                                 // not images
    {{265562, {64, 64}, {56, 56}, GR_FORMAT_ARGB4444, 7, 0x19A, 1}, 0}, // drop target
};
constexpr uint32_t VEIL_COLOR = 0x80FFFFFF;

// The veil's list holds the texture of a whole file as its one image.
HFrameImageList VeilList(const ListArt& art) {
    // Unlike ListFromArt this ignores the art size and image count, which is why the veil's row
    // leaves the size empty. The row's image number, 0, has to be the index allocated here.
    HFrameImageList list = FrameImageListCreate(art.format, art.op, art.opFlags, art.image);
    unsigned index = FrameImageListAllocIndex(list);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art.fileId, path);
    HGrTexture texture = GrTextureLoad(path, 0x10);
    FrameImageListSetImage(list, index, texture, {0, 0}, 0, 0);
    // Only this function's handle is closed; the list goes on using the texture.
    HandleClose(texture);
    return list;
}

// One class per child code, each with its own s_list, so disabled and active load their common art
// separately.
template <unsigned CHILD> struct Still : CtlInstance {
    static inline HFrameImageList s_list;

    void OnCreate(uintptr_t) {
        if (CHILD == SKILL_IMAGE_CHILD_HIGHLIGHT) FrameInvalidate(m_frameId);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & CONTENT)) return;
        if (CHILD != SKILL_IMAGE_CHILD_UNUSABLE) {
            FrameAddImage(m_frameId, &build.client, s_list, kStill[CHILD].image, 0, nullptr);
            return;
        }
        // The veil needs its model back to colour it, and the handle received must then be closed.
        HGrModel model;
        FrameAddImage(m_frameId, &build.client, s_list, kStill[CHILD].image, 0, &model);
        GrModelSetColor(model, &VEIL_COLOR);
        HandleClose(model);
    }
};

HFrameImageList s_pulseList;

struct Pulse : CtlInstance {
    Animation m_animation;

    void OnCreate(uintptr_t) { FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE); }
    void OnUpdate(void* data, void*) {
        if (m_animation.Step(*(const float*)data)) FrameInvalidateLayers(m_frameId, CONTENT);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & CONTENT)
            FrameAddImage(m_frameId, &build.client, s_pulseList, m_animation.frame, 0, nullptr);
    }
};

// The key or button glyph of the skill's hot key, faded while the gamepad modifier it needs is not held.
struct Glyph : CtlInstance {
    static constexpr float SIZE = 24;
    unsigned m_action = 0;

    void OnCreate(uintptr_t) {
        FrameRegisterMsg(m_frameId, FRAME_MSG_GAMEPAD_ACTIVE);
        FrameRegisterMsg(m_frameId, FRAME_MSG_GAMEPAD_MODIFIER);
    }
    // The action must be a key action or 0. Changing to 0 also redraws, which removes the old
    // glyph, since OnBuildLayers then adds nothing.
    void SetAction(unsigned action) {
        ASSERT_TEXT((action >= CONST_KEY_FIRST && action < CONST_KEY_TERM) || action == 0,
                    "(actionId >= CONST_KEY_FIRST && actionId < CONST_KEY_TERM) || actionId == 0");
        if (action == m_action) return;
        m_action = action;
        FrameInvalidate(m_frameId);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Asks for 24 by 24, or less where the space offered is smaller.
        measure.size[0] = std::min(measure.width, SIZE);
        measure.size[1] = std::min(measure.height, SIZE);
    }
    void OnGamepadActive(void*, void*) { OnInputChanged(); }
    // Reached from both input messages: gamepad activity through OnGamepadActive, modifier changes
    // straight from the Proc. The glyph and its opacity are chosen while drawing, so a redraw is
    // enough to bring them up to date.
    void OnInputChanged() {
        if (m_action) FrameInvalidateLayers(m_frameId, CONTENT);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & CONTENT) || !m_action) return;
        HFrameImageList list;
        unsigned index, key;
        FrameGamepadBindingDesc binding;
        // An action without a glyph to show leaves the overlay empty.
        if (!UiCtlShellGetActionGlyph(m_action, &list, &index, &key, &binding)) return;
        // A key glyph, a button that needs no modifier and a button whose modifier is held are
        // drawn in full; otherwise the glyph is at half opacity. The binding is looked at only
        // when there is no key.
        bool full = key || !binding.modifier || FrameGamepadIsModifierActive(binding.modifier);
        FrameSetOpacity(m_frameId, full ? 1.0f : 0.5f);
        FrameAddImage(m_frameId, &build.client, list, index, 0, nullptr);
    }
};

// Covers an icon whose file has not arrived, polling for it each second.
HFrameImageList s_pendingList;

struct Pending : CtlInstance {
    static constexpr float POLL_SECONDS = 1.0f, FADE_SECONDS = 1.5f;
    uint32_t m_pendingFileId = 0;

    // The creation parameter is the id of the awaited file and must not be 0.
    void OnCreate(uintptr_t param) {
        m_pendingFileId = (uint32_t)param;
        ASSERT(m_pendingFileId);
        FrameSetTimer(m_frameId, 0, POLL_SECONDS);
    }
    void OnTimer(void* data, void*) {
        if (((const FrameMsgTimer*)data)->code != 0) return;
        // Each timer fires once, so a miss has to set it again. When the file is there no new
        // timer is set, and the cover fades out over 1.5 seconds and destroys its frame.
        if (FileExistsId(nullptr, m_pendingFileId, 0))
            FrameFadeOpacity(m_frameId, 1, 0, FADE_SECONDS, FRAME_FADE_DESTROY);
        else
            FrameSetTimer(m_frameId, 0, POLL_SECONDS);
    }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & CONTENT) FrameAddImage(m_frameId, &build.client, s_pendingList, 0, 0, nullptr);
    }
};

} // namespace

// The instance must exist before a timer message is sent, as its pointer is used unchecked. The
// same holds for the instance messages of the other Procs.
unsigned GmCtlSkEffectClockProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_CTL_SK_EFFECT_MSG_TIMER)
        static_cast<Clock*>(CtlInstanceGet(*hdr))->SetTimer(*(const SkillImageTimer*)data);
    return CtlInstanceProc<Clock>(hdr, data, result);
}

unsigned GmCtlSkEffectRechargeBarProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_CTL_SK_EFFECT_MSG_COLOR: {
        RechargeBar& bar = *static_cast<RechargeBar*>(CtlInstanceGet(*hdr));
        // The colour goes to the fill frame unchanged, because that frame does the drawing.
        FrameSendMsg(bar.m_fill, UI_CTL_PROGRESS_FILL_MSG_COLOR, data, nullptr);
        break;
    }
    case GM_CTL_SK_EFFECT_MSG_TIMER_BAR:
        static_cast<RechargeBar*>(CtlInstanceGet(*hdr))->SetTimer(*(const SkillImageTimer*)data);
        break;
    }
    return CtlInstanceProc<RechargeBar>(hdr, data, result);
}

unsigned GmCtlSkEffectAdrenalineProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ClassListInit(&s_adrenalineList, {143772, {256, 256}, {64, 64}, GR_FORMAT_DXT1, 13, 0x18A, 16});
        break;
    case FRAME_MSG_CLASS_TERM: ClassListTerm(&s_adrenalineList); break;
    case GM_CTL_SK_EFFECT_MSG_FILL: static_cast<Adrenaline*>(CtlInstanceGet(*hdr))->SetFill(*(const float*)data); break;
    case GM_CTL_SK_EFFECT_MSG_BLINK:
        static_cast<Adrenaline*>(CtlInstanceGet(*hdr))->SetBlink(*(const float*)data);
        break;
    }
    return CtlInstanceProc<Adrenaline>(hdr, data, result);
}

unsigned GmCtlSkEffectRequirementsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ClassListInit(&s_badges.provided, {164476, {128, 64}, {32, 32}, GR_FORMAT_ARGB8888, 7, 0x19A, 6});
        ClassListInit(&s_badges.required, {164477, {128, 64}, {32, 32}, GR_FORMAT_ARGB8888, 7, 0x19A, 6});
        ClassListInit(&s_badges.weapon, {158160, {128, 128}, {21, 64}, GR_FORMAT_DXT5, 7, 0x19A, 9});
        ClassListInit(&s_badges.failed, {158162, {64, 64}, {56, 56}, GR_FORMAT_ARGB8888, 7, 0x19A, 1});
        break;
    case FRAME_MSG_CLASS_TERM:
        ClassListTerm(&s_badges.provided);
        ClassListTerm(&s_badges.required);
        ClassListTerm(&s_badges.weapon);
        ClassListTerm(&s_badges.failed);
        break;
    case GM_CTL_SK_EFFECT_MSG_GET_FAILED:
        // The caller must supply a result here, while for the requirements message below it may be
        // null.
        ASSERT_TEXT(result, "requirementsFailed");
        *(uint32_t*)result = static_cast<Requirements*>(CtlInstanceGet(*hdr))->m_values.failed;
        break;
    case GM_CTL_SK_EFFECT_MSG_REQUIREMENTS: {
        bool changed = static_cast<Requirements*>(CtlInstanceGet(*hdr))->Set(*(const GmCtlSkRequirements*)data);
        if (result) *(uint32_t*)result = changed;
        break;
    }
    }
    return CtlInstanceProc<Requirements>(hdr, data, result);
}

// Handles the still images, whose only difference is their kStill row. The veil takes another path
// at class init because its list is built from a whole texture.
template <unsigned CHILD> unsigned GmCtlSkEffectImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_TEXT(!Still<CHILD>::s_list, "!sm_imageList");
        Still<CHILD>::s_list =
            CHILD == SKILL_IMAGE_CHILD_UNUSABLE ? VeilList(kStill[CHILD].art) : ListFromArt(kStill[CHILD].art);
        break;
    case FRAME_MSG_CLASS_TERM: ClassListTerm(&Still<CHILD>::s_list); break;
    }
    return CtlInstanceProc<Still<CHILD>>(hdr, data, result);
}
// The template's body is visible only in this source file, so every child code used elsewhere
// needs an instantiation here. A new still overlay needs both this line and a filled kStill row.
template unsigned GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_DISABLED>(const FrameMsgHdr*, void*, void*);
template unsigned GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_UNUSABLE>(const FrameMsgHdr*, void*, void*);
template unsigned GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_MARK>(const FrameMsgHdr*, void*, void*);
template unsigned GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_HIGHLIGHT>(const FrameMsgHdr*, void*, void*);
template unsigned GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_ACTIVE>(const FrameMsgHdr*, void*, void*);
template unsigned GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_READY>(const FrameMsgHdr*, void*, void*);
template unsigned GmCtlSkEffectImageProc<SKILL_IMAGE_CHILD_DROP_TARGET>(const FrameMsgHdr*, void*, void*);

unsigned GmCtlSkEffectPulseProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ClassListInit(&s_pulseList, {143774, {256, 256}, {64, 64}, GR_FORMAT_DXTL, 14, 0x100180, 16});
        break;
    case FRAME_MSG_CLASS_TERM: ClassListTerm(&s_pulseList); break;
    }
    return CtlInstanceProc<Pulse>(hdr, data, result);
}

unsigned GmCtlSkEffectGlyphProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_CTL_SK_EFFECT_MSG_ACTION:
        // The action id travels in the data pointer itself, whereas the fill, blink and timer
        // messages point to their values.
        static_cast<Glyph*>(CtlInstanceGet(*hdr))->SetAction((unsigned)(uintptr_t)data);
        break;
    // The instance has no handler of its own for this message, so it is routed by hand.
    case FRAME_MSG_GAMEPAD_MODIFIER: static_cast<Glyph*>(CtlInstanceGet(*hdr))->OnInputChanged(); break;
    }
    return CtlInstanceProc<Glyph>(hdr, data, result);
}

unsigned GmCtlSkEffectPendingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ClassListInit(&s_pendingList, {257172, {64, 64}, {56, 56}, GR_FORMAT_DXT5, 7, 0x19A, 1});
        break;
    case FRAME_MSG_CLASS_TERM: ClassListTerm(&s_pendingList); break;
    }
    return CtlInstanceProc<Pending>(hdr, data, result);
}
