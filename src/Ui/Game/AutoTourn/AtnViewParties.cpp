// The view of one tournament: its detail, the instance and party-list mode choices, and the parties of the shown
// instance; and the mode menu's pictures.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/AutoTourn/AtnLocal.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"
#include "Ui/Game/Controls/UiTip.h"

namespace {

// Shows one tournament and keeps its choices in step with the client. The owner drives it by
// messages: the tournament first, then the instance, since SetInstance passes both ids to the
// party list. Choices made by the player are not applied here but reported upward, and take effect
// when the owner's instance or mode message comes in. Changed compares the client's state with the
// stored instance count and phase and refills the choices when they differ, while Refresh renews
// parties, detail and heading. AtnModeMenuEntryProc draws the mode menu's button and entries from
// three image lists shared by all its frames.
constexpr unsigned HEADING_STYLE = 0x80100, CHOICE_STYLE = 0x100, BUTTON_STYLE = 0x40100, DETAIL_STYLE = 0x100;
constexpr unsigned HEADING_TEXT_STYLE = 8;
constexpr TextStringId TEXT_BACK = 27, TEXT_CLOSE = 40, TEXT_INSTANCE_BEFORE = 63454, TEXT_INSTANCE_OWN = 63060,
                       TEXT_INSTANCE = 63059, TEXT_HEADING_IDLE = 59860, TEXT_HEADING_SOON = 59858,
                       TEXT_HEADING = 73505;
constexpr TextStringId TEXT_MODE_TIP[2] = {64052, 64054};
constexpr float BUTTON_WIDTH = 120;
// The menu's buttons and entries read their value through a pointer that outlives them.
const uintptr_t MODE_VALUES[2] = {ATN_MODE_GROUPED, ATN_MODE_FLAT};
struct ModeEntry {
    uint32_t value;
    TextStringId text;
};
// This is the order in which the entries are added to the opened menu, flat first; it is
// independent of the numeric order of the modes.
constexpr ModeEntry MODE_ENTRIES[2] = {{ATN_MODE_FLAT, 64053}, {ATN_MODE_GROUPED, 64051}};

// The mode menu's art, made with the first of its frames and closed with the last.
HFrameImageList s_iconImageList, s_backgroundImageList, s_highlightImageList;
constexpr char16_t ICON_ART[] = {0x7D9F, 0x0104, 0}, BACKGROUND_ART[] = {0x7D9D, 0x0104, 0},
                   HIGHLIGHT_ART[] = {0x573B, 0x0102, 0};

class CViewParties : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId heading = FrameCreate(m_frameId, HEADING_STYLE, ATN_VIEW_CHILD_HEADING, CtlTextProc, 0, nullptr);
        FrameSetTextStyle(heading, HEADING_TEXT_STYLE);
        FrameCreate(m_frameId, CHOICE_STYLE, ATN_VIEW_CHILD_INSTANCES, UiCtlDropListProc, 0, nullptr);
        // The structure is a local and serves only during the creation below, while the value it
        // points to is static. The menu starts as grouped until SetMode sets another mode.
        const UiCtlDropMenuCreate button = {AtnModeMenuEntryProc, (uintptr_t)&MODE_VALUES[ATN_MODE_GROUPED]};
        FrameCreate(m_frameId, CHOICE_STYLE, ATN_VIEW_CHILD_MODE, UiCtlDropMenuProc, (uintptr_t)&button, nullptr);
        Button(ATN_VIEW_CHILD_BACK, TEXT_BACK);
        Button(ATN_VIEW_CHILD_CLOSE, TEXT_CLOSE);
        FrameCreate(m_frameId, 0, ATN_VIEW_CHILD_PARTIES, AtnPartyListProc, 0, nullptr);
        FrameCreate(m_frameId, DETAIL_STYLE, ATN_VIEW_CHILD_DETAIL, AtnTournamentDetailProc, 0, nullptr);
    }

    // The button's visibility doubles as the record of where the view came from: Gone reads it to
    // choose between going back and closing, and the layout reads it to place the row.
    void ShowBack(bool show) {
        FrameShow(Child(ATN_VIEW_CHILD_BACK), show);
        FrameUpdateRect(m_frameId);
    }
    // The count and phase are stored before FillInstances and ShowModeMenu, which read them from
    // the members. The instance is left as it was until SetInstance changes it.
    void SetTournament(uint32_t tournamentId) {
        m_tournamentId = tournamentId;
        FrameSendMsg(Child(ATN_VIEW_CHILD_DETAIL), ATN_DETAIL_MSG_SET, (void*)(uintptr_t)tournamentId, nullptr);
        const MissionCliTournament* t = MissionCliGetTournament(tournamentId);
        // The id must name a tournament the client has at this moment. One that vanishes later is
        // handled by Changed and Refresh, which leave the view.
        ASSERT_TEXT(t, "tourn");
        m_instanceCount = IAtn::InstanceCount(*t);
        m_phase = IAtn::TournGetPhase(*t);
        FillInstances(*t);
        ShowModeMenu();
    }
    void SetInstance(uint32_t instance) {
        // Instances count from 1, and 0 stands for none chosen yet, so it can't be set.
        ASSERT_TEXT(instance, "instanceId");
        m_instance = instance;
        FrameId instances = Child(ATN_VIEW_CHILD_INSTANCES);
        // The drop list counts rows from 0, so instance 3 is row 2. An instance beyond the filled
        // rows leaves the choice alone but still goes to the party list.
        if (instance <= CtlDropListGetCount(instances))
            FrameSendMsg(instances, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)(instance - 1), nullptr);
        // The pair is a local array, so the party list has to take both ids out of it before the
        // call returns.
        const uint32_t ids[2] = {m_tournamentId, instance};
        FrameSendMsg(Child(ATN_VIEW_CHILD_PARTIES), ATN_PARTIES_MSG_SET, (void*)ids, nullptr);
    }
    // One call updates the stored preference, the menu, its hint and the party list, so the four
    // can't show different modes.
    void SetMode(uint32_t mode) {
        PrefSetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, mode);
        FrameId menu = Child(ATN_VIEW_CHILD_MODE);
        FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_SET_VALUE, (void*)(uintptr_t)mode, nullptr);
        // The menu writes its button's frame id here; if it stays 0 there is no button to carry a
        // hint and that step is skipped.
        uint32_t button = 0;
        FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, &button, nullptr);
        // The comparison gives the index: 0 for grouped and 1 for flat.
        if (button) UiTipSetText(button, 0, TextEncodeId(TEXT_MODE_TIP[mode == ATN_MODE_FLAT]));
        FrameSendMsg(Child(ATN_VIEW_CHILD_PARTIES), ATN_PARTIES_MSG_MODE, (void*)(uintptr_t)mode, nullptr);
    }
    void Changed() {
        if (!m_tournamentId) return;
        const MissionCliTournament* t = MissionCliGetTournament(m_tournamentId);
        // Nothing below may run without a tournament, so the view asks to be left and stops.
        if (!t) return Gone();
        FrameSendMsg(Child(ATN_VIEW_CHILD_DETAIL), ATN_DETAIL_MSG_REFRESH, nullptr, nullptr);
        // Refilling clears the drop list, so it is done once at the end even if both count and
        // phase changed, and not at all if neither did.
        bool refill = false;
        if (IAtn::InstanceCount(*t) != m_instanceCount) {
            m_instanceCount = IAtn::InstanceCount(*t);
            refill = true;
        }
        uint32_t phase = IAtn::TournGetPhase(*t);
        if (phase != m_phase) {
            m_phase = phase;
            ShowModeMenu();
            refill = true;
        }
        if (refill) FillInstances(*t);
    }
    void Refresh() {
        // The party list has nothing to rebuild until both ids have been set, so an early refresh
        // does nothing.
        if (!m_tournamentId || !m_instance) return;
        const MissionCliTournament* t = MissionCliGetTournament(m_tournamentId);
        if (!t) return Gone();
        FrameSendMsg(Child(ATN_VIEW_CHILD_PARTIES), ATN_PARTIES_MSG_REBUILD, nullptr, nullptr);
        FrameSendMsg(Child(ATN_VIEW_CHILD_DETAIL), ATN_DETAIL_MSG_REFRESH, nullptr, nullptr);
        uint32_t period = IAtn::Period(*t);
        // Periods 0 and 5 share one heading and 1 has its own. Any other, such as 3, gets the
        // general heading with the tournament's kind as parameter 10.
        const CodedString* heading = period == 0 || period == 5 ? TextEncodeId(TEXT_HEADING_IDLE)
                                     : period == 1              ? TextEncodeId(TEXT_HEADING_SOON)
                                                                : TextEncode(TEXT_HEADING, 10u, IAtn::KindText(*t), 0u);
        CtlTextSetCodedText(Child(ATN_VIEW_CHILD_HEADING), heading);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case ATN_VIEW_CHILD_BACK:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Notify(ATN_VIEW_NOTIFY_BACK, 0);
            break;
        case ATN_VIEW_CHILD_CLOSE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Notify(ATN_VIEW_NOTIFY_CLOSE, 0);
            break;
        case ATN_VIEW_CHILD_INSTANCES:
            // The notice carries a row counted from 0; adding 1 turns row 0 into instance 1, the
            // reverse of the step in SetInstance.
            if (notify.notifyId == CTL_DROPLIST_NOTIFY_SELECT)
                Notify(ATN_VIEW_NOTIFY_INSTANCE, (uint32_t)(uintptr_t)notify.data + 1);
            break;
        case ATN_VIEW_CHILD_MODE:
            // The entries are supplied each time the menu reports that it opened, so they are not
            // part of the frame's creation.
            if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_OPENED) {
                for (const ModeEntry& mode : MODE_ENTRIES) {
                    // The mode serves as index into MODE_VALUES, so grouped must be 0 and flat 1
                    // for each entry to point at its own value. The entry itself is a local, the
                    // value behind it static.
                    const UiCtlDropMenuEntry entry = {mode.value, AtnModeMenuEntryProc,
                                                      (uintptr_t)&MODE_VALUES[mode.value], TextEncodeId(mode.text)};
                    FrameSendMsg(notify.childId, UI_CTL_DROP_MENU_MSG_ADD, (void*)&entry, nullptr);
                }
            }
            if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN)
                Notify(ATN_VIEW_NOTIFY_MODE, (uint32_t)(uintptr_t)notify.data);
            break;
        }
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float line = FrameGetTextHeight(m_frameId);
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameSetMargins(Child(ATN_VIEW_CHILD_DETAIL), TOP | FILL_H | STACK_V, &rect, nullptr);
        FrameMarginsInset(line, TOP, &rect);
        // A row as high as its tallest shown member: the heading at the left, the choices at the right.
        FrameId heading = Child(ATN_VIEW_CHILD_HEADING), instances = Child(ATN_VIEW_CHILD_INSTANCES),
                mode = Child(ATN_VIEW_CHILD_MODE);
        // The heading gives the starting height and a shown choice can raise it; with a heading of
        // 18 and a drop list of 24, the row is 24 high.
        float width = rect.x1 - rect.x0, rowHeight = FrameGetPreferredSizeWithin(heading, {width, 0}).y;
        for (FrameId choice : {instances, mode})
            if (FrameIsShown(choice))
                rowHeight = std::max(rowHeight, FrameGetPreferredSizeWithin(choice, {width, 0}).y);
        // The top edge is y1, so the row hangs down from it: between 0 and 300, a height of 24
        // gives 276 to 300. The maximum keeps the row from reaching below the space when that is
        // lower than the row.
        MathRect row = {rect.x0, std::max(rect.y0, rect.y1 - rowHeight), rect.x1, rect.y1};
        FrameSetMargins(heading, LEFT | CENTER | STACK_H, &row, nullptr);
        // The first one placed gets the right edge, so the mode menu stands outermost with the
        // instances to its left. A hidden choice takes no room.
        for (FrameId choice : {mode, instances})
            if (FrameIsShown(choice)) FrameSetMargins(choice, RIGHT | CENTER | STACK_H, &row, nullptr);
        // The row was placed in its own rectangle, so its height must be taken off here. With a
        // line of 15 the gap is 7.5 rounded up to 8, and a row of 24 takes 32 in all.
        FrameMarginsInset(rowHeight + std::ceil(line / 2), TOP, &rect);
        FrameMarginsParams close = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
        // Stacking the buttons sideways uses up width, so they get a copy and the party list keeps
        // the full width.
        MathRect buttons = rect;
        FrameSetMargins(Child(ATN_VIEW_CHILD_CLOSE), BOTTOM | RIGHT | STACK_H, &buttons, &close);
        // Placed after the close button, so it stands to its left; when hidden it is skipped and
        // close keeps its place.
        if (FrameId back = Child(ATN_VIEW_CHILD_BACK); FrameIsShown(back)) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
            FrameSetMargins(back, BOTTOM | RIGHT | STACK_H, &buttons, &params);
        }
        // The placed height is filled in when the close button is positioned, so this must come
        // after it. That button is placed in every layout, which makes its height valid with or
        // without the back button.
        FrameMarginsInset(close.placedHeight + line, BOTTOM, &rect);
        FrameSetMargins(Child(ATN_VIEW_CHILD_PARTIES), FILL_H | FILL_V, &rect, nullptr);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void Button(unsigned code, TextStringId text) {
        FrameId button = FrameCreate(m_frameId, BUTTON_STYLE, code, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(button, TextEncodeId(text));
    }
    void Notify(unsigned notifyId, uint32_t word) { FrameNotify(m_frameId, notifyId, (void*)(uintptr_t)word, nullptr); }
    // Back to the list when the view came from it, else the window closes.
    void Gone() { Notify(FrameIsShown(Child(ATN_VIEW_CHILD_BACK)) ? ATN_VIEW_NOTIFY_BACK : ATN_VIEW_NOTIFY_CLOSE, 0); }
    // The menu is hidden in phase 0 and when there are no instances; it shows, for example, in
    // phase 2 with 3 instances. The stored phase and count must be current when this is called.
    void ShowModeMenu() {
        FrameShow(Child(ATN_VIEW_CHILD_MODE), m_phase != 0 && m_instanceCount != 0);
        FrameUpdateRect(m_frameId);
    }
    void FillInstances(const MissionCliTournament& t) {
        FrameId instances = Child(ATN_VIEW_CHILD_INSTANCES);
        // Cleared before the count is tested, so that a hidden drop list holds no old rows either.
        FrameSendMsg(instances, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        FrameShow(instances, m_instanceCount != 0);
        FrameUpdateRect(m_frameId);
        if (!m_instanceCount) return;
        // The value is compared with instance numbers, which start at 1, so a player without a
        // registration, with 0, matches no row.
        uint32_t own = MissionCliGetTournamentRegistration(t.tournamentId);
        for (uint32_t i = 1; i <= m_instanceCount; ++i) {
            // Phase 0 comes first and gives the same text to all rows, even the player's own. In
            // another phase, with 3 instances and own 2, only the second row gets the own text.
            TextStringId text = m_phase == 0 ? TEXT_INSTANCE_BEFORE : i == own ? TEXT_INSTANCE_OWN : TEXT_INSTANCE;
            CtlDropListAddItem(instances, TextEncode(text, 1u, i, 0u), i);
        }
        // Clearing removed the selected row, so the instance is selected again once the rows
        // exist. If the count fell from 4 to 3 while instance 4 was shown, no row is selected.
        if (m_instance && m_instance <= m_instanceCount)
            FrameSendMsg(instances, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)(m_instance - 1), nullptr);
    }

    // Zero in the two ids means not set yet, which Changed and Refresh test before they ask the
    // client for anything.
    uint32_t m_instanceCount = 0, m_instance = 0, m_phase = IAtn::PHASE_NONE, m_tournamentId = 0;
};

template <class T> T* Instance(const FrameMsgHdr* hdr) {
    return static_cast<T*>(UiCtlInstanceGet(*hdr));
}

// Stops at once if a picture is asked for while the image lists don't exist, that is, before the
// class is set up or after it is torn down.
HFrameImageList Need(HFrameImageList list) {
    if (!list) FATAL("imageList");
    return list;
}

} // namespace

unsigned AtnViewPartiesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // The view's own messages carry a 32-bit value in the data pointer. For the others the pointer
    // is passed on whole and this shortened copy goes unused.
    uint32_t word = (uint32_t)(uintptr_t)data;
    switch (hdr->msgId) {
    case ATN_VIEW_MSG_SHOW_BACK: Instance<CViewParties>(hdr)->ShowBack(word != 0); return 0;
    case ATN_VIEW_MSG_REFRESH: Instance<CViewParties>(hdr)->Refresh(); return 0;
    case ATN_VIEW_MSG_INSTANCE: Instance<CViewParties>(hdr)->SetInstance(word); return 0;
    case ATN_VIEW_MSG_MODE: Instance<CViewParties>(hdr)->SetMode(word); return 0;
    case ATN_VIEW_MSG_CHANGED: Instance<CViewParties>(hdr)->Changed(); return 0;
    case ATN_VIEW_MSG_TOURNAMENT: Instance<CViewParties>(hdr)->SetTournament(word); return 0;
    }
    return UiCtlInstanceProc<CViewParties>(hdr, data, result);
}

unsigned AtnModeMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    // Makes the frame a drop-menu button with its own pictures. What isn't answered below falls
    // through to FrameDefProc, and the class messages go there too after their work here.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlDropMenuBtnProc; break;
    case FRAME_MSG_CLASS_INIT:
        // The lists are shared by all frames of the class, so a second setup without a teardown
        // between would lose the open handles; it stops instead.
        if (s_iconImageList) FATAL("!s_iconImageList");
        if (s_backgroundImageList) FATAL("!s_backgroundImageList");
        if (s_highlightImageList) FATAL("!s_highlightImageList");
        s_iconImageList = FrameImageListCreateFromArt(GR_FORMAT_DXT5, 7, 18, {24, 24}, {128, 32}, ICON_ART, 4);
        s_backgroundImageList =
            FrameImageListCreateFromArt(GR_FORMAT_DXT5, 7, 18, {24, 24}, {64, 64}, BACKGROUND_ART, 3);
        s_highlightImageList =
            FrameImageListCreateFromArt(GR_FORMAT_DXTL, 14, 0x100000, {32, 32}, {32, 32}, HIGHLIGHT_ART, 1);
        break;
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_iconImageList);
        HandleCloseSafe(s_backgroundImageList);
        HandleCloseSafe(s_highlightImageList);
        // The setup checks demand null handles, so without this reset the class couldn't be set up
        // a second time.
        s_iconImageList = s_backgroundImageList = s_highlightImageList = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& content = *(const FrameMsgBuildContent*)data;
        HGrModel* out = (HGrModel*)content.data;
        switch (content.element) {
        case 1: FrameAddImage(hdr->frameId, &content.rect, Need(s_backgroundImageList), 2, content.layer, out); break;
        case 2: FrameAddImage(hdr->frameId, &content.rect, Need(s_backgroundImageList), 1, content.layer, out); break;
        case 3: FrameAddImage(hdr->frameId, &content.rect, Need(s_highlightImageList), 0, content.layer, out); break;
        case 4:
        case 5: {
            // There are icons for the two modes 0 and 1; a larger value draws no icon but still
            // counts as handled.
            if (content.param > 1) break;
            // Each mode has a pair of icons, one for each element. Mode 0 gives image 3 for
            // element 4 and image 2 for element 5; mode 1 gives 1 and 0.
            unsigned image = (content.param == 0 ? 2 : 0) + (content.element == 4 ? 1 : 0);
            FrameAddImage(hdr->frameId, &content.rect, Need(s_iconImageList), image, content.layer, out);
            break;
        }
        default: return FrameDefProc(hdr, data, result);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The same 24 by 24 as the icon and background images are created with, so the frame's
        // size has to change together with them.
        measure.size[0] = measure.size[1] = 24;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
