// The guild window and its context record. The window's content is rebuilt whole whenever the guild client
// announces the player's guild anew: the navigation frame with its four pages while the player has a guild, the
// received invitations alone otherwise, and nothing before the guild data arrived.
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Ui.h"

namespace {

// Null except between GuildContextCreate and GuildContextDestroy. The other accessors assert on
// it, so a navigation frame can only be built while the record exists.
GuildUiContext* s_context;

constexpr unsigned CONTENT_STYLE = 0x80, TITLE_STYLE = 0x84000, TRAVEL_STYLE = 0x40000;
constexpr TextStringId TEXT_TITLE = 510, TEXT_TRAVEL = 511, TEXT_RETURN = 512, TEXT_STATUS = 31242, TEXT_NUMBER = 4,
                       TEXT_NONE_YET = 537;
// STATUS_HALL is a lower bound tested with >=, not one exact state. WORLD_NO_HALL is also what
// CurrentWorld falls back to.
constexpr uint32_t WORLD_NO_HALL = 1, STATUS_HALL = 40, MISSION_TYPE_HALL = 4;
constexpr int TRAVEL_LAYER = 1;

struct GuildPage {
    TextStringId title;
    FrameProc proc;
};
// The row index is the page's code: it is given to the page control and is the number kept in the
// context's page field. Reordering rows therefore changes which page a remembered number opens.
const GuildPage kPageTable[GUILD_PAGES] = {
    {535, GuildRosterProc},
    {536, GuildStatusPageProc},
    {534, GuildInviteIncomingProc},
    {533, GuildAllianceProc},
};

constexpr unsigned NAV_WIDTH = 480, NAV_HEIGHT = 400;
constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// Design positions within the 480 by 400 form. The travel button and the status text share a right
// edge (346 + 126 = 8 + 464 = 472), and the pages end 4 short of the right and bottom edges (4 +
// 472 = 476, 74 + 322 = 396).
constexpr FrameFormControl kNavForm[] = {
    {GUILD_NAV_CHILD_TITLE, 8, 6, 330, 22, PLACED, 0, 0},
    {GUILD_NAV_CHILD_STATUS, 8, 30, 464, 40, PLACED | FORM_CTL_RIGHT, 0, 0},
    {GUILD_NAV_CHILD_TRAVEL, 346, 4, 126, 24, FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
    {GUILD_NAV_CHILD_PAGES, 4, 74, 472, 322, PLACED | FORM_CTL_RIGHT | FORM_CTL_BOTTOM, 0, 0},
};

// An observer's world is looked up through their own mission, not the one being watched. Without a
// record for that mission the result is WORLD_NO_HALL, which makes GuildCanTravelToHall false.
uint32_t CurrentWorld() {
    if (!MissionCliIsObserver()) return MissionCliGetWorld();
    const MissionClientData* own = ConstMissionGetClientData(MissionCliGetOwnMissionId());
    return own ? own->world : WORLD_NO_HALL;
}

void Rebuild(FrameId window) {
    // Runs before the loaded test, so stale content goes away even when nothing can replace it. It
    // also frees the child code that the new content takes.
    if (FrameId content = FrameGetChild(window, GUILD_CHILD_CONTENT)) FrameDestroy(content);
    if (!GuildCliIsLoaded()) return;
    FrameCreate(window, CONTENT_STYLE, GUILD_CHILD_CONTENT,
                GuildCliGetPlayerGuildId() ? GuildNavProc : GuildInviteIncomingProc, 0, nullptr);
}

class CGuildFrame : public CUiCtlFrame {
public:
    // The transaction manager comes first because a registered request result is handed on to
    // GuildTransactionComplete. The closing Rebuild covers guild data that arrived before the
    // window opened, for which no message may follow.
    void OnFrameCreate(void*) override {
        GuildTransactionMgrCreate();
        for (unsigned msg : {UI_MSG_GUILD_UPDATE, UI_MSG_GUILD_RESET, UI_MSG_GUILD_LOADED, UI_MSG_GUILD_REQUEST_RESULT})
            FrameRegisterMsg(m_frameId, msg);
        Rebuild(m_frameId);
    }
    void OnFrameDestroy() override { GuildTransactionMgrDestroy(); }
};

class CGuildNavFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameCreate(m_frameId, TITLE_STYLE, GUILD_NAV_CHILD_TITLE, UiCtlLabelProc, 0, u"TxtGuild");
        // The label is fixed for the life of this frame, while a click asks GuildIsInGuildHall
        // again.
        TextStringId label = GuildIsInGuildHall() ? TEXT_RETURN : TEXT_TRAVEL;
        FrameId travel = FrameCreate(m_frameId, TRAVEL_STYLE, GUILD_NAV_CHILD_TRAVEL, UiCtlBtnProc,
                                     (uintptr_t)TextEncodeId(label), u"BtnTravel");
        FrameSubclass(travel, UiCtlBtnProc, 1, 0);
        FrameSetLayer(travel, TRAVEL_LAYER);
        FrameId status = FrameCreate(m_frameId, 0, GUILD_NAV_CHILD_STATUS, CtlTextMlProc, 0, u"TxtStatus");
        FrameSetMouseFlags(status, 0, 0xFFFFFFFF);
        FrameId pages = FrameCreate(m_frameId, 0, GUILD_NAV_CHILD_PAGES, UiCtlPageProc, 0, u"Pages");
        for (unsigned code = 0; code < GUILD_PAGES; ++code)
            CtlPageAddPage(pages, (uintptr_t)TextEncodeId(kPageTable[code].title), 0, (int)code, kPageTable[code].proc,
                           0);
        // Sent once all pages are added, so the remembered code has a page to refer to.
        CtlSendValue91(pages, GuildContextGet()->page);
        // Keep this list in step with the cases of GuildNavProc: a message handled there but not
        // registered here would not be asked for.
        for (unsigned msg :
             {UI_MSG_GUILD_ENTRY_ADDED, UI_MSG_GUILD_ENTRY_CHANGED, UI_MSG_GUILD_ALLIANCE_UPDATE,
              UI_MSG_GUILD_ALLIANCE_REMOVED, UI_MSG_GUILD_INFO_CHANGED_1, UI_MSG_GUILD_FACTION, UI_MSG_GUILD_STATUS,
              UI_MSG_GUILD_INFO_CHANGED_2, UI_MSG_GUILD_INFO_CHANGED_3, UI_MSG_GUILD_CAPE_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
        FrameRegisterForm(m_frameId, u"GuildNav", NAV_WIDTH, NAV_HEIGHT, std::size(kNavForm), kNavForm);
        UpdateTravel(GuildCliGetStatus(0));
        UpdateTitle();
        UpdateStatus();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == GUILD_NAV_CHILD_TRAVEL && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            if (GuildIsInGuildHall())
                FrameBroadcastMsg(UI_MSG_TRAVEL_RETURN, nullptr, nullptr);
            else
                FrameBroadcastMsg(UI_MSG_TRAVEL_GUILD_HALL, GuildCliGetPlayerGuildKey(), nullptr);
            // One journey per navigation frame.
            FrameEnable(notify.childId, 0);
        } else if (notify.childCode == GUILD_NAV_CHILD_PAGES && notify.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            // Kept outside the frame, since Rebuild destroys it; the next navigation frame starts
            // from this page.
            GuildContextGet()->page = (uint32_t)(uintptr_t)notify.data;
        }
    }

    // Both conditions must hold: status 39 hides the button anywhere, and status 40 shows it
    // unless the current world is WORLD_NO_HALL. The caller supplies the status because a status
    // message carries its own.
    void UpdateTravel(uint32_t status) {
        FrameId travel = FrameGetChild(m_frameId, GUILD_NAV_CHILD_TRAVEL);
        if (travel) FrameShow(travel, GuildCanTravelToHall() && status >= STATUS_HALL);
    }
    void UpdateTitle() {
        // After the text id come pairs of argument number and value; the final 0 ends the list and
        // must stay last.
        CtlTextSetCodedText(FrameGetChild(m_frameId, GUILD_NAV_CHILD_TITLE),
                            TextEncode(TEXT_TITLE, 7u, GuildCliGetName(0), 8u, GuildCliGetTag(0), 0u));
    }
    void UpdateStatus() {
        // Preset so that, if the call writes nothing, the text shows a total of 0 and
        // TEXT_NONE_YET for the faction.
        uint32_t faction = GUILD_FACTION_NONE, total = 0;
        GuildCliGetAllianceFaction(&faction, &total);
        uint32_t valueA = GuildCliGetValueA(0);
        const CodedString* region = TextEncodeId(UiGetRegionTextId((int32_t)GuildCliGetValueD(0)));
        // Zero is worded as TEXT_NONE_YET instead of being printed; a value of 5 goes through
        // TEXT_NUMBER as its argument 1.
        const CodedString* number = valueA ? TextEncode(TEXT_NUMBER, 1u, valueA, 0u) : TextEncodeId(TEXT_NONE_YET);
        const CodedString* factionName =
            TextEncodeId(faction == GUILD_FACTION_NONE ? TEXT_NONE_YET : ConstCharGetFactionName(faction));
        CtlTextMlSetCodedText(FrameGetChild(m_frameId, GUILD_NAV_CHILD_STATUS),
                              TextEncode(TEXT_STATUS, 1u, GuildCliGetValueC(0), 2u, total, 3u, GuildCliGetValueB(0),
                                         10u, region, 11u, number, 12u, factionName, 0u));
    }
};

// The cast is unchecked, so pass only headers of frames that run GuildNavProc.
CGuildNavFrame* Nav(const FrameMsgHdr& hdr) {
    return static_cast<CGuildNavFrame*>(UiCtlInstanceGet(hdr));
}

} // namespace

void GuildContextCreate() {
    ASSERT(!s_context);
    // Placement new on MemAlloc memory, hence MemFree and not delete in GuildContextDestroy. No
    // destructor runs there, so the record's members must not need one.
    s_context = new (MemAlloc(sizeof(GuildUiContext), MEM_ZERO, __FILE__, __LINE__)) GuildUiContext();
}

void GuildContextDestroy() {
    MemFree(s_context);
    s_context = nullptr;
}

// Restores the defaults in place: the address stays the same, so pointers into the record remain
// valid, but the remembered page is lost.
void GuildContextReset() {
    ASSERT(s_context);
    *s_context = {};
}

GuildUiContext* GuildContextGet() {
    ASSERT(s_context);
    return s_context;
}

// Acts on the guild messages first, then forwards every message, these included, to the
// CGuildFrame instance.
unsigned GuildProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_LOADED: Rebuild(header->frameId); break;
    case UI_MSG_GUILD_REQUEST_RESULT: GuildTransactionComplete((const uint32_t*)data); break;
    }
    return UiCtlInstanceProc<CGuildFrame>(header, data, result);
}

unsigned GuildNavProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_GUILD_ENTRY_ADDED:
    case UI_MSG_GUILD_ENTRY_CHANGED:
    case UI_MSG_GUILD_ALLIANCE_UPDATE:
    case UI_MSG_GUILD_ALLIANCE_REMOVED:
    case UI_MSG_GUILD_INFO_CHANGED_1:
    case UI_MSG_GUILD_FACTION:
    case UI_MSG_GUILD_INFO_CHANGED_2:
    case UI_MSG_GUILD_INFO_CHANGED_3: Nav(*header)->UpdateStatus(); break;
    case UI_MSG_GUILD_STATUS: {
        const uint32_t* status = (const uint32_t*)data;
        // The message names a guild in word 0 and its status in word 1. Other guilds' statuses are
        // ignored, as they must not show or hide the player's travel button.
        if (status[0] == GuildCliGetPlayerGuildId()) Nav(*header)->UpdateTravel(status[1]);
        break;
    }
    // The one message that refreshes the title after creation; it repeats the whole initial fill,
    // reading the status from the guild client as it carries none used here.
    case UI_MSG_GUILD_CAPE_CHANGED: {
        CGuildNavFrame* nav = Nav(*header);
        nav->UpdateTravel(GuildCliGetStatus(0));
        nav->UpdateTitle();
        nav->UpdateStatus();
        break;
    }
    }
    return UiCtlInstanceProc<CGuildNavFrame>(header, data, result);
}

bool GuildCanTravelToHall() {
    return CurrentWorld() != WORLD_NO_HALL;
}

// The mission type alone is not enough: with flag 2 set, a hall mission counts as being elsewhere,
// so the button offers travel to the hall instead of the return.
bool GuildIsInGuildHall() {
    return MissionCliGetMissionType() == MISSION_TYPE_HALL && !GuildCliIsFlag2Set(0);
}
