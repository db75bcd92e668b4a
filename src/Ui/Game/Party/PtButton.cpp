// The buttons of the party windows: the party button in its kinds (remove the selected member, leave the party,
// toggle the party search), the invite button of the invite row, and the numbered commander button of heroes and
// pets. Each acts or tells its parent when the player releases it over itself.
#include <initializer_list>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

// The tip a new PartyButton starts with. No kind uses this id as its tip, so the first SetTip
// always finds a difference and sets the text.
constexpr TextStringId TEXT_NONE = 100298;
constexpr TextStringId TIP_REMOVE = 1209, TIP_CANCEL_INVITE = 1211, TIP_HERO_STAYS = 51805, TIP_MEMBER_STAYS = 51806;
constexpr TextStringId TIP_INVITE = 68602;
constexpr unsigned UI_MSG_PARTY_BUTTON_2 = 0x100001A2; // the kind no window makes
constexpr float INVITE_SIDE = 22, COMMANDER_SIDE = 20;
constexpr unsigned HIGHLIGHT_LAYER = 5, COMMANDER_HIGHLIGHT_LAYER = 2;
constexpr uint32_t COLOR_NUMBER = 0xFFFFFFFF, COLOR_NUMBER_HOVER = 0xFFFFFF00, COLOR_NUMBER_DISABLED = 0xFFA0A0A0;
constexpr unsigned LABEL_LAYER = 6, LABEL_FONT_FLAGS = 0x40;
constexpr unsigned CTL_MSG_CLICK = FRAME_MSG_EX; // CtlBtnClick: a click as the player's

struct Kind {
    TextStringId caption, tip; // a remove button's tip follows its selection
    unsigned broadcast;        // 0: none
};
// Indexed by the button type, so the rows must follow the order of the PARTY_BUTTON_ values. The
// first two rows broadcast nothing because Act handles removing and leaving itself.
constexpr Kind kKinds[PARTY_BUTTON_TYPES] = {
    {1209, TIP_REMOVE, 0},
    {1212, 39942, 0},
    {79358, 79355, UI_MSG_PARTY_BUTTON_2},
    {57810, 52266, UI_MSG_TOGGLE_PARTY_SEARCH},
};

// One per party button, made on FRAME_MSG_CREATE, owned through *hdr.param and freed on
// FRAME_MSG_DESTROY.
struct PartyButton {
    FrameId frameId;
    unsigned type;
    // True from a left press until the next left release, so that a release whose press began
    // elsewhere does nothing.
    bool pressed;
    // The button's own copy of what the parent last sent with PT_PARTY_BUTTON_MSG_SELECTION; only
    // the remove kind uses it.
    PtSelection selection;
    TextStringId tip;
};

// Usable only between the create and destroy messages; outside that span the pointer is null and
// the assertion fires.
PartyButton& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(PartyButton*)*hdr.param;
}

// Whether a release lies over the frame.
bool Inside(FrameId frameId, const FrameMouseMsg& mouse) {
    Vec2 size;
    FrameGetRect(frameId, nullptr, &size, nullptr, nullptr);
    // The near edges belong to the frame and the far ones don't: at a width of 22, x = 0 is inside
    // and x = 22 is not.
    return mouse.x >= 0 && mouse.y >= 0 && mouse.x < size.x && mouse.y < size.y;
}

// Tests only which button the message is about, so the release handlers use it too.
bool LeftPress(const void* data) {
    const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
    return mouse.button == FRAME_BUTTON_LEFT;
}

void SetTip(PartyButton& button, TextStringId tip) {
    if (tip == button.tip) return;
    button.tip = tip;
    UiTipSetText(button.frameId, 0, TextEncodeId(tip));
}

// Reads the frame's enabled state, so UpdateRemove must call FrameEnable first. An enabled button
// offers to remove, or to cancel an invitation sent out. A disabled one says why a hero or member
// stays, except that a player in a formed party, or no valid selection, keeps the plain remove
// tip.
void UpdateTip(PartyButton& button) {
    if (button.type != PARTY_BUTTON_REMOVE) return SetTip(button, kKinds[button.type].tip);
    const PtSelection& selection = button.selection;
    TextStringId tip = TIP_REMOVE;
    if (FrameIsEnabled(button.frameId))
        tip = selection.memberType == MEMBER_TYPE_INVITE_OUT ? TIP_CANCEL_INVITE : TIP_REMOVE;
    else if (selection.valid && selection.memberType == MEMBER_TYPE_HERO)
        tip = TIP_HERO_STAYS;
    else if (selection.valid)
        tip = selection.memberType == MEMBER_TYPE_PLAYER && PartyCliIsPartyFormed() ? TIP_REMOVE : TIP_MEMBER_STAYS;
    SetTip(button, tip);
}

// Remove: shown without pending invitations, enabled while the selection may go. Leave: from two members on. The
// parent hears of each update but the first, which comes while it makes the button.
void UpdateRemove(PartyButton& button, bool notify = true) {
    // Returns at once for other kinds, as UpdateLeave does, so the message handler can call either
    // without asking for the type.
    if (button.type != PARTY_BUTTON_REMOVE) return;
    bool pending = PtUtilInvitationsPending();
    FrameShow(button.frameId, !pending);
    FrameEnable(button.frameId, !pending && PtUtilCanRemove(button.selection));
    if (notify) FrameNotify(button.frameId, PT_PARTY_BUTTON_NOTIFY_UPDATED, nullptr, nullptr);
    UpdateTip(button);
}

void UpdateLeave(PartyButton& button, bool notify = true) {
    if (button.type != PARTY_BUTTON_LEAVE) return;
    // Players, henchmen and heroes count alike: one player with one hero makes 2 and shows the
    // button, a player alone doesn't.
    unsigned members = PartyCliGetPlayerCount(0) + PartyCliGetHenchmanCount(0) + PartyCliGetHeroCount(0);
    FrameShow(button.frameId, members >= 2 && !PtUtilInvitationsPending());
    if (notify) FrameNotify(button.frameId, PT_PARTY_BUTTON_NOTIFY_UPDATED, nullptr, nullptr);
    UpdateTip(button);
}

// The parent is told before anything happens, and also when a remove button turns out to have no
// valid selection.
void Act(PartyButton& button) {
    FrameNotify(button.frameId, PT_PARTY_BUTTON_NOTIFY_ACTING, nullptr, nullptr);
    switch (button.type) {
    case PARTY_BUTTON_REMOVE:
        if (!button.selection.valid) return;
        PtUtilRemoveSelection(button.selection);
        // Cleared once it is used, so another click removes nothing until the parent sends a new
        // selection; UpdateRemove then brings the enabled state and the tip in line.
        button.selection = {};
        return UpdateRemove(button);
    case PARTY_BUTTON_LEAVE:
        PartyCliLeave();
        CharCliHeroRemove(HEROES); // every hero of the player leaves with him
        return;
    default: FrameBroadcastMsg(kKinds[button.type].broadcast, nullptr, nullptr); return;
    }
}

} // namespace

// The create parameter picks the kind. Most messages, once handled, go on to FrameDefProc at the
// end; a new selection and the two act messages end here with 0.
unsigned PtPartyButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        // The type indexes kKinds from here on, so a value out of range has to be stopped before
        // the first lookup.
        ASSERT_TEXT(create.createParam < PARTY_BUTTON_TYPES, "m_type < PARTY_BUTTON_TYPES");
        *create.baseProc = UiCtlBtnProc;
        *create.baseCreateParam = (uintptr_t)TextEncodeId(kKinds[create.createParam].caption);
        break;
    }
    case FRAME_MSG_CREATE: {
        const unsigned type = (unsigned)*(const uintptr_t*)data;
        *hdr.param = new (MemAlloc(sizeof(PartyButton), MEM_ZERO, __FILE__, __LINE__))
            PartyButton{hdr.frameId, type, false, {}, TEXT_NONE};
        PartyButton& button = Get(hdr);
        // Each of the two calls does nothing for a kind that isn't its own. The UpdateTip after
        // them serves the remaining kinds; for remove and leave it finds the tip already set.
        UpdateRemove(button, false);
        UpdateLeave(button, false);
        UpdateTip(button);
        // All kinds register for the same messages; those that don't concern a kind end in the
        // early returns of UpdateRemove and UpdateLeave.
        for (unsigned msg : {UI_MSG_PARTY_SEARCH_CLOSED, UI_MSG_PARTY_SEARCH_OPENED, UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED,
                             UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED, UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_REMOVED,
                             UI_MSG_PARTY_CHANGED, UI_MSG_PARTY_PLAYER_ADDED, UI_MSG_PARTY_PLAYER_REMOVED,
                             UI_MSG_PARTY_MEMBERSHIP_LOCK})
            FrameRegisterMsg(hdr.frameId, msg);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (LeftPress(data)) Get(hdr).pressed = true;
        break;
    case FRAME_MSG_MOUSE_UP: {
        PartyButton& button = Get(hdr);
        // The press is forgotten even if the release lies outside the button, so dragging off it
        // and letting go cancels the click.
        if (!LeftPress(data) || !button.pressed) break;
        button.pressed = false;
        if (Inside(hdr.frameId, *(const FrameMouseMsg*)data)) Act(button);
        break;
    }
    case PT_PARTY_BUTTON_MSG_SELECTION: {
        PartyButton& button = Get(hdr);
        button.selection = *(const PtSelection*)data;
        UpdateRemove(button);
        return 0;
    }
    // These act directly, without the test for a press or for the mouse position, as no mouse
    // message comes with them.
    case PT_PARTY_BUTTON_MSG_ACT:
    case CTL_MSG_CLICK: Act(Get(hdr)); return 0;
    case UI_MSG_PARTY_SEARCH_CLOSED:
    // Opening or closing the search changes nothing held in the button, so it only needs drawing
    // again.
    case UI_MSG_PARTY_SEARCH_OPENED: FrameInvalidate(hdr.frameId); break;
    case UI_MSG_PARTY_CHANGED: UpdateRemove(Get(hdr)); break;
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
        UpdateRemove(Get(hdr));
        UpdateLeave(Get(hdr));
        break;
    // Arrivals and departures change the member count, on which only the leave button depends.
    case UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED:
    case UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED:
    case UI_MSG_PARTY_HERO_ADDED:
    case UI_MSG_PARTY_HERO_REMOVED:
    case UI_MSG_PARTY_PLAYER_ADDED:
    case UI_MSG_PARTY_PLAYER_REMOVED: UpdateLeave(Get(hdr)); break;
    }
    return FrameDefProc(header, data, result);
}

// The invite button: a click, or message 96, tells the parent with notification 10.
unsigned PtInviteButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlBtnProc; break;
    case FRAME_MSG_CREATE: UiTipSetText(hdr.frameId, 0, TextEncodeId(TIP_INVITE)); break;
    case FRAME_MSG_MOUSE_DOWN:
        // This button has no object of its own; the frame's user data is its pressed flag, 1 from
        // a left press until the left release.
        if (LeftPress(data)) FrameSetUserData(hdr.frameId, 1);
        break;
    case FRAME_MSG_MOUSE_UP:
        if (!LeftPress(data) || !FrameGetUserData(hdr.frameId)) break;
        FrameSetUserData(hdr.frameId, 0);
        FrameNotify(hdr.frameId, PT_INVITE_BUTTON_NOTIFY_CLICK, nullptr, nullptr);
        break;
    case PT_INVITE_BUTTON_MSG_CLICK:
    case CTL_MSG_CLICK: FrameNotify(hdr.frameId, PT_INVITE_BUTTON_NOTIFY_CLICK, nullptr, nullptr); return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Draws only if the highlight's own layer is to be rebuilt: the shift binds before the &,
        // so layer 5 tests the bit 0x20.
        if (build.invalid & 1u << HIGHLIGHT_LAYER)
            UiArtDrawHighlight(hdr.frameId, &build.frame, false,
                               FrameIsEnabled(hdr.frameId) && FrameIsMouseOver(hdr.frameId), HIGHLIGHT_LAYER, nullptr);
        break;
    }
    // The highlight is worked out while drawing, so entering or leaving with the mouse must ask
    // for a redraw.
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(hdr.frameId); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A fixed square; returning 0 right after keeps FrameDefProc from handling the measure as
        // well.
        measure.size[0] = measure.size[1] = INVITE_SIDE;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// The numbered check button of a hero or pet entry: the number white, yellow under the mouse, grey when disabled,
// one unit above its box, and the highlight under the mouse.
unsigned PtAgentCommanderBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Unlike the invite button's, this highlight doesn't depend on the button being enabled.
        if (build.invalid & 1u << COMMANDER_HIGHLIGHT_LAYER)
            UiArtDrawHighlight(hdr.frameId, &build.frame, false, FrameIsMouseOver(hdr.frameId),
                               COMMANDER_HIGHLIGHT_LAYER, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(hdr.frameId); break;
    case CTL_BTN_MSG_DRAW_LABEL: {
        const FrameTextMsg& text = *(const FrameTextMsg*)data;
        // Disabled is tested first, so a disabled button's number stays grey even under the mouse.
        const uint32_t color = !FrameIsEnabled(hdr.frameId)    ? COLOR_NUMBER_DISABLED
                               : FrameIsMouseOver(hdr.frameId) ? COLOR_NUMBER_HOVER
                                                               : COLOR_NUMBER;
        // Both y edges move by the same 1, so the box keeps its height: 0 to 20 becomes 1 to 21.
        const MathRect raised = {text.rect.x0, text.rect.y0 + 1, text.rect.x1, text.rect.y1 + 1};
        // The font flag is added, not or-ed, so text.fontFlags must come without 0x40 set.
        // Returning 0 afterwards ends the message here, as this call has already placed the label.
        FrameAddText(hdr.frameId, text.text, text.length, &raised, text.layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                     text.fontFlags + LABEL_FONT_FLAGS, color, text.params, text.models, LABEL_LAYER);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = COMMANDER_SIDE;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
