// The score boxes: one per score record of the current mission, in a fixed pattern of places along the screen edge
// nearest to the list. A box shows its caption over its value (or clock) and a team-tinted icon.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Score/Score.h"

namespace {

// Bits of ScoreRecord::flags. The clock bit and a value text are independent, so a box can hold
// both children; ArrangeBox then gives the place to the value.
enum : uint32_t {
    SCORE_FLAG_BIG_VALUE = 0x1,
    SCORE_FLAG_CLOCK = 0x2,
    SCORE_FLAG_CLOSABLE = 0x4,
};

constexpr unsigned BOX_STYLE = 0x100, CHILD_STYLE = 0x300, CLOCK_STYLE = 0x80300, VALUE_STYLE = 0x20300,
                   CAPTION_STYLE = 0x4300, PULSE_STYLE = 0x100;
constexpr unsigned TEXT_STYLE = 8, BIG_TEXT_STYLE = 10, FONT_FLAGS = 8;
constexpr unsigned CLOCK_TIMER = 0;
// The clock is polled twice a second rather than once, so a new second shows at most about half a
// second late.
constexpr float CLOCK_SECONDS = 0.5f;
// The icon art: 18 icons of 52 x 52 in rows of nine on a 512 x 128 sheet.
constexpr uint32_t ICON_ART = 0x10519EB;
// Nine icons take 468 of the 512 units across and two rows take 104 of the 128 down; texture
// coordinates therefore divide by the sheet's size, not by the icon count.
constexpr float ICON = 52, ART_W = 512, ART_H = 128;
constexpr unsigned ICONS_PER_ROW = 9;
constexpr uint32_t ICON_TEXTURE_OP = 7, ICON_MATERIAL_FLAGS = 0x20003E0;
// Also the length of both offset tables in Slot, so a box id must be below it before it gets
// there.
constexpr unsigned BOX_SLOTS = 6;
constexpr float BOX_W = 150, SLOT_H = 100;

// Icons 11, 12, 13, 15 and those from 18 on answer false, and ShowIcon then removes the image.
bool IconShown(uint32_t icon) {
    return icon <= 10 || icon == 14 || icon == 16 || icon == 17;
}

// A box's state, owned by its frame: allocated on FRAME_MSG_CREATE, kept in the frame's parameter
// and deleted on FRAME_MSG_DESTROY.
struct Box {
    FrameId frameId;
    uint32_t boxId;
    unsigned tipClass; // index + 1 of the closable tip class, 0 without it
    // The whole seconds on display; the timer compares with them to skip needless text changes.
    unsigned clockSeconds;
};

FrameId Child(const Box& box, unsigned code) {
    return FrameGetChild(box.frameId, code);
}

// Finds the text child or creates it. The styles count only at creation, so a caller whose text
// style can change must set it again, as Apply does for the value.
FrameId Text(const Box& box, unsigned code, unsigned style, unsigned textStyle) {
    if (FrameId text = Child(box, code)) return text;
    FrameId text = FrameCreate(box.frameId, style, code, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(text, textStyle);
    CtlSendValue89(text, FONT_FLAGS);
    return text;
}

// Whole seconds, rounded down: 1999 ms give 1.
unsigned ClockSeconds(const Box& box) {
    return MissionCliGetScoreTime(box.boxId) / 1000;
}

// Stores the seconds before showing them, so the next timer tick compares with what is on display.
void ShowClock(Box* box) {
    box->clockSeconds = ClockSeconds(*box);
    CtlTextSetCodedText(Text(*box, SCORE_BOX_CHILD_CLOCK, CLOCK_STYLE, TEXT_STYLE),
                        ConstTimeGetDurationText(box->clockSeconds));
}

// The icon's cell of the art, tinted in the team's colour on the box's own copy.
void ShowIcon(const Box& box, uint32_t icon, uint32_t teamColor) {
    // An existing image is kept and gets a new material; only an icon without a picture destroys
    // it.
    FrameId image = Child(box, SCORE_BOX_CHILD_ICON);
    if (!IconShown(icon)) {
        if (image) FrameDestroy(image);
        return;
    }
    if (!image) image = FrameCreate(box.frameId, CHILD_STYLE, SCORE_BOX_CHILD_ICON, CtlImgProc, 0, nullptr);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ICON_ART, path);
    HGrTexture art = GrTextureLoad(path, GR_TEXTURE_ENABLE_MODIFICATION);
    // The tint changes the texture itself, so it goes to a duplicate and the loaded art stays
    // untinted for other teams. Each handle here is closed once the next object is made from it.
    HGrTexture texture = GrTextureDuplicate(art);
    HandleClose(art);
    float tint[5];
    ConstColorGetTeamTint(teamColor, tint);
    GrTextureAdjustColor(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &ICON_TEXTURE_OP, nullptr, nullptr, nullptr, ICON_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    // Icon 14 is in column 5 of row 1: its origin is 260 / 512 = 0.508 across and 52 / 128 = 0.406
    // down.
    Vec2 origin = {(float)(icon % ICONS_PER_ROW) * ICON / ART_W, (float)(icon / ICONS_PER_ROW) * ICON / ART_H};
    CtlImgSetImage(image, material, {ICON, ICON}, {ICON / ART_W, ICON / ART_H}, origin);
    HandleClose(material);
}

// Brings the children in line with the record, at creation and on each update: a part the record
// has is created or changed, one it lacks is destroyed. The flash is for updates only, so a new
// box appears without a pulse.
void Apply(Box* box, const ScoreRecord& record, bool flash) {
    FrameId frameId = box->frameId;
    bool closable = record.flags & SCORE_FLAG_CLOSABLE;
    // The class is added once, however often a closable record arrives; adding 1 keeps class index
    // 0 apart from "no class".
    if (closable && !box->tipClass) box->tipClass = FrameAddClass(frameId, UiCtlTipProc, 0) + 1;
    if (!closable && box->tipClass) {
        FramePopClass(frameId, box->tipClass - 1);
        box->tipClass = 0;
    }
    // Stopped first in either case: a record without the clock bit must not leave a timer running
    // that would create the clock child again.
    FrameKillTimer(frameId, CLOCK_TIMER);
    if (record.flags & SCORE_FLAG_CLOCK) {
        ShowClock(box);
        FrameSetTimer(frameId, CLOCK_TIMER, CLOCK_SECONDS);
    } else {
        if (FrameId child = Child(*box, SCORE_BOX_CHILD_CLOCK)) FrameDestroy(child);
    }
    if (!record.value || !record.value[0]) {
        if (FrameId child = Child(*box, SCORE_BOX_CHILD_VALUE)) FrameDestroy(child);
    } else {
        bool big = record.flags & SCORE_FLAG_BIG_VALUE;
        FrameId value = Text(*box, SCORE_BOX_CHILD_VALUE, VALUE_STYLE, big ? BIG_TEXT_STYLE : 0);
        // The old text has to be read before the new one is set, or no change could be seen. An
        // empty old text, as in a child just created, counts as changed.
        TArray<char16_t> shown;
        CtlTextGetCodedText(value, &shown);
        bool changed = !shown.Count() || StrCmp(shown.Ptr(), record.value);
        CtlTextSetCodedText(value, record.value);
        uint32_t color = record.valueColor;
        FrameSendMsg(value, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        // Repeated for a child that already existed, since Text sets the style only at creation
        // and the big-value bit may have changed.
        FrameSetTextStyle(value, big ? BIG_TEXT_STYLE : 0);
        if (flash && changed) {
            // A pulse still there is replaced, so that a second change starts the effect anew
            // under the same child code.
            if (FrameId child = Child(*box, SCORE_BOX_CHILD_PULSE)) FrameDestroy(child);
            // Handed over by address and gone at the end of this block, so the pulse has to take
            // the value while it is being created.
            float size = 2 * FrameGetTextHeight(value);
            FrameId pulse = FrameCreate(frameId, PULSE_STYLE, SCORE_BOX_CHILD_PULSE, CompassQuestEffectProc,
                                        (uintptr_t)&size, nullptr);
            FrameSetLayer(pulse, 1);
        }
    }
    ShowIcon(*box, record.icon, record.teamColor);
    if (!record.caption || !record.caption[0]) {
        if (FrameId child = Child(*box, SCORE_BOX_CHILD_CAPTION)) FrameDestroy(child);
    } else {
        FrameId caption = Text(*box, SCORE_BOX_CHILD_CAPTION, CAPTION_STYLE, TEXT_STYLE);
        CtlTextSetCodedText(caption, record.caption);
        uint32_t color = record.captionColor;
        FrameSendMsg(caption, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    }
    FrameInvalidate(frameId);
    FrameInvalidateRect(frameId);
}

// The caption on top; under it the value (or clock) and the icon side by side, centred together.
void ArrangeBox(const Box& box, MathRect margins, Vec2* size) {
    FrameId caption = Child(box, SCORE_BOX_CHILD_CAPTION), icon = Child(box, SCORE_BOX_CHILD_ICON);
    FrameId text = Child(box, SCORE_BOX_CHILD_VALUE);
    // The value goes before the clock when both exist.
    if (!text) text = Child(box, SCORE_BOX_CHILD_CLOCK);
    float captionHeight = 0;
    if (caption) {
        FrameMarginsParams placed = {};
        if (size)
            captionHeight = FrameGetPreferredSizeWithin(caption, {margins.x1 - margins.x0, 0}).y;
        else
            FrameSetMargins(caption, FILL_H | TOP | STACK_V, &margins, &placed);
        if (!size) captionHeight = placed.placedHeight;
    }
    float textHeight = 0;
    if (text) {
        // A closable box keeps 52 units free for the icon: at 150 wide its text is limited to 98.
        float limit = box.tipClass ? std::max(0.0f, margins.x1 - margins.x0 - ICON) : 0;
        textHeight = FrameGetPreferredSizeWithin(text, {limit, 0}).y;
    }
    if (size) {
        // Side by side the taller part counts: a text 30 high beside the icon gives 52, and with a
        // caption of 20 and the gap of 4 the box is 76 high.
        float body = text && icon ? std::max(ICON, textHeight) : text ? textHeight : icon ? ICON : 0;
        *size = {BOX_W, captionHeight + 4 + body};
        return;
    }
    FrameMarginsInset(4, TOP, &margins);
    FrameId pulse = Child(box, SCORE_BOX_CHILD_PULSE);
    FrameMarginsParams iconSize = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, ICON,
                                   ICON};
    FrameMarginsParams textPlace = {};
    if (text && icon) {
        float limit = box.tipClass ? std::max(0.0f, margins.x1 - margins.x0 - ICON) : 0;
        float textWidth = FrameGetPreferredSizeWithin(text, {limit, 0}).x;
        // Half of what text and icon leave over. At 150 wide with a text of 40 that is (150 - 40 -
        // 52) / 2 = 29; a closable box starts 26 further left, at 3. A text too wide for this
        // gives a negative value, raised to 0 below.
        float spare = (margins.x1 - margins.x0 - textWidth - ICON) / 2 - (box.tipClass ? 26 : 0);
        FrameMarginsInset(std::max(0.0f, spare), LEFT, &margins);
        // The text is stacked first, so the icon follows on its right.
        FrameSetMargins(text, LEFT | TOP | STACK_H, &margins, &textPlace);
        FrameSetMargins(icon, LEFT | TOP | STACK_H, &margins, &iconSize);
    } else if (text) {
        FrameSetMargins(text, CENTER | TOP, &margins, &textPlace);
    } else if (icon) {
        FrameSetMargins(icon, CENTER | TOP, &margins, &iconSize);
    }
    // The pulse covers the rectangle the text has just received, so this must come after the text
    // is placed.
    if (pulse && text) FrameSetRect(pulse, {textPlace.x, textPlace.y}, {textPlace.placedWidth, textPlace.placedHeight});
}

const ScoreRecord& Record(const ScoreMsg* msg) {
    ASSERT_TEXT(msg && msg->record, "create.data");
    return *msg->record;
}

// The list.

// Where the list lies: its centre right of the screen's middle, below it (y grows upwards); narrower than tall.
constexpr unsigned ORIENT_RIGHT = 0x1, ORIENT_LOW = 0x2, ORIENT_TALL = 0x4;

struct BoxList {
    FrameId frameId;
    unsigned orientation;
};

// Recomputes the orientation when the list's rectangle changes and asks for a new layout only if a
// bit changed. A centre exactly in the middle counts as left and high, a square list as wide.
void OnListRect(BoxList* list, const FrameMsgRect& rect) {
    Vec2 centre = FrameMapPoint(list->frameId, {rect.width / 2, rect.height / 2}, 0);
    Vec2 screen = FrameGetScreenSize();
    unsigned orientation = (centre.x > screen.x / 2 ? ORIENT_RIGHT : 0) | (centre.y < screen.y / 2 ? ORIENT_LOW : 0) |
                           (rect.width < rect.height ? ORIENT_TALL : 0);
    if (orientation == list->orientation) return;
    list->orientation = orientation;
    FrameInvalidateRect(list->frameId);
}

// A slot's lower left corner: three boxes in a row at the middle, two between them further out, and box 3 a step
// towards the screen's middle; turned sideways for a tall list.
Vec2 Slot(unsigned orientation, unsigned boxId, float w, float h) {
    // Offsets from the list's middle. In a list 466 wide boxes 0, 1 and 2 start at 158, 0 and 316,
    // each 150 wide with gaps of 8; boxes 4 and 5 start at 79 and 237, a pair centred in the same
    // row.
    static const float kAlong[BOX_SLOTS] = {-75, -233, 83, -75, -154, 4};
    static const float kAlongTall[BOX_SLOTS] = {-50, -158, 58, -50, -104, 4};
    if (!(orientation & ORIENT_TALL)) {
        float row = orientation & ORIENT_LOW ? 0 : h - SLOT_H;
        // One slot of 100 and a gap of 8. A low list has its row at the bottom and box 3 above it;
        // a high list 208 tall has its row at 108 and box 3 at 0.
        if (boxId == 3) row += orientation & ORIENT_LOW ? 108 : -108;
        return {w / 2 + kAlong[boxId], row};
    }
    float column = orientation & ORIENT_RIGHT ? w - BOX_W : 0;
    // One box width and the gap of 8: in a right-hand list 308 wide the column is at 158 and box 3
    // at 0.
    if (boxId == 3) column += orientation & ORIENT_RIGHT ? -158 : 158;
    return {column, h / 2 + kAlongTall[boxId]};
}

void ArrangeList(const BoxList& list, float w, float h) {
    TArray<FrameId> boxes;
    FrameGetChildren(list.frameId, &boxes);
    for (unsigned i = 0; i < boxes.Count(); ++i) {
        unsigned boxId = FrameGetChildCode(boxes[i]);
        // Slot would read past its tables for such an id, so the box gets no place.
        if (boxId >= BOX_SLOTS) continue;
        // The box keeps its own measured height and grows upwards from the slot's lower corner.
        float height = FrameGetPreferredSizeWithin(boxes[i], {BOX_W, SLOT_H}).y;
        FrameSetRect(boxes[i], Slot(list.orientation, boxId, w, h), {BOX_W, height});
    }
}

} // namespace

unsigned ScoreBoxProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // The class messages are answered ahead of the assertion below, which needs the state that
    // FRAME_MSG_CREATE makes.
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        // data points to the create parameter, which is itself the address of the list's ScoreMsg,
        // hence two levels of pointer.
        const ScoreMsg* msg = *(const ScoreMsg* const*)data;
        const ScoreRecord& record = Record(msg);
        Box* box = new Box{hdr.frameId, msg->boxId, 0, 0};
        *hdr.param = box;
        Apply(box, record, false);
        return FrameDefProc(header, data, result);
    }
    }
    ASSERT(*hdr.param);
    Box& box = *(Box*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete &box;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_EX: {
        const ScoreMsg* msg = (const ScoreMsg*)data;
        const ScoreRecord& record = Record(msg);
        box.boxId = msg->boxId;
        Apply(&box, record, true);
        return 0;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code != CLOCK_TIMER) break;
        // The text changes only with the second, but the timer is set again after each tick to
        // keep the clock going.
        if (ClockSeconds(box) != box.clockSeconds) ShowClock(&box);
        FrameSetTimer(hdr.frameId, CLOCK_TIMER, CLOCK_SECONDS);
        return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        ArrangeBox(box, {0, 0, layout.width, layout.height}, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size;
        // A width of 0 or less stands for no limit from the parent and is measured as 150; the
        // answered width is 150 in any case.
        ArrangeBox(box, {0, 0, measure.width > 0 ? measure.width : BOX_W, measure.height}, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned ScoreBoxListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr.param);
        *hdr.param = new BoxList{hdr.frameId, 0};
        // Only its boxes take the mouse: the list keeps its size when it holds none, over the HUD beneath.
        FrameSetMouseFlags(hdr.frameId, 0, ~0u);
        FrameRegisterMsg(hdr.frameId, UI_MSG_MISSION_SCORE);
        FrameRegisterMsg(hdr.frameId, UI_MSG_MISSION_SCORE_REMOVED);
        return FrameDefProc(header, data, result);
    }
    ASSERT(*hdr.param);
    BoxList& list = *(BoxList*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete &list;
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_RECT: OnListRect(&list, *(const FrameMsgRect*)data); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        ArrangeList(list, layout.width, layout.height);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Room for the patterns of Slot: wide is 3 * 150 + 2 * 8 = 466 by 2 * 100 + 8 = 208, tall
        // is 2 * 150 + 8 = 308 by 3 * 100 + 2 * 8 = 316.
        bool wide = measure.width >= measure.height;
        measure.size[0] = wide ? 466 : 308;
        measure.size[1] = wide ? 208 : 316;
        return 0;
    }
    case UI_MSG_MISSION_SCORE: {
        const ScoreMsg& msg = *(const ScoreMsg*)data;
        // The box id is the child code, so a repeated record updates its box instead of adding a
        // second one.
        if (FrameId box = FrameGetChild(hdr.frameId, msg.boxId))
            FrameSendMsg(box, FRAME_MSG_EX, (void*)&msg, nullptr);
        else
            FrameCreate(hdr.frameId, BOX_STYLE, msg.boxId, ScoreBoxProc, (uintptr_t)&msg, nullptr);
        FrameInvalidateRect(hdr.frameId);
        break;
    }
    case UI_MSG_MISSION_SCORE_REMOVED:
        // An id without a box is ignored.
        if (FrameId child = FrameGetChild(hdr.frameId, *(const uint32_t*)data)) FrameDestroy(child);
        FrameInvalidateRect(hdr.frameId);
        break;
    }
    return FrameDefProc(header, data, result);
}
