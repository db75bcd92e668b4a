// The roster page: the member list over the guild's cape. Members arrive one by one through the guild client's
// broadcasts; a minute's timer keeps the away times current.
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/UiTabard.h"

namespace {

constexpr unsigned TABARD_STYLE = 0x6000;
constexpr int TABARD_LAYER = -1;
constexpr unsigned REFRESH_TIMER = 0;
constexpr float REFRESH_SECONDS = 60;
constexpr uint32_t RANK_OFFICER = 4;

constexpr unsigned PAGE_WIDTH = 472, PAGE_HEIGHT = 300;
constexpr unsigned FILLED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP | FORM_CTL_RIGHT | FORM_CTL_BOTTOM;
constexpr FrameFormControl kForm[] = {
    {GUILD_ROSTER_CHILD_MEMBERS, 4, 4, 320, 292, FILLED, 0, 0},
    {GUILD_ROSTER_CHILD_TABARD, 328, 4, 140, 292, FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
};

// An observer is refused whatever the rank; otherwise rank 4 and above may invite and rank 3 may
// not.
bool MayInvite() {
    return !MissionCliIsObserver() && GuildCliGetPlayerRank() >= RANK_OFFICER;
}

class CGuildRosterFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId members = FrameCreate(m_frameId, 0, GUILD_ROSTER_CHILD_MEMBERS, GuildMemberListProc, 0, u"Members");
        FrameId tabard =
            FrameCreate(m_frameId, TABARD_STYLE, GUILD_ROSTER_CHILD_TABARD, UiTabardViewProc, 0, u"Tabard");
        FrameSetLayer(tabard, TABARD_LAYER);
        FrameRegisterForm(m_frameId, u"GuildRoster", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
        // The cursor starts at 0 and the client moves it on until it returns null. The headers are
        // updated once after the loop, not per member.
        uint32_t cursor = 0;
        while (const GuildCliMember* member = GuildCliNextMember(&cursor))
            FrameSendMsg(members, GUILD_MEMBER_LIST_MSG_FILL, (void*)member, nullptr);
        FrameSendMsg(members, GUILD_MEMBER_LIST_MSG_UPDATE_HEADERS, nullptr, nullptr);
        UpdateMayInvite();
        UpdateTabard();
        // These broadcasts arrive in GuildRosterProc, which passes them on to the list or the
        // tabard. Registering comes after the first fill.
        for (unsigned msg : {UI_MSG_GUILD_MEMBER_ADDED, UI_MSG_GUILD_MEMBER_REMOVED, UI_MSG_GUILD_MEMBER_UPDATE,
                             UI_MSG_GUILD_PLAYER_RANK, UI_MSG_GUILD_ENTRY_ADDED})
            FrameRegisterMsg(m_frameId, msg);
        FrameSetTimer(m_frameId, REFRESH_TIMER, REFRESH_SECONDS);
    }
    void OnFrameTimer(void* data) override {
        // The frame's other timers, if it has any, must not refresh the list.
        if (((const FrameMsgTimer*)data)->code != REFRESH_TIMER) return;
        Send(GUILD_MEMBER_LIST_MSG_REFRESH, nullptr);
        FrameSetTimer(m_frameId, REFRESH_TIMER, REFRESH_SECONDS);
    }

    // The list is looked up by its child code at each call, so no frame id is kept. What data
    // means depends on the message: a pointer or a number held in the pointer.
    void Send(unsigned msg, const void* data) {
        FrameSendMsg(FrameGetChild(m_frameId, GUILD_ROSTER_CHILD_MEMBERS), msg, (void*)data, nullptr);
    }
    // The list receives 0 or 1 in the pointer value itself, not an address.
    void UpdateMayInvite() { Send(GUILD_MEMBER_LIST_MSG_SET_MAY_INVITE, (void*)(uintptr_t)MayInvite()); }
    // Without a cape the view is hidden and gets no show message, so it is never handed a null
    // cape.
    void UpdateTabard() {
        FrameId tabard = FrameGetChild(m_frameId, GUILD_ROSTER_CHILD_TABARD);
        const GuildCape* cape = GuildCliGetCape(0);
        if (cape) {
            UiTabardShow show = {0, cape};
            FrameSendMsg(tabard, UI_TABARD_MSG_SHOW, &show, nullptr);
        }
        FrameShow(tabard, cape != nullptr);
    }
};

// The cast is unchecked: it holds only for frames whose instance was made by
// UiCtlInstanceProc<CGuildRosterFrame>, as GuildRosterProc does.
CGuildRosterFrame* Roster(const FrameMsgHdr& hdr) {
    return static_cast<CGuildRosterFrame*>(UiCtlInstanceGet(hdr));
}

} // namespace

unsigned GuildRosterProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case UI_MSG_GUILD_PLAYER_RANK: Roster(hdr)->UpdateMayInvite(); break;
    case UI_MSG_GUILD_ENTRY_ADDED:
        // The message carries a guild id, and entries of other guilds are skipped because the page
        // shows the player's own cape.
        if (*(const uint32_t*)data == GuildCliGetPlayerGuildId()) Roster(hdr)->UpdateTabard();
        break;
    case UI_MSG_GUILD_MEMBER_ADDED:
        ASSERT_TEXT(data, "msg.data");
        // data points to a member pointer, so one level is taken off before the list gets it.
        Roster(hdr)->Send(GUILD_MEMBER_LIST_MSG_ADD, *(const GuildCliMember* const*)data);
        break;
    case UI_MSG_GUILD_MEMBER_REMOVED:
        // A removal carries a 32-bit number instead of a member, and that number travels in the
        // pointer value.
        Roster(hdr)->Send(GUILD_MEMBER_LIST_MSG_REMOVE, (void*)(uintptr_t) * (const uint32_t*)data);
        break;
    case UI_MSG_GUILD_MEMBER_UPDATE:
        ASSERT_TEXT(data, "msg.data");
        Roster(hdr)->Send(GUILD_MEMBER_LIST_MSG_UPDATE, *(const GuildCliMember* const*)data);
        break;
    }
    // Every message goes on to the instance proc, including the ones handled above.
    return UiCtlInstanceProc<CGuildRosterFrame>(header, data, result);
}
