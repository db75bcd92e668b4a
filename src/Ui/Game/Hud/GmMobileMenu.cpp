/*
 * Hosts one game window, chosen by page number, inside a dialog that covers the screen except for
 * a margin. The page arrives as the create parameter, and its procedure is taken from a table to
 * make the single child frame. GmMobileMenuGetPage asks the menu for its page with a message
 * answered here, so callers need only the frame id.
 */
#include "Ui/Game/Hud/GmMobileMenu.h"

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Help/GmHelpGuide.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvAccount.h"
#include "Ui/Game/Inventory/InvAux.h"
#include "Ui/Game/Items/GmTrade.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Game/Observe/Observe.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/Quest/Quest.h"
#include "Ui/Game/Score/Score.h"
#include "Ui/Game/Skills/GmDeckBuilder.h"
#include "Ui/Game/Social/GmFriendsList.h"

namespace {

// By page; page 0 hosts nothing.
const FrameProc PAGE_PROCS[GM_MOBILE_MENU_PAGES] = {
    nullptr,           FriendsProc,      GuildProc,      HelpGuideProc,     AttributesProc, InventoryProc,
    InvAccountProc,    InvAuxiliaryProc, MapWindowProc,  ObserveSelectProc, UiOptionsProc,  PartySearchProc,
    PvpItemCreateProc, QuestProc,        ScoreChartProc, DeckBuilderProc,   DlgTradeProc,
};
constexpr unsigned PAGE_STYLE = 0x80, DLG_FLAGS = 0x41;
constexpr TextStringId TITLE_TEXT = 8;
constexpr unsigned TEXT_PARAM_LITERAL = 7;
constexpr float MARGIN = 8;
// Answered in GmMobileMenuProc with the stored page, written through result as 32 bits.
constexpr unsigned MSG_GET_PAGE = FRAME_MSG_EX + 64;

struct Menu : CtlInstance {
    // GM_MOBILE_MENU_PAGES, one past the last table index, stands for no page.
    unsigned m_page = GM_MOBILE_MENU_PAGES;

    void OnCreate(uintptr_t page) { SetPage((unsigned)page); }
    void SetPage(unsigned page) {
        // Page 0 has no procedure in the table, so it is stored as no page. The check below then
        // skips the child and also keeps the table from being read past its end. The page number
        // becomes the child's code.
        m_page = page ? page : GM_MOBILE_MENU_PAGES;
        if (m_page < GM_MOBILE_MENU_PAGES) FrameCreate(m_frameId, PAGE_STYLE, m_page, PAGE_PROCS[m_page], 0, nullptr);
    }
    // An 8-unit margin on every side of the screen.
    void OnLayout(void*, void*) {
        Vec2 screen;
        FrameGetRect(0, nullptr, nullptr, &screen, nullptr);
        // A screen of 800 x 600 gives a menu of 784 x 584 at 8, 8: the margin is taken off twice
        // in each direction.
        FrameSetRect(m_frameId, {MARGIN, MARGIN}, {screen.x - 2 * MARGIN, screen.y - 2 * MARGIN});
    }
};

} // namespace

unsigned GmMobileMenuProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlDlgProc;
        *create.baseFlags = DLG_FLAGS;
        *create.baseCreateParam = 0;
    } else if (hdr->msgId == FRAME_MSG_CREATE) {
        // The instance and its page are created first, then the title is set on the finished
        // dialog. The answer is kept and returned from here, as falling through would run the
        // creation a second time.
        unsigned answer = CtlInstanceProc<Menu>(hdr, data, result);
        // The title's literal stands as the game has it.
        FrameSetTitle(hdr->frameId, TextEncode(TITLE_TEXT, TEXT_PARAM_LITERAL, u"Test Title for Combined Status", 0u));
        return answer;
    } else if (hdr->msgId == MSG_GET_PAGE) {
        *(uint32_t*)result = static_cast<Menu*>(CtlInstanceGet(*hdr))->m_page;
        return 0;
    }
    return CtlInstanceProc<Menu>(hdr, data, result);
}

unsigned GmMobileMenuGetPage(FrameId menu) {
    // Preset to no page, which is what the caller gets if nothing writes an answer.
    uint32_t page = GM_MOBILE_MENU_PAGES;
    FrameSendMsg(menu, MSG_GET_PAGE, nullptr, &page);
    return page;
}
