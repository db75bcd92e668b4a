/*
 * Shows a hint frame with text and either a picture or a skill icon, for a limited time and
 * through the frame queue. Creation picks the content from the payload and leaves the frame
 * transparent. The display starts when two things have happened, in either order: the queue has
 * activated the frame, and its duration is known, from the payload or from the reading time of the
 * decoded text. Layout and measuring share one placement routine, so that size and arrangement
 * agree. The state hangs on the frame's parameter word from creation to destruction.
 */
#include "Ui/Game/Hud/GmHint.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/UiFrameQueue.h"

namespace {

enum : unsigned { CHILD_TEXT = 0, CHILD_PICTURE = 1, CHILD_SKILL = 2 };
constexpr unsigned TEXT_STYLE = 0x300, PICTURE_STYLE = 0x8000, HINT_TEXT_STYLE = 7;
constexpr float PICTURE_SIZE = 96, SKILL_SIZE = 64, IMAGE_GAP = 4;
// Eight highlight words stand for hotkey slots: 6 becomes slot 0 and 13 becomes slot 7.
constexpr uint32_t HIGHLIGHT_FIRST = 6, HIGHLIGHT_LAST = 13;
constexpr float MEASURE_FLOOR = -10000;

// Also called CGmHint.
struct Hint {
    float seconds;      // 0 until known
    uint32_t highlight; // the payload's highlight word
    bool imageLeft;     // the frame's centre lies left of the screen's
};

Hint* Get(const FrameMsgHdr* hdr) {
    Hint* hint = (Hint*)*hdr->param;
    ASSERT_TEXT(hint, "ptr");
    return hint;
}

// The picture of a file as a one-layer material, the whole texture at 96 x 96.
void CreatePicture(FrameId frame, uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, GR_TEXTURE_NO_LOD_SKIP);
    const uint32_t op = 7, opFlags = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, 0x20003E0, 0);
    // The texture handle can be closed only after the material has been created from it, and the
    // material's only after the image message has been sent.
    HandleClose(texture);
    FrameId picture = FrameCreate(frame, PICTURE_STYLE, CHILD_PICTURE, CtlImgProc, 0, nullptr);
    const CtlImgDesc image = {material, {1, 1}, {0, 0}, {PICTURE_SIZE, PICTURE_SIZE}};
    FrameSendMsg(picture, CTL_IMG_MSG_SET_IMAGE, (void*)&image, nullptr);
    HandleClose(material);
}

void Create(const FrameMsgHdr* hdr, const UiMsgHint* msg) {
    FrameId frame = hdr->frameId;
    ASSERT_TEXT(msg, "msg.createParam");
    // 2500 ms becomes 2.5 s; 0 leaves the duration to Decoded. The picture starts on the left
    // until Moved finds the frame in the other half.
    Hint* hint = new Hint{msg->durationMs / 1000.0f, msg->highlight, true};
    *hdr->param = hint;
    FrameSetTextStyle(frame, HINT_TEXT_STYLE);
    const char16_t* text = msg->text;
    uint32_t image = msg->image;
    // The gamepad variants are applied after the Steam Deck ones and so win when both are present.
    // Image and text are replaced independently, and a missing or empty variant keeps the earlier
    // choice.
    if (GcPlatformIsSteamDeck()) {
        if (msg->steamDeckImage) image = msg->steamDeckImage;
        if (msg->steamDeckText && msg->steamDeckText[0]) text = msg->steamDeckText;
    }
    if (FrameGamepadIsActive()) {
        if (msg->gamepadImage) image = msg->gamepadImage;
        if (msg->gamepadText && msg->gamepadText[0]) text = msg->gamepadText;
    }
    // A highlight word in this range rules out the picture, even when there is no controlled agent
    // or the slot yields no skill; the hint then has text only.
    if (hint->highlight >= HIGHLIGHT_FIRST && hint->highlight <= HIGHLIGHT_LAST) {
        SkillId skill = 0;
        uint32_t copy = 0;
        if (AgentId agent = CharCliAgentGetControlled())
            CharCliHotKeyGetSkill(agent, hint->highlight - HIGHLIGHT_FIRST, &skill, &copy);
        if (skill) {
            FrameId icon = FrameCreate(frame, 0, CHILD_SKILL, GmCtlSkImageProc, 0, nullptr);
            FrameSetMouseFlags(icon, 0, ~0u);
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
        }
    } else if (image) {
        CreatePicture(frame, image);
    }
    if (text) {
        FrameId child = FrameCreate(frame, TEXT_STYLE, CHILD_TEXT, CtlTextMlProc, (uintptr_t)text, nullptr);
        FrameSetMouseFlags(child, 0, ~0u);
    }
    FrameSetOpacity(frame, 0);
}

// Both callers make sure that seconds is not 0. The fade time is added on top, so that it doesn't
// shorten the reading time.
void Start(FrameId frame, const Hint* hint) {
    UiFrameQueueTimedShow(frame, hint->seconds + UI_FRAME_QUEUE_FADE_SECONDS);
    FrameBroadcastMsg(UI_MSG_HINT_SKILL_HIGHLIGHT, (const void*)(uintptr_t)hint->highlight, nullptr);
    FrameActivate(frame);
}

void Decoded(FrameId frame, Hint* hint, FrameId child) {
    // A duration from the payload takes precedence, and a repeated decoding can't restart the
    // display.
    if (hint->seconds != 0) return;
    TArray<char16_t> decoded;
    CtlTextMlGetDecodedText(child, &decoded);
    hint->seconds = GmApiTextReadTime(decoded.Ptr());
    // If the queue activated the frame before the text was ready, that activation did nothing, so
    // the start is made up for here. Otherwise the coming activation finds seconds set.
    if (UiFrameQueueIsActive(frame)) Start(frame, hint);
}

// The picture's side follows the frame's centre: left of the screen's middle, the picture is on the left.
void Moved(FrameId frame, Hint* hint) {
    Vec2 size = {}, root = {};
    FrameGetRect(frame, nullptr, &size, nullptr, nullptr);
    FrameGetRect(0, nullptr, &root, nullptr, nullptr);
    const Vec2 centre = FrameMapPoint(frame, {size.x / 2, size.y / 2}, 0);
    // On a root 1920 wide, a centre at 700 counts as left; exactly 960 counts as right. The frame
    // is invalidated only when the side changes.
    const bool left = centre.x < root.x / 2;
    if (left == hint->imageLeft) return;
    hint->imageLeft = left;
    FrameInvalidateRect(frame);
}

// The picture, else the skill icon, at the upper edge on the picture's side, then the text in what is left.
Vec2 Place(FrameId frame, const Hint* hint, MathRect margins, bool occupy) {
    Vec2 occupied = {};
    FrameId image = FrameGetChild(frame, CHILD_PICTURE);
    float side = PICTURE_SIZE;
    if (!image) {
        image = FrameGetChild(frame, CHILD_SKILL);
        side = SKILL_SIZE;
    }
    const unsigned edge = hint->imageLeft ? LEFT : RIGHT;
    if (image) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                     side, side};
        if (occupy)
            FrameMarginsOccupy(image, STACK_H | TOP | edge, &margins, &occupied, &params);
        else
            FrameSetMargins(image, STACK_H | TOP | edge, &margins, &params);
        if (occupy)
            FrameMarginsInsetOccupy(IMAGE_GAP, edge, &margins, &occupied);
        else
            FrameMarginsInset(IMAGE_GAP, edge, &margins);
    }
    if (FrameId text = FrameGetChild(frame, CHILD_TEXT)) {
        if (occupy) {
            Vec2 textSize = {};
            FrameMarginsOccupy(text, FILL_H | TOP, &margins, &textSize, nullptr);
            // Image and text stand side by side, so widths add up and the greater height counts:
            // 100 by 96 for picture and gap plus text of 200 by 60 gives 300 by 96.
            occupied.x += textSize.x;
            occupied.y = std::max(occupied.y, textSize.y);
        } else {
            FrameSetMargins(text, FILL_H | TOP, &margins, nullptr);
        }
    }
    return occupied;
}

} // namespace

unsigned GmHintProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= FRAME_STYLE_TOPLEVEL;
        *create.baseFlags = UI_CTL_HINT_CLOSE;
        *create.baseProc = UiCtlHintProc;
        return 0;
    }
    case FRAME_MSG_CREATE:
        // A parameter word already in use would mean that an earlier Hint is overwritten and lost.
        ASSERT_TEXT(!*hdr->param, "!*hdr.param");
        Create(hdr, *(const UiMsgHint* const*)data);
        break;
    case FRAME_MSG_DESTROY:
        delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == CHILD_TEXT && notify.notifyId == CTL_TEXTML_NOTIFY_DECODED)
            Decoded(frame, Get(hdr), notify.childId);
        break;
    }
    case FRAME_MSG_RECT: Moved(frame, Get(hdr)); break;
    case UI_FRAME_QUEUE_ITEM_ACTIVATE:
        // With the duration still unknown nothing starts here; Decoded does it later.
        if (const Hint* hint = Get(hdr); hint->seconds != 0) Start(frame, hint);
        return 0;
    case UI_FRAME_QUEUE_ITEM_REMOVE: return UiFrameQueueTimedRemove(frame, result);
    case FRAME_MSG_TIMER: UiFrameQueueTimedEnd(frame, ((const FrameMsgTimer*)data)->code); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Place(frame, Get(hdr), {0, 0, layout.width, layout.height}, false);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The base procedure runs first because its size is the lower bound for the maxima below.
        // Returning 0 then keeps it from running a second time.
        FrameDefProc(hdr, data, result);
        // The low floor replaces the 0 used in layout, giving text room to be taller than the
        // height offered.
        const Vec2 occupied = Place(frame, Get(hdr), {0, MEASURE_FLOOR, measure.width, measure.height}, true);
        measure.size[0] = std::max(measure.size[0], occupied.x);
        measure.size[1] = std::max(measure.size[1], occupied.y);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
