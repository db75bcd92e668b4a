// The attributes window: the controlled character's portrait, name and professions above its statistics and the
// faction, title and account pages.
#include <algorithm>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/Character/GmAgentDoll.h"

namespace {

// Builds the attributes window out of a portrait doll, two text lines, a statistics frame and a
// page control, then answers the messages that concern them. Creation fills each child once; after
// that the professions line is the one part refreshed here, when the controlled agent's
// professions change. The children are not remembered but looked up by code whenever they are
// needed. The selected page lives in a file-level variable, so it survives the window and is put
// back when the window is created again.
constexpr unsigned STATS_STYLE = 0x100, DOLL_STYLE = 0x2100, PAGES_STYLE = 0x100, TEXT_STYLE = 0x80100;
constexpr unsigned NAME_TEXT_STYLE = 8, PROFESSIONS_TEXT_STYLE = 7;
constexpr unsigned ACCOUNT_PAGE_STYLE = 0x20000;
constexpr TextStringId TEXT_PROFESSIONS = 767, TEXT_FACTIONS = 27539, TEXT_TITLES = 27540, TEXT_ACCOUNT = 61659;
// What the portrait doll is told besides its agent: its view and its pose.
constexpr unsigned DOLL_MSG_VIEW = FRAME_MSG_EX + 20, DOLL_MSG_POSE = FRAME_MSG_EX + 18;
constexpr float PORTRAIT_SIZE = 52;

// The page last chosen in this run.
int s_page = ATTRIBUTES_PAGE_FACTIONS;

FrameId Child(FrameId window, unsigned code) {
    return FrameGetChild(window, code);
}

// Reads the professions afresh on every call, so creation and the change message can share it. Two
// valid professions give the combined text, a primary alone gives its name, and anything else
// empties the line. A secondary without a primary therefore shows nothing.
void SetProfessions(FrameId window) {
    uint32_t primary = 0, secondary = 0;
    AvGetProfessions(CharCliAgentGetControlled(), &primary, &secondary);
    // A profession past the table is none.
    if (primary >= CHAR_PROFESSIONS) primary = 0;
    if (secondary >= CHAR_PROFESSIONS) secondary = 0;
    FrameId text = Child(window, ATTRIBUTES_CHILD_PROFESSIONS);
    if (primary && secondary)
        CtlTextSetCodedText(text, TextEncode(TEXT_PROFESSIONS, 10, TextEncodeId(ConstCharGetProfessionName(primary)),
                                             11, TextEncodeId(ConstCharGetProfessionName(secondary)), 0));
    else if (primary)
        CtlTextSetCodedText(text, TextEncodeId(ConstCharGetProfessionName(primary)));
    else
        CtlTextSetText(text, u"");
}

void Create(const FrameMsgHdr& hdr) {
    // The window keeps no record of its own: the parameter slot must arrive empty and nothing here
    // fills it.
    ASSERT(!*hdr.param);
    FrameId window = hdr.frameId;
    FrameCreate(window, STATS_STYLE, ATTRIBUTES_CHILD_STATS, AttribStatsProc, 0, nullptr);
    FrameId doll = FrameCreate(window, DOLL_STYLE, ATTRIBUTES_CHILD_DOLL, GmAgentDollProc, 0, nullptr);
    // The agent id travels inside the pointer argument itself, while the view and pose below go as
    // addresses of arrays on this function's stack.
    FrameSendMsg(doll, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)CharCliAgentGetControlled(), nullptr);
    const uint32_t view[2] = {0, 1}, pose[3] = {0, 0, 14};
    FrameSendMsg(doll, DOLL_MSG_VIEW, (void*)view, nullptr);
    FrameSendMsg(doll, DOLL_MSG_POSE, (void*)pose, nullptr);
    FrameId pages = FrameCreate(window, PAGES_STYLE, ATTRIBUTES_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
    FrameId professions = FrameCreate(window, TEXT_STYLE, ATTRIBUTES_CHILD_PROFESSIONS, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(professions, PROFESSIONS_TEXT_STYLE);
    FrameId name = FrameCreate(window, TEXT_STYLE, ATTRIBUTES_CHILD_NAME, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(name, NAME_TEXT_STYLE);
    const CodedString* playerName = CharCliPlayerGetName(MissionCliGetPlayerId());
    // A null name or one that fails validation never reaches the text control; the line then
    // simply has no text.
    if (playerName && TextValidateCoded(playerName)) CtlTextSetCodedText(name, playerName);

    CtlPageAddPage(pages, (uintptr_t)TextEncodeId(TEXT_FACTIONS), 0, ATTRIBUTES_PAGE_FACTIONS, AttribFactionsProc, 0);
    CtlPageAddPage(pages, (uintptr_t)TextEncodeId(TEXT_TITLES), 0, ATTRIBUTES_PAGE_TITLES, AttribTitlesProc, 0);
    // The account page is added as a view with AttribAccountPageProc as its content, unlike the
    // other two pages, whose procs are given directly.
    const CtlViewFrame account = {0, AttribAccountPageProc, 0};
    CtlPageAddPage(pages, (uintptr_t)TextEncodeId(TEXT_ACCOUNT), ACCOUNT_PAGE_STYLE, ATTRIBUTES_PAGE_ACCOUNT,
                   UiCtlViewProc, (uintptr_t)&account);
    // Sent after all three pages are added, because the remembered page can be any of them.
    CtlSendValue91(pages, (unsigned)s_page);
    SetProfessions(window);
    FrameRegisterMsg(window, UI_MSG_AGENT_PROFESSIONS);
}

// The portrait at the top left, the name and professions beside it, then the statistics and the pages below.
void Arrange(FrameId window, const FrameMsgLayout& layout) {
    MathRect rect = {0, 0, layout.width, layout.height};
    FrameMarginsParams portrait = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                   PORTRAIT_SIZE, PORTRAIT_SIZE};
    // Two rectangles are cut separately: this one gives up the portrait's width and holds the
    // texts, while rect keeps the full width for what lies below.
    MathRect beside = rect;
    FrameSetMargins(Child(window, ATTRIBUTES_CHILD_DOLL), TOP | LEFT | STACK_H, &beside, &portrait);
    FrameMarginsInset(10, LEFT, &beside);
    FrameMarginsInset(8, TOP, &beside);
    float textsTop = beside.y1;
    FrameSetMargins(Child(window, ATTRIBUTES_CHILD_NAME), TOP | LEFT | STACK_V, &beside, nullptr);
    FrameMarginsInset(6, TOP, &beside);
    FrameSetMargins(Child(window, ATTRIBUTES_CHILD_PROFESSIONS), TOP | LEFT | STACK_V, &beside, nullptr);
    // The top edge y1 falls as parts are stacked, so the difference is the height used since
    // textsTop, and 8 restores the first inset. With a name 16 high and professions 14 high that
    // is 8 + 16 + 6 + 14 = 44, so the portrait's 52 wins and the statistics start 54 down. With
    // heights 24 and 20 the texts need 58 and the start moves to 60.
    float texts = 8 + (textsTop - beside.y1);
    FrameMarginsInset(std::max(PORTRAIT_SIZE, texts) + 2, TOP, &rect);
    FrameSetMargins(Child(window, ATTRIBUTES_CHILD_STATS), TOP | FILL_H | STACK_V, &rect, nullptr);
    FrameMarginsInset(4, TOP, &rect);
    // Placed last, because it fills whatever height the parts above have left.
    FrameSetMargins(Child(window, ATTRIBUTES_CHILD_PAGES), FILL_H | FILL_V, &rect, nullptr);
}

} // namespace

unsigned AttributesProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(hdr); break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Other children and other notifications of the page control leave the remembered page
        // alone.
        if (notify.childCode == ATTRIBUTES_CHILD_PAGES && notify.notifyId == CTL_PAGE_NOTIFY_SELECTED)
            s_page = CtlPageGetCurrent(notify.childId);
        break;
    }
    case FRAME_MSG_LAYOUT: Arrange(hdr.frameId, *(const FrameMsgLayout*)data); return 0;
    case UI_MSG_AGENT_PROFESSIONS:
        // The message names the agent it is about, and it is compared with the agent controlled at
        // this moment, not with one stored at creation.
        if (*(const uint32_t*)data == CharCliAgentGetControlled()) SetProfessions(hdr.frameId);
        break;
    }
    return FrameDefProc(header, data, result);
}
