// The roster's member list: one collapsible category per rank, in the order leader, rank 4, rank 3, invited
// members, guests, other ranks; each holds its members' rows, online members first, then by time away. The
// categories of invited members and guests stay, even empty, while the player may invite.
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildCategoryList.h"

namespace {

constexpr unsigned CHILD_STYLE = 0x300, ROWS_STYLE = 0x200;
constexpr unsigned HINT_MARKUP_FLAGS = 16;
constexpr uint32_t RANK_INVITED = 1, RANK_GUEST = 2, RANK_MEMBER = 3, RANK_OFFICER = 4, RANK_LEADER = 5;
constexpr uint32_t STATUS_HALL = 40;
constexpr TextStringId TEXT_COUNT = 33692, TEXT_ONLINE_COUNT = 35880, TEXT_NONE = 100298;
constexpr uint32_t FLAG_MAY_INVITE = 0x1;
constexpr unsigned INDENT = 16;

// The two ranks whose categories carry a hint and an invite edit and may stay in the list while
// empty.
bool IsInviteRank(uint32_t rank) {
    return rank == RANK_INVITED || rank == RANK_GUEST;
}

// Turns a rank into its place in the list: 5 gives 0, 4 gives 1, 3 gives 2, 1 gives 3 and 2 gives
// 4. Rank 0 and ranks past the table share the last place.
uint32_t SortKey(uint32_t rank) {
    static const uint32_t kKeys[GUILD_RANKS] = {5, 3, 4, 2, 1, 0};
    return rank < GUILD_RANKS ? kKeys[rank] : 5;
}

// Rank 0 and ranks past the table share the fallback label.
TextStringId Label(uint32_t rank) {
    static const TextStringId kLabels[GUILD_RANKS] = {TEXT_NONE, 35881, 36692, 36696, 36699, 36697};
    return rank < GUILD_RANKS ? kLabels[rank] : TEXT_NONE;
}

// Ranks beyond the shift's reach name no category.
bool RankFits(const GuildCliMember& member) {
    // The rank later serves as the category's bit number in the collapsed state, which is why it
    // needs a limit.
    if (member.rank < GUILD_RANK_LIMIT) return true;
    LogMsgA(LOG_TYPE_ERROR, "GuildRoster: rank %u of member %u refused", member.rank, member.slot);
    return false;
}

// The result starts at zero, so a message that nobody answers reads as no.
unsigned Send(FrameId frame, unsigned msg, const void* data) {
    unsigned result = 0;
    FrameSendMsg(frame, msg, (void*)data, &result);
    return result;
}

// The content under the header, indented, in the order hint, invite edit, rows.
template <typename Place, typename Inset>
void CategoryArrange(FrameId category, float width, float height, Place place, Inset inset) {
    // The one description of a category's arrangement, used for both layout and measuring. With a
    // text height of 12, 6 follow the header; the hint is followed by 6 if the invite edit comes
    // next and by 12 otherwise, and the invite edit by 12.
    float line = FrameGetTextHeight(category);
    MathRect rect = {0, 0, width, height};
    place(FrameGetChild(category, GUILD_CATEGORY_CHILD_HEADER), &rect);
    // Applied after the header is placed, so the header keeps the full width and only the content
    // is indented.
    inset(INDENT, LEFT, &rect);
    inset(line / 2, TOP, &rect);
    FrameId hint = FrameGetChild(category, GUILD_CATEGORY_CHILD_HINT);
    FrameId invite = FrameGetChild(category, GUILD_CATEGORY_CHILD_INVITE);
    // Worked out before the hint is placed, because the gap below the hint depends on it.
    bool inviteShown = invite && FrameIsShown(invite);
    if (hint && FrameIsShown(hint)) {
        place(hint, &rect);
        inset(inviteShown ? line / 2 : line, TOP, &rect);
    }
    if (inviteShown) {
        place(invite, &rect);
        inset(line, TOP, &rect);
    }
    FrameId rows = FrameGetChild(category, GUILD_CATEGORY_CHILD_ROWS);
    // The rows are taken as present, while the hint and the invite edit may be missing.
    if (FrameIsShown(rows)) place(rows, &rect);
}

} // namespace

void GuildCategoryLayout(FrameId category, float width, float height) {
    CategoryArrange(
        category, width, height,
        [](FrameId child, MathRect* rect) { FrameSetMargins(child, FILL_H | TOP | STACK_V, rect, nullptr); },
        FrameMarginsInset);
}

Vec2 GuildCategoryMeasure(FrameId category, float width, float height) {
    Vec2 size = {};
    // Runs the same arrangement as the layout, with callbacks that collect the space each child
    // and gap takes up.
    CategoryArrange(
        category, width, height,
        [&](FrameId child, MathRect* rect) { FrameMarginsOccupy(child, FILL_H | TOP | STACK_V, rect, &size, nullptr); },
        [&](float distance, unsigned edges, MathRect* rect) { FrameMarginsInsetOccupy(distance, edges, rect, &size); });
    return size;
}

// The header is left out, so a closed category still has something to open it by. Hidden children
// take no room in CategoryArrange(), so the category's size changes with this.
void GuildCategoryShowContent(FrameId category, bool visible) {
    for (unsigned code : {GUILD_CATEGORY_CHILD_ROWS, GUILD_CATEGORY_CHILD_HINT, GUILD_CATEGORY_CHILD_INVITE}) {
        if (FrameId child = FrameGetChild(category, code)) FrameShow(child, visible);
    }
    FrameInvalidate(category);
    FrameUpdateRect(category);
}

// Online members first; offline ones by time away, the unreported last; then by character name.
int GuildMemberCompare(FrameId a, FrameId b) {
    // A row's child code is its member's slot, which is how a frame leads back to its record. A
    // result of 1 puts a after b; 0 stands for both a tie and the opposite order.
    const GuildCliMember* lhs = GuildCliGetMember(FrameGetChildCode(a));
    const GuildCliMember* rhs = GuildCliGetMember(FrameGetChildCode(b));
    // A record gone between messages sorts last until its removal arrives.
    if (!lhs || !rhs) return !lhs && rhs;
    bool lhsOnline = GuildMemberOnlineState(*lhs) != 0, rhsOnline = GuildMemberOnlineState(*rhs) != 0;
    // When just one is online, a goes after b exactly if b is the online one.
    if (lhsOnline != rhsOnline) return rhsOnline;
    if (!lhsOnline) {
        if (!lhs->awayMinutes != !rhs->awayMinutes) return !lhs->awayMinutes;
        if (lhs->awayMinutes) {
            // One reading of the clock serves both sides, so the two times away are comparable.
            uint32_t now = TimeGetMs();
            unsigned lhsUnit, lhsCount, rhsUnit, rhsCount;
            TimeSpanToUnits(GuildMemberAwaySeconds(*lhs, now), &lhsUnit, &lhsCount);
            TimeSpanToUnits(GuildMemberAwaySeconds(*rhs, now), &rhsUnit, &rhsCount);
            // The unit decides before the count, the shorter time first. Two members whose time
            // away reads the same count as equal here, even if the seconds differ, and fall
            // through to the name.
            if (lhsUnit != rhsUnit) return lhsUnit > rhsUnit;
            if (lhsCount != rhsCount) return lhsCount > rhsCount;
        }
    }
    return StrCmp(lhs->secondName, rhs->secondName) > 0;
}

namespace {

// Holds the categories as list items whose code is the rank, so a rank finds its category
// directly. A member is known here only by slot; which category holds its row is found by asking
// them. Categories are made when first needed and removed when they run empty, apart from those
// kept for inviting.
class CGuildMemberListFrame : public CGuildCategoryListFrame {
public:
    FrameId Category(uint32_t rank) const { return CtlFrameListGetItemFrameId(List(), rank); }
    FrameId AddCategory(uint32_t rank) {
        // An existing category is reused, so callers need not check first.
        if (FrameId category = Category(rank)) return category;
        // The category receives the address of this function's parameter, which is why it has to
        // copy the rank while it is being created.
        FrameId category = CtlFrameListAddItem(List(), 0, rank, GuildMemberCategoryProc, (uintptr_t)&rank);
        // The key is stored before the sort call, so the item is not sorted without it.
        FrameSetUserData(category, SortKey(rank));
        CtlFrameListSortItem(List(), rank);
        return category;
    }
    // The message decides whether the category renews its header at once (ADD) or leaves that to a
    // later call (FILL), which spares a header update per member when the whole roster is filled
    // in.
    void Add(const GuildCliMember& member, unsigned categoryMsg) {
        if (RankFits(member)) Send(AddCategory(member.rank), categoryMsg, &member);
    }
    // Only the slot is known, and the record may be gone or already carry a new rank. So each
    // category is asked in turn until one reports that it had the row; code then holds that
    // category's rank.
    void Remove(uint32_t index) {
        FrameId list = List(), category = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &category, &code); category;
             CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &category, &code)) {
            if (Send(category, GUILD_CATEGORY_MSG_REMOVE, (void*)(uintptr_t)index)) break;
        }
        if (!category) return;
        // A selection must not outlive its row, and it is cleared while the category still exists.
        if (index == m_selection) ClearSelection(true);
        // The invited and guest categories stay while the player may invite, because they hold the
        // invite edits.
        if (IsInviteRank(code) && m_flags & FLAG_MAY_INVITE) return;
        if (Send(category, GUILD_CATEGORY_MSG_IS_EMPTY, nullptr)) FrameDestroy(category);
    }
    // A member whose row is in the category of its rank is updated in place. Otherwise the member
    // is new or has changed rank: the old row, if there is one, goes and a new one is added. A
    // rank that is refused also takes the old row away.
    void Update(const GuildCliMember& member) {
        if (!RankFits(member)) return Remove(member.slot);
        FrameId category = Category(member.rank);
        if (category && Send(category, GUILD_CATEGORY_MSG_UPDATE, &member)) return;
        Remove(member.slot);
        Add(member, GUILD_CATEGORY_MSG_ADD);
    }
    // Granting creates both invite categories, even without members. Withdrawing destroys them
    // only if they are empty.
    void SetMayInvite(bool may) {
        if (may) {
            m_flags |= FLAG_MAY_INVITE;
            AddCategory(RANK_INVITED);
            AddCategory(RANK_GUEST);
            return;
        }
        // The flag is dropped first, so a category that still has rows goes later, when Remove()
        // takes its last one.
        m_flags &= ~FLAG_MAY_INVITE;
        for (uint32_t rank : {RANK_INVITED, RANK_GUEST}) {
            FrameId category = Category(rank);
            if (category && Send(category, GUILD_CATEGORY_MSG_IS_EMPTY, nullptr)) FrameDestroy(category);
        }
    }
    // The walk continues from the code of the category just handled, so a message sent this way
    // must not destroy that category.
    void ForEachCategory(unsigned msg, const void* data) {
        FrameId list = List(), category = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &category, &code); category;
             CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &category, &code))
            Send(category, msg, data);
    }
};

CGuildMemberListFrame* MemberList(const FrameMsgHdr& hdr) {
    return static_cast<CGuildMemberListFrame*>(UiCtlInstanceGet(hdr));
}

uint32_t PlayerRank() {
    return GuildCliGetPlayerRank();
}

// Keeps one rank's rows together with their counts, which the header shows. Rows are keyed by slot
// and sorted by GuildMemberCompare(). The invited and guest categories also carry a hint and an
// invite edit that follow the player's rank and the guild's status.
class CGuildMemberCategoryFrame : public CGuildCategoryFrame {
public:
    void OnFrameCreate(void* data) override {
        const uint32_t* rank = (const uint32_t*)*(const uintptr_t*)data;
        ASSERT_TEXT(rank, "msg.createParam");
        // Copied at once: the parameter points to a variable of the function that is creating the
        // category.
        m_rank = *rank;
        FrameId header = FrameCreate(m_frameId, CHILD_STYLE, GUILD_CATEGORY_CHILD_HEADER, UiCtlGroupHeaderProc,
                                     (uintptr_t)TextEncodeId(Label(m_rank)), nullptr);
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)1, nullptr);
        FrameId rows =
            FrameCreate(m_frameId, ROWS_STYLE, GUILD_CATEGORY_CHILD_ROWS, CtlFrameListSelectProc, 0, nullptr);
        FrameSetMouseFlags(rows, 0, 0xFFFFFFFF);
        // Set before any row is added, so the first one is already placed by it.
        CtlFrameListSetSortHandler(rows, GuildMemberCompare);
        UpdateHeader();
        UpdateHint();
        UpdateInvite();
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        // Only these two have a hint and an invite edit, and those are what the two messages
        // affect.
        if (IsInviteRank(m_rank)) {
            FrameRegisterMsg(m_frameId, UI_MSG_GUILD_PLAYER_RANK);
            FrameRegisterMsg(m_frameId, UI_MSG_GUILD_STATUS);
        }
        m_collapsed = &GuildContextGet()->collapsedMembers;
        // The rank doubles as the category's bit in the collapsed state, one bit per rank.
        m_bit = m_rank;
        // Comes last, when the rows, the hint and the invite edit exist to be hidden.
        ApplyCollapsed(header);
    }
    FrameId Rows() const { return FrameGetChild(m_frameId, GUILD_CATEGORY_CHILD_ROWS); }
    // With header false, the counts advance but the header text waits for
    // GUILD_CATEGORY_MSG_UPDATE_HEADER, sent once after a bulk fill.
    void AddRow(const GuildCliMember& member, bool header) {
        CtlFrameListAddItem(Rows(), 0, member.slot, GuildMemberProc, (uintptr_t)&member);
        ++m_countTotal;
        if (GuildMemberOnlineState(member)) ++m_countOnline;
        if (header) UpdateHeader();
    }
    bool RemoveRow(uint32_t index) {
        FrameId row = CtlFrameListGetItemFrameId(Rows(), index);
        // No such row here; the list then goes on to ask the next category.
        if (!row) return false;
        // Asked of the row while it still exists, not of the record, which may already have
        // changed or gone.
        bool online = Send(row, GUILD_MEMBER_MSG_GET_ONLINE, nullptr) != 0;
        CtlSendValue86(Rows(), index);
        if (online) {
            ASSERT_TEXT(m_countOnline > 0, "m_countOnline");
            --m_countOnline;
        }
        ASSERT_TEXT(m_countTotal > 0, "m_countTotal");
        --m_countTotal;
        UpdateHeader();
        return true;
    }
    bool UpdateRow(const GuildCliMember& member) {
        FrameId row = CtlFrameListGetItemFrameId(Rows(), member.slot);
        // Tells the list that the member belongs elsewhere or is new, so it removes and adds
        // instead.
        if (!row) return false;
        // Read before the update below, which overwrites the state the row remembers.
        bool wasOnline = Send(row, GUILD_MEMBER_MSG_GET_ONLINE, nullptr) != 0;
        FrameSendMsg(row, GUILD_MEMBER_MSG_UPDATE, (void*)&member, nullptr);
        // Online state, time away and name all decide the order, so the row may have to move.
        CtlFrameListSortItem(Rows(), member.slot);
        bool online = GuildMemberOnlineState(member) != 0;
        m_countOnline = m_countOnline + online - wasOnline;
        ASSERT(m_countOnline <= m_countTotal);
        UpdateHeader();
        return true;
    }
    // Passes one time to all rows, so they reckon from the same moment. Only their texts are
    // renewed; the order stays as it was.
    void Refresh(uint32_t now) {
        FrameId rows = Rows(), row = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(rows, CTL_FRAME_LIST_FIRST, 0, &row, &code); row;
             CtlFrameListGetRelatedItem(rows, CTL_FRAME_LIST_NEXT, code, &row, &code))
            FrameSendMsg(row, GUILD_MEMBER_MSG_REFRESH, (void*)(uintptr_t)now, nullptr);
    }

    // The leader's category and an empty one show the bare label. Invited members add the total
    // only, and the other ranks add online and total, such as 2 and 5.
    void UpdateHeader() {
        const CodedString* label = TextEncodeId(Label(m_rank));
        const CodedString* text = label;
        if (m_rank != RANK_LEADER && m_countTotal) {
            text = m_rank == RANK_INVITED
                       ? TextEncode(TEXT_COUNT, 10u, label, 1u, m_countTotal, 0u)
                       : TextEncode(TEXT_ONLINE_COUNT, 10u, label, 1u, m_countOnline, 2u, m_countTotal, 0u);
        }
        FrameSendMsg(FrameGetChild(m_frameId, GUILD_CATEGORY_CHILD_HEADER), UI_CTL_GROUP_HEADER_MSG_SET_NAME,
                     (void*)text, nullptr);
    }
    void UpdateHint() {
        if (!IsInviteRank(m_rank)) return;
        FrameId hint = FrameGetChild(m_frameId, GUILD_CATEGORY_CHILD_HINT);
        // An observer gets no hint, and one left from before is removed.
        if (MissionCliIsObserver()) {
            if (hint) FrameDestroy(hint);
            return;
        }
        // Four cases for the two categories. Invited members: one text below officer, another from
        // officer up. Guests: one up to rank 3, and above that the text depends on whether the
        // guild's status reaches 40.
        TextStringId text;
        if (m_rank == RANK_INVITED)
            text = PlayerRank() < RANK_OFFICER ? 36693 : 516;
        else if (PlayerRank() <= RANK_MEMBER)
            text = 36694;
        else
            text = GuildCliGetStatus(GuildCliGetPlayerGuildId()) < STATUS_HALL ? 36695 : 515;
        // Created once; later calls only replace the text.
        if (!hint) {
            hint = FrameCreate(m_frameId, CHILD_STYLE, GUILD_CATEGORY_CHILD_HINT, CtlTextMlProc, 0, nullptr);
            FrameSendMsg(hint, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)HINT_MARKUP_FLAGS, nullptr);
        }
        CtlTextMlSetCodedText(hint, TextEncodeId(text));
    }
    void UpdateInvite() {
        if (!IsInviteRank(m_rank)) return;
        // The invited category needs an officer or the leader, and the guest category also a guild
        // status of at least 40. So an officer in a guild at 39 can invite members but not guests.
        bool wanted = !MissionCliIsObserver() &&
                      (m_rank == RANK_INVITED ? PlayerRank() > RANK_MEMBER
                                              : PlayerRank() >= RANK_OFFICER &&
                                                    GuildCliGetStatus(GuildCliGetPlayerGuildId()) >= STATUS_HALL);
        FrameId invite = FrameGetChild(m_frameId, GUILD_CATEGORY_CHILD_INVITE);
        // The edit is created or destroyed only when the answer changes. One that is still wanted
        // keeps the name being typed.
        if (wanted && !invite) {
            // The numbers index the table of the invite edit, 2 for its member row and 1 for its
            // guest row, and must follow that table's order.
            uint32_t inviteType = m_rank == RANK_INVITED ? 2 : 1;
            FrameCreate(m_frameId, CHILD_STYLE, GUILD_CATEGORY_CHILD_INVITE, GuildInviteEditProc, inviteType, nullptr);
        } else if (!wanted && invite) {
            FrameDestroy(invite);
        }
    }

    uint32_t m_rank = 0;
    uint32_t m_countTotal = 0;
    uint32_t m_countOnline = 0;
};

CGuildMemberCategoryFrame* Category(const FrameMsgHdr& hdr) {
    return static_cast<CGuildMemberCategoryFrame*>(UiCtlInstanceGet(hdr));
}

} // namespace

void GuildCategoryRowsNotify(FrameId category, const FrameMsgNotify& notify) {
    // The list wraps a row's own notification in one of its kind, so the inner one is read from
    // the data.
    if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
        ((const FrameMsgNotify*)notify.data)->notifyId == GUILD_ROW_NOTIFY_ACTIVATED) {
        FrameNotify(category, GUILD_CATEGORY_NOTIFY_ACTIVATED, nullptr, nullptr);
    } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
        // The other categories give up their selection before the new one is announced, so the
        // later clearing cannot undo it.
        FrameNotify(category, GUILD_CATEGORY_NOTIFY_DESELECT_OTHERS, nullptr, nullptr);
        // Handling the first notification may have destroyed the category, and it is then not used
        // again.
        if (FrameIsValid(category)) FrameNotify(category, GUILD_CATEGORY_NOTIFY_SELECTED, notify.data, nullptr);
    }
}

unsigned GuildMemberListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case GUILD_MEMBER_LIST_MSG_ADD:
        MemberList(hdr)->Add(*(const GuildCliMember*)data, GUILD_CATEGORY_MSG_ADD);
        return 0;
    case GUILD_MEMBER_LIST_MSG_FILL:
        MemberList(hdr)->Add(*(const GuildCliMember*)data, GUILD_CATEGORY_MSG_FILL);
        return 0;
    case GUILD_MEMBER_LIST_MSG_UPDATE_HEADERS:
        MemberList(hdr)->ForEachCategory(GUILD_CATEGORY_MSG_UPDATE_HEADER, nullptr);
        return 0;
    case GUILD_MEMBER_LIST_MSG_REMOVE: MemberList(hdr)->Remove((uint32_t)(uintptr_t)data); return 0;
    case GUILD_MEMBER_LIST_MSG_UPDATE: MemberList(hdr)->Update(*(const GuildCliMember*)data); return 0;
    // Any non-null data means the player may invite.
    case GUILD_MEMBER_LIST_MSG_SET_MAY_INVITE: MemberList(hdr)->SetMayInvite(data != nullptr); return 0;
    case GUILD_MEMBER_LIST_MSG_REFRESH: {
        // Read once for the whole list, so all categories work with the same time.
        uint32_t now = TimeGetMs();
        MemberList(hdr)->ForEachCategory(GUILD_CATEGORY_MSG_REFRESH, (void*)(uintptr_t)now);
        return 0;
    }
    }
    return UiCtlInstanceProc<CGuildMemberListFrame>(header, data, result);
}

unsigned GuildMemberCategoryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case GUILD_CATEGORY_MSG_CLEAR_SELECTION: CtlFrameListClearSelection(Category(hdr)->Rows()); return 0;
    case GUILD_CATEGORY_MSG_IS_EMPTY:
        ASSERT_TEXT(result, "isEmpty");
        *(unsigned*)result = CtlFrameListIsEmpty(Category(hdr)->Rows());
        return 0;
    case GUILD_CATEGORY_MSG_ADD: Category(hdr)->AddRow(*(const GuildCliMember*)data, true); return 0;
    // Same as adding, but the header is left for the message below to renew.
    case GUILD_CATEGORY_MSG_FILL: Category(hdr)->AddRow(*(const GuildCliMember*)data, false); return 0;
    case GUILD_CATEGORY_MSG_UPDATE_HEADER: Category(hdr)->UpdateHeader(); return 0;
    case GUILD_CATEGORY_MSG_REMOVE:
        ASSERT_TEXT(result, "wasRemoved");
        *(unsigned*)result = Category(hdr)->RemoveRow((uint32_t)(uintptr_t)data);
        return 0;
    case GUILD_CATEGORY_MSG_UPDATE:
        ASSERT_TEXT(result, "success");
        *(unsigned*)result = Category(hdr)->UpdateRow(*(const GuildCliMember*)data);
        return 0;
    case GUILD_CATEGORY_MSG_REFRESH: Category(hdr)->Refresh((uint32_t)(uintptr_t)data); return 0;
    // The player's rank and the guild's status both decide the hint and the invite edit, so either
    // message renews both and then goes on to the usual processing.
    case UI_MSG_GUILD_PLAYER_RANK:
    case UI_MSG_GUILD_STATUS: {
        CGuildMemberCategoryFrame* category = Category(hdr);
        category->UpdateHint();
        category->UpdateInvite();
        break;
    }
    }
    return UiCtlInstanceProc<CGuildMemberCategoryFrame>(header, data, result);
}
