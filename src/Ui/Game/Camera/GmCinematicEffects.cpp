/*
 * Puts up and takes down what surrounds a cinematic: black bars, a skip button with its vote
 * count, a colour overlay, timed text and a speaker label. GmCinematicEffectsProc keeps one
 * Effects per frame and passes the messages listed in MESSAGES to UiMsg, which creates, changes or
 * destroys child frames. Whether a child exists under its code is the main state, so the functions
 * look children up each time instead of storing their ids. Layout then places the bars, button,
 * count and text that are present. Start expects that End has removed the previous button and
 * count.
 */
#include "Ui/Game/Camera/GmCinematicEffects.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Hud/GmLabel.h"
#include "Ui/UiInput.h"

namespace {

enum : unsigned {
    CHILD_BUTTON_SKIP = 0,
    CHILD_IMAGE_BAR_BOTTOM = 1,
    CHILD_IMAGE_BAR_TOP = 2,
    CHILD_COLOR_OVERLAY = 3,
    CHILD_LABEL = 4,
    CHILD_TEXT_SKIP_COUNT = 5,
    CHILD_TEXT = 6,
};

constexpr unsigned STYLE_BAR = 0x100, STYLE_OVERLAY = 0x80, STYLE_SKIP = 0x100, STYLE_SKIP_COUNT = 0x101;
constexpr unsigned STYLE_TEXT = 0x100, STYLE_SKIP_BUTTON_BITS = 0x442000;
// Layout puts the skip button, the count and the text in the area of the bars, which is why
// LAYER_TOP is higher than LAYER_BAR.
constexpr int LAYER_BAR = 1, LAYER_OVERLAY = -1, LAYER_LABEL = 0, LAYER_TOP = 2;
constexpr unsigned TEXT_STYLE_CINEMATIC = 11, TEXT_MARKUP_FLAGS = 16;
constexpr uint32_t TEXT_SKIP = 755, TEXT_SKIP_COUNT = 756, TEXT_TITLE = 47340, TEXT_TITLE_LINE = 47341;
constexpr uint32_t BLACK = 0xff000000, WHITE = 0xffffffff;
constexpr uint32_t MATERIAL_FLAGS = 0x20003e0, COVER_TEX_OP = 7, OVERLAY_OP_FLAGS = 0x12;
constexpr float TITLE_SECONDS = 5000, END_FADE_SECONDS = 0.5f;
constexpr unsigned TIMER_TEXT = 0;
constexpr unsigned KEY_LETTERBOX = 66, KEY_LETTERBOX_FLAGS = 0x29, KEY_LETTERBOX_MODIFIERS = 6;
constexpr unsigned ACTION_SKIP = 302;
constexpr unsigned GLYPH_LAYER = 4, GLYPH_LAYER_MASK = 0x10;
constexpr float GLYPH_SCALE = 1.25f;
// A picture of 1.85:1 as wide as the screen.
constexpr float PICTURE_ASPECT = 1.85f;

// Used twice: to register the messages on creation, and to decide in the default case what goes to
// UiMsg. A case added to UiMsg is not reached without an entry here.
const unsigned MESSAGES[] = {
    UI_MSG_CINEMATIC_SKIP_VOTES, UI_MSG_CINEMATIC_START, UI_MSG_CINEMATIC_TEXT,         UI_MSG_CINEMATIC_SPEECH,
    UI_MSG_CINEMATIC_LETTERBOX,  UI_MSG_CINEMATIC_END,   UI_MSG_CINEMATIC_DISABLE_SKIP, UI_MSG_CINEMATIC_FADE,
    UI_MSG_CINEMATIC_COLOR_FADE, UI_MSG_MAP_ENTERED};

// Read in place from the data of UI_MSG_CINEMATIC_SKIP_VOTES, so the layout must match what the
// sender passes.
struct SkipVotes {
    uint32_t count, second;
};

struct Effects {
    FrameId frame;
    // The value the start message carried. Zero means that Start put up the black cover and the
    // title, and tells End to remove the label.
    uint32_t startWord;
};

// Height of one bar. The two together take what the picture leaves free, but at least an eighth
// and at most half of the screen. At 1920 by 1080 the picture leaves about 42, so the eighth, 135,
// wins and each bar is 67.5. At 1024 by 768 it leaves about 214, so each bar is about 107.
float BarHeight() {
    const Vec2 size = FrameGetScreenSize(); // the root frame's size
    return std::max(size.y / 8, std::min(size.y / 2, size.y - size.x / PICTURE_ASPECT)) / 2;
}

// Extends UiCtlBtnProc with a key and a gamepad glyph. The key only clicks the button; the skip
// request itself is made by the parent when it gets the click notification.
unsigned SkipButtonProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId button = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.style |= STYLE_SKIP_BUTTON_BITS;
        break;
    }
    case FRAME_MSG_CREATE: FrameRegisterKey(button, ACTION_SKIP, 0); break;
    case FRAME_MSG_KEY_DOWN:
        if (((const FrameMsgKey*)data)->key == ACTION_SKIP) CtlBtnClick(button);
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        HFrameImageList list = nullptr;
        unsigned index = 0, key = 0;
        FrameGamepadBindingDesc binding = {};
        if ((build.invalid & GLYPH_LAYER_MASK) && FrameGamepadIsActive() &&
            UiInputGetActionGlyph(ACTION_SKIP, &list, &index, &key, &binding)) {
            // The glyph is a square centred on the button's height and lying outside its left
            // edge, one side length away. For a button 40 high the side is 50, so it spans -100 to
            // -50 across and -5 to 45 in height.
            const float side = GLYPH_SCALE * build.height, y = (build.height - side) / 2;
            const MathRect rect = {-2 * side, y, -side, y + side};
            FrameAddImage(button, &rect, list, index, GLYPH_LAYER, nullptr);
        }
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

void SetBlackBar(FrameId bar) {
    const uint32_t black = BLACK;
    HGrMaterial material = GrMaterialCreateSolid(&black, MATERIAL_FLAGS, 0);
    CtlImgSetImage(bar, material, {1, 1}, {1, 1}, {0, 0});
    HandleClose(material);
}

// The bars are created and destroyed as a pair, so the bottom one stands for both. Asking for the
// state already in place does nothing, which lets Start, End, the letterbox message and the key
// call this in any order.
void ShowBars(FrameId frame, bool show) {
    const bool present = FrameGetChild(frame, CHILD_IMAGE_BAR_BOTTOM) != 0;
    if (show && !present) {
        FrameId bottom = FrameCreate(frame, STYLE_BAR, CHILD_IMAGE_BAR_BOTTOM, CtlImgProc, 0, nullptr);
        ASSERT(!FrameGetChild(frame, CHILD_IMAGE_BAR_TOP));
        FrameId top = FrameCreate(frame, STYLE_BAR, CHILD_IMAGE_BAR_TOP, CtlImgProc, 0, nullptr);
        for (FrameId bar : {bottom, top}) {
            FrameSetLayer(bar, LAYER_BAR);
            SetBlackBar(bar);
        }
    } else if (!show && present) {
        FrameId top = FrameGetChild(frame, CHILD_IMAGE_BAR_TOP);
        ASSERT_TEXT(top, "barTopFrameId");
        FrameDestroy(FrameGetChild(frame, CHILD_IMAGE_BAR_BOTTOM));
        FrameDestroy(top);
    }
}

// An overlay already present is reused and only gets a new material. With a positive time the fade
// starts from transparent even if the overlay was showing; otherwise it is opaque at once.
void ColorFadeIn(FrameId frame, uint32_t color, uint32_t texOp, float seconds) {
    FrameId overlay = FrameGetChild(frame, CHILD_COLOR_OVERLAY);
    if (!overlay) {
        overlay = FrameCreate(frame, STYLE_OVERLAY, CHILD_COLOR_OVERLAY, CtlImgProc, 0, nullptr);
        // A new overlay starts transparent, so that it does not show before its material and fade
        // are set.
        FrameSetOpacity(overlay, 0);
        FrameSetLayer(overlay, LAYER_OVERLAY);
    }
    HGrTexture texture = GrTextureCreateSolid(&color);
    const uint32_t opFlags = OVERLAY_OP_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &opFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    CtlImgSetImage(overlay, material, {1, 1}, {1, 1}, {0, 0});
    HandleClose(material);
    HandleClose(texture);
    if (seconds > 0)
        FrameFadeOpacity(overlay, 0, 1, seconds, 0);
    else
        FrameSetOpacity(overlay, 1);
}

// The fade starts from full opacity and takes the overlay with it when done, so End needs no later
// step to destroy it. Without an overlay nothing happens.
void FadeOutOverlay(FrameId frame, float seconds) {
    if (FrameId overlay = FrameGetChild(frame, CHILD_COLOR_OVERLAY))
        FrameFadeOpacity(overlay, 1, 0, seconds, FRAME_FADE_DESTROY);
}

void DestroyChild(FrameId frame, unsigned code) {
    if (FrameId child = FrameGetChild(frame, code)) FrameDestroy(child);
}

// A second start without an End between them trips the asserts, since the button and the count
// would still be there.
void Start(Effects* effects, uint32_t word) {
    FrameId frame = effects->frame;
    ASSERT_TEXT(!FrameGetChild(frame, CHILD_BUTTON_SKIP), "!FrameGetChild(m_frameId, CHILD_BUTTON_SKIP)");
    FrameId skip =
        FrameCreate(frame, STYLE_SKIP, CHILD_BUTTON_SKIP, SkipButtonProc, (uintptr_t)TextEncodeId(TEXT_SKIP), nullptr);
    FrameSetLayer(skip, LAYER_TOP);
    ASSERT_TEXT(!FrameGetChild(frame, CHILD_TEXT_SKIP_COUNT), "!FrameGetChild(m_frameId, CHILD_TEXT_SKIP_COUNT)");
    // Created without text; the first skip votes message fills it in and shows or hides it.
    FrameSetLayer(FrameCreate(frame, STYLE_SKIP_COUNT, CHILD_TEXT_SKIP_COUNT, CtlTextProc, 0, nullptr), LAYER_TOP);
    ShowBars(frame, true);
    if (!word) {
        ColorFadeIn(frame, BLACK, COVER_TEX_OP, 0);
        // The title's 5000 seconds are more than 83 minutes, so it is in practice End that removes
        // it, not its own time.
        UiMsgShowLabel title = {TextEncodeId(TEXT_TITLE), TextEncodeId(TEXT_TITLE_LINE), 0, TITLE_SECONDS, WHITE};
        GmLabelShow(frame, CHILD_LABEL, title);
    }
    effects->startWord = word;
}

void End(const Effects* effects) {
    FrameId frame = effects->frame;
    // A script that never started ends without having begun here: it put up no skip button.
    DestroyChild(frame, CHILD_BUTTON_SKIP);
    DestroyChild(frame, CHILD_TEXT_SKIP_COUNT);
    ShowBars(frame, false);
    DestroyChild(frame, CHILD_TEXT);
    // A timer left running could go off during a later cinematic and destroy that one's text.
    FrameKillTimer(frame, TIMER_TEXT);
    FadeOutOverlay(frame, END_FADE_SECONDS);
    // After a nonzero start word a label can only come from speech, and it is left to run out its
    // own time. The long-lasting title has to be removed here.
    if (!effects->startWord) DestroyChild(frame, CHILD_LABEL);
}

void Text(FrameId frame, const CinematicTextMsg& text) {
    DestroyChild(frame, CHILD_TEXT);
    FrameId child = FrameCreate(frame, STYLE_TEXT, CHILD_TEXT, CtlTextMlProc, 0, nullptr);
    FrameSetLayer(child, LAYER_TOP);
    FrameSetTextStyle(child, TEXT_STYLE_CINEMATIC);
    CtlTextMlSetFlags(child, TEXT_MARKUP_FLAGS);
    CtlTextMlSetCodedText(child, text.text);
    // The previous line's timer must not cut this one short. If a 4000 ms line is replaced after
    // 3000 ms by one of 2000 ms, the old timer would remove the new text after 1000 ms.
    FrameKillTimer(frame, TIMER_TEXT);
    FrameSetTimer(frame, TIMER_TEXT, text.ms / 1000.0f);
}

// Run on creation and again on each map entry, because the player flag may have a different value
// by then.
void RegisterLetterboxKey(FrameId frame) {
    if (MissionCliGetPlayerFlag2()) FrameRegisterKey(frame, KEY_LETTERBOX, KEY_LETTERBOX_FLAGS);
}

void UiMsg(Effects* effects, unsigned msgId, const void* data) {
    FrameId frame = effects->frame;
    switch (msgId) {
    case UI_MSG_CINEMATIC_SKIP_VOTES: {
        const SkipVotes& votes = *(const SkipVotes*)data;
        FrameId count = FrameGetChild(frame, CHILD_TEXT_SKIP_COUNT);
        // Votes can arrive before Start or after End, when there is no count to update.
        if (!count) break;
        FrameShow(count, votes.count != 0);
        CtlTextSetCodedText(count, TextEncode(TEXT_SKIP_COUNT, 1, votes.count, 2, votes.second, 0));
        break;
    }
    // The start word is carried in the pointer's own value, as is the letterbox flag below;
    // neither may be dereferenced.
    case UI_MSG_CINEMATIC_START: Start(effects, (uint32_t)(uintptr_t)data); break;
    case UI_MSG_CINEMATIC_TEXT: Text(frame, *(const CinematicTextMsg*)data); break;
    case UI_MSG_CINEMATIC_SPEECH: {
        const CinematicSpeechMsg& speech = *(const CinematicSpeechMsg*)data;
        UiMsgShowLabel label = {speech.speaker, speech.line, 0, speech.ms / 1000.0f, WHITE};
        // An older label may still be fading out under the same code.
        FrameSetLayer(GmLabelShow(frame, CHILD_LABEL, label), LAYER_LABEL);
        break;
    }
    case UI_MSG_CINEMATIC_LETTERBOX: ShowBars(frame, (uintptr_t)data != 0); break;
    case UI_MSG_CINEMATIC_END: End(effects); break;
    case UI_MSG_CINEMATIC_DISABLE_SKIP:
        // The button is disabled rather than destroyed, so it keeps its place until End removes
        // it.
        if (FrameId skip = FrameGetChild(frame, CHILD_BUTTON_SKIP)) FrameEnable(skip, 0);
        break;
    case UI_MSG_CINEMATIC_FADE: FadeOutOverlay(frame, *(const float*)data); break;
    case UI_MSG_CINEMATIC_COLOR_FADE: {
        const CinematicColorFadeMsg& fade = *(const CinematicColorFadeMsg*)data;
        ColorFadeIn(frame, fade.color, fade.texOp, fade.seconds);
        break;
    }
    case UI_MSG_MAP_ENTERED:
        // Old registrations go first, so that the key is not registered twice and is dropped when
        // the flag is no longer set. The skip key is registered on the button's own frame.
        FrameUnregisterKeys(frame);
        RegisterLetterboxKey(frame);
        break;
    }
}

// Heights count up from the bottom edge: the bottom bar starts at 0 and the top one at height -
// bar. In a frame of 1920 by 1080 with bars of 67.5 the top bar starts at 1012.5. The skip button
// sits in the lower right corner, the count in the middle of the top bar, and the text in the
// middle of the bottom bar, at most 1536 wide.
void Layout(FrameId frame, float width, float height) {
    const float bar = BarHeight();
    if (FrameId bottom = FrameGetChild(frame, CHILD_IMAGE_BAR_BOTTOM)) FrameSetRect(bottom, {0, 0}, {width, bar});
    if (FrameId top = FrameGetChild(frame, CHILD_IMAGE_BAR_TOP)) FrameSetRect(top, {0, height - bar}, {width, bar});
    // The size is asked for first because each position depends on it, for centring or for
    // aligning to the right. Children that do not exist are skipped.
    auto place = [&](unsigned code, Vec2 within, auto position) {
        FrameId child = FrameGetChild(frame, code);
        if (!child) return;
        Vec2 size = FrameGetPreferredSizeWithin(child, within);
        FrameSetRect(child, position(size), size);
    };
    place(CHILD_BUTTON_SKIP, {width, bar}, [&](Vec2 size) { return Vec2{width - size.x, 0}; });
    place(CHILD_TEXT_SKIP_COUNT, {width, bar}, [&](Vec2 size) {
        return Vec2{width / 2 - size.x / 2, height - bar / 2 - size.y / 2};
    });
    place(CHILD_TEXT, {0.8f * width, bar}, [&](Vec2 size) {
        return Vec2{width / 2 - size.x / 2, bar / 2 - size.y / 2};
    });
}

// Valid only between creation and destruction of the frame, while its param holds the Effects.
Effects* Get(const FrameMsgHdr* hdr) {
    Effects* effects = (Effects*)*hdr->param;
    ASSERT_TEXT(effects, "ptr");
    return effects;
}

} // namespace

// The extents follow from the screen size alone and are the same whether or not the bars are
// showing. At 1920 by 1080 they are 0, 67.5, 0, 67.5.
void GmCinematicBarExtents(float margins[4]) {
    const float bar = BarHeight();
    margins[0] = 0;
    margins[1] = bar;
    margins[2] = 0;
    margins[3] = bar;
}

// Owns the Effects in the frame's param from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. Each message
// handled here still goes on to FrameDefProc, except the measure request, which is answered with
// the full size offered.
unsigned GmCinematicEffectsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_TEXT(!*hdr->param, "!*hdr.param");
        *hdr->param = new Effects{frame, 0};
        FrameSetMouseFlags(frame, 0, ~0u);
        RegisterLetterboxKey(frame);
        // A frame created with this style is black at once, before any cinematic message arrives.
        if (FrameTestStyles(frame, GM_CINEMATIC_STYLE_COVERED)) ColorFadeIn(frame, BLACK, COVER_TEX_OP, 0);
        for (unsigned msg : MESSAGES)
            FrameRegisterMsg(frame, msg);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_KEY_DOWN: {
        const FrameMsgKey& key = *(const FrameMsgKey*)data;
        // The modifiers must match exactly, so an additional one held down blocks the toggle. The
        // flag is tested again because it may have changed since the key was registered.
        if (key.key == KEY_LETTERBOX && key.modifiers == KEY_LETTERBOX_MODIFIERS && MissionCliGetPlayerFlag2())
            ShowBars(frame, !FrameGetChild(frame, CHILD_IMAGE_BAR_BOTTOM));
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CHILD_BUTTON_SKIP && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            // Disabled before the request goes out, so that further clicks do not send it again.
            FrameEnable(notify.childId, 0);
            CinematicCliRequestSkip();
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(frame, layout.width, layout.height);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
        return 0;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code == TIMER_TEXT) {
            DestroyChild(frame, CHILD_TEXT);
            FrameKillTimer(frame, TIMER_TEXT);
        }
        break;
    default:
        if (std::find(std::begin(MESSAGES), std::end(MESSAGES), hdr->msgId) != std::end(MESSAGES))
            UiMsg(Get(hdr), hdr->msgId, data);
        break;
    }
    return FrameDefProc(hdr, data, result);
}
