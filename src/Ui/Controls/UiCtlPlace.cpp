/*
 * Lays a top-level overlay over a sibling window so that the user can move or size that window
 * with the mouse or the arrow keys, and keeps the result as a window preference. The overlay
 * copies the window's rectangle once the window has a size; from then on drags and key steps go
 * from the overlay to the window, and the end of a move copies the rectangle back before saving
 * it. The rest are small controls built on the text and button classes: a name and value line, a
 * title strip and a plus button. Y grows upwards throughout, so y1 is a top edge.
 */
#include "Ui/Controls/UiCtlPlace.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSkinLocal.h"

namespace {

// Handles are squares of 8 units centred on a corner or an edge's middle, so half of each lies
// outside the rectangle.
constexpr float HANDLE_HALF = 4;
constexpr unsigned CLIENT_STYLE_KEEP_ANCHORS = 0x800;
constexpr uint32_t COLOR_FOCUS = 0xFFFFFF00;
constexpr uint32_t COLOR_OVER = 0xFFFFFFFF;
constexpr uint32_t COLOR_NORMAL = 0xFFC8C8C8;
constexpr uint32_t COLOR_OWN_RECT = 0x0F0F0F0F;

struct Place {
    // True exactly while FRAME_MSG_UPDATE is registered; change it through Wait, which keeps the
    // two together, as the update handler is fatal without it.
    bool m_waitingForClientPosition = false;
    unsigned clientCode;
    // The part last reported by FRAME_MSG_NONCLIENT_ELEMENTS; Dragged reads it to decide which
    // edges stay put.
    unsigned dragArea = UI_CTL_PLACE_AREA_NONE;
    FrameId frameId;
    unsigned prefId;
    UiPrefWindow placement; // as stored when the control was made
};

Place* UiCtlPlaceGet(const FrameMsgHdr& hdr) {
    Place* ptr = (Place*)*hdr.param;
    if (!ptr) FATAL("ptr");
    return ptr;
}

// The window is a sibling, looked up by its code on each call instead of being held by id, so it
// may appear late or go away; 0 means there is none at the moment.
FrameId Client(const Place& p) {
    return FrameGetChild(FrameGetParent(p.frameId), p.clientCode);
}

// Anchored to the nearer edge on each axis, so the window keeps its distance from that edge when the screen
// changes.
unsigned Anchors(FrameId frameId, Vec2 position, Vec2 size) {
    Vec2 parent;
    unsigned anchors = 0;
    FrameGetRect(frameId, nullptr, nullptr, &parent, &anchors);
    // With this style the frame keeps the anchors it has, less the FORM bit, whichever half of the
    // parent it is in.
    if (FrameTestStyles(frameId, CLIENT_STYLE_KEEP_ANCHORS)) return anchors & ~FRAME_ANCHOR_FORM;
    // The centre decides, and a tie goes to left and bottom. In a parent 1000 wide, a window 200
    // wide at x 100 has its centre at 200 and anchors left; at x 700 the centre is 800 and it
    // anchors right.
    unsigned flags = position.x + size.x / 2 <= parent.x / 2 ? FRAME_ANCHOR_LEFT : FRAME_ANCHOR_RIGHT;
    flags |= position.y + size.y / 2 <= parent.y / 2 ? FRAME_ANCHOR_BOTTOM : FRAME_ANCHOR_TOP;
    return flags;
}

void Put(FrameId frameId, Vec2 position, Vec2 size) {
    FrameSetRectAnchored(frameId, position, size, Anchors(frameId, position, size));
}

void Wait(Place* p, bool waiting) {
    p->m_waitingForClientPosition = waiting;
    if (waiting)
        FrameRegisterMsg(p->frameId, FRAME_MSG_UPDATE);
    else
        FrameUnregisterMsg(p->frameId, FRAME_MSG_UPDATE);
}

// Copies the window's rectangle to the overlay. A missing window, or one with no width or height
// yet, leaves the overlay where it is and asks for updates, each of which tries again until the
// copy succeeds.
void UiCtlPlaceSync(Place* p) {
    FrameId client = Client(*p);
    Vec2 position, size;
    if (client) FrameGetRect(client, &position, &size, nullptr, nullptr);
    if (!client || size.x == 0 || size.y == 0) {
        Wait(p, true);
        return;
    }
    Put(p->frameId, position, size);
    Wait(p, false);
}

// Needs the window to exist, so callers check Client first. The frame's placement is turned into
// the preference's own form before it is stored.
void UiCtlPlaceSave(const Place& p) {
    FramePlacement placement;
    FrameGetPlacement(Client(p), &placement);
    UiPrefWindow window;
    UiCtlShellPrefWindowFromFrame(p.prefId, &placement, &window);
    UiCtlShellPrefSetWindow(p.prefId, &window);
}

unsigned HitArea(float x, float y, float width, float height) {
    MathRect rect = {0, 0, width, height};
    // Handles come before the move area because they overlap it; where handles overlap each other
    // on a small window, the lowest code wins.
    for (unsigned area = UI_CTL_PLACE_AREA_HANDLE_FIRST; area <= UI_CTL_PLACE_AREA_HANDLE_LAST; ++area) {
        MathRect handle;
        UiCtlPlaceHandleRect(&handle, area, rect);
        if (x >= handle.x0 && x < handle.x1 && y >= handle.y0 && y < handle.y1) return area;
    }
    // In a rectangle of 100 by 50, the point (50, 20) misses the handles, whose boxes reach only 4
    // units inwards, and so moves the window.
    return x >= 0 && x < width && y >= 0 && y < height ? UI_CTL_PLACE_AREA_MOVE : UI_CTL_PLACE_AREA_NONE;
}

// One screen pixel in the key's direction.
bool KeyStep(unsigned key, Vec2* step) {
    float p = FrameGetPixelSize();
    switch (key) {
    case OS_KEY_DOWN: *step = {0, -p}; return true;
    case OS_KEY_LEFT: *step = {-p, 0}; return true;
    case OS_KEY_RIGHT: *step = {p, 0}; return true;
    case OS_KEY_UP: *step = {0, p}; return true;
    }
    return false;
}

// True means the key is used up. An arrow key counts as used even when there is no window to move;
// other keys go on to FrameDefProc.
bool MoveByKey(Place* p, unsigned key) {
    Vec2 step;
    if (!KeyStep(key, &step)) return false;
    FrameId client = Client(*p);
    if (!client) return true;
    // Window and overlay take the same step, each from its own rectangle, so they stay aligned
    // without a sync.
    for (FrameId frame : {client, p->frameId}) {
        Vec2 position, size;
        FrameGetRect(frame, &position, &size, nullptr, nullptr);
        Put(frame, {position.x + step.x, position.y + step.y}, size);
    }
    UiCtlPlaceSave(*p);
    return true;
}

void NonclientElements(Place* p, const uint32_t* words) {
    FrameId client = Client(*p);
    if (!client) return;
    unsigned area = words[2];
    if (area) FrameSetFocus(p->frameId);
    if (words[0] & 1 && area == UI_CTL_PLACE_AREA_MOVE) {
        // Back to where the window was when the control was made.
        UiCtlShellPrefSetWindow(p->prefId, &p->placement);
        // Set after the old placement, so that going back to it leaves the window shown or hidden
        // as it is now.
        UiCtlShellPrefSetWindowVisible(p->prefId, FrameIsShown(client));
    }
    p->dragArea = area;
    FrameInvalidateLayers(p->frameId, 1);
}

void Dragged(Place* p, const FrameMsgRect& rect) {
    // While waiting, the overlay's rectangle doesn't stand for the window's and must not be pushed
    // onto it.
    if (p->m_waitingForClientPosition) return;
    FrameId client = Client(*p);
    if (!client) return;
    // The window may take less than the dragged rectangle; an axis on which it answers 0 takes the
    // dragged extent in full.
    Vec2 size = FrameGetPreferredSizeWithin(client, {rect.width, rect.height});
    if (size.x == 0) size.x = rect.width;
    if (size.y == 0) size.y = rect.height;
    Vec2 position = {rect.x, rect.y};
    unsigned area = p->dragArea;
    // Left handles keep the right edge still: with the rectangle at x 100, 200 wide, and a window
    // that takes 150, x becomes 150 and the right edge stays at 300.
    if (area == 4 || area == 7 || area == 11) position.x = rect.x + rect.width - size.x;
    // All but the top handles (4, 5 and 8) keep the top edge still; for those three the bottom
    // stays at rect.y.
    if (area != 4 && area != 5 && area != 8) position.y = rect.y + rect.height - size.y;
    Put(client, position, size);
    FrameInvalidateLayers(p->frameId, 1);
}

void Outline(FrameId frameId, const MathRect& rect, uint32_t color) {
    FrameSnappedModel add = {frameId, &rect, color, 0xFFFFFFFF, 0, nullptr};
    FrameAddSnappedModel(&add);
}

void UiCtlPlaceDraw(const Place& p, const FrameMsgBuildLayers& build) {
    FrameId frameId = p.frameId;
    FrameId client = Client(p);
    if (!client || p.m_waitingForClientPosition) return;
    Vec2 size;
    FrameGetRect(client, nullptr, &size, nullptr, nullptr);
    // The outline follows the window and not the overlay, so the window's origin is mapped into
    // the overlay's coordinates.
    Vec2 low = FrameMapPoint(client, {0, 0}, frameId);
    MathRect rect = {low.x, low.y, low.x + size.x, low.y + size.y};
    // This is the bit that dragging and pressing invalidate, so they redraw the outline and
    // handles without asking for the title again.
    if (build.invalid & 1) {
        bool focus = FrameHasFocus(frameId);
        uint32_t color = focus ? COLOR_FOCUS : FrameGetMouseOver() == frameId ? COLOR_OVER : COLOR_NORMAL;
        Outline(frameId, rect, color);
        const MathRect& own = build.frame;
        // Squared distances between the lower left corners and between the upper right ones,
        // compared with 8 squared to spare the root. The overlay's own outline shows once either
        // pair is more than 8 units apart: 6 and 6 give 72 and show it, 8 and 0 give 64 and don't.
        float d0 = (own.x0 - rect.x0) * (own.x0 - rect.x0) + (own.y0 - rect.y0) * (own.y0 - rect.y0);
        float d1 = (own.x1 - rect.x1) * (own.x1 - rect.x1) + (own.y1 - rect.y1) * (own.y1 - rect.y1);
        if (d0 > 64 || d1 > 64) Outline(frameId, own, COLOR_OWN_RECT);
        // Handles are drawn only with the focus, but HitArea finds them without it.
        if (focus) {
            for (unsigned area = UI_CTL_PLACE_AREA_HANDLE_FIRST; area <= UI_CTL_PLACE_AREA_HANDLE_LAST; ++area) {
                MathRect handle;
                UiCtlPlaceHandleRect(&handle, area, rect);
                ICtl::AddSolid(frameId, handle, color, 0);
            }
        }
    }
    if (build.invalid & 8) {
        MathRect inner = {rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1};
        if (const char16_t* title = FrameGetTitle(client))
            FrameAddText(frameId, title, (unsigned)-1, &inner, 0, FRAME_TEXT_STYLE_DEFAULT, 64, COLOR_FOCUS, nullptr,
                         nullptr, 3);
    }
}

// Stat lines.

enum : unsigned {
    STAT_CHILD_NAME = 0,
    STAT_CHILD_VALUE = 1,
};
constexpr float STAT_VALUE_LEAST_WIDTH = 23;
constexpr float STAT_GAP = 5;
constexpr TextStringId TEXT_NUMBER = 4;
constexpr TextStringId TEXT_NEGATIVE_NUMBER = 5;
constexpr TextStringId TEXT_LITERAL = 8; // "%str1%"
constexpr unsigned TEXT_PARAM_LITERAL = 7;

FrameId StatChild(FrameId stat, unsigned code) {
    return FrameGetChild(stat, code);
}

// The value at the right, then the name at the left of what is left; with a size the frames are only measured.
void StatArrange(FrameId stat, MathRect margins, Vec2* size) {
    // The value goes first and takes its room out of margins, so in a narrow line it is the name
    // that gets less. margins is a copy, so the caller's rectangle stays as it was.
    FrameId value = StatChild(stat, STAT_CHILD_VALUE), name = StatChild(stat, STAT_CHILD_NAME);
    if (size) {
        FrameMarginsOccupy(value, STACK_H | RIGHT | CENTER, &margins, size, nullptr);
        // Asks for 5 units beyond the two texts; in layout they sit at opposite edges, so this
        // room falls between them.
        FrameMarginsInsetOccupy(STAT_GAP, RIGHT, &margins, size);
        FrameMarginsOccupy(name, STACK_H | LEFT | CENTER, &margins, size, nullptr);
    } else {
        FrameSetMargins(value, STACK_H | RIGHT | CENTER, &margins, nullptr);
        FrameSetMargins(name, STACK_H | LEFT | CENTER, &margins, nullptr);
    }
}

unsigned UiCtlStatHandle(const FrameMsgHdr& hdr, void* data, void* result) {
    FrameId stat = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The slot holds just the frame id, as a mark that the control exists; nothing is
        // allocated, so destroy only clears it.
        if (*hdr.param) FATAL("!*hdr.param");
        *hdr.param = (void*)(uintptr_t)stat;
        FrameId name = FrameCreate(stat, 0x80300, STAT_CHILD_NAME, CtlTextProc, 0, nullptr);
        const uint32_t color = UI_CTL_COLOR_SELECTED;
        FrameSendMsg(name, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
        FrameSetMouseFlags(name, 0, ~0u);
        FrameId value = FrameCreate(stat, 0x300, STAT_CHILD_VALUE, UiCtlStatValueProc, 0, nullptr);
        FrameSetMouseFlags(value, 0, ~0u);
        return 0;
    }
    case FRAME_MSG_DESTROY: *hdr.param = nullptr; return 0;
    case FRAME_MSG_GET_PADDING:
        if (!result) FATAL("clientBorder");
        *(MathRect*)result = {0, 2, 0, 2};
        return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        StatArrange(stat, {0, 0, layout.width, layout.height}, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {0, 0};
        StatArrange(stat, {0, 0, measure.width, measure.height}, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case UI_CTL_STAT_MSG_SET_NAME:
        if (!data) FATAL("codedName");
        CtlTextSetCodedText(StatChild(stat, STAT_CHILD_NAME), (const CodedString*)data);
        return 0;
    case UI_CTL_STAT_MSG_SET_VALUE:
        if (!data) FATAL("codedText");
        CtlTextSetCodedText(StatChild(stat, STAT_CHILD_VALUE), (const CodedString*)data);
        return 0;
    case UI_CTL_STAT_MSG_SET_NUMBER: {
        // The number travels in the data pointer itself and is not pointed to, so 0 is a valid
        // value here, unlike the null text refused above.
        int number = (int)(intptr_t)data;
        // Negated as unsigned, so that the lowest int doesn't overflow: -5 gives 5 and -2147483648
        // gives 2147483648. The sign comes from the text chosen below.
        unsigned magnitude = number < 0 ? 0u - (unsigned)number : (unsigned)number;
        CtlTextSetCodedText(StatChild(stat, STAT_CHILD_VALUE),
                            TextEncode(number < 0 ? TEXT_NEGATIVE_NUMBER : TEXT_NUMBER, 1u, magnitude, 0u));
        return 0;
    }
    }
    return FrameDefProc(&hdr, data, result);
}

} // namespace

// Codes 4 to 7 are the corners clockwise from the top left, 8 to 11 the edge middles clockwise
// from the top. For a rectangle from (0, 0) to (100, 50), area 5 gives (96, 46) to (104, 54).
// Other codes give an empty rectangle, which HitArea's half-open tests can't hit.
void UiCtlPlaceHandleRect(MathRect* out, unsigned area, const MathRect& rect) {
    float xm = (rect.x0 + rect.x1) / 2, ym = (rect.y0 + rect.y1) / 2;
    Vec2 point;
    switch (area) {
    case 4: point = {rect.x0, rect.y1}; break;
    case 5: point = {rect.x1, rect.y1}; break;
    case 6: point = {rect.x1, rect.y0}; break;
    case 7: point = {rect.x0, rect.y0}; break;
    case 8: point = {xm, rect.y1}; break;
    case 9: point = {rect.x1, ym}; break;
    case 10: point = {xm, rect.y0}; break;
    case 11: point = {rect.x0, ym}; break;
    case UI_CTL_PLACE_AREA_MOVE: *out = rect; return;
    default: *out = {0, 0, 0, 0}; return;
    }
    *out = {point.x - HANDLE_HALF, point.y - HANDLE_HALF, point.x + HANDLE_HALF, point.y + HANDLE_HALF};
}

unsigned UiCtlPlaceProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_TOPLEVEL; break;
    case FRAME_MSG_BUILD_LAYERS: UiCtlPlaceDraw(*UiCtlPlaceGet(hdr), *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_CREATE: {
        if (*hdr.param) FATAL("!*hdr.param");
        // data points at the create parameter, which is itself a pointer to the structure, hence
        // the two steps.
        const UiCtlPlaceCreate& create = **(const UiCtlPlaceCreate* const*)data;
        Place* p = new Place;
        p->clientCode = create.clientCode;
        p->frameId = frameId;
        p->prefId = create.windowPref;
        *hdr.param = p;
        // Taken before any move can be saved, since a press on the move area with bit 0 set puts
        // this placement back.
        UiCtlShellPrefGetWindow(p->prefId, &p->placement);
        UiCtlPlaceSync(p);
        FrameRegisterMsg(frameId, UI_MSG_CUSTOMIZE_END);
        FrameRegisterMsg(frameId, UI_MSG_CUSTOMIZE_MODE);
        FrameRegisterMsg(frameId, UI_MSG_PREF_WINDOW_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete UiCtlPlaceGet(hdr);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_HIT_TEST_FRAME: {
        const FrameMsgHitTest& hit = *(const FrameMsgHitTest*)data;
        // Outside every area the code is left as the asker set it.
        if (unsigned area = HitArea(hit.x, hit.y, hit.width, hit.height)) *hit.code = area;
        return 0;
    }
    case FRAME_MSG_KEY_DOWN:
        if (MoveByKey(UiCtlPlaceGet(hdr), ((const FrameMsgKey*)data)->key)) return 0;
        break;
    case FRAME_MSG_FOCUS: FrameInvalidate(frameId); break;
    case FRAME_MSG_NONCLIENT_ELEMENTS: NonclientElements(UiCtlPlaceGet(hdr), (const uint32_t*)data); break;
    case FRAME_MSG_RECT: Dragged(UiCtlPlaceGet(hdr), *(const FrameMsgRect*)data); break;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_SIZE_END: {
        Place* p = UiCtlPlaceGet(hdr);
        // Sync first: the window may have taken another size than the one dragged, and the overlay
        // should end on the rectangle that is saved.
        UiCtlPlaceSync(p);
        if (Client(*p)) UiCtlPlaceSave(*p);
        break;
    }
    case FRAME_MSG_UPDATE: {
        Place* p = UiCtlPlaceGet(hdr);
        if (!p->m_waitingForClientPosition) FATAL("m_waitingForClientPosition");
        UiCtlPlaceSync(p);
        break;
    }
    case UI_MSG_PREF_WINDOW_CHANGED: {
        Place* p = UiCtlPlaceGet(hdr);
        // Only marks the overlay as out of date; the next update reads the window's rectangle. If
        // it is waiting already, that update is on its way.
        if (*(const uint32_t*)data == p->prefId && !p->m_waitingForClientPosition) Wait(p, true);
        break;
    }
    // Returns at once, so that the destroyed frame's message isn't passed on.
    case UI_MSG_CUSTOMIZE_END: FrameDestroy(frameId); return 0;
    case UI_MSG_CUSTOMIZE_MODE: FrameShow(frameId, (int)(uintptr_t)data); break;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlStatProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlStatHandle(*hdr, data, result);
}

unsigned UiCtlStatValueProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlTextProc;
        *create.style |= 0xA4000;
        break;
    }
    case FRAME_MSG_CREATE: {
        // The text control must handle its own create before it can take the colour and the other
        // settings below.
        unsigned answer = FrameDefProc(header, data, result);
        const uint32_t color = UI_CTL_COLOR_TEXT;
        FrameSendMsg(frameId, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
        CtlSendValue89(frameId, 64);
        FrameAddClass(frameId, UiCtlStatValuePaddingProc, 0);
        return answer;
    }
    case FRAME_MSG_MEASURE: {
        unsigned answer = FrameDefProc(header, data, result);
        float* size = ((const FrameMsgMeasure*)data)->size;
        // Widens short values only: a text 9 wide is measured as 23, one 40 wide stays at 40.
        size[0] = std::max(size[0], STAT_VALUE_LEAST_WIDTH);
        return answer;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlStatValuePaddingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    unsigned answer = UiCtlBorderProc(hdr, data, result);
    // UiCtlBorderProc must run first, as it fills the padding from which the bottom loses 2 units.
    if (hdr->msgId == FRAME_MSG_GET_PADDING) ((MathRect*)result)->y0 -= 2;
    return answer;
}

unsigned UiCtlTextStyle3Proc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == FRAME_MSG_CLASS_CREATE) *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc;
    if (hdr.msgId == FRAME_MSG_CREATE) FrameSetTextStyle(hdr.frameId, 3);
    return FrameDefProc(header, data, result);
}

unsigned UiCtlTitleStripProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        const MathRect& frame = build.frame;
        if (build.invalid & 1) {
            // The top 32 units grown by 3 at the sides and 12 upwards, then in by 8 at both sides.
            MathRect strip = {frame.x0 - 3 + 8, frame.y1 - 32, frame.x1 + 3 - 8, frame.y1 + 12};
            // For a frame from (0, 0) to (200, 100) the strip runs from (5, 68) to (195, 112), so
            // it stands 12 units above the frame.
            IUiCtlSkin::AddBorder(frameId, strip, 134732, {128, 32}, 7, 0);
        }
        if (build.invalid & 8) {
            // The title gets the top 20 units, the same height that the padding below keeps free
            // of content, and stays 32 units clear of both sides.
            MathRect rect = {frame.x0 + 32, frame.y1 - 20, frame.x1 - 32, frame.y1};
            if (const char16_t* title = FrameGetTitle(frameId))
                FrameAddText(frameId, title, (unsigned)-1, &rect, 20, 1, 64, 0xFFDCDCDC, nullptr, nullptr, 3);
        }
        break;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {0, 0, 0, 20}; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlPlusBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= CTL_BTN_STYLE_PUSHLIKE;
        *create.baseProc = UiCtlBtnProc;
        *create.baseFlags = UI_CTL_BTN_SMALL;
        // "+" in every language; the button keeps its own copy at once.
        *create.baseCreateParam = (uintptr_t)TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL, u"+", 0u);
        break;
    }
    // The 16 units are added to the width the button has just measured, so the base must answer
    // first.
    case FRAME_MSG_MEASURE: {
        unsigned answer = FrameDefProc(header, data, result);
        ((const FrameMsgMeasure*)data)->size[0] += 16;
        return answer;
    }
    }
    return FrameDefProc(header, data, result);
}
