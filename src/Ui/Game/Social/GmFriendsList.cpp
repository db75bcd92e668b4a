/*
 * Builds the friends window: a status bar and five groups of listed people, or a reauthentication
 * panel while the friends service is not ready. Friend table messages enter at the content frame,
 * which passes them to the groups, and each group makes or removes entry frames coded by friendId.
 * User input climbs the other way as nested notifications, and handlers there mostly call the
 * Friend functions instead of editing the lists. Frames are therefore brought up to date when the
 * table's messages come back. Open groups and the instance count are shared state outside the
 * frames.
 */
#include "Ui/Game/Social/GmFriendsList.h"

#include <initializer_list>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Comm/CommCli.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Friend/Friend.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Const/ConstFilterChat.h"
#include "Net/GameLib/GmChatText.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCharAction.h"
#include "Ui/UiBox.h"

namespace {

// These tag the arguments of TextEncode and TextConcat: each tag is followed by its value, and the
// argument list ends with 0u.
constexpr unsigned TEXT_PARAM_LITERAL = 7, TEXT_PARAM_LITERAL_2 = 8, TEXT_PARAM_CODED_2 = 11;
constexpr TextStringId TEXT_LITERAL = 8, TEXT_NAMES = 489, TEXT_IN_MAP = 2067, TEXT_STATUS_LABEL = 490,
                       TEXT_STATUS_AWAY = 495, TEXT_STATUS_BUSY = 496;
constexpr TextStringId TEXT_RENAME = 445, TEXT_CANCEL = 444, TEXT_OLD_NAME = 87531, TEXT_NEW_NAME = 87532,
                       TEXT_INVALID_NAME = 715, TEXT_FILTERED_NAME = 1275;
constexpr uint32_t COLOR_NAME_HOVER = 0xFFFFF5DF, COLOR_LABEL = 0xFFF0F0F0, COLOR_OWN_NAME = 0xFFFFEAB8,
                   COLOR_ERROR = 0xFFFC423B;
constexpr unsigned CONTENT_STYLE = 128, VIEW_STYLE = 0x20080, GROUP_ITEMS_STYLE = 0x300, ADD_BOX_STYLE = 0x92E000,
                   NAME_STYLE_WHISPER = 0xA0000, NAME_STYLE = 0xA0002, TEXT_FORMAT = 16, RENAME_STYLE = 0x30;
constexpr unsigned NAME_CHARS = FRIEND_NAME_CHARS - 1;
// The add boxes are enabled while the category's count is below its limit, so the 100th friend can
// still be typed at a count of 99 and the box goes away at 100.
constexpr unsigned FRIEND_LIMIT = 100, IGNORE_LIMIT = 20;

// Group messages and notifications of this window family.
enum : unsigned {
    // Each frame kind has its own numbering from FRAME_MSG_EX, so the values overlap: FRAME_MSG_EX
    // + 2 removes an entry when sent to a group, refreshes the status bar, and asks an entry
    // whether it is current. A message must only go to the kind of frame it is meant for.
    GROUP_MSG_ADD = FRAME_MSG_EX,
    GROUP_MSG_SET_ADD_BOXES = FRAME_MSG_EX + 1,
    GROUP_MSG_REMOVE = FRAME_MSG_EX + 2,
    GROUP_MSG_RESET_ADD_BOXES = FRAME_MSG_EX + 3,
    GROUP_MSG_PRUNE = FRAME_MSG_EX + 4,
};
// Past the frame list's item protocol. ENTRY_MSG_SHOWS's result: whether the entry shows the table's record.
constexpr unsigned STATUS_MSG_REFRESH = FRAME_MSG_EX + 2, CONTENT_MSG_RESYNC = FRAME_MSG_EX;
constexpr unsigned ENTRY_MSG_SHOWS = FRAME_MSG_EX + 2;

// The three notifications below share one value. The receiver tells them apart by who sent them,
// through childCode and the level of nesting, not by the id.
constexpr unsigned NOTIFY_ACTION = FRAME_NOTIFY_EX;   // an entry to its group: the action
constexpr unsigned NOTIFY_NAME = FRAME_NOTIFY_EX;     // a group to the content: the typed name
constexpr unsigned NOTIFY_SELECTED = FRAME_NOTIFY_EX; // the status list's selection, a header's toggle, a button
constexpr unsigned EDIT_NOTIFY_COMMIT = CTL_EDIT_NOTIFY_ENTER, EDIT_NOTIFY_CANCEL = CTL_EDIT_NOTIFY_ESCAPE,
                   EDIT_NOTIFY_TAB = CTL_EDIT_NOTIFY_TAB;

enum : uint32_t {
    // The low six bits go to the action button as they are, and the whisper bit is one of them.
    // For group 0, 0x6D & 0x3F gives 0x2D for the button, while the remaining 0x40 asks for an add
    // box.
    GROUP_FLAG_ACTIONS = 0x3F,
    GROUP_FLAG_WHISPER = 0x1,
    GROUP_FLAG_ADD_FRIEND = 0x40,
    GROUP_FLAG_ADD_IGNORE = 0x80,
};
// One row per group, indexed by the group number that GmFriendsListGroupOf returns, so the row
// order cannot change without that function.
struct GroupRow {
    TextStringId header;
    uint32_t flags;
    uint32_t nameColor;
    // Read only for groups with an add box, which is why rows without one hold 0.
    TextStringId hint;
};
// Flags traced: 0x6D has 0x40 and gets the friend box, 0xB2 has 0x80 and gets the ignore box, and
// the other three rows have neither. The whisper bit is set in 0x6D and 0x0B but not in 0x2C or
// 0xB2.
const GroupRow GROUPS[FRIEND_GROUPS] = {
    {486, 0x6D, 0xFFFFEAB8, 497}, {487, 0x2C, 0xFFA0A0A0, 0},   {488, 0xB2, 0xFFF0F0F0, 498},
    {59771, 0x0B, 0xFFF0F0F0, 0}, {59772, 0x0B, 0xFFF0F0F0, 0},
};

// The status list in its order: text, status sent.
struct StatusRow {
    TextStringId text;
    unsigned status;
};
const StatusRow STATUS_ROWS[FRIEND_STATUSES] = {{494, 1}, {491, 3}, {492, 2}, {493, 0}};
// The inverse of STATUS_ROWS: indexed by status, it gives the row to select. Status 3 gives 1, and
// STATUS_ROWS[1] holds status 3. A change to the order of the rows has to be made in both tables.
const unsigned STATUS_INDEX[FRIEND_STATUSES] = {3, 0, 2, 1};

// Bit g: group g is open; kept for the run of the program.
uint32_t s_openGroups = 0x1F;
// Raised and lowered by FriendsProc to hold the window to one instance at a time.
unsigned s_instanceCount;

void SetTextColor(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
}

// For frames the code cannot go on without: a missing one ends in FATAL with the given name, so
// callers use the result without a test.
FrameId Need(FrameId frame, const char* what) {
    if (!frame) FATAL(what);
    return frame;
}

// The text of the edit box, at most the name's characters.
void ReadName(FrameId edit, char16_t (&name)[FRIEND_NAME_CHARS]) {
    // Emptied first, so the name reads as empty if the edit box writes nothing.
    name[0] = 0;
    // The capacity travels in the data pointer and the text comes back through the result pointer.
    FrameSendMsg(edit, CTL_EDIT_MSG_GET_TEXT, (void*)(uintptr_t)FRIEND_NAME_CHARS, name);
    // Ends the string at the last slot whatever the box wrote, so callers can scan for the
    // terminator.
    name[NAME_CHARS] = 0;
}

// Entry: one listed person.

struct Entry : CtlInstance {
    // FRIEND_GROUPS stands for "no group" until OnCreate sets the real one.
    unsigned m_group = FRIEND_GROUPS;
    FriendEntry m_shown = {}; // the record the entry was made from

    void OnCreate(uintptr_t param) {
        const FriendEntry* entry = (const FriendEntry*)param;
        ASSERT_TEXT(entry, "msg.createParam");
        // The whole record is kept, not just the parts on display, because Shows later compares it
        // with the table to decide whether this frame can stay.
        m_shown = *entry;
        m_group = GmFriendsListGroupOf(*entry);
        // GmFriendsListGroupOf returns FRIEND_GROUPS for a category without a group. Content::Add
        // drops such records before they get here, and the check guards the GROUPS lookup that
        // follows.
        ASSERT(m_group < FRIEND_GROUPS);
        const GroupRow& row = GROUPS[m_group];
        // Groups 0, 3 and 4 show the character name and the map. Groups 1 and 2 show the friend
        // name alone. The character name is added only when it is present and differs from the
        // friend name, so the same name is not written twice.
        bool detailed = m_group == 0 || m_group >= 3;
        const CodedString* name = detailed && entry->charName[0] && StrCmp(entry->charName, entry->friendName)
                                      ? TextEncode(TEXT_NAMES, TEXT_PARAM_LITERAL, entry->friendName,
                                                   TEXT_PARAM_LITERAL_2, entry->charName, 0u)
                                      : TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL, entry->friendName, 0u);
        // The map is appended only for a nonzero location that has client data; otherwise the name
        // stands without it.
        if (detailed && entry->location) {
            const MissionClientData* map = ConstMissionGetClientData(entry->location);
            if (map)
                name = TextConcat(name, TEXT_IN_MAP, TEXT_PARAM_LITERAL, u"", TEXT_PARAM_CODED_2,
                                  TextEncodeId(map->name), 0u);
        }
        const GmCharActionCreate action = {row.flags & GROUP_FLAG_ACTIONS, entry->friendName};
        FrameId button =
            FrameCreate(m_frameId, 0, FRIENDS_ENTRY_CHILD_ACTION, GmCharActionProc, (uintptr_t)&action, nullptr);
        Need(button, "actionButton");
        FrameAddClass(button, UiArtArrowButtonProc, 0);
        FrameId text = FrameCreate(m_frameId, row.flags & GROUP_FLAG_WHISPER ? NAME_STYLE_WHISPER : NAME_STYLE,
                                   FRIENDS_ENTRY_CHILD_NAME, CtlTextProc, 0, nullptr);
        Need(text, "nameText");
        CtlSendValue89(text, TEXT_FORMAT);
        CtlTextSetCodedText(text, name);
        SetTextColor(text, row.nameColor);
        // Only status 2 and 3 get a label. For other values the child is not created, so OnLayout
        // has to test for it.
        TextStringId status = entry->status == 2   ? TEXT_STATUS_BUSY
                              : entry->status == 3 ? TEXT_STATUS_AWAY
                                                   : TextStringId(0);
        if (status) {
            FrameId label = FrameCreate(m_frameId, 0, FRIENDS_ENTRY_CHILD_STATUS, CtlTextProc,
                                        (uintptr_t)TextEncodeId(status), nullptr);
            SetTextColor(label, COLOR_LABEL);
        }
    }
    // Passes the button's chosen action up to the group. A press on the name text arrives as a
    // child notification, so it is handed to OnMouseDown and acts like a press on the entry
    // itself.
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == FRIENDS_ENTRY_CHILD_ACTION && notify.notifyId == GM_CHAR_ACTION_NOTIFY_CHOSEN)
            FrameNotify(m_frameId, NOTIFY_ACTION, notify.data, nullptr);
        else if (notify.childCode == FRIENDS_ENTRY_CHILD_NAME && notify.notifyId == FRAME_NOTIFY_CHILD_MOUSE_DOWN)
            OnMouseDown(notify.data, nullptr);
    }
    void OnMouseDown(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // The press sends the same action as the button's whisper choice, so both end in
        // Group::Act. Groups without the whisper flag ignore it.
        if (mouse.button == FRAME_BUTTON_LEFT && mouse.flags & 1 && GROUPS[m_group].flags & GROUP_FLAG_WHISPER)
            FrameNotify(m_frameId, NOTIFY_ACTION, (void*)(uintptr_t)CHAR_ACTION_WHISPER, nullptr);
    }
    void OnMouseOverChild(bool over) {
        FrameId text = FrameGetChild(m_frameId, FRIENDS_ENTRY_CHILD_NAME);
        // A disabled name keeps its colour. Leaving the text restores the group's colour from the
        // table, not a saved one.
        if (FrameIsEnabled(text)) SetTextColor(text, over ? COLOR_NAME_HOVER : GROUPS[m_group].nameColor);
    }
    void OnMouseOverChanged(void* data, void*) {
        const FrameId* ids = (const FrameId*)data;
        FrameId text = FrameGetChild(m_frameId, FRIENDS_ENTRY_CHILD_NAME);
        // The first id is treated as the frame now under the mouse and the second as the one
        // before it. Moves that involve neither side of the name text change nothing.
        if (ids[0] == text || ids[1] == text) OnMouseOverChild(ids[0] == text);
    }
    // One unit of space above and below, none at the sides.
    void OnGetPadding(void*, void* result) { *(MathRect*)result = {0, 1, 0, 1}; }
    // Whether the entry still shows the table's record in this group.
    bool Shows(const FriendEntry* entry) const {
        // Compares the raw bytes of the full record, so a change in any field makes the entry
        // stale, even one it does not display. A record gone from the table arrives as null and
        // also counts as stale.
        return entry && GmFriendsListGroupOf(*entry) == m_group && !MemCmp(&m_shown, entry, sizeof m_shown);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        // Placement order matters: each STACK_H child takes its width out of margins, so the
        // button and the optional status label go first and the name fills what is left.
        FrameSetMargins(FrameGetChild(m_frameId, FRIENDS_ENTRY_CHILD_ACTION), LEFT | FILL_V | STACK_H, &margins,
                        nullptr);
        if (FrameId status = FrameGetChild(m_frameId, FRIENDS_ENTRY_CHILD_STATUS))
            FrameSetMargins(status, RIGHT | CENTER | STACK_H, &margins, nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, FRIENDS_ENTRY_CHILD_NAME), FILL_H | CENTER, &margins, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 button = FrameGetPreferredSize(FrameGetChild(m_frameId, FRIENDS_ENTRY_CHILD_ACTION));
        // The name is measured in the width beside the button, since it may need more height
        // there. With a width of 200 and a button 20 wide it gets 180, and the taller of the two
        // sets the entry's height.
        Vec2 name = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, FRIENDS_ENTRY_CHILD_NAME),
                                                {measure.width - button.x, 0});
        measure.size[0] = measure.width;
        measure.size[1] = button.y > name.y ? button.y : name.y;
    }
};

unsigned GmFriendsListEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    // The hover message has to be registered for before Entry::OnMouseOverChanged can receive it.
    if (header->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(header->frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
    if (header->msgId == ENTRY_MSG_SHOWS) {
        ASSERT_TEXT(result, "result");
        // An entry's child code is its friendId, given when the group added it, so the current
        // record can be looked up without asking the group.
        const Entry* entry = static_cast<const Entry*>(CtlInstanceGet(*header));
        *(unsigned*)result = entry->Shows(FriendGet(FrameGetChildCode(header->frameId)));
        return 1;
    }
    return CtlInstanceProc<Entry>(header, data, result);
}

// Sort handler of the entry lists. It returns 1 when a belongs after b and 0 otherwise, never a
// negative value: "Bob" against "anna" gives 1, the reverse gives 0. Names come from the table by
// friendId, not from the entries' copies, and a missing record counts as no reordering.
int CompareEntries(FrameId a, FrameId b) {
    const FriendEntry* first = FriendGet(FrameGetChildCode(a));
    const FriendEntry* second = FriendGet(FrameGetChildCode(b));
    if (!first || !second) return 0;
    return GmFriendsListCompareNames(first->friendName, second->friendName) > 0;
}

// Rename dialog: a new friend name for one entry, checked as it is typed.

struct Rename : CtlInstance {
    char16_t m_friendName[FRIEND_NAME_CHARS] = {};
    // Identifies the person while the dialog is open. Confirm finds the record again by this value
    // and does not hold on to the pointer the dialog was created with.
    uint8_t m_guid[16] = {};
    bool m_filterText = false; // the error line shows the chat filter's text

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(uintptr_t param) {
        const FriendEntry* entry = (const FriendEntry*)param;
        ASSERT_TEXT(entry, "msg.createParam");
        StrCopy(m_friendName, entry->friendName, FRIEND_NAME_CHARS);
        MemCopy(m_guid, entry->guid, sizeof m_guid);
        FrameId confirm = FrameCreate(m_frameId, 0, FRIENDS_RENAME_CHILD_CONFIRM, UiCtlBtnProc,
                                      (uintptr_t)TextEncodeId(TEXT_RENAME), nullptr);
        // Disabled until Check finds a nonempty valid name, as the new-name box starts empty.
        FrameEnable(confirm, 0);
        FrameCreate(m_frameId, 0, FRIENDS_RENAME_CHILD_CANCEL, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CANCEL),
                    nullptr);
        FrameCreate(m_frameId, 0, 2, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_OLD_NAME), nullptr);
        FrameId old = FrameCreate(m_frameId, 0, FRIENDS_RENAME_CHILD_OLD, UiCtlEditProc, 0, nullptr);
        FrameSendMsg(old, CTL_EDIT_MSG_SET_TEXT, m_friendName, nullptr);
        CtlSendValue89(old, 1);
        FrameCreate(m_frameId, 0, 4, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_NEW_NAME), nullptr);
        FrameId name = FrameCreate(m_frameId, 0, FRIENDS_RENAME_CHILD_NEW, UiCtlEditProc, 0, nullptr);
        // Friend names hold 19 characters; the box allows no more.
        FrameSendMsg(name, CTL_EDIT_MSG_SET_MAX_LENGTH, (void*)(uintptr_t)FRIEND_NAME_CHARS, nullptr);
        FrameSetFocus(name);
        FrameId error = FrameCreate(m_frameId, FRAME_STYLE_HIDDEN, FRIENDS_RENAME_CHILD_ERROR, CtlTextProc, 0, nullptr);
        SetTextColor(error, COLOR_ERROR);
        FrameRegisterMsg(m_frameId, UI_MSG_FRIEND_RENAME_RESULT);
    }
    void ShowError(const CodedString* text) {
        FrameId error = Child(FRIENDS_RENAME_CHILD_ERROR);
        CtlTextSetCodedText(error, text);
        FrameShow(error, 1);
        FrameInvalidateRect(m_frameId);
    }
    // Runs on each change of the new-name box. The typed text is kept as the reference while
    // validation and then the chat filter work on a copy, and the places where the copy differs
    // are what gets highlighted. Failures counts only what validation found, which later selects
    // the error text.
    void Check() {
        char16_t typed[FRIEND_NAME_CHARS], copy[FRIEND_NAME_CHARS + 1];
        ReadName(Child(FRIENDS_RENAME_CHILD_NEW), typed);
        unsigned failures = 0;
        GmChatTextValidate(copy, typed, FRIEND_NAME_CHARS, NetGameClientGetTerritory(), true, &failures);
        FilterChatText(copy, 1);
        uint32_t marks[FRIEND_NAME_CHARS] = {};
        bool invalid = false;
        unsigned i = 0;
        // Position by position: if "ab1" came back as "ab*", the marks are 0, 0, 1 and the name is
        // refused.
        for (; typed[i] && copy[i]; ++i) {
            if (typed[i] == copy[i]) continue;
            marks[i] = 1;
            invalid = true;
        }
        for (; typed[i]; ++i)
            marks[i] = 1;
        FrameId box = Child(FRIENDS_RENAME_CHILD_NEW), confirm = Child(FRIENDS_RENAME_CHILD_CONFIRM);
        FrameId error = Child(FRIENDS_RENAME_CHILD_ERROR);
        if (!invalid) {
            const CtlEditHighlights none = {0, nullptr};
            FrameSendMsg(box, CTL_EDIT_MSG_SET_HIGHLIGHTS, (void*)&none, nullptr);
            if (FrameIsShown(error)) {
                FrameShow(error, 0);
                FrameInvalidateRect(m_frameId);
            }
            // An empty name shows no error but cannot be confirmed.
            FrameEnable(confirm, typed[0] != 0);
            return;
        }
        const CtlEditHighlights highlights = {StrLen(typed), marks};
        FrameSendMsg(box, CTL_EDIT_MSG_SET_HIGHLIGHTS, (void*)&highlights, nullptr);
        FrameEnable(confirm, 0);
        // The error line is left alone only when it is already visible, does not hold the filter's
        // text, and validation still fails. In the other cases the text is built again with the
        // current name, and zero failures means the filter alone changed it.
        if (!FrameIsShown(error) || m_filterText || !failures) {
            m_filterText = failures == 0;
            ShowError(TextEncode(failures ? TEXT_INVALID_NAME : TEXT_FILTERED_NAME, TEXT_PARAM_LITERAL, typed, 0u));
        }
    }
    void Confirm() {
        // Looked up at the moment of confirming, so the rename uses the record's current friendId.
        // If the person has left the table, nothing is sent.
        const FriendEntry* entry = FriendFindByGuid(m_guid);
        if (!entry) return;
        char16_t name[FRIEND_NAME_CHARS];
        ReadName(Child(FRIENDS_RENAME_CHILD_NEW), name);
        // Locks the dialog while the request is under way, so that it cannot be edited, cancelled
        // or sent twice. OnResult is what ends this state.
        for (unsigned code : {FRIENDS_RENAME_CHILD_NEW, FRIENDS_RENAME_CHILD_CANCEL, FRIENDS_RENAME_CHILD_CONFIRM})
            FrameEnable(Child(code), 0);
        FriendRename(entry->friendId, name);
    }
    void OnResult(const FriendRenameMsg& msg) {
        if (!msg.result) {
            // Zero means success. The method returns right after destroying its own frame, so no
            // member is used afterwards.
            FrameDestroy(m_frameId);
            return;
        }
        // The confirm button stays disabled on purpose of the flow: the refused name is still in
        // the box, and the next edit goes through Check, which enables the button for a valid
        // name.
        FrameEnable(Child(FRIENDS_RENAME_CHILD_NEW), 1);
        FrameEnable(Child(FRIENDS_RENAME_CHILD_CANCEL), 1);
        m_filterText = false;
        ShowError(TextEncode(CommCliGetErrorText(msg.result), TEXT_PARAM_LITERAL, msg.name ? msg.name : u"", 0u));
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The edit box and both buttons report with this same id, so childCode decides what
        // happened.
        if (notify.notifyId != NOTIFY_SELECTED) return;
        switch (notify.childCode) {
        case FRIENDS_RENAME_CHILD_NEW: Check(); break;
        case FRIENDS_RENAME_CHILD_CONFIRM: Confirm(); break;
        case FRIENDS_RENAME_CHILD_CANCEL: FrameDestroy(m_frameId); break;
        }
    }
    // A column 250 wide: the labels and boxes, the error line when shown, and the two buttons in a row.
    void Arrange(float width, Vec2* occupied) {
        // Serves both measuring and layout, so the two cannot drift apart: with occupied set it
        // adds up the space the children need, and with null it sets their positions.
        constexpr float COLUMN = 250, BUTTON = 110, BUTTON_GAP = 5;
        MathRect margins = {0, -1e6f, width, 0};
        FrameMarginsParams column = {FrameMarginsParams::INPUT_WIDTH_EXACT, COLUMN, 0};
        auto place = [&](unsigned code, float after) {
            FrameMarginsParams size = column;
            if (occupied)
                FrameMarginsOccupy(Child(code), TOP | CENTER | STACK_V, &margins, occupied, &size);
            else
                FrameSetMargins(Child(code), TOP | CENTER | STACK_V, &margins, &size);
            if (occupied)
                FrameMarginsInsetOccupy(after, TOP, &margins, occupied);
            else
                FrameMarginsInset(after, TOP, &margins);
        };
        place(2, 1);
        place(FRIENDS_RENAME_CHILD_OLD, 10);
        place(4, 1);
        // The gap below the new-name box is 15 without an error; with one it is 4, then the error
        // line, then 4 again. Showing or hiding the line therefore changes the dialog's height,
        // which is why ShowError and Check invalidate the frame.
        if (FrameIsShown(Child(FRIENDS_RENAME_CHILD_ERROR))) {
            place(FRIENDS_RENAME_CHILD_NEW, 4);
            place(FRIENDS_RENAME_CHILD_ERROR, 4);
        } else {
            place(FRIENDS_RENAME_CHILD_NEW, 15);
        }
        MathRect row = margins;
        // Centres the two buttons and their gap: at a width of 300, (300 - 220 - 5) * 0.5 puts the
        // left edge at 37.5.
        row.x0 = (width - 2 * BUTTON - BUTTON_GAP) * 0.5f;
        for (unsigned code : {FRIENDS_RENAME_CHILD_CONFIRM, FRIENDS_RENAME_CHILD_CANCEL}) {
            FrameMarginsParams size = {FrameMarginsParams::INPUT_WIDTH_EXACT, BUTTON, 0};
            if (occupied) {
                Vec2 button = {0, 0};
                FrameMarginsOccupy(Child(code), TOP | LEFT | STACK_H, &row, &button, &size);
                // The buttons stand side by side, so only the first adds its height to the total.
                if (code == FRIENDS_RENAME_CHILD_CONFIRM) occupied->y += button.y;
            } else {
                FrameSetMargins(Child(code), TOP | LEFT | STACK_H, &row, &size);
            }
            FrameMarginsInset(BUTTON_GAP, LEFT, &row);
        }
        if (occupied) occupied->x = COLUMN;
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        (void)layout;
        Arrange(layout.width, nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 occupied = {0, 0};
        Arrange(measure.width, &occupied);
        measure.size[0] = occupied.x;
        measure.size[1] = occupied.y;
    }
};

unsigned GmFriendsListRenameProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    // Names the dialog class as the base, so messages that Rename does not take itself get the
    // usual dialog behaviour.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlDlgProc; break;
    case UI_MSG_FRIEND_RENAME_RESULT:
        static_cast<Rename*>(CtlInstanceGet(*header))->OnResult(*(const FriendRenameMsg*)data);
        return 0;
    }
    return CtlInstanceProc<Rename>(header, data, result);
}

// Group: a header, the add box of the group's list and the entries sorted by friend name.

struct Group : CtlInstance {
    unsigned m_group = 0;

    FrameId Items() const { return Need(FrameGetChild(m_frameId, FRIENDS_GROUP_CHILD_ITEMS), "containerFrame"); }
    // Gives 0 for an item the group does not have, such as the add box of a group without one.
    // Items and Entries treat a missing frame as fatal instead.
    FrameId Item(unsigned code) const { return CtlFrameListGetItemFrameId(Items(), code); }
    FrameId Entries() const { return Need(Item(FRIENDS_GROUP_ITEM_ENTRIES), "friendList"); }
    // Open state lives in the shared bit mask, not in the frame, so a window built again later
    // finds its groups as they were left.
    bool IsOpen() const { return s_openGroups & (1u << m_group); }

    void OnCreate(uintptr_t param) {
        m_group = (unsigned)param;
        ASSERT_TEXT(m_group < FRIEND_GROUPS, "msg.createParam");
        const GroupRow& row = GROUPS[m_group];
        FrameId items =
            FrameCreate(m_frameId, GROUP_ITEMS_STYLE, FRIENDS_GROUP_CHILD_ITEMS, CtlFrameListProc, 0, nullptr);
        FrameId header = CtlFrameListAddItem(items, 0, FRIENDS_GROUP_ITEM_HEADER, UiCtlGroupHeaderProc,
                                             (uintptr_t)TextEncodeId(row.header));
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)(uintptr_t)IsOpen(), nullptr);
        for (unsigned code : {FRIENDS_GROUP_ITEM_ADD_FRIEND, FRIENDS_GROUP_ITEM_ADD_IGNORE}) {
            // Each add box needs its own flag in the row, so group 0 gets the friend box, group 2
            // the ignore box and the rest none.
            if (!(row.flags & (code == FRIENDS_GROUP_ITEM_ADD_FRIEND ? GROUP_FLAG_ADD_FRIEND : GROUP_FLAG_ADD_IGNORE)))
                continue;
            FrameId box = CtlFrameListAddItem(items, ADD_BOX_STYLE, code, UiCtlEditProc, 0);
            FrameSendMsg(box, CTL_EDIT_MSG_SET_MAX_LENGTH, (void*)(uintptr_t)FRIEND_NAME_CHARS, nullptr);
            CtlSendValue90(box, TextEncodeId(row.hint));
        }
        FrameId entries = CtlFrameListAddItem(items, 0, FRIENDS_GROUP_ITEM_ENTRIES, CtlFrameListProc, 0);
        // Set while the list is still empty, so the order applies from the first entry on.
        CtlFrameListSetSortHandler(entries, CompareEntries);
        UpdateVisibility();
    }
    template <typename Each> void ForEachAddBox(Each each) const {
        for (unsigned code : {FRIENDS_GROUP_ITEM_ADD_FRIEND, FRIENDS_GROUP_ITEM_ADD_IGNORE}) {
            if (FrameId box = Item(code)) each(box);
        }
    }
    // A box or the entry list is shown when it is enabled and the group is open. The header is not
    // among the codes, so a closed group can still be opened again.
    void UpdateItems() {
        FrameId items = Items();
        for (unsigned code :
             {FRIENDS_GROUP_ITEM_ADD_FRIEND, FRIENDS_GROUP_ITEM_ADD_IGNORE, FRIENDS_GROUP_ITEM_ENTRIES}) {
            if (FrameId item = Item(code)) CtlFrameListShowItem(items, code, FrameIsEnabled(item) && IsOpen());
        }
    }
    // Hides the whole group, header included, when it has no entries and no enabled add box. Group
    // 1 disappears when empty, while group 0 stays as long as more friends can be added. A closed
    // group with entries still shows its header.
    void UpdateVisibility() {
        bool shown = !CtlFrameListIsEmpty(Entries());
        ForEachAddBox([&](FrameId box) { shown |= FrameIsEnabled(box) != 0; });
        UpdateItems();
        FrameShow(m_frameId, shown);
    }
    // Enables the boxes after a reply. With clear false the typed text and the focus stay, so the
    // player can go on editing the name.
    void Reset(bool clear) {
        ForEachAddBox([&](FrameId box) {
            FrameEnable(box, 1);
            if (!clear) return;
            FrameSendMsg(box, CTL_EDIT_MSG_SET_TEXT, (void*)u"", nullptr);
            if (FrameGetFocus() == box) FrameSetFocus(0);
        });
    }
    // The service is back: the rename dialog closes and entries the table no longer holds as they show go.
    void Prune() {
        // The dialog was opened from a record that may no longer be current.
        if (FrameId dialog = FrameGetChild(m_frameId, FRIENDS_GROUP_CHILD_RENAME)) FrameDestroy(dialog);
        FrameId entries = Entries(), item = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_FIRST, 0, &item, &code);
        while (item) {
            FrameId next = 0;
            unsigned nextCode = 0;
            // The next item is fetched before the current one can be removed, because the search
            // starts from the current item's code. A zero item ends the loop.
            CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_NEXT, code, &next, &nextCode);
            unsigned shows = 0;
            FrameSendMsg(item, ENTRY_MSG_SHOWS, nullptr, &shows);
            if (!shows) CtlSendValue86(entries, code);
            item = next;
            code = nextCode;
        }
    }
    void Commit(FrameId box) {
        char16_t name[FRIEND_NAME_CHARS];
        ReadName(box, name);
        // Enter on an empty box does nothing, and the box stays enabled.
        if (!name[0]) return;
        GmNameNormalize(name);
        // The frame id is copied because handling the notification may destroy this window, and
        // with it the object. After the call only local ids are used, and the box is touched only
        // if both frames still exist.
        FrameId frame = m_frameId;
        FrameNotify(frame, NOTIFY_NAME, name, nullptr);
        if (!FrameIsValid(frame) || !FrameIsValid(box)) return;
        // Blocks a second name until the reply, when Content::Changed enables the box again.
        // UpdateItems is not called here, so the box stays in view while it waits.
        FrameEnable(box, 0);
    }
    void Act(unsigned friendId, unsigned action) {
        // The action may refer to someone who has since left the table, in which case it is
        // dropped.
        const FriendEntry* entry = FriendGet(friendId);
        if (!entry) return;
        switch (action) {
        case CHAR_ACTION_WHISPER: FrameBroadcastMsg(UI_MSG_CHAT_WHISPER_TO, (void*)entry->charName, nullptr); break;
        case CHAR_ACTION_ADD_FRIEND: FriendSetCategory(friendId, FRIEND_CATEGORY_FRIEND); break;
        case CHAR_ACTION_REMOVE:
        // Removing a friend and ending an ignore are the same operation on the table. The entry
        // frame is not touched here; it goes when the removal message reaches Content.
        case CHAR_ACTION_STOP_IGNORING: FriendRemove(friendId); break;
        case CHAR_ACTION_IGNORE: FriendSetCategory(friendId, FRIEND_CATEGORY_IGNORED); break;
        case CHAR_ACTION_RENAME:
            // One rename dialog per group at most: a new one replaces the one still open.
            if (FrameId dialog = FrameGetChild(m_frameId, FRIENDS_GROUP_CHILD_RENAME)) FrameDestroy(dialog);
            FrameCreate(m_frameId, RENAME_STYLE, FRIENDS_GROUP_CHILD_RENAME, GmFriendsListRenameProc, (uintptr_t)entry,
                        nullptr);
            break;
        }
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& outer = *(const FrameMsgNotify*)data;
        // Item notifications come wrapped. The items list reports an outer notification whose data
        // is the item's own, and for the entry list that data wraps one more level, the entry's.
        // Only at the innermost level is childCode a friendId.
        if (outer.childCode != FRIENDS_GROUP_CHILD_ITEMS || outer.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)outer.data;
        switch (notify.childCode) {
        case FRIENDS_GROUP_ITEM_HEADER:
            if (notify.notifyId != UI_CTL_GROUP_HEADER_NOTIFY_OPEN) break;
            // Example: closing group 2 clears bit 4 and turns 0x1F into 0x1B.
            if (notify.data)
                s_openGroups |= 1u << m_group;
            else
                s_openGroups &= ~(1u << m_group);
            UpdateItems();
            break;
        case FRIENDS_GROUP_ITEM_ADD_FRIEND:
        case FRIENDS_GROUP_ITEM_ADD_IGNORE:
            if (notify.notifyId == EDIT_NOTIFY_COMMIT) {
                Commit(notify.childId);
            } else if (notify.notifyId == EDIT_NOTIFY_CANCEL) {
                FrameSendMsg(notify.childId, CTL_EDIT_MSG_SET_TEXT, (void*)u"", nullptr);
                FrameSetFocus(0);
            } else if (notify.notifyId == EDIT_NOTIFY_TAB) {
                FrameSetFocus(0);
            }
            break;
        case FRIENDS_GROUP_ITEM_ENTRIES: {
            if (notify.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) break;
            const FrameMsgNotify& entry = *(const FrameMsgNotify*)notify.data;
            if (entry.notifyId == NOTIFY_ACTION) Act(entry.childCode, (unsigned)(uintptr_t)entry.data);
            break;
        }
        }
    }
    void OnMessage(unsigned msgId, void* data) {
        switch (msgId) {
        case GROUP_MSG_ADD: {
            const FriendEntry& entry = *(const FriendEntry*)data;
            // A friendId already listed is not added twice, so repeated adds do no harm. They do
            // not refresh the old entry either, which is why a changed record must be removed
            // first.
            if (!CtlFrameListGetItemFrameId(Entries(), entry.friendId))
                CtlFrameListAddItem(Entries(), 0, entry.friendId, GmFriendsListEntryProc, (uintptr_t)&entry);
            break;
        }
        case GROUP_MSG_PRUNE: Prune(); break;
        case GROUP_MSG_SET_ADD_BOXES: ForEachAddBox([&](FrameId box) { FrameEnable(box, data != nullptr); }); break;
        case GROUP_MSG_REMOVE: {
            unsigned friendId = *(const unsigned*)data;
            // Content sends a removal to all groups without knowing which one holds the person, so
            // a missing id is normal here.
            if (CtlFrameListGetItemFrameId(Entries(), friendId)) CtlSendValue86(Entries(), friendId);
            break;
        }
        // Leaves without UpdateVisibility: a full list's box is enabled for a moment too, and
        // Content::UpdateLimits follows with the final state. Updating here would show that box
        // for nothing.
        case GROUP_MSG_RESET_ADD_BOXES: Reset(data != nullptr); return;
        }
        UpdateVisibility();
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(Items(), {0, 0}, {layout.width, layout.height});
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = FrameGetPreferredSizeWithin(Items(), {measure.width, 0});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }
};

unsigned GmFriendsListGroupProc(const FrameMsgHdr* header, void* data, void* result) {
    // The range test relies on the group messages being consecutive, with GROUP_MSG_PRUNE last. A
    // message added after it would not reach OnMessage until this bound is moved.
    if (header->msgId >= GROUP_MSG_ADD && header->msgId <= GROUP_MSG_PRUNE) {
        static_cast<Group*>(CtlInstanceGet(*header))->OnMessage(header->msgId, data);
        return 0;
    }
    return CtlInstanceProc<Group>(header, data, result);
}

// Status bar: the player's name and the status the friends service shows.

struct Status : CtlInstance {
    void OnCreate(uintptr_t) {
        FrameId name = FrameCreate(m_frameId, 0, FRIENDS_STATUS_CHILD_NAME, CtlTextProc, 0, u"CharName");
        SetTextColor(name, COLOR_OWN_NAME);
        FrameId label = FrameCreate(m_frameId, 0, FRIENDS_STATUS_CHILD_LABEL, CtlTextProc,
                                    (uintptr_t)TextEncodeId(TEXT_STATUS_LABEL), u"StatusLabel");
        SetTextColor(label, COLOR_LABEL);
        FrameId list = FrameCreate(m_frameId, 0, FRIENDS_STATUS_CHILD_LIST, UiCtlDropListProc, 0, u"StatusList");
        for (const StatusRow& row : STATUS_ROWS)
            CtlDropListAddItem(list, TextEncodeId(row.text), row.status);
        Refresh();
        FrameSetForm(m_frameId, u"FriendsListStatus");
    }
    void Refresh() {
        // The character client keeps the player's name coded.
        const CodedString* own = CharCliPlayerGetName(MissionCliGetPlayerId());
        FrameId name = FrameGetChild(m_frameId, FRIENDS_STATUS_CHILD_NAME);
        if (own)
            CtlTextSetCodedText(name, own);
        else
            CtlTextSetText(name, u"");
        unsigned status = FriendGetMyStatus();
        // A status outside the table leaves the list's selection as it is and keeps STATUS_INDEX
        // within bounds.
        if (status < FRIEND_STATUSES)
            FrameSendMsg(FrameGetChild(m_frameId, FRIENDS_STATUS_CHILD_LIST), CTL_DROPLIST_MSG_SELECT,
                         (void*)(uintptr_t)STATUS_INDEX[status], nullptr);
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The data is used as a row position, not as a status: position 1 sends status 3. Being
        // unsigned, a negative selection also fails the bounds test below.
        unsigned index = (unsigned)(uintptr_t)notify.data;
        if (notify.childCode == FRIENDS_STATUS_CHILD_LIST && notify.notifyId == CTL_DROPLIST_NOTIFY_SELECT &&
            index < FRIEND_STATUSES)
            FriendSetMyStatus(STATUS_ROWS[index].status);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(m_frameId, FRIENDS_STATUS_CHILD_NAME), LEFT | CENTER | STACK_H, &margins,
                        nullptr);
        // The list is placed at the right edge before the label, so that the label ends up to the
        // left of it.
        FrameSetMargins(FrameGetChild(m_frameId, FRIENDS_STATUS_CHILD_LIST), RIGHT | CENTER | STACK_H, &margins,
                        nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, FRIENDS_STATUS_CHILD_LABEL), RIGHT | CENTER | STACK_H, &margins,
                        nullptr);
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float height = 0;
        for (unsigned code : {FRIENDS_STATUS_CHILD_NAME, FRIENDS_STATUS_CHILD_LABEL, FRIENDS_STATUS_CHILD_LIST}) {
            Vec2 size = FrameGetPreferredSize(FrameGetChild(m_frameId, code));
            if (size.y > height) height = size.y;
        }
        measure.size[0] = measure.width;
        measure.size[1] = height;
    }
};

unsigned GmFriendsListStatusProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == STATUS_MSG_REFRESH) {
        static_cast<Status*>(CtlInstanceGet(*header))->Refresh();
        return 0;
    }
    return CtlInstanceProc<Status>(header, data, result);
}

// Content: the status bar and the five groups in a scrolling view, kept up by the friend table's messages.

const unsigned CONTENT_MSGS[] = {UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_LIST_CHANGED, UI_MSG_FRIEND_REMOVED,
                                 UI_MSG_FRIEND_STATUS};

// Owns the scrolling view and is the only frame here that listens to the friend table's list
// messages; groups get everything from it through GROUP_MSG values.
struct Content : CtlInstance {
    FrameId List() const {
        return Need(CtlViewGetContent(Need(FrameGetChild(m_frameId, 0), "containerFrame")), "listFrame");
    }
    FrameId GroupFrame(unsigned group) const {
        return Need(CtlFrameListGetItemFrameId(List(), FRIENDS_ITEM_GROUP_FIRST + group), "groupFrame");
    }
    void ToGroups(unsigned msg, void* data) {
        // The same data pointer goes to the five groups in turn, so it must stay valid and
        // unchanged until the loop ends.
        for (unsigned group = 0; group < FRIEND_GROUPS; ++group)
            FrameSendMsg(GroupFrame(group), msg, data, nullptr);
    }

    void OnCreate(uintptr_t) {
        const CtlViewFrame list = {0, CtlFrameListProc, 0};
        FrameCreate(m_frameId, VIEW_STYLE, 0, UiCtlViewProc, (uintptr_t)&list, nullptr);
        FrameId items = List();
        CtlFrameListAddItem(items, 0, FRIENDS_ITEM_STATUS, GmFriendsListStatusProc, 0);
        for (unsigned group = 0; group < FRIEND_GROUPS; ++group)
            CtlFrameListAddItem(items, 0, FRIENDS_ITEM_GROUP_FIRST + group, GmFriendsListGroupProc, group);
        // FriendEnum keeps its place in position and returns null at the end of the table. The
        // groups already exist at this point, which Add needs.
        unsigned position = 0;
        while (const FriendEntry* entry = FriendEnum(&position))
            Add(*entry);
        // Comes after the fill, as it also makes the groups work out their visibility with the add
        // boxes in their final state.
        UpdateLimits();
        for (unsigned msg : CONTENT_MSGS)
            FrameRegisterMsg(m_frameId, msg);
    }
    // The friends service is back: the window shows the table as a new one would, keeping the entries that still
    // show their records, so that a refill makes only the entries that changed.
    void Resync() {
        FrameSendMsg(CtlFrameListGetItemFrameId(List(), FRIENDS_ITEM_STATUS), STATUS_MSG_REFRESH, nullptr, nullptr);
        // Has to run before the refill. A stale entry keeps its friendId, and the test below would
        // take it for a current one and skip the new record.
        ToGroups(GROUP_MSG_PRUNE, nullptr);
        FrameId entries[FRIEND_GROUPS];
        for (unsigned group = 0; group < FRIEND_GROUPS; ++group)
            entries[group] = CtlFrameListGetItemFrameId(FrameGetChild(GroupFrame(group), FRIENDS_GROUP_CHILD_ITEMS),
                                                        FRIENDS_GROUP_ITEM_ENTRIES);
        unsigned position = 0;
        while (const FriendEntry* entry = FriendEnum(&position)) {
            unsigned group = GmFriendsListGroupOf(*entry);
            // Records of no group are tested first, which also keeps the array index in range.
            if (group < FRIEND_GROUPS && !CtlFrameListGetItemFrameId(entries[group], entry->friendId)) Add(*entry);
        }
        Changed(true);
    }
    void Add(const FriendEntry& entry) {
        unsigned group = GmFriendsListGroupOf(entry);
        if (group < FRIEND_GROUPS) FrameSendMsg(GroupFrame(group), GROUP_MSG_ADD, (void*)&entry, nullptr);
    }
    void UpdateLimits() {
        // The friend count covers a whole category, so people in groups 0 and 1 both use up the
        // 100, though only group 0 has the box.
        FrameSendMsg(GroupFrame(0), GROUP_MSG_SET_ADD_BOXES,
                     (void*)(uintptr_t)(FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND) < FRIEND_LIMIT), nullptr);
        FrameSendMsg(GroupFrame(2), GROUP_MSG_SET_ADD_BOXES,
                     (void*)(uintptr_t)(FriendGetCategoryCount(FRIEND_CATEGORY_IGNORED) < IGNORE_LIMIT), nullptr);
    }
    // The boxes are usable again once the reply came, except one whose list is full.
    void Changed(bool clear) {
        // The order matters: the reset enables the boxes regardless of the limits, then
        // UpdateLimits disables those whose list is full.
        ToGroups(GROUP_MSG_RESET_ADD_BOXES, (void*)(uintptr_t)clear);
        UpdateLimits();
    }
    void OnMessage(unsigned msgId, void* data) {
        switch (msgId) {
        case UI_MSG_FRIEND_ADDED:
            Add(*(const FriendEntry*)data);
            Changed(true);
            break;
        // No entry is added or removed by this message; the boxes are unlocked and the typed text
        // is kept.
        case UI_MSG_FRIEND_LIST_CHANGED: Changed(false); break;
        case UI_MSG_FRIEND_REMOVED: {
            unsigned friendId = (unsigned)(uintptr_t)data;
            ToGroups(GROUP_MSG_REMOVE, &friendId);
            Changed(true);
            break;
        }
        case UI_MSG_FRIEND_STATUS: {
            const FriendStatusMsg& msg = *(const FriendStatusMsg*)data;
            unsigned friendId = msg.entry->friendId;
            // An entry builds its texts only on creation and its status may put it in another
            // group, so it is removed everywhere and made anew. A friend going from status 0 to 1
            // moves from group 1 to group 0 this way.
            ToGroups(GROUP_MSG_REMOVE, &friendId);
            Add(*msg.entry);
            Changed(true);
            break;
        }
        }
    }
    // A group's typed name: an entry of that friend name changes its category, else the name is added.
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& outer = *(const FrameMsgNotify*)data;
        if (outer.notifyId != CTL_FRAME_LIST_NOTIFY_ITEM) return;
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)outer.data;
        unsigned code = notify.childCode;
        if (notify.notifyId != NOTIFY_NAME || code < FRIENDS_ITEM_GROUP_FIRST) return;
        const char16_t* name = (const char16_t*)notify.data;
        // The first two groups are both the friend category; for later ones the category is
        // computed from the item code. The 2 is tied to the numbering of the group items, so the
        // two have to change together.
        unsigned category = code <= FRIENDS_ITEM_GROUP_FIRST + 1 ? FRIEND_CATEGORY_FRIEND : code - 2;
        if (const FriendEntry* entry = FriendFindByName(name))
            FriendSetCategory(entry->friendId, category);
        else
            FriendAdd(name, name, category);
    }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(m_frameId, 0), {0, 0}, {layout.width, layout.height});
    }
    void OnMeasure(void*, void*) {}
};

unsigned GmFriendsListContentProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_FRIEND_ADDED:
    case UI_MSG_FRIEND_LIST_CHANGED:
    case UI_MSG_FRIEND_REMOVED:
    case UI_MSG_FRIEND_STATUS: static_cast<Content*>(CtlInstanceGet(*header))->OnMessage(header->msgId, data); return 0;
    case CONTENT_MSG_RESYNC: static_cast<Content*>(CtlInstanceGet(*header))->Resync(); return 0;
    }
    return CtlInstanceProc<Content>(header, data, result);
}

// If the service is ready and the content already exists, it is resynchronized in place, which
// keeps the frames that are still right. In the other cases the window is emptied first, so
// content and reauthentication panel never stand side by side.
void Build(FrameId window, bool available) {
    if (FrameId content = available ? FrameGetChild(window, FRIENDS_CHILD_CONTENT) : 0) {
        FrameSendMsg(content, CONTENT_MSG_RESYNC, nullptr, nullptr);
        return;
    }
    FrameDestroyChildren(window);
    if (available)
        FrameCreate(window, CONTENT_STYLE, FRIENDS_CHILD_CONTENT, GmFriendsListContentProc, 0, nullptr);
    else
        FrameCreate(window, 0, FRIENDS_CHILD_REAUTH, UiReauthProc, 0, nullptr);
}

} // namespace

// The single place that decides where a record is listed. Friends with status 1 to 3 go to group 0
// and those with another status to group 1; the remaining known categories are returned as group
// numbers directly. An unknown category gives FRIEND_GROUPS, which callers must test before using
// it as an index.
unsigned GmFriendsListGroupOf(const FriendEntry& entry) {
    switch (entry.category) {
    case FRIEND_CATEGORY_FRIEND: return entry.status >= 1 && entry.status <= 3 ? 0 : 1;
    case FRIEND_CATEGORY_IGNORED:
    case 3:
    case 4: return entry.category;
    }
    return FRIEND_GROUPS;
}

int GmFriendsListCompareNames(const char16_t* a, const char16_t* b) {
    // Folds only a to z, so accented letters still differ by case.
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
    for (;; ++a, ++b) {
        char16_t x = fold(*a), y = fold(*b);
        // Compares code units, and the terminator is the smallest, so a prefix sorts first: "Ann"
        // against "Anna" gives -1, while "Bob" against "bob" gives 0.
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

unsigned FriendsProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // Expects the count at 0 on creation and leaves it at 1; destruction expects to bring it
        // back to 0. A second window at the same time fails the check.
        ASSERT(!s_instanceCount++);
        // The first state is asked for directly; later changes arrive as posted session events.
        Build(hdr.frameId, NetGameClientFriendServiceReady());
        FrameRegisterMsg(hdr.frameId, FRAME_MSG_POSTED);
        break;
    case FRAME_MSG_DESTROY: ASSERT(!--s_instanceCount); break;
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        // The size is checked before the first 32 bits are read as the ready flag, where nonzero
        // means the service can be used.
        if (posted.msgId == NET_EVENT_SESSION && posted.data && posted.bytes >= sizeof(uint32_t))
            Build(hdr.frameId, *(const uint32_t*)posted.data != 0);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Build leaves one of the two children, so whichever exists fills the window.
        for (unsigned code : {FRIENDS_CHILD_CONTENT, FRIENDS_CHILD_REAUTH}) {
            if (FrameId child = FrameGetChild(hdr.frameId, code))
                FrameSetRect(child, {0, 0}, {layout.width, layout.height});
        }
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
