// The alliance page: the guilds of the player's alliance in the categories leading guild, members and invited,
// the management buttons the player's rights allow for the selected guild, the leading guild's cape behind them and,
// while the player's guild holds some, the alliance invitations it received.
#include <algorithm>
#include <iterator>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildCategoryList.h"
#include "Ui/UiTabard.h"

namespace {

constexpr unsigned LIST_STYLE = 0x100, TABARD_STYLE = 0x6100, BUTTON_STYLE = 0x40100, CONFIRM_STYLE = 0x254030;
constexpr unsigned CHILD_STYLE = 0x300, ROWS_STYLE = 0x200, TEXT_STYLE = 0x80000;
constexpr unsigned SMALL_TEXT_STYLE = 2, TITLE_TEXT_STYLE = 7, TEXT_FLAGS = 16, HINT_MARKUP_FLAGS = 16;
constexpr int BACK_LAYER = -1;
constexpr float BUTTON_WIDTH = 150;
constexpr uint32_t KIND_INVITED = 1, KIND_MEMBER = 2, KIND_LEADING = 3;
// The status values are minimums: a guild of status 30 reaches STATUS_CAPE and may invite, but not
// STATUS_HALL, so the page offers no travel to its hall.
constexpr uint32_t RANK_LEADER = 5, STATUS_CAPE = 20, STATUS_HALL = 40;
constexpr uint32_t FLAG_MAY_INVITE = 0x1;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t INVITE_TYPE_GUILD = 0;
constexpr TextStringId TEXT_REMOVE = 507, TEXT_LEAVE = 565, TEXT_LEAVE_HALL = 512, TEXT_CANCEL = 509, TEXT_TRAVEL = 508,
                       TEXT_YES = 25, TEXT_NO = 26;
constexpr TextStringId TEXT_CONFIRM_REMOVE = 612, TEXT_CONFIRM_LEAVE = 597, TEXT_CONFIRM_CANCEL = 1850;
constexpr TextStringId TEXT_COUNT = 33692, TEXT_NONE = 100298;
constexpr TextStringId TEXT_FACTION = 34456, TEXT_INVITED_ON = 31678, TEXT_JOINED_ON = 566, TEXT_GUILD = 510;

// The guild list's messages (sent by the page) and its categories'.
enum : unsigned {
    // List and category messages reuse the same numbers: FRAME_MSG_EX + 4 is
    // LIST_MSG_SET_MAY_INVITE to the list but CATEGORY_MSG_REMOVE to a category. Send each set
    // only to its own kind of frame.
    LIST_MSG_ADD = FRAME_MSG_EX,
    LIST_MSG_REMOVE = FRAME_MSG_EX + 1,
    LIST_MSG_CLEAR = FRAME_MSG_EX + 3,
    LIST_MSG_SET_MAY_INVITE = FRAME_MSG_EX + 4,
    LIST_MSG_SELECT_FIRST = FRAME_MSG_EX + 5,
};
// Clearing the rows' selection is the list's deselection of the category.
enum : unsigned {
    CATEGORY_MSG_CLEAR_SELECTION = CTL_FRAME_LIST_ITEM_MSG_DESELECT,
    CATEGORY_MSG_ADD = FRAME_MSG_EX + 2,
    CATEGORY_MSG_IS_EMPTY = FRAME_MSG_EX + 3,
    CATEGORY_MSG_REMOVE = FRAME_MSG_EX + 4,
    CATEGORY_MSG_SELECT_FIRST = FRAME_MSG_EX + 5,
};
enum : unsigned {
    ROW_CHILD_SELECTION = 0,
    ROW_CHILD_TABARD = 1,
    ROW_CHILD_FACTION = 2,
    ROW_CHILD_TITLE = 3,
    ROW_CHILD_JOIN_DATE = 4,
};

constexpr unsigned FIXED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned ROW_WIDTH = 456, ROW_HEIGHT = 38;
constexpr FrameFormControl kRowForm[] = {
    {ROW_CHILD_SELECTION, 0, 0, ROW_WIDTH, ROW_HEIGHT, FIXED | FORM_CTL_RIGHT | FORM_CTL_BOTTOM, 0, 0},
    {ROW_CHILD_TABARD, 4, 2, 28, 34, FIXED, 0, 0},
    {ROW_CHILD_TITLE, 38, 2, 300, 18, FIXED | FORM_CTL_RIGHT, 0, 0},
    {ROW_CHILD_FACTION, 38, 20, 200, 16, FIXED, 0, 0},
    {ROW_CHILD_JOIN_DATE, 244, 20, 208, 16, FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
};
constexpr float INVITES_HEIGHT = 120;

// Returns 0 when the receiver writes no result, so callers can read 0 as none or false. data may
// be a pointer or a bare number cast to one, such as a guild id; the message decides which.
unsigned Send(FrameId frame, unsigned msg, const void* data) {
    unsigned result = 0;
    FrameSendMsg(frame, msg, (void*)data, &result);
    return result;
}

bool MayInvite() {
    return !MissionCliIsObserver() && GuildCliIsPlayerLeader();
}

uint32_t OwnStatus() {
    return GuildCliGetStatus(GuildCliGetPlayerGuildId());
}

bool OwnHasFaction() {
    uint32_t faction = 0, value = 0;
    GuildCliGetFaction(0, &faction, &value);
    return faction != GUILD_FACTION_NONE;
}

uint32_t FactionValue(uint32_t guildId) {
    uint32_t faction = 0, value = 0;
    GuildCliGetFaction(guildId, &faction, &value);
    return value;
}

// Kinds beyond the collapsed bits' reach, and relations whose guild record is gone, name no row.
bool EntryFits(const GuildCliRelation& entry) {
    if (entry.rank < GUILD_RELATION_KIND_LIMIT && entry.guildId) return true;
    LogMsgA(LOG_TYPE_ERROR, "GuildAlliance: relation kind %u of guild %u refused", entry.rank, entry.guildId);
    return false;
}

void ShowCape(FrameId tabard, const GuildCape* cape) {
    if (cape) {
        UiTabardShow show = {0, cape};
        FrameSendMsg(tabard, UI_TABARD_MSG_SHOW, &show, nullptr);
    }
    FrameShow(tabard, cape != nullptr);
}

// A guild's row.
class CGuildAllianceMemberFrame : public CUiCtlFrame {
public:
    // The child controls must exist before Fill, which looks them up by code. The two messages
    // registered at the end keep faction and cape current afterwards.
    void OnFrameCreate(void* data) override {
        FrameId tabard = FrameCreate(m_frameId, 0, ROW_CHILD_TABARD, UiTabardViewProc, 0, u"Tabard");
        FrameShow(tabard, false);
        Text(ROW_CHILD_FACTION, SMALL_TEXT_STYLE, u"TxtFaction");
        FrameId title = Text(ROW_CHILD_TITLE, TITLE_TEXT_STYLE, u"TxtTitle");
        FrameSendMsg(title, CTL_TEXT_MSG_SET_COLOR, (void*)&COLOR_NORMAL, nullptr);
        Text(ROW_CHILD_JOIN_DATE, SMALL_TEXT_STYLE, u"TxtJoinDate");
        FrameId selection = FrameCreate(m_frameId, 0, ROW_CHILD_SELECTION, GmCtlSelectionProc, 0, u"Selection");
        FrameSetLayer(selection, BACK_LAYER);
        FrameRegisterForm(m_frameId, u"GuildAllianceMember", ROW_WIDTH, ROW_HEIGHT, std::size(kRowForm), kRowForm);
        // data points to the create parameter, which is itself a pointer to the relation record.
        // Only the guild id is kept from the record, so it need not outlive this call.
        if (const GuildCliRelation* entry = (const GuildCliRelation*)*(const uintptr_t*)data) Fill(*entry);
        FrameRegisterMsg(m_frameId, UI_MSG_GUILD_ENTRY_ADDED);
        FrameRegisterMsg(m_frameId, UI_MSG_GUILD_ENTRY_CHANGED);
    }
    // The category's list stacks its rows by their measured size, which is the form's.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = (float)ROW_WIDTH;
        measure.size[1] = (float)ROW_HEIGHT;
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // Bit 0 of the flags marks a double click: a plain press selects the row, a double click
        // activates it.
        FrameNotify(m_frameId, mouse.flags & 1 ? GUILD_ROW_NOTIFY_ACTIVATED : CTL_FRAME_LIST_ITEM_NOTIFY_SELECT,
                    nullptr, nullptr);
    }
    void OnFrameMouseHover(void* data) override {
        FrameSendMsg(FrameGetChild(m_frameId, ROW_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HIGHLIGHT, data, nullptr);
    }

    FrameId Text(unsigned code, unsigned textStyle, const char16_t* name) {
        FrameId text = FrameCreate(m_frameId, TEXT_STYLE, code, CtlTextProc, 0, name);
        FrameSetTextStyle(text, textStyle);
        CtlSendValue89(text, TEXT_FLAGS);
        return text;
    }
    // Runs once per row. A changed relation reaches the screen because the list removes the row
    // and adds a new one, not through a second Fill.
    void Fill(const GuildCliRelation& entry) {
        m_guildId = entry.guildId;
        UpdateFaction();
        FrameId date = FrameGetChild(m_frameId, ROW_CHILD_JOIN_DATE);
        // value is a date counted in minutes; 0 means no date, and the field is hidden. An invited
        // guild's date reads as the day of invitation, another's as the day it joined.
        if (entry.value) {
            const CodedString* day = ConstTimeGetShortDateText(OsTimeDayMinutesToFileTime(entry.value), true);
            TextStringId text = entry.rank == KIND_INVITED ? TEXT_INVITED_ON : TEXT_JOINED_ON;
            CtlTextSetCodedText(date, TextEncode(text, 10u, day, 0u));
        }
        FrameShow(date, entry.value != 0);
        UpdateTabard();
        const char16_t* name = GuildCliGetName(m_guildId);
        const char16_t* tag = GuildCliGetTag(m_guildId);
        // A guild record gone between messages leaves the row empty until the relation's removal arrives.
        if (!name || !tag) {
            LogMsgA(LOG_TYPE_ERROR, "GuildAlliance: guild %u has no record", m_guildId);
            name = tag = u"";
        }
        CtlTextSetCodedText(FrameGetChild(m_frameId, ROW_CHILD_TITLE), TextEncode(TEXT_GUILD, 7u, name, 8u, tag, 0u));
    }
    void UpdateFaction() {
        CtlTextSetCodedText(FrameGetChild(m_frameId, ROW_CHILD_FACTION),
                            TextEncode(TEXT_FACTION, 1u, FactionValue(m_guildId), 0u));
    }
    void UpdateTabard() { ShowCape(FrameGetChild(m_frameId, ROW_CHILD_TABARD), GuildCliGetCape(m_guildId)); }
    void Select(bool selected) {
        uint32_t color = selected ? COLOR_SELECTED : COLOR_NORMAL;
        // The colour travels by address, the selection flag below as the pointer value itself; the
        // two messages differ in this.
        FrameSendMsg(FrameGetChild(m_frameId, ROW_CHILD_TITLE), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        FrameSendMsg(FrameGetChild(m_frameId, ROW_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT,
                     (void*)(uintptr_t)selected, nullptr);
    }

    uint32_t m_guildId = 0;
};

unsigned GuildAllianceMemberProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case CTL_FRAME_LIST_ITEM_MSG_DESELECT:
    case CTL_FRAME_LIST_ITEM_MSG_SELECT:
        static_cast<CGuildAllianceMemberFrame*>(UiCtlInstanceGet(hdr))
            ->Select(hdr.msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT);
        return 0;
    case UI_MSG_GUILD_ENTRY_ADDED:
    case UI_MSG_GUILD_ENTRY_CHANGED: {
        CGuildAllianceMemberFrame* row = static_cast<CGuildAllianceMemberFrame*>(UiCtlInstanceGet(hdr));
        // The message names one guild but reaches each row, so a row acts only on its own id.
        if (*(const uint32_t*)data == row->m_guildId) {
            row->UpdateFaction();
            row->UpdateTabard();
        }
        break;
    }
    }
    return UiCtlInstanceProc<CGuildAllianceMemberFrame>(header, data, result);
}

// By guild name; rows whose guild record is gone keep their place.
int GuildAllianceCategoryCompare(FrameId a, FrameId b) {
    // The child code of a row is its guild id. The result is 1 when a sorts after b and 0
    // otherwise, never negative. At most 32 characters are compared.
    const char16_t* lhs = GuildCliGetName(FrameGetChildCode(a));
    const char16_t* rhs = GuildCliGetName(FrameGetChildCode(b));
    return lhs && rhs && StrCmp(lhs, rhs, 32) > 0;
}

// EntryFits lets kinds up to 31 through, so a kind without a label of its own, such as 7, still
// gets a category and shows TEXT_NONE.
TextStringId Label(uint32_t kind) {
    switch (kind) {
    case KIND_INVITED: return 506;
    case KIND_MEMBER: return 505;
    case KIND_LEADING: return 504;
    }
    return TEXT_NONE;
}

// The guilds of one relation kind; the invited guilds' category also holds the hint and the invite edit.
class CGuildAllianceCategoryFrame : public CGuildCategoryFrame {
public:
    void OnFrameCreate(void* data) override {
        const uint32_t* kind = (const uint32_t*)*(const uintptr_t*)data;
        ASSERT_TEXT(kind, "msg.createParam");
        // The create parameter is the address of AddCategory's own argument, so the kind is copied
        // here and the pointer is not kept.
        m_kind = *kind;
        FrameId header = FrameCreate(m_frameId, CHILD_STYLE, GUILD_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                                     (uintptr_t)TextEncodeId(Label(m_kind)), nullptr);
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)1, nullptr);
        FrameId rows =
            FrameCreate(m_frameId, ROWS_STYLE, GUILD_CATEGORY_CHILD_ROWS, CtlFrameListSelectProc, 0, nullptr);
        FrameSetMouseFlags(rows, 0, 0xFFFFFFFF);
        CtlFrameListSetSortHandler(rows, GuildAllianceCategoryCompare);
        UpdateHeader();
        UpdateHint();
        UpdateInvite();
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        // Only this category owns a hint and an invite edit, so only it needs to hear of changes
        // to rights, faction or status.
        if (m_kind == KIND_INVITED) {
            for (unsigned msg :
                 {UI_MSG_GUILD_ALLIANCE_UPDATE, UI_MSG_GUILD_PLAYER_RANK, UI_MSG_GUILD_FACTION, UI_MSG_GUILD_STATUS})
                FrameRegisterMsg(m_frameId, msg);
        }
        // The collapsed state lives in the UI context, which outlives this frame, as bit 1 <<
        // kind: the leading guild's category is 0x8. Both fields are set before ApplyCollapsed,
        // which works on them.
        m_collapsed = &GuildContextGet()->collapsedAlliance;
        m_bit = m_kind;
        ApplyCollapsed(header);
    }
    FrameId Rows() const { return FrameGetChild(m_frameId, GUILD_CATEGORY_CHILD_ROWS); }
    // Does not look for an existing row of the guild: the list's Add has already removed it from
    // whichever category held it. The entry is read while the row is created.
    void AddRow(const GuildCliRelation& entry) {
        CtlFrameListAddItem(Rows(), 0, entry.guildId, GuildAllianceMemberProc, (uintptr_t)&entry);
        ++m_count;
        UpdateHeader();
    }
    // False means the guild is not in this category, which lets the list go on to the next one.
    bool RemoveRow(uint32_t guildId) {
        if (!CtlFrameListGetItemFrameId(Rows(), guildId)) return false;
        CtlSendValue86(Rows(), guildId);
        ASSERT_TEXT(m_count > 0, "m_count");
        --m_count;
        UpdateHeader();
        return true;
    }
    uint32_t SelectFirst() {
        FrameId row = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(Rows(), CTL_FRAME_LIST_FIRST, 0, &row, &code);
        if (!row) return 0;
        CtlFrameListSelectItem(Rows(), code);
        return code;
    }
    void UpdateHeader() {
        const CodedString* label = TextEncodeId(Label(m_kind));
        // The count is shown from two guilds on: one guild gives the bare label, three give
        // TEXT_COUNT with the label and 3.
        const CodedString* text = m_count > 1 ? TextEncode(TEXT_COUNT, 10u, label, 1u, m_count, 0u) : label;
        FrameSendMsg(FrameGetChild(m_frameId, GUILD_CATEGORY_CHILD_HEADER), UI_CTL_GROUP_HEADER_MSG_SET_NAME,
                     (void*)text, nullptr);
    }
    void UpdateHint() {
        if (m_kind != KIND_INVITED) return;
        FrameId hint = FrameGetChild(m_frameId, GUILD_CATEGORY_CHILD_HINT);
        if (MissionCliIsObserver()) {
            if (hint) FrameDestroy(hint);
            return;
        }
        // Names the first condition that fails, in the order leader, status, faction. The leader
        // of a guild with status 10 and no faction reads 33165, not 33162; 514 means nothing is
        // missing.
        TextStringId text = !GuildCliIsPlayerLeader()   ? 33164
                            : OwnStatus() < STATUS_CAPE ? 33165
                            : !OwnHasFaction()          ? 33162
                                                        : 514;
        // Created on first need and then reused, since this runs again on each rank, faction or
        // status message.
        if (!hint) {
            hint = FrameCreate(m_frameId, CHILD_STYLE, GUILD_CATEGORY_CHILD_HINT, CtlTextMlProc, 0, nullptr);
            FrameSendMsg(hint, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)HINT_MARKUP_FLAGS, nullptr);
        }
        CtlTextMlSetCodedText(hint, TextEncodeId(text));
    }
    void UpdateInvite() {
        if (m_kind != KIND_INVITED) return;
        // The same conditions under which UpdateHint shows 514, so the edit exists exactly when
        // that text does. Change the two together.
        bool wanted = MayInvite() && OwnStatus() >= STATUS_CAPE && OwnHasFaction();
        FrameId invite = FrameGetChild(m_frameId, GUILD_CATEGORY_CHILD_INVITE);
        if (wanted && !invite)
            FrameCreate(m_frameId, CHILD_STYLE, GUILD_CATEGORY_CHILD_INVITE, GuildInviteEditProc, INVITE_TYPE_GUILD,
                        nullptr);
        else if (!wanted && invite)
            FrameDestroy(invite);
    }

    // Counts the rows for the header. AddRow and RemoveRow are the only places that change it, and
    // must stay so for the number to match the list.
    uint32_t m_count = 0;
    uint32_t m_kind = 0;
};

CGuildAllianceCategoryFrame* Category(const FrameMsgHdr& hdr) {
    return static_cast<CGuildAllianceCategoryFrame*>(UiCtlInstanceGet(hdr));
}

unsigned GuildAllianceCategoryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case CATEGORY_MSG_CLEAR_SELECTION: CtlFrameListClearSelection(Category(hdr)->Rows()); return 0;
    case CATEGORY_MSG_ADD: Category(hdr)->AddRow(*(const GuildCliRelation*)data); return 0;
    case CATEGORY_MSG_IS_EMPTY:
        ASSERT_TEXT(result, "isEmpty");
        *(unsigned*)result = CtlFrameListIsEmpty(Category(hdr)->Rows());
        return 0;
    case CATEGORY_MSG_REMOVE:
        ASSERT_TEXT(result, "wasRemoved");
        *(unsigned*)result = Category(hdr)->RemoveRow((uint32_t)(uintptr_t)data);
        return 0;
    case CATEGORY_MSG_SELECT_FIRST:
        ASSERT_TEXT(result, "childCode");
        *(unsigned*)result = Category(hdr)->SelectFirst();
        return 0;
    case UI_MSG_GUILD_ALLIANCE_UPDATE:
        // This message carries a pointer to a pointer to the relation, while CATEGORY_MSG_ADD
        // carries a pointer to the relation itself. Hint and edit depend on the player's own
        // guild, so updates of other guilds are skipped.
        ASSERT_TEXT(data, "msg.data");
        if ((*(const GuildCliRelation* const*)data)->guildId != GuildCliGetPlayerGuildId()) break;
        [[fallthrough]];
    case UI_MSG_GUILD_PLAYER_RANK:
    case UI_MSG_GUILD_FACTION:
    case UI_MSG_GUILD_STATUS: {
        CGuildAllianceCategoryFrame* category = Category(hdr);
        category->UpdateHint();
        category->UpdateInvite();
        break;
    }
    }
    return UiCtlInstanceProc<CGuildAllianceCategoryFrame>(header, data, result);
}

// The categories by relation kind, the leading guild first.
class CGuildAllianceListFrame : public CGuildCategoryListFrame {
public:
    FrameId Category(uint32_t kind) const { return CtlFrameListGetItemFrameId(List(), kind); }
    FrameId AddCategory(uint32_t kind) {
        if (FrameId category = Category(kind)) return category;
        FrameId category = CtlFrameListAddItem(List(), 0, kind, GuildAllianceCategoryProc, (uintptr_t)&kind);
        // Inverting the kind reverses the sort order: ~3 is 0xFFFFFFFC and ~1 is 0xFFFFFFFE, so in
        // ascending order the leading guild comes before the members and the invited. The key must
        // be set before the sort call below.
        FrameSetUserData(category, ~kind);
        CtlFrameListSortItem(List(), kind);
        return category;
    }
    void Add(const GuildCliRelation& entry) {
        // Refused before Remove runs, so a bad entry does not take away the row the guild already
        // has.
        if (!EntryFits(entry)) return;
        // A guild whose relation changed moves to its new kind's category.
        Remove(entry.guildId);
        // Remove may have destroyed the category as its last row went, so AddCategory is asked for
        // it again even when the kind did not change.
        Send(AddCategory(entry.rank), CATEGORY_MSG_ADD, &entry);
    }
    void Remove(uint32_t guildId) {
        FrameId list = List(), category = 0;
        unsigned code = 0;
        // Asks each category in turn until one reports the row as its own; a guild has at most one
        // row, so the walk stops there. A null category after the loop means that none held it.
        for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &category, &code); category;
             CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &category, &code)) {
            if (Send(category, CATEGORY_MSG_REMOVE, (void*)(uintptr_t)guildId)) break;
        }
        if (!category) return;
        // The selection is dropped before the category can go, so it does not go on naming a guild
        // without a row.
        if (guildId == m_selection) ClearSelection(true);
        // The invited category carries the hint and the invite edit, so it stays without rows as
        // long as the player may invite.
        if (code == KIND_INVITED && m_flags & FLAG_MAY_INVITE) return;
        if (Send(category, CATEGORY_MSG_IS_EMPTY, nullptr)) FrameDestroy(category);
    }
    void Clear() {
        m_selection = 0;
        CtlFrameListClearSelection(List());
        CtlBtnClick(List());
    }
    // With the right to invite, the invited category exists even without a row, to hold the hint
    // and the invite edit. Without it the category goes at once only if no invited guild is
    // listed; otherwise Remove takes it away with its last row.
    void SetMayInvite(bool may) {
        if (may) {
            m_flags |= FLAG_MAY_INVITE;
            AddCategory(KIND_INVITED);
            return;
        }
        m_flags &= ~FLAG_MAY_INVITE;
        FrameId category = Category(KIND_INVITED);
        if (category && Send(category, CATEGORY_MSG_IS_EMPTY, nullptr)) FrameDestroy(category);
    }
    uint32_t SelectFirst() {
        FrameId category = 0;
        unsigned code = 0;
        // Only the first shown category is asked. If it has no row, m_selection becomes 0 and the
        // list's own selection is cleared, so the two agree.
        CtlFrameListGetRelatedShownItem(List(), CTL_FRAME_LIST_FIRST, 0, &category, &code);
        m_selection = category ? Send(category, CATEGORY_MSG_SELECT_FIRST, nullptr) : 0;
        if (m_selection)
            CtlFrameListSelectItem(List(), code);
        else
            CtlFrameListClearSelection(List());
        return m_selection;
    }
};

unsigned GuildAllianceListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    auto list = [&] { return static_cast<CGuildAllianceListFrame*>(UiCtlInstanceGet(hdr)); };
    switch (hdr.msgId) {
    case LIST_MSG_ADD: list()->Add(*(const GuildCliRelation*)data); return 0;
    case LIST_MSG_REMOVE: list()->Remove((uint32_t)(uintptr_t)data); return 0;
    case LIST_MSG_CLEAR: list()->Clear(); return 0;
    case LIST_MSG_SET_MAY_INVITE: list()->SetMayInvite(data != nullptr); return 0;
    case LIST_MSG_SELECT_FIRST:
        ASSERT_TEXT(result, "selection");
        *(uint32_t*)result = list()->SelectFirst();
        return 0;
    }
    return UiCtlInstanceProc<CGuildAllianceListFrame>(header, data, result);
}

// Ties the list, the buttons and the requests together. The list's notification sets
// m_selectedGuildId, and UpdateButtons derives each button from it. A click on Remove, Leave or
// Cancel opens a box through Confirm, Yes calls StartTransaction, and Completed ends the request.
// While m_transactionId is nonzero the buttons stay disabled, which keeps a second request from
// starting.
class CGuildAllianceFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, LIST_STYLE, GUILD_ALLIANCE_CHILD_LIST, GuildAllianceListProc, 0, nullptr);
        FrameId tabard =
            FrameCreate(m_frameId, TABARD_STYLE, GUILD_ALLIANCE_CHILD_TABARD, UiTabardViewProc, 0, nullptr);
        FrameSetLayer(tabard, BACK_LAYER);
        Button(GUILD_ALLIANCE_CHILD_CANCEL, TEXT_CANCEL);
        Button(GUILD_ALLIANCE_CHILD_REMOVE, TEXT_REMOVE);
        Button(GUILD_ALLIANCE_CHILD_LEAVE, TEXT_LEAVE);
        // Both hall buttons are decided once, as the page opens; Set, ClickShown and the layout
        // all accept that one is missing.
        if (GuildIsInGuildHall()) Button(GUILD_ALLIANCE_CHILD_LEAVE_HALL, TEXT_LEAVE_HALL);
        if (GuildCanTravelToHall()) Button(GUILD_ALLIANCE_CHILD_TRAVEL, TEXT_TRAVEL);
        for (const GuildCliRelation* entry = GuildCliNextAllianceGuild(nullptr); entry;
             entry = GuildCliNextAllianceGuild(entry))
            Send(List(), LIST_MSG_ADD, entry);
        // Comes after the fill and adds the invited category if no invited guild has done so.
        UpdateMayInvite();
        UpdateButtons();
        UpdateInvites();
        uint32_t first = Send(List(), LIST_MSG_SELECT_FIRST, nullptr);
        // The list may already have reported this choice through OnFrameChildNotify during the
        // send; the buttons are worked out again only if it did not.
        if (first != m_selectedGuildId) {
            m_selectedGuildId = first;
            UpdateButtons();
        }
        UpdateTabard();
        for (unsigned msg : {UI_MSG_GUILD_ALLIANCE_UPDATE, UI_MSG_GUILD_ALLIANCE_REMOVED, UI_MSG_GUILD_ALLIANCE_CLEARED,
                             UI_MSG_GUILD_PLAYER_RANK, UI_MSG_GUILD_ENTRY_ADDED, UI_MSG_GUILD_ENTRY_CHANGED,
                             UI_MSG_GUILD_INVITE_ADDED, UI_MSG_GUILD_INVITE_REMOVED, UI_MSG_GUILD_REQUEST_RESULT})
            FrameRegisterMsg(m_frameId, msg);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case GUILD_ALLIANCE_CHILD_LIST:
            if (notify.notifyId == GUILD_CATEGORY_LIST_NOTIFY_ACTIVATED) {
                // Activating a guild acts as its button would. The leave-hall button is shown only
                // for the player's own guild, and then the travel button is hidden, so at most one
                // of them is clicked.
                if (!ClickShown(GUILD_ALLIANCE_CHILD_LEAVE_HALL)) ClickShown(GUILD_ALLIANCE_CHILD_TRAVEL);
            } else if (notify.notifyId == GUILD_CATEGORY_LIST_NOTIFY_SELECTION) {
                uint32_t selected = (uint32_t)(uintptr_t)notify.data;
                if (selected != m_selectedGuildId) {
                    m_selectedGuildId = selected;
                    UpdateButtons();
                }
            }
            return;
        case GUILD_ALLIANCE_CHILD_CONFIRM:
            // Button 6 is Yes, as Confirm labels it, and the box's user data is the transaction
            // type. Any other answer starts nothing.
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) StartTransaction((unsigned)FrameGetUserData(notify.childId));
            return;
        }
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        switch (notify.childCode) {
        // These three change the alliance and ask first; the two hall buttons broadcast a travel
        // message at once.
        case GUILD_ALLIANCE_CHILD_REMOVE: Confirm(GUILD_TRANSACTION_REMOVE_ALLIANCE_GUILD); break;
        case GUILD_ALLIANCE_CHILD_LEAVE: Confirm(GUILD_TRANSACTION_LEAVE_ALLIANCE); break;
        case GUILD_ALLIANCE_CHILD_CANCEL: Confirm(GUILD_TRANSACTION_CANCEL_GUILD_INVITE); break;
        case GUILD_ALLIANCE_CHILD_LEAVE_HALL: FrameBroadcastMsg(UI_MSG_TRAVEL_RETURN, nullptr, nullptr); break;
        case GUILD_ALLIANCE_CHILD_TRAVEL: {
            ASSERT(m_selectedGuildId);
            // The relation may have gone since the button was last updated.
            if (const uint8_t* key = GuildCliGetAllianceGuildKey(m_selectedGuildId))
                FrameBroadcastMsg(UI_MSG_TRAVEL_GUILD_HALL, (void*)key, nullptr);
            else
                LogMsgA(LOG_TYPE_ERROR, "GuildAlliance: no relation for guild %u", m_selectedGuildId);
            break;
        }
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        // The cape fills the whole page behind the rest, so it is placed before rect is cut down.
        FrameSetMargins(Child(GUILD_ALLIANCE_CHILD_TABARD), FILL_H | FILL_V, &rect, nullptr);
        MathRect row = rect;
        // Stays 0 while no button is shown, leaving the list the full height. It becomes the
        // bottom edge of what is left, limited to the page's height: with a page 20 high and a
        // button of 30 the edge is 20, which gives an empty area and not an inverted one.
        float buttonHeight = 0;
        for (unsigned code : {GUILD_ALLIANCE_CHILD_TRAVEL, GUILD_ALLIANCE_CHILD_LEAVE_HALL, GUILD_ALLIANCE_CHILD_LEAVE,
                              GUILD_ALLIANCE_CHILD_REMOVE, GUILD_ALLIANCE_CHILD_CANCEL}) {
            FrameId button = Child(code);
            // A hidden button takes no place in the row, so the shown ones close up.
            if (!button || !FrameIsShown(button)) continue;
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
            FrameSetMargins(button, BOTTOM | RIGHT | STACK_H, &row, &params);
            buttonHeight = params.placedHeight;
        }
        // The list stands on the row of buttons.
        rect.y0 = std::max(rect.y0, std::min(rect.y1, buttonHeight));
        // Takes 120 from the top of what the buttons left; the list is placed last and gets the
        // remainder.
        if (FrameId invites = Child(GUILD_ALLIANCE_CHILD_INVITES)) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, INVITES_HEIGHT};
            FrameSetMargins(invites, TOP | FILL_H | STACK_V, &rect, &params);
        }
        FrameSetMargins(Child(GUILD_ALLIANCE_CHILD_LIST), FILL_H | FILL_V, &rect, nullptr);
    }

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return Child(GUILD_ALLIANCE_CHILD_LIST); }
    void Button(unsigned code, TextStringId text) {
        FrameCreate(m_frameId, BUTTON_STYLE, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), nullptr);
    }
    bool ClickShown(unsigned code) {
        FrameId button = Child(code);
        if (!button || !FrameIsShown(button)) return false;
        CtlBtnClick(button);
        return true;
    }
    void UpdateMayInvite() { Send(List(), LIST_MSG_SET_MAY_INVITE, (void*)(uintptr_t)MayInvite()); }
    void UpdateTabard() {
        uint32_t leader = GuildCliGetAllianceLeaderId();
        ShowCape(Child(GUILD_ALLIANCE_CHILD_TABARD), leader ? GuildCliGetCape(leader) : nullptr);
    }
    void UpdateInvites() {
        FrameId invites = Child(GUILD_ALLIANCE_CHILD_INVITES);
        bool wanted = GuildCliGetInviteCount(GUILD_INVITE_KIND_ALLIANCE) != 0;
        // Acts only when the sublist has to appear or go; otherwise it returns early and spares
        // the page a new layout.
        if (wanted && !invites)
            FrameCreate(m_frameId, 0, GUILD_ALLIANCE_CHILD_INVITES, GuildInvitationListProc, GUILD_INVITE_KIND_ALLIANCE,
                        u"InviteList");
        else if (!wanted && invites)
            FrameDestroy(invites);
        else
            return;
        FrameInvalidate(m_frameId);
        FrameUpdateRect(m_frameId);
    }
    void UpdateButtons() {
        bool leader = GuildCliIsPlayerLeader();
        uint32_t selected = m_selectedGuildId;
        // The test for 0 keeps an empty selection from matching a player guild id of 0.
        bool own = selected && selected == GuildCliGetPlayerGuildId();
        uint32_t relation = GuildCliGetAllianceRank(selected);
        uint32_t status = GuildCliGetStatus(selected);
        uint32_t rank = GuildCliGetPlayerRank();
        // Each button needs this to be enabled: a guild is selected and no request is pending.
        bool free = !m_transactionId && selected;
        bool leavingHall = own && Child(GUILD_ALLIANCE_CHILD_LEAVE_HALL);
        // Enabled and shown are separate arguments: a member guild of status 30 shows Travel
        // disabled, one of status 40 makes it usable. An invited guild is not a destination,
        // whatever its status.
        Set(GUILD_ALLIANCE_CHILD_TRAVEL, free && !leavingHall && status >= STATUS_HALL && relation != KIND_INVITED,
            !leavingHall);
        // Remove and Cancel exclude each other through the relation: for a leader, another guild
        // of kind 1 shows Cancel, one of kind 2 shows Remove.
        bool remove = leader && !own && relation != KIND_INVITED;
        Set(GUILD_ALLIANCE_CHILD_REMOVE, free && remove, remove);
        // In the leading guild a player of rank 5 sees Leave on the own guild, but disabled; in a
        // member guild (kind 2) the same rank can use it.
        Set(GUILD_ALLIANCE_CHILD_LEAVE, free && own && rank == RANK_LEADER && relation != KIND_LEADING,
            own && rank == RANK_LEADER && !remove);
        Set(GUILD_ALLIANCE_CHILD_LEAVE_HALL, free && own, own);
        bool cancel = leader && relation == KIND_INVITED;
        Set(GUILD_ALLIANCE_CHILD_CANCEL, free && cancel, cancel);
        FrameInvalidate(m_frameId);
        FrameUpdateRect(m_frameId);
    }
    void Set(unsigned code, bool enabled, bool shown) {
        if (FrameId button = Child(code)) {
            FrameEnable(button, enabled);
            FrameShow(button, shown);
        }
    }
    // Only one box stands at a time: an older one is destroyed before its child code is used
    // again. The type goes into the box's user data, from which OnFrameChildNotify takes it on
    // Yes.
    void Confirm(unsigned type) {
        ASSERT(m_selectedGuildId);
        ASSERT(!m_transactionId);
        const char16_t* name = GuildCliGetName(m_selectedGuildId);
        TextStringId id = type == GUILD_TRANSACTION_REMOVE_ALLIANCE_GUILD ? TEXT_CONFIRM_REMOVE
                          : type == GUILD_TRANSACTION_LEAVE_ALLIANCE      ? TEXT_CONFIRM_LEAVE
                                                                          : TEXT_CONFIRM_CANCEL;
        // Leaving concerns the player's own guild, so its text takes no name; the other two fall
        // back to the text without a name when the guild's record is gone.
        const CodedString* text =
            type == GUILD_TRANSACTION_LEAVE_ALLIANCE || !name ? TextEncodeId(id) : TextEncode(id, 7u, name, 0u);
        if (FrameId old = Child(GUILD_ALLIANCE_CHILD_CONFIRM)) FrameDestroy(old);
        FrameId box = FrameCreate(m_frameId, CONFIRM_STYLE, GUILD_ALLIANCE_CHILD_CONFIRM, UiCtlDlgMsgProc,
                                  (uintptr_t)&text, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_NO));
        FrameSetUserData(box, type);
    }
    void StartTransaction(unsigned type) {
        ASSERT(!m_transactionId);
        // The selection may have been cleared while the box was open; then there is nothing to act
        // on.
        if (!m_selectedGuildId) return;
        const char16_t* name = GuildCliGetName(m_selectedGuildId);
        // What the operand holds depends on the type: the guild id for a removal, 0 for leaving,
        // and a pointer to the name for cancelling an invitation.
        uintptr_t operand = 0;
        switch (type) {
        case GUILD_TRANSACTION_REMOVE_ALLIANCE_GUILD: operand = m_selectedGuildId; break;
        // The name shown for leaving is the leading guild's, not that of the selected guild, which
        // is the player's own.
        case GUILD_TRANSACTION_LEAVE_ALLIANCE: name = GuildCliGetName(GuildCliGetAllianceLeaderId()); break;
        case GUILD_TRANSACTION_CANCEL_GUILD_INVITE:
            // The invitation is cancelled by name: without the guild's record there is nothing to name.
            if (!name) {
                LogMsgA(LOG_TYPE_ERROR, "GuildAlliance: guild %u has no record", m_selectedGuildId);
                return;
            }
            operand = (uintptr_t)name;
            break;
        default: ASSERT_SWITCH(type);
        }
        // Returns 0 if the guild client answered at once; then nothing is pending and
        // UpdateButtons leaves the buttons usable. Otherwise it disables them until Completed.
        m_transactionId = GuildTransactionStart(type, operand, name);
        UpdateButtons();
    }
    void Completed(const uint32_t* result) {
        // Results of requests begun elsewhere in the window reach the page too, so the id must
        // match. The test for 0 keeps a result with id 0 from matching the idle state.
        if (!m_transactionId || result[0] != m_transactionId) return;
        m_transactionId = 0;
        UpdateButtons();
    }

    uint32_t m_selectedGuildId = 0; // 0: none
    uint32_t m_transactionId = 0;   // the page's pending request; 0: none
};

CGuildAllianceFrame* Page(const FrameMsgHdr& hdr) {
    return static_cast<CGuildAllianceFrame*>(UiCtlInstanceGet(hdr));
}

} // namespace

// The page reacts first, and each message then also goes on to the base procedure, unlike the
// private messages of the list and the categories, which return at once.
unsigned GuildAllianceProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case UI_MSG_GUILD_ALLIANCE_UPDATE: {
        ASSERT_TEXT(data, "msg.data");
        const GuildCliRelation& entry = **(const GuildCliRelation* const*)data;
        // Serves new and changed relations alike, as the list's Add replaces an existing row.
        Send(Page(hdr)->List(), LIST_MSG_ADD, &entry);
        if (entry.guildId == GuildCliGetPlayerGuildId()) {
            Page(hdr)->UpdateMayInvite();
            Page(hdr)->UpdateButtons();
        }
        if (entry.rank == KIND_LEADING) Page(hdr)->UpdateTabard();
        break;
    }
    case UI_MSG_GUILD_ALLIANCE_REMOVED: {
        // The code also announces a guild whose relation stays (a new leader came): only a guild without one goes.
        uint32_t guildId = *(const uint32_t*)data;
        // A rank of 0 stands for no relation.
        if (!GuildCliGetAllianceRank(guildId)) Send(Page(hdr)->List(), LIST_MSG_REMOVE, (void*)(uintptr_t)guildId);
        break;
    }
    case UI_MSG_GUILD_ALLIANCE_CLEARED:
        // Cleared ahead of the list, so a selection notice of 0 from the list finds no change to
        // act on.
        Page(hdr)->m_selectedGuildId = 0;
        Send(Page(hdr)->List(), LIST_MSG_CLEAR, nullptr);
        // No button may act on the guild that was selected.
        Page(hdr)->UpdateButtons();
        break;
    case UI_MSG_GUILD_PLAYER_RANK:
        Page(hdr)->UpdateMayInvite();
        Page(hdr)->UpdateButtons();
        break;
    case UI_MSG_GUILD_ENTRY_ADDED:
    case UI_MSG_GUILD_ENTRY_CHANGED:
        // The cape behind the page is the leading guild's, whose record may arrive or change after
        // the page opened.
        if (*(const uint32_t*)data == GuildCliGetAllianceLeaderId()) Page(hdr)->UpdateTabard();
        break;
    case UI_MSG_GUILD_INVITE_ADDED:
        // The count already includes the new invitation, so 1 means it is the first and the
        // sublist must appear; later ones leave the page's layout alone.
        if ((*(const GuildCliInvite* const*)data)->kind == GUILD_INVITE_KIND_ALLIANCE &&
            GuildCliGetInviteCount(GUILD_INVITE_KIND_ALLIANCE) == 1)
            Page(hdr)->UpdateInvites();
        break;
    case UI_MSG_GUILD_INVITE_REMOVED:
        if (!GuildCliGetInviteCount(GUILD_INVITE_KIND_ALLIANCE)) Page(hdr)->UpdateInvites();
        break;
    case UI_MSG_GUILD_REQUEST_RESULT: Page(hdr)->Completed((const uint32_t*)data); break;
    }
    return UiCtlInstanceProc<CGuildAllianceFrame>(header, data, result);
}
