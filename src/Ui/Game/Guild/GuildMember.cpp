// A member's row of the roster: the action menu, the character's name and the online state or time away. The
// menu offers what the player's rank allows on the member's rank; every action but a whisper asks for confirmation
// and goes to the server as a guild request.
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Guild/Guild.h"

namespace {

constexpr unsigned CHILD_STYLE = 0x300, TEXT_STYLE = 0x80300, CONFIRM_STYLE = 0x294030;
constexpr unsigned TEXT_FLAGS = 16;
constexpr uint32_t COLOR_NAME = 0xFFFFEAB8, COLOR_OFFLINE = 0xFFA0A0A0;
constexpr uint32_t RANK_INVITED = 1, RANK_MEMBER = 3, RANK_OFFICER = 4, RANK_LEADER = 5;
constexpr TextStringId TEXT_OFFLINE = 493, TEXT_YES = 25, TEXT_NO = 26;
constexpr uint32_t ART_MENU = 151338;
constexpr ImgDims MENU_IMAGE = {32, 16}, MENU_ART = {64, 32};
// Lies outside the groups 0 to 3 of the menu table, so the first entry added never gets a
// separator above it.
constexpr unsigned GROUP_NONE = 4;
constexpr float STATUS_MIN_WIDTH = 100;
constexpr unsigned TIP_LEFT_FLAGS = 5, TIP_LEFT_ALIGN = 10, TIP_RIGHT_FLAGS = 3, TIP_RIGHT_ALIGN = 12;
constexpr uint32_t RANK_GUEST = 2, TIP_TIMER = 0;
constexpr float TIP_SECONDS = 30;
constexpr TextStringId TEXT_LITERAL = 8, TEXT_TIP_NAME = 559, TEXT_TIP_INVITED = 553, TEXT_TIP_JOINED = 554,
                       TEXT_TIP_THIRD = 555, TEXT_TIP_AWAY = 38395, TEXT_TIP_STATE = 557;

// The values are the guild request codes themselves, so Perform() can hand the chosen item on
// without translating it. Whispering is no request, and its value must stay distinct from the
// codes because Item() returns the first match.
enum : uint32_t {
    ITEM_DEMOTE = GUILD_TRANSACTION_DEMOTE_OFFICER,
    ITEM_TRANSFER = GUILD_TRANSACTION_TRANSFER_LEADER,
    ITEM_DISBAND = GUILD_TRANSACTION_DISBAND,
    ITEM_REMOVE_GUEST = GUILD_TRANSACTION_REMOVE_GUEST,
    ITEM_KICK = GUILD_TRANSACTION_KICK_MEMBER,
    ITEM_LEAVE = GUILD_TRANSACTION_LEAVE_GUILD,
    ITEM_PROMOTE = GUILD_TRANSACTION_PROMOTE_MEMBER,
    ITEM_CANCEL_INVITE = GUILD_TRANSACTION_CANCEL_MEMBER_INVITE,
    ITEM_WHISPER = 19,
};

// Ties a menu value to its separator group, its menu text and the question asked before it is
// carried out.
struct MenuItem {
    uint32_t value;
    unsigned group;
    TextStringId text, confirm; // with the character's name, except for the player's own items
};
// The whisper has no question, since Choose() acts on it at once. A value offered in a menu needs
// a row here, or Item() stops the program.
const MenuItem kMenuItems[] = {
    {ITEM_WHISPER, 0, 443, 0},        {ITEM_CANCEL_INVITE, 1, 548, 616}, {ITEM_PROMOTE, 2, 568, 615},
    {ITEM_REMOVE_GUEST, 2, 563, 611}, {ITEM_KICK, 2, 562, 613},          {ITEM_TRANSFER, 2, 561, 609},
    {ITEM_DEMOTE, 2, 560, 608},       {ITEM_DISBAND, 3, 567, 640},       {ITEM_LEAVE, 3, 564, 614},
};

const MenuItem& Item(uint32_t value) {
    for (const MenuItem& item : kMenuItems) {
        if (item.value == value) return item;
    }
    FATAL("menu item");
}

// Shared by all menu buttons of the rows. GuildMemberMenuBtnProc creates it when its class is set
// up and closes it when the class ends.
HFrameImageList s_backgroundImageList;

// Matches by secondName, the character's name. While the player has no character name, no row
// counts as the player's own.
bool IsPlayer(const GuildCliMember& member) {
    const char16_t* own = GuildCliGetPlayerCharName();
    return own && StrCmp(member.secondName, own) == 0;
}

// Falls back to an empty string, so callers can pass the result on without testing for null.
const char16_t* PlayerGuildName() {
    const char16_t* name = GuildCliGetName(GuildCliGetPlayerGuildId());
    return name ? name : u"";
}

// A row keeps the member's slot rather than a pointer to the record and looks the record up for
// each use, because it can vanish between messages. GuildMemberProc routes the list's messages
// here; the frame's own events arrive through the overrides.
class CGuildMemberFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The create parameter is a pointer to the record. It is used only during creation;
        // afterwards the slot stands in for it.
        const GuildCliMember* member = (const GuildCliMember*)*(const uintptr_t*)data;
        ASSERT_TEXT(member, "msg.createParam");
        bool invited = member->rank == RANK_INVITED;
        FrameId name = FrameCreate(m_frameId, TEXT_STYLE, GUILD_MEMBER_CHILD_NAME, CtlTextProc, 0, nullptr);
        if (!invited) SetColor(name, COLOR_NAME);
        CtlSendValue89(name, TEXT_FLAGS);
        // The texts leave the mouse to the row, whose tooltip and double click they cover.
        FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
        // An invited member's row has no status text, and the code that uses this child copes with
        // its absence. The choice holds for the row's life, since a change of rank gives the
        // member a new row in another category.
        if (!invited) {
            FrameId status = FrameCreate(m_frameId, TEXT_STYLE, GUILD_MEMBER_CHILD_STATUS, CtlTextProc, 0, nullptr);
            SetColor(status, COLOR_NAME);
            CtlSendValue89(status, TEXT_FLAGS);
            FrameSetMouseFlags(status, 0, 0xFFFFFFFF);
        }
        const UiCtlDropMenuCreate menu = {GuildMemberMenuBtnProc, 0};
        FrameCreate(m_frameId, CHILD_STYLE, GUILD_MEMBER_CHILD_MENU, UiCtlDropMenuProc, (uintptr_t)&menu, nullptr);
        // The tooltip gets the slot, not the record, and does its own lookup when it opens.
        FrameSetTooltip(m_frameId, 0, GuildMemberTipProc, (const void*)(uintptr_t)member->slot, 0);
        // Must be set before the two updates below, which find the record through it.
        m_index = member->slot;
        CtlTextSetText(name, member->secondName);
        UpdateMenu();
        // Forced, so text and colours are written whatever the initial m_online and m_away happen
        // to equal.
        UpdateStatus(TimeGetMs(), true);
        // The menu's enabled state depends on the player's own rank, so each row has to hear of a
        // change to it.
        FrameRegisterMsg(m_frameId, UI_MSG_GUILD_PLAYER_RANK);
    }
    void OnFrameGetPadding(void* result) override {
        float* padding = (float*)result;
        padding[0] = 0, padding[1] = 1, padding[2] = 0, padding[3] = 1;
    }
    // The tooltip opens away from the nearer edge of the screen.
    void OnFrameMsg52(void* data) override {
        const float* rect = (const float*)data;
        // A midpoint exactly on the middle of the screen counts as left: at a screen width of
        // 1920, a mapped x of 960 takes the left pair of values.
        bool left = FrameMapPoint(m_frameId, {rect[2] / 2, rect[3] / 2}, 0).x <= FrameGetScreenSize().x / 2;
        FrameSetTooltipStyle(m_frameId, left ? TIP_LEFT_FLAGS : TIP_RIGHT_FLAGS,
                             left ? TIP_LEFT_ALIGN : TIP_RIGHT_ALIGN, {0, 0});
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT || !(mouse.flags & 1) || !m_online) return;
        // m_online is what the row last showed; the record itself may be gone by now, so it is
        // looked up again before the whisper.
        if (const GuildCliMember* member = GuildCliGetMember(m_index)) Whisper(*member);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == GUILD_MEMBER_CHILD_MENU) {
            // The menu is filled anew at each opening, so its items follow the ranks and online
            // state of that moment.
            if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_OPENED) BuildMenu(notify.childId);
            if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN) Choose((uint32_t)(uintptr_t)notify.data);
        } else if (notify.childCode == GUILD_MEMBER_CHILD_CONFIRM) {
            // A No drops the pending action; a Yes carries it out.
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_4) m_chosen = 0;
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) Perform();
        }
    }
    // The rectangle is handed from step to step and shrinks: the menu button takes the left, the
    // status at least 100 on the right, and the name gets what remains between the gaps of 2 and
    // 8. The order of the calls is therefore the layout.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_MENU), STACK_H | LEFT | CENTER, &rect, nullptr);
        FrameMarginsInset(2, LEFT, &rect);
        if (FrameId status = FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_STATUS)) {
            FrameMarginsParams width = {FrameMarginsParams::INPUT_WIDTH_MIN, STATUS_MIN_WIDTH, 0};
            FrameSetMargins(status, STACK_H | RIGHT | CENTER, &rect, &width);
            FrameMarginsInset(8, RIGHT, &rect);
        }
        FrameSetMargins(FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_NAME), LEFT | CENTER, &rect, nullptr);
    }
    // Repeats the steps of OnFrameLayout with the calls that add up a size. Order, gaps and the
    // minimum status width must be changed in both places together, or the row is measured for one
    // arrangement and laid out in another.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect rect = {0, 0, measure.width, measure.height};
        Vec2 size = {};
        FrameMarginsOccupy(FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_MENU), STACK_H | LEFT | CENTER, &rect, &size,
                           nullptr);
        FrameMarginsInsetOccupy(2, LEFT, &rect, &size);
        if (FrameId status = FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_STATUS)) {
            FrameMarginsParams width = {FrameMarginsParams::INPUT_WIDTH_MIN, STATUS_MIN_WIDTH, 0};
            FrameMarginsOccupy(status, STACK_H | RIGHT | CENTER, &rect, &size, &width);
            FrameMarginsInsetOccupy(8, RIGHT, &rect, &size);
        }
        FrameMarginsOccupy(FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_NAME), LEFT | CENTER, &rect, &size, nullptr);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    // The record, or null with one log line when it went between the server's messages.
    const GuildCliMember* Member() {
        const GuildCliMember* member = GuildCliGetMember(m_index);
        if (!member && !m_missingLogged) LogMsgA(LOG_TYPE_ERROR, "GuildMember: member %u is gone", m_index);
        // Written on each lookup, so the log gets one line per disappearance, and a record that
        // returns makes the next loss worth a line again.
        m_missingLogged = !member;
        return member;
    }
    // The rank is not examined here: the category sends this only to a row it already holds for
    // the member's current rank.
    void Update(const GuildCliMember& member) {
        m_index = member.slot;
        CtlTextSetText(FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_NAME), member.secondName);
        UpdateMenu();
        UpdateStatus(TimeGetMs(), true);
    }
    void UpdateMenu() {
        const GuildCliMember* member = Member();
        uint32_t rank = GuildCliGetPlayerRank();
        // Enabled if the member can be whispered to, if the player is an officer or leader and
        // outranks the member, or on the player's own row. An officer (4) gets a menu for an
        // offline member (3), but not for another offline officer, as 4 < 4 fails.
        bool enabled = member && (GuildMemberOnlineState(*member) || (rank > RANK_MEMBER && member->rank < rank) ||
                                  IsPlayer(*member));
        FrameEnable(FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_MENU), enabled);
    }
    // Brings text and colours up to date, touching them only when something visible changed. The
    // periodic refresh comes unforced, so a roster in which nothing moved costs no text changes;
    // creation and Update() force it.
    void UpdateStatus(uint32_t now, bool forced) {
        FrameId status = FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_STATUS);
        // Invited members have no status child, and for them nothing below runs.
        if (!status) return;
        const GuildCliMember* member = Member();
        if (!member) {
            CtlTextSetText(status, u"");
            return;
        }
        bool changed = false;
        uint32_t online = GuildMemberOnlineState(*member);
        if (forced || online != m_online) {
            m_online = online;
            changed = true;
        }
        // A record without away minutes keeps this start value, and an offline row then shows the
        // plain offline text.
        ConstSimpleElapsedDesc away = {1, 0};
        if (member->awayMinutes) TimeSpanToUnits(GuildMemberAwaySeconds(*member, now), &away.timeUnit, &away.count);
        // Compared as unit and count, the form in which it is displayed. Seconds that pass without
        // altering either do not rewrite the text.
        bool awayChanged = away.timeUnit != m_away.timeUnit || away.count != m_away.count;
        if (!forced && !awayChanged && !changed) return;
        if (forced || awayChanged) {
            m_away = away;
            // An online row shows no time away, so a change in that alone is remembered but not
            // drawn. A forced call always gets past this, because it has set changed above.
            if (m_online && !changed) return;
        }
        FrameId name = FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_NAME);
        if (!m_online) {
            // m_away was brought up to date just above, so the text and the value compared at the
            // next refresh agree.
            CtlTextSetCodedText(status, m_away.count ? ConstTimeGetElapsedText(m_away) : TextEncodeId(TEXT_OFFLINE));
            SetColor(status, COLOR_OFFLINE);
            SetColor(name, COLOR_OFFLINE);
        } else {
            CtlTextSetCodedText(status, TextEncodeId(GuildMemberStatusTextId(m_online)));
            SetColor(status, COLOR_NAME);
            SetColor(name, COLOR_NAME);
        }
    }

    // Public because GuildMemberProc hands it out when a category asks for the row's online state.
    uint32_t m_online = 0; // the online state shown
    // The member's slot, which is also the row's child code in the category's list.
    uint32_t m_index = 0;

private:
    static void SetColor(FrameId text, uint32_t color) { FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr); }
    static void Whisper(const GuildCliMember& member) {
        FrameBroadcastMsg(UI_MSG_CHAT_WHISPER_TO, member.secondName, nullptr);
    }

    // Puts a separator in front of an entry whose group differs from the previous one. Items must
    // arrive group by group: whisper (0), promote (2), kick (2) gives one separator, after the
    // whisper.
    void Add(FrameId menu, uint32_t value, const CodedString* text, bool enabled = true) {
        const MenuItem& item = Item(value);
        if (m_group != item.group && m_group != GROUP_NONE)
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
        m_group = item.group;
        UiCtlDropMenuEntry entry = {value, nullptr, 0, text};
        FrameSendMsg(menu, enabled ? UI_CTL_DROP_MENU_MSG_ADD : UI_CTL_DROP_MENU_MSG_ADD_DISABLED, &entry, nullptr);
    }
    // For items whose text contains the member's name; the player's own items go to Add()
    // directly.
    void AddNamed(FrameId menu, uint32_t value, const GuildCliMember& member) {
        Add(menu, value, TextEncode(Item(value).text, 7u, member.secondName, 0u));
    }
    // Offers what the two ranks permit. An officer (4) opening the menu of an online member (3)
    // gets whisper, a separator, promote and kick. The leader (5) on an offline officer (4) gets
    // kick, transfer and demote.
    void BuildMenu(FrameId menu) {
        // Forgets the last group of the previous opening, which would otherwise put a separator at
        // the top of this menu.
        m_group = GROUP_NONE;
        const GuildCliMember* member = Member();
        if (!member) return;
        uint32_t rank = GuildCliGetPlayerRank();
        // The player's own row never reaches the checks below, so nobody is offered a whisper to
        // or a removal of themselves.
        if (IsPlayer(*member)) return AddSelfItems(menu, rank);
        if (GuildMemberOnlineState(*member)) AddNamed(menu, ITEM_WHISPER, *member);
        // An invited member can only have the invitation cancelled, by an officer or the leader,
        // and the general rank rules are skipped.
        if (member->rank == RANK_INVITED) {
            if (rank > RANK_MEMBER) AddNamed(menu, ITEM_CANCEL_INVITE, *member);
            return;
        }
        // From here on the player is an officer or the leader.
        if (rank <= RANK_MEMBER) return;
        if (member->rank == RANK_MEMBER) AddNamed(menu, ITEM_PROMOTE, *member);
        if (member->rank < rank) {
            if (member->rank == 2) AddNamed(menu, ITEM_REMOVE_GUEST, *member);
            if (member->rank == RANK_MEMBER || member->rank == RANK_OFFICER) AddNamed(menu, ITEM_KICK, *member);
        }
        // Leadership can be handed to a member or an officer, but not to a guest.
        if (rank == RANK_LEADER && member->rank >= RANK_MEMBER) {
            AddNamed(menu, ITEM_TRANSFER, *member);
            if (member->rank == RANK_OFFICER) AddNamed(menu, ITEM_DEMOTE, *member);
        }
    }
    // Members and officers may leave, while the leader sees only the disbanding. Lower ranks get
    // no item. When disbanding is blocked, the entry stays in the menu, disabled, with a text of
    // its own instead of the usual one.
    void AddSelfItems(FrameId menu, uint32_t rank) {
        if (rank == RANK_MEMBER || rank == RANK_OFFICER)
            return Add(menu, ITEM_LEAVE, TextEncodeId(Item(ITEM_LEAVE).text));
        if (rank != RANK_LEADER) return;
        // The alliance is tested before the officers, so when both stand in the way the entry
        // shows the alliance text.
        if (GuildCliIsPlayerLeader() && AlliedWithOthers()) {
            const char16_t* name = GuildCliGetName(GuildCliGetPlayerGuildId());
            Add(menu, ITEM_DISBAND, name ? TextEncode(1852, 7u, name, 0u) : TextEncodeId(1852), false);
        } else if (GuildCliGetOfficerCount() <= 1) {
            // An officer count of 0 or 1 leaves disbanding open; from 2 on the disabled entry
            // below is used.
            Add(menu, ITEM_DISBAND, TextEncodeId(Item(ITEM_DISBAND).text));
        } else {
            Add(menu, ITEM_DISBAND, TextEncode(641, 7u, PlayerGuildName(), 0u), false);
        }
    }
    static bool AlliedWithOthers() {
        uint32_t own = GuildCliGetPlayerGuildId();
        for (const GuildCliRelation* r = GuildCliNextAllianceGuild(nullptr); r; r = GuildCliNextAllianceGuild(r)) {
            // The walk may come across the player's own guild. It is passed over, so an alliance
            // list with no other guild in it counts as none.
            if (r->guildId != own) return true;
        }
        return false;
    }
    void Choose(uint32_t value) {
        // The record can disappear while the menu is open, and the choice is then dropped.
        const GuildCliMember* member = Member();
        if (!member) return;
        if (value == ITEM_WHISPER) {
            // The member may have gone offline since the menu was built, so the state is tested
            // again.
            if (GuildMemberOnlineState(*member)) Whisper(*member);
            return;
        }
        // Held until the box is answered. A second choice replaces both this value and the box, so
        // at most one action is pending.
        m_chosen = value;
        const MenuItem& item = Item(value);
        // The questions for these two are complete texts; the others take the member's name.
        bool own = value == ITEM_DISBAND || value == ITEM_LEAVE;
        const CodedString* text =
            own ? TextEncodeId(item.confirm) : TextEncode(item.confirm, 7u, member->secondName, 0u);
        if (FrameId old = FrameGetChild(m_frameId, GUILD_MEMBER_CHILD_CONFIRM)) FrameDestroy(old);
        FrameId box = FrameCreate(m_frameId, CONFIRM_STYLE, GUILD_MEMBER_CHILD_CONFIRM, UiCtlDlgMsgProc,
                                  (uintptr_t)&text, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_NO));
    }
    // Carries out the action the player confirmed. The request is the last step, so nothing of the
    // row is read after a call that might remove it.
    void Perform() {
        uint32_t chosen = m_chosen;
        // Cleared before anything else, so a repeated Yes finds zero and starts nothing.
        m_chosen = 0;
        const GuildCliMember* member = Member();
        if (!member || !chosen) return;
        // Disbanding and leaving concern the player's guild and pass its name. The others pass
        // member->name, although the question showed secondName.
        if (chosen == ITEM_DISBAND || chosen == ITEM_LEAVE)
            GuildTransactionStart(chosen, 0, PlayerGuildName());
        else
            GuildTransactionStart(chosen, (uintptr_t)member->name, member->name);
    }

    // The time away last taken over, in the unit and count shown; UpdateStatus() compares against
    // it.
    ConstSimpleElapsedDesc m_away = {};
    unsigned m_group = GROUP_NONE;
    // Zero means nothing is pending, so no menu value may be zero.
    uint32_t m_chosen = 0;
    bool m_missingLogged = false;
};

// The cast holds only for frames that run GuildMemberProc, whose instances are of this class.
CGuildMemberFrame* Row(const FrameMsgHdr& hdr) {
    return static_cast<CGuildMemberFrame*>(UiCtlInstanceGet(hdr));
}

// A member's details, refreshed every 30 seconds and as the member changes.
class CGuildMemberTipFrame : public CUiCtlFrame {
public:
    // The create parameter is the slot. The record must exist at this point; Refresh() later copes
    // with losing it.
    void OnFrameCreate(void* data) override {
        m_index = (uint32_t) * (const uintptr_t*)data;
        const GuildCliMember* member = GuildCliGetMember(m_index);
        ASSERT(member);
        FrameCreate(m_frameId, CHILD_STYLE, GUILD_MEMBER_TIP_CHILD_TITLE, UiCtlLabelProc, 0, nullptr);
        Line(GUILD_MEMBER_TIP_CHILD_NAME, TextEncode(TEXT_TIP_NAME, 7u, member->name, 0u));
        // Guests count as invited here, unlike in the row: their date line uses the invitation
        // wording, and they get no status message or state line.
        bool invited = member->rank == RANK_INVITED || member->rank == RANK_GUEST;
        const CodedString* date = ConstTimeGetShortDateText(OsTimeDayMinutesToFileTime(member->value7), true);
        Line(GUILD_MEMBER_TIP_CHILD_DATE, TextEncode(invited ? TEXT_TIP_INVITED : TEXT_TIP_JOINED, 10u, date, 0u));
        // The name, date and thirdName texts are written once, at creation. Refresh() renews the
        // title, the message and the state, and decides whether the name line shows.
        Line(GUILD_MEMBER_TIP_CHILD_THIRD, TextEncode(TEXT_TIP_THIRD, 7u, member->thirdName, 0u));
        if (!invited) {
            Line(GUILD_MEMBER_TIP_CHILD_MESSAGE, nullptr);
            Line(GUILD_MEMBER_TIP_CHILD_STATE, nullptr);
        }
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        FrameSetTimer(m_frameId, TIP_TIMER, TIP_SECONDS);
        FrameRegisterMsg(m_frameId, UI_MSG_GUILD_MEMBER_UPDATE);
        // Comes after the lines exist, because it fills those created without a text.
        Refresh(TimeGetMs());
    }
    void OnFrameTimer(void* data) override {
        if (((const FrameMsgTimer*)data)->code != TIP_TIMER) return;
        Refresh(TimeGetMs());
        // The timer is set again after each firing to keep the refresh going.
        FrameSetTimer(m_frameId, TIP_TIMER, TIP_SECONDS);
    }
    // Layout and measuring both go through Arrange() and differ only in the callbacks, so the
    // order of the lines and the gap between them cannot drift apart.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Arrange(
            layout.width, layout.height,
            [](FrameId child, MathRect* rect) { FrameSetMargins(child, STACK_V | FILL_H | TOP, rect, nullptr); },
            FrameMarginsInset);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {};
        Arrange(
            measure.width, measure.height,
            [&](FrameId child, MathRect* rect) {
                FrameMarginsOccupy(child, STACK_V | TOP | LEFT, rect, &size, nullptr);
            },
            [&](float distance, unsigned edges, MathRect* rect) {
                FrameMarginsInsetOccupy(distance, edges, rect, &size);
            });
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    void OnMemberUpdate(const GuildCliMember& member) {
        // The message comes for other members too; only the one shown here matters.
        if (member.slot != m_index) return;
        Refresh(TimeGetMs());
        // Restarts the 30 seconds, as the texts have just been renewed.
        FrameSetTimer(m_frameId, TIP_TIMER, TIP_SECONDS);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // A null text creates the line blank, for Refresh() to fill.
    void Line(unsigned code, const CodedString* text) {
        FrameId line = FrameCreate(m_frameId, CHILD_STYLE, code, GuildMemberTipTextProc, 0, nullptr);
        if (text) CtlTextSetCodedText(line, text);
    }
    // The lines that show from the top, a blank line after the member name.
    template <typename Place, typename Inset> void Arrange(float width, float height, Place place, Inset inset) {
        MathRect rect = {0, 0, width, height};
        // Relies on the child codes from the title to the state being consecutive and in display
        // order. Missing and hidden lines take no room.
        for (unsigned code = GUILD_MEMBER_TIP_CHILD_TITLE; code <= GUILD_MEMBER_TIP_CHILD_STATE; ++code) {
            FrameId child = Child(code);
            if (child && FrameIsShown(child)) place(child, &rect);
            // Depends on the code, not on the child, so the gap still separates title and date
            // when the name line is hidden.
            if (code == GUILD_MEMBER_TIP_CHILD_NAME) inset(FrameGetTextHeight(m_frameId), TOP, &rect);
        }
    }
    // A record reset under the tooltip leaves it as it was.
    void Refresh(uint32_t now) {
        const GuildCliMember* member = GuildCliGetMember(m_index);
        if (!member) {
            LogMsgA(LOG_TYPE_ERROR, "GuildMemberTip: member %u is gone", m_index);
            return;
        }
        // The control takes coded text, so the plain name is wrapped in a text that carries it as
        // an argument.
        CtlTextSetCodedText(Child(GUILD_MEMBER_TIP_CHILD_TITLE), TextEncode(TEXT_LITERAL, 7u, member->secondName, 0u));
        // The name line would only repeat the title when both names are the same, so it shows just
        // when they differ.
        FrameShow(Child(GUILD_MEMBER_TIP_CHILD_NAME), StrCmp(member->secondName, member->name) != 0);
        if (FrameId message = Child(GUILD_MEMBER_TIP_CHILD_MESSAGE)) {
            // The message is checked before it reaches the text control. A damaged one is logged
            // and its line hidden, as is an empty one.
            bool valid = TextValidateCoded(member->text);
            if (!valid) LogMsgA(LOG_TYPE_ERROR, "GuildMemberTip: member %u has a damaged status message", m_index);
            bool shown = valid && member->text[0];
            FrameShow(message, shown);
            if (shown) CtlTextSetCodedText(message, member->text);
        }
        if (FrameId state = Child(GUILD_MEMBER_TIP_CHILD_STATE)) {
            const CodedString* online = TextEncodeId(GuildMemberStatusTextId(GuildMemberOnlineState(*member)));
            CtlTextSetCodedText(state,
                                member->awayMinutes
                                    ? TextEncode(TEXT_TIP_AWAY, 10u, online, 11u,
                                                 ConstTimeGetElapsedTextOf(GuildMemberAwaySeconds(*member, now)), 0u)
                                    : TextEncode(TEXT_TIP_STATE, 10u, online, 0u));
        }
    }

    uint32_t m_index = 0;
};

} // namespace

// Adds the time since the record's own timestamp to the minutes it reported. With awayMinutes 5,
// time 1000 and now 61000, that is 60 + 300 = 360 seconds. The unsigned subtraction also comes out
// right when the millisecond counter wraps once in between. Zero minutes means no time was
// reported and stays zero.
uint32_t GuildMemberAwaySeconds(const GuildCliMember& member, uint32_t now) {
    if (!member.awayMinutes) return 0;
    return (now - member.time) / 1000 + member.awayMinutes * 60;
}

// The online state, which the member messages carry as their eighth value.
uint32_t GuildMemberOnlineState(const GuildCliMember& member) {
    return member.value8;
}

// State 0 gives the same text as TEXT_OFFLINE above. A state past the table gets a fallback text
// instead of an out-of-range read.
TextStringId GuildMemberStatusTextId(uint32_t onlineState) {
    static const TextStringId kTexts[] = {493, 494, 492, 491};
    return onlineState < 4 ? kTexts[onlineState] : 100298;
}

// Answers the category's three messages itself and leaves the rest to the instance. The change of
// rank updates the menu and is then passed on as well.
unsigned GuildMemberProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case GUILD_MEMBER_MSG_GET_ONLINE:
        ASSERT_TEXT(result, "guildStatus");
        *(unsigned*)result = Row(hdr)->m_online;
        return 0;
    case GUILD_MEMBER_MSG_UPDATE: Row(hdr)->Update(*(const GuildCliMember*)data); return 0;
    // The time travels in the data pointer's value, and the call is unforced so that unchanged
    // rows stay untouched.
    case GUILD_MEMBER_MSG_REFRESH: Row(hdr)->UpdateStatus((uint32_t)(uintptr_t)data, false); return 0;
    case UI_MSG_GUILD_PLAYER_RANK: Row(hdr)->UpdateMenu(); break;
    }
    return UiCtlInstanceProc<CGuildMemberFrame>(header, data, result);
}

// The menu's button: a small picture, greyed while disabled.
unsigned GuildMemberMenuBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlDropMenuBtnProc; break;
    case FRAME_MSG_CLASS_INIT: {
        // Class setup must find no image list, or the earlier handle would be lost.
        ASSERT(!s_backgroundImageList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_MENU, path);
        s_backgroundImageList = FrameImageListCreateFromArt(GR_FORMAT_DXT5, 7, 18, MENU_IMAGE, MENU_ART, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_backgroundImageList);
        // Cleared so that a later class setup passes its assertion.
        s_backgroundImageList = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& content = *(const FrameMsgBuildContent*)data;
        // Both elements draw the same picture, image 0 when enabled and 2 when disabled. The
        // message is answered here for the other elements too, so the base button's content is not
        // requested.
        if (content.element == 1 || content.element == 2) {
            ASSERT_TEXT(s_backgroundImageList, "imageList");
            FrameAddImage(hdr.frameId, &content.rect, s_backgroundImageList, FrameIsEnabled(hdr.frameId) ? 0 : 2,
                          content.layer, (HGrModel*)content.data);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = MENU_IMAGE.x;
        measure.size[1] = MENU_IMAGE.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// Gives the tooltip its base look and hands member updates to the frame before the usual
// processing.
unsigned GuildMemberTipProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlTipProc; break;
    case UI_MSG_GUILD_MEMBER_UPDATE:
        ASSERT_TEXT(data, "msg.data");
        // The data points to a pointer to the record, hence the double dereference; the row's own
        // update message carries the record pointer directly.
        static_cast<CGuildMemberTipFrame*>(UiCtlInstanceGet(hdr))->OnMemberUpdate(**(const GuildCliMember* const*)data);
        break;
    }
    return UiCtlInstanceProc<CGuildMemberTipFrame>(header, data, result);
}

unsigned GuildMemberTipTextProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc; break;
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result;
        // Only the second and fourth values are written; the other two keep what the caller put
        // there.
        padding[1] = padding[3] = 2;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
