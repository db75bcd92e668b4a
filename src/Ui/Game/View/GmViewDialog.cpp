// The in-game view's floating windows: one table of every window the view hosts, opened, raised, rebuilt and closed
// by index; their placements and open states kept in the window preferences.
#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Const/Const.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Agents/GmAgentCommander.h"
#include "Ui/Game/Agents/GmMercenary.h"
#include "Ui/Game/Agents/GmNpc.h"
#include "Ui/Game/Agents/GmPetCommander.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"
#include "Ui/Game/Character/GmHairStyle.h"
#include "Ui/Game/Feat/Feat.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Help/GmHelpGuide.h"
#include "Ui/Game/Hud/GmAnnouncement.h"
#include "Ui/Game/Hud/GmMobileMenu.h"
#include "Ui/Game/Hud/GmStartMenu.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvAccount.h"
#include "Ui/Game/Inventory/InvAux.h"
#include "Ui/Game/Inventory/InvEquipment.h"
#include "Ui/Game/Inventory/InvSalvage.h"
#include "Ui/Game/Items/GmDye.h"
#include "Ui/Game/Items/GmTrade.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Game/Mission/GmSelectMission.h"
#include "Ui/Game/Mission/GmVote.h"
#include "Ui/Game/Observe/Observe.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/Quest/Quest.h"
#include "Ui/Game/Score/Score.h"
#include "Ui/Game/Skills/GmDeckBuilder.h"
#include "Ui/Game/Skills/GmSkCapture.h"
#include "Ui/Game/Social/GmFriendsList.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/View/GmViewLocal.h"

using namespace IGmView;

namespace {

// One row of the window table. A row's position is the window's dialog index, and that index added
// to GM_VIEW_DIALOG_CODE is its child code under the view, so an open window is found by its code
// and no list of open ones is kept. Create reads most of the row; the remembered state and the
// start menu item serve GmViewShowDialog and ReopenWindows.
struct FloatingDialogDef {
    FrameProc proc;
    // Handed to FrameCreate as the name of the frame. Two rows may share one: NPCInteract appears
    // twice, with different procedures.
    const char16_t* formName;
    // Flags for UiCtlDlgProc. Create takes the pin flag out when the window has no stored settings
    // or pinning is switched off.
    uint32_t dlgFlags;
    uint32_t style;
    // The DIALOG_ bits below, which concern this table's own logic and don't reach the frame.
    uint32_t flags;
    // Values below NO_TITLE are text ids. With NO_TITLE the table sets no title.
    uint32_t titleTextId;
    // The action whose bound key is shown as the window's hotkey text, or NO_ACTION.
    uint32_t actionId;
    // The start menu item that must be available before ReopenWindows brings the window back. Item
    // 0 is a real one, so NO_ITEM marks the absence.
    uint32_t startMenuItem;
    // The slot in the window preferences for placement and open state. NO_PREF is the number of
    // slots and thus one past the last, which is why the code tests with "less than".
    uint32_t settingsIndex;
};

enum : uint32_t {
    // The open state is written to the preferences at each show or hide through GmViewShowDialog,
    // so such a row needs a real settingsIndex.
    DIALOG_REMEMBER_OPEN = 0x1,
    // Lets ReopenWindows restore a remembered window that has no start menu item; without this bit
    // such a row is skipped there.
    DIALOG_REOPEN_WITHOUT_ITEM = 0x2,
    // The window isn't registered with the gamepad, neither when it is created nor when it is
    // raised.
    DIALOG_NO_GAMEPAD = 0x4,
};
constexpr uint32_t NO_TITLE = 100298, NO_ACTION = 298, NO_ITEM = START_MENU_ITEMS, NO_PREF = PREF_WINDOWS;
constexpr uint32_t DLG_PIN = UI_CTL_DLG_HELP;
constexpr unsigned GAMEPAD_FLAGS_DIALOG = 0x48;
// A window with a title bar takes its size from its form, its stored placement or its children's measures, and a
// resizable one or one whose children are placed by the forms measures only its frame without them: it opens at
// least this large, so that it stays readable when the forms lack it.
constexpr int READABLE_WIDTH = 240, READABLE_HEIGHT = 200;

// clang-format off
const FloatingDialogDef s_floatingDialogs[] = {
    {AgentCommanderProc, u"AgentCommander0", 0x163, 0x20, 0x1, NO_TITLE, 220, NO_ITEM, 54},
    {AgentCommanderProc, u"AgentCommander1", 0x163, 0x20, 0x1, NO_TITLE, 221, NO_ITEM, 55},
    {AgentCommanderProc, u"AgentCommander2", 0x163, 0x20, 0x1, NO_TITLE, 222, NO_ITEM, 56},
    {AgentCommanderProc, u"AgentCommander3", 0x163, 0x20, 0x1, NO_TITLE, 294, NO_ITEM, 97},
    {AgentCommanderProc, u"AgentCommander4", 0x163, 0x20, 0x1, NO_TITLE, 295, NO_ITEM, 98},
    {AgentCommanderProc, u"AgentCommander5", 0x163, 0x20, 0x1, NO_TITLE, 296, NO_ITEM, 99},
    {AgentCommanderProc, u"AgentCommander6", 0x163, 0x20, 0x1, NO_TITLE, 297, NO_ITEM, 100},
    {AnnouncementProc, u"Announcement", 0x159, 0x20, 0x0, 823, NO_ACTION, NO_ITEM, NO_PREF},
    {AttributesProc, u"Attributes", 0x159, 0x20, 0x1, 706, 138, 1, 57},
    {AutoTournProc, u"AutoTourn", 0x159, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, 58},
    {DeckBuilderProc, u"DeckBuilder", 0x159, 0x20, 0x1, NO_TITLE, 143, 2, 59},
    {DyeProc, u"Dye", 0x159, 0x20, 0x0, 56399, NO_ACTION, NO_ITEM, 60},
    {FeatBoardProc, u"FeatBoard", 0x159, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, NO_PREF},
    {FriendsProc, u"Friends", 0x159, 0x20, 0x1, 1343, 185, 4, 61},
    {GuildProc, u"Guild", 0x159, 0x20, 0x1, 1344, 186, 5, 62},
    {HairStyleProc, u"HairStyle", 0x141, 0x20, 0x0, 84433, NO_ACTION, NO_ITEM, 63},
    {HelpGuideProc, u"HelpGuide", 0x159, 0x20, 0x1, 69097, 228, 6, 64},
    {InventoryProc, u"Inventory", 0x141, 0x20, 0x1, NO_TITLE, 139, 7, 65},
    {InvAccountProc, u"InvAccount", 0x141, 0x20, 0x0, 795, NO_ACTION, NO_ITEM, 66},
    {InvAggregateProc, u"InvAggregate", 0x159, 0x20, 0x1, 843, 184, 0, 67},
    {InvAuxiliaryProc, u"InvAuxiliary", 0x141, 0x0, 0x20, 802, NO_ACTION, NO_ITEM, 68},
    {InvEquipSetProc, u"InvEquipSet", 0x141, 0x20, 0x0, 1161, NO_ACTION, NO_ITEM, NO_PREF},
    {InvUpgradeProc, u"InvUpgrade", 0x141, 0x30, 0x0, 39909, NO_ACTION, NO_ITEM, 94},
    {MapWindowProc, u"MapWindow", 0x159, 0x20, 0x1, NO_TITLE, 182, 9, 69},
    {MercenaryRosterProc, u"MercenaryRoster", 0x141, 0x20, 0x0, 93655, NO_ACTION, NO_ITEM, NO_PREF},
    {NPCInteractProc, u"NPCInteract", 0x1, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, NO_PREF},
    {ObserveSelectProc, u"ObserveSelect", 0x159, 0x20, 0x1, 827, 194, 10, 71},
    {PartyBattleProc, u"PartyBattle", 0x159, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, 74},
    {PartyContextMenuProc, u"PartyContextMenu", 0x0, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, NO_PREF},
    {PartyMinionsProc, u"PartyMinions", 0x159, 0x20, 0x7, 88052, 253, NO_ITEM, 96},
    {PartySearchProc, u"PartySearch", 0x159, 0x20, 0x1, 52266, 191, 14, 76},
    {PetCommanderProc, u"PetCommanderPlayer", 0x163, 0x20, 0x0, NO_TITLE, 223, NO_ITEM, 77},
    {PetCommanderProc, u"PetCommanderHero0", 0x163, 0x20, 0x0, NO_TITLE, 224, NO_ITEM, 78},
    {PetCommanderProc, u"PetCommanderHero1", 0x163, 0x20, 0x0, NO_TITLE, 225, NO_ITEM, 79},
    {PetCommanderProc, u"PetCommanderHero2", 0x163, 0x20, 0x0, NO_TITLE, 226, NO_ITEM, 80},
    {PetCommanderProc, u"PetCommanderHero3", 0x163, 0x20, 0x0, NO_TITLE, 254, NO_ITEM, 101},
    {PetCommanderProc, u"PetCommanderHero4", 0x163, 0x20, 0x0, NO_TITLE, 255, NO_ITEM, 102},
    {PetCommanderProc, u"PetCommanderHero5", 0x163, 0x20, 0x0, NO_TITLE, 256, NO_ITEM, 103},
    {PetCommanderProc, u"PetCommanderHero6", 0x163, 0x20, 0x0, NO_TITLE, 257, NO_ITEM, 104},
    {PvpItemCreateProc, u"PvpItemCreate", 0x159, 0x20, 0x0, 50515, 218, NO_ITEM, 81},
    {QuestProc, u"Quest", 0x159, 0x20, 0x1, 1116, 142, 15, 82},
    {SalvageProc, u"Salvage", 0x141, 0x30, 0x0, 38526, NO_ACTION, NO_ITEM, 83},
    {ScoreChartProc, u"ScoreChart", 0x159, 0x20, 0x1, 1151, 189, 16, 84},
    {SelectMissionProc, u"SelectMission", 0x159, 0x20, 0x0, 836, NO_ACTION, NO_ITEM, 86},
    {DlgSkillCaptureProc, u"DlgSkillCapture", 0x159, 0x20, 0x0, 860, NO_ACTION, NO_ITEM, NO_PREF},
    {DlgSkillPlaceProc, u"DlgSkillPlace", 0x1, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, NO_PREF},
    {SkillTomeProc, u"SkillTome", 0x159, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, 87},
    // The code windows share their titles with the load windows, whose keys they are.
    {TempltCodeProc, u"TempltCodeEquip", 0x141, 0x20, 0x0, 50525, NO_ACTION, NO_ITEM, NO_PREF},
    {TempltCodeProc, u"TempltCodeSkill", 0x141, 0x20, 0x0, 50526, NO_ACTION, NO_ITEM, NO_PREF},
    {TempltLoadProc, u"TempltLoadEquip", 0x159, 0x20, 0x0, 50525, 209, NO_ITEM, 88},
    {TempltLoadProc, u"TempltLoadSkill", 0x159, 0x20, 0x0, 50526, 210, NO_ITEM, 88},
    {TempltManageProc, u"TempltManage", 0x159, 0x20, 0x0, 54203, 211, NO_ITEM, 90},
    {TempltSaveProc, u"TempltSaveEquip", 0x159, 0x20, 0x0, 50530, 212, NO_ITEM, 91},
    {TempltSaveProc, u"TempltSaveSkill", 0x159, 0x20, 0x0, 50531, 213, NO_ITEM, 92},
    {DlgTradeProc, u"DlgTrade", 0x141, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, 93},
    {VendorProc, u"Vendor", 0x159, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, NO_PREF},
    {VendorProc, u"NPCInteract", 0x141, 0x20, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, NO_PREF},
    {VoteProc, u"Vote", 0x0, 0x30, 0x0, NO_TITLE, NO_ACTION, NO_ITEM, NO_PREF},
};
// clang-format on
static_assert(arrsize(s_floatingDialogs) == GM_VIEW_DIALOGS && DLG_VOTE + 1 == GM_VIEW_DIALOGS);

// Indexed by the template window kind that callers pass to GmViewTemplateToDialog, so the order
// here is part of that function's contract.
const unsigned templateToDialogMap[] = {DLG_TEMPLATE_CODE_EQUIP, DLG_TEMPLATE_CODE_SKILL, DLG_TEMPLATE_LOAD_EQUIP,
                                        DLG_TEMPLATE_LOAD_SKILL, DLG_TEMPLATES_MANAGE,    DLG_TEMPLATE_SAVE_EQUIP,
                                        DLG_TEMPLATE_SAVE_SKILL};
const unsigned INTERACTION_DIALOGS[] = {DLG_NPC_INTERACT, DLG_PARTY_CONTEXT_MENU, DLG_VENDOR_SERVICE};

constexpr unsigned CONTROL_MOBILE_MENU = 92, CONTROL_CHAT = 13, CONTROL_COMPASS = 14, CONTROL_TRADE = 124;
constexpr unsigned STYLE_MOBILE_MENU = 0x320;
constexpr int LAYER_MOBILE_MENU = 7;
// These slots are used apart from the table lookup. The first repeats the InvAggregate row's
// settingsIndex, 67, and has to stay equal to it; the party window has no row in the table, and
// the Vendor row names no slot.
constexpr unsigned PREF_INV_AGGREGATE = 67, PREF_VENDOR = 95, PREF_PARTY = 75;
constexpr unsigned STYLE_PARTY = 0x20, GAMEPAD_FLAGS_PARTY = 64;
constexpr unsigned PARTY_NOTIFY_MISSIONS = PT_FRAME_NOTIFY_FORMATION_READY,
                   PARTY_NOTIFY_QUESTION = PT_FRAME_NOTIFY_QUESTION,
                   PARTY_NOTIFY_OBSERVE_MENU = PT_FRAME_NOTIFY_OBSERVE_MENU;
// Messages private to the receiving frame, numbered from FRAME_MSG_EX; one number may mean
// different things to different receivers.
constexpr unsigned MSG_84 = FRAME_MSG_EX, MSG_85 = FRAME_MSG_EX + 1, MSG_87 = FRAME_MSG_EX + 3,
                   MSG_89 = FRAME_MSG_EX + 5;

// Mobile menu pages by dialog; 0: none (the dialog floats there too).
unsigned MobilePage(unsigned dialog) {
    // The cases are positions in s_floatingDialogs: 8 is Attributes, 23 the map window. Inserting
    // or moving a row shifts them, and the numbers in GmViewOpenStartMenuItem with them. Rows 17
    // and 19, the two inventory windows, share page 5.
    switch (dialog) {
    case 0: return 10;
    case 8: return 4;
    case 10: return 15;
    case 13: return 1;
    case 14: return 2;
    case 16: return 3;
    case 17: return 5;
    case 18: return 6;
    case 19: return 5;
    case 20: return 7;
    case 23: return 8;
    case 26: return 9;
    case 30: return 11;
    case 39: return 12;
    case 40: return 13;
    case 42: return 14;
    case 54: return 16;
    }
    return 0;
}

const FloatingDialogDef& Def(unsigned dialog) {
    // GmViewShowDialog comes through here before it calls Create, so the unchecked table access in
    // Create relies on this test.
    ASSERT(dialog < arrsize(s_floatingDialogs));
    return s_floatingDialogs[dialog];
}

// Runs at creation and again from RefreshDialogTitles, so it must be repeatable on a window that
// is already open.
void SetTitles(FrameId frame, const FloatingDialogDef& def) {
    if (def.titleTextId < NO_TITLE) FrameSetTitle(frame, TextEncodeId(def.titleTextId));
    unsigned index = 0, key = 0;
    // The enumeration is asked once, from index 0, so the first key bound to the action is shown.
    // Without a bound key the hotkey text isn't touched.
    if (def.actionId != NO_ACTION && FrameEnumRemappedKeys(def.actionId, &index, &key))
        FrameSetHotkeyText(frame, ConstKeyGetName(key));
}

// Builds the window from its row. The dialog class is added after the frame exists, the form is
// applied after that, and the stored placement comes last so that the player's own position
// overrides the form's.
FrameId Create(FrameId view, unsigned dialog, uintptr_t param) {
    const FloatingDialogDef& def = s_floatingDialogs[dialog];
    unsigned code = GM_VIEW_DIALOG_CODE + dialog;
    FrameId frame = FrameCreate(view, def.style, code, def.proc, param, def.formName);
    FrameGamepadSetFlags(frame, GAMEPAD_FLAGS_DIALOG, 0);
    // showTypes holds, per child code, a set of bits that hide the child. Any bit set means the
    // new window starts hidden, and a hidden one isn't registered with the gamepad.
    if (s_view.showTypes[code])
        FrameShow(frame, 0);
    else if (!(def.flags & DIALOG_NO_GAMEPAD))
        FrameGamepadRegister(frame);
    uint32_t dlgFlags = def.dlgFlags;
    // Pinning has to be stored somewhere, so a window without a settings slot loses the pin even
    // when the preference allows it.
    if (def.settingsIndex == NO_PREF || !PrefGetFlag(PREF_FLAG_DIALOG_PINNING)) dlgFlags &= ~DLG_PIN;
    FrameAddClass(frame, UiCtlDlgProc, dlgFlags);
    if ((dlgFlags & UI_CTL_DLG_TITLE) && !(dlgFlags & UI_CTL_DLG_NO_PADDING))
        FrameSetDefSize(frame, READABLE_WIDTH, READABLE_HEIGHT);
    SetTitles(frame, def);
    FrameSetForm(view, u"GmView-Dialog");
    // Rows without a slot keep the position from the form. The resize flags tell which of the
    // stored sizes may be applied.
    if (def.settingsIndex < NO_PREF)
        GmViewRestorePlacement(frame, dlgFlags & UI_CTL_DLG_RESIZE_A, dlgFlags & UI_CTL_DLG_RESIZE_B,
                               def.settingsIndex);
    return frame;
}

bool IsOpen(FrameId view, unsigned dialog) {
    return DialogGetFrame(view, dialog);
}

// Toggled: the mobile menu on the page with the mobile HUD, else the window itself.
void Toggle(FrameId view, unsigned dialog, unsigned page) {
    // With the mobile HUD the dialog index isn't used: an open menu is closed whatever page it
    // shows, and a closed one opens on the given page.
    if (s_view.mobileHud) {
        FrameId menu = FrameGetChild(view, CONTROL_MOBILE_MENU);
        GmViewShowMobileMenu(view, !menu, page);
        return;
    }
    GmViewShowDialog(view, dialog, !IsOpen(view, dialog), 0);
}

void SendTo(FrameId view, unsigned dialog, unsigned msg, void* data) {
    // The message is dropped when the window isn't open.
    if (FrameId frame = DialogGetFrame(view, dialog)) FrameSendMsg(frame, msg, data, nullptr);
}

} // namespace

// Opens, raises, rebuilds or closes one window and returns its frame, or 0 after closing. An open
// window is raised when param is 0; with a param it is destroyed and built again, because the
// param is handed over at creation.
FrameId GmViewShowDialog(FrameId view, unsigned dialog, bool show, uintptr_t param) {
    // On the Steam Deck the two inventory windows open and close as a pair. The inner call is for
    // the other dialog, so the recursion goes one level deep.
    if (dialog == DLG_INVENTORY && GcPlatformIsSteamDeck()) {
        // The inventory windows read their create param as a pointer to their flag word.
        static const uint32_t STEAM_DECK = 1;
        // The flag word is static because its address is handed to the windows and must stay valid
        // after this function returns.
        GmViewShowDialog(view, DLG_INV_AGGREGATE, show, (uintptr_t)&STEAM_DECK);
        param = (uintptr_t)&STEAM_DECK;
    }
    const FloatingDialogDef& def = Def(dialog);
    // Written before the frame is looked up, so closing a window that isn't open still records it
    // as closed.
    if (def.flags & DIALOG_REMEMBER_OPEN) PrefSetWindowVisible(def.settingsIndex, show);
    FrameId frame = DialogGetFrame(view, dialog);
    if (!show) {
        if (frame) FrameDestroy(frame);
        return 0;
    }
    // Raising also registers the window with the gamepad again.
    if (frame && !param) {
        FrameActivate(frame);
        if (!(def.flags & DIALOG_NO_GAMEPAD)) FrameGamepadRegister(frame);
        return frame;
    }
    if (frame) FrameDestroy(frame);
    return Create(view, dialog, param);
}

// Returns 0 when the window isn't open. The index isn't checked here; an index outside the table
// would name some other child of the view.
FrameId DialogGetFrame(FrameId view, unsigned dialog) {
    return FrameGetChild(view, GM_VIEW_DIALOG_CODE + dialog);
}

void GmViewToggleDialog(FrameId view, unsigned dialog, uintptr_t param) {
    unsigned page = MobilePage(dialog);
    // The param is left out on this path: the mobile menu gets a page number and nothing else. A
    // dialog without a page floats as usual, even with the mobile HUD.
    if (s_view.mobileHud && page) return Toggle(view, dialog, page);
    GmViewShowDialog(view, dialog, !IsOpen(view, dialog), param);
}

void GmViewShowMobileMenu(FrameId view, bool show, unsigned page) {
    FrameId menu = FrameGetChild(view, CONTROL_MOBILE_MENU);
    if (!show) {
        if (menu) FrameDestroy(menu);
        return;
    }
    // The page counts at creation only. An open menu is brought to the front on whatever page it
    // has.
    if (menu) {
        FrameActivate(menu);
    } else {
        menu = FrameCreate(view, STYLE_MOBILE_MENU, CONTROL_MOBILE_MENU, GmMobileMenuProc, page, u"MobileMenu");
        FrameSetLayer(menu, LAYER_MOBILE_MENU);
    }
    FrameGamepadRegister(menu);
    FrameSetForm(view, u"GmView-Dialog");
}

// Applies the stored placement. The mobile HUD neither reads nor writes placements, so the desktop
// layout survives its use.
void GmViewRestorePlacement(FrameId frame, bool width, bool height, unsigned pref) {
    if (s_view.mobileHud) return;
    FramePlacement placement = PrefPlacement(pref);
    // A window that can't be resized along an axis gets a zero instead of the stored number, x2
    // for the width and y1 for the height, so an old stored size isn't forced on it.
    if (!width) placement.x2 = 0;
    if (!height) placement.y1 = 0;
    FrameSetPlacement(frame, &placement);
}

void GmViewSavePlacement(FrameId frame, unsigned pref) {
    if (s_view.mobileHud) return;
    FramePlacement placement;
    FrameGetPlacement(frame, &placement);
    // The four numbers go in as x1, y1, x2, y2, and PrefPlacement hands them back in that order; a
    // change to one must be made in both.
    const PrefFramePlacement stored = {placement.flags, {placement.x1, placement.y1, placement.x2, placement.y2}};
    PrefWindow window;
    PrefWindowFromFrame(pref, &stored, &window);
    PrefSetWindow(pref, &window);
}

unsigned GmViewTemplateToDialog(unsigned kind) {
    // Kinds index the map directly, so 7 and above are refused.
    ASSERT_TEXT(kind < arrsize(templateToDialogMap), "templatesDialog < arrsize(templateToDialogMap)");
    return templateToDialogMap[kind];
}

// Windows that aren't open need no test here, since hiding an absent one does nothing beyond the
// bookkeeping in GmViewShowDialog.
void GmViewCloseInteractionWindows(FrameId view) {
    for (unsigned dialog : INTERACTION_DIALOGS)
        GmViewShowDialog(view, dialog, false, 0);
}

// Returns true when at least one window was asked to close, so the caller can tell whether there
// was anything to close.
bool GmViewCloseAllWindows(FrameId view, bool keepMinions) {
    bool closed = false;
    for (unsigned dialog = 0; dialog < GM_VIEW_DIALOGS; ++dialog) {
        // An open trade is left alone, and the minions window too when the caller asks for that.
        if (dialog == DLG_TRADE || (keepMinions && dialog == DLG_PARTY_MINIONS)) continue;
        FrameId frame = DialogGetFrame(view, dialog);
        if (!frame || UiCtlDlgIsPlacementFlag20(frame)) continue;
        // Asks the window to close, where GmViewShowDialog would destroy it at once. The
        // remembered open state isn't written in this loop.
        FrameClose(frame);
        closed = true;
    }
    // The chat is told as well, but this doesn't count towards the result.
    if (FrameId chat = FrameGetChild(view, CONTROL_CHAT)) FrameSendMsg(chat, MSG_84, nullptr, nullptr);
    return closed;
}

// Returns 0 when the item isn't available and 1 otherwise, also for an item number without a case
// below.
unsigned GmViewOpenStartMenuItem(FrameId view, unsigned item) {
    if (!GmStartMenuIsItemAvailable(item)) return 0;
    switch (item) {
    // The numbers are the dialog's row in s_floatingDialogs and its page in the mobile menu; where
    // MobilePage lists the same dialog, the page must match.
    case 0: Toggle(view, 19, 5); break;
    case 1: Toggle(view, 8, 4); break;
    case 2: Toggle(view, 10, 15); break;
    case 3: FrameBroadcastMsg(UI_MSG_OPEN_GAME_MENU, nullptr, nullptr); break;
    case 4: Toggle(view, 13, 1); break;
    case 5: Toggle(view, 14, 2); break;
    case 6: Toggle(view, 16, 3); break;
    case 7: Toggle(view, DLG_INVENTORY, 5); break;
    case 8: GmViewToggleWorldMap(view); break;
    case 9: Toggle(view, DLG_MAP_WINDOW, 8); break;
    case 10: Toggle(view, 26, 9); break;
    case 11: GmViewReturnConfirm(view); break;
    case 12:
        // The mobile menu toggles on its page 10, while the desktop asks for the options by
        // broadcast.
        if (s_view.mobileHud)
            GmViewShowMobileMenu(view, !FrameGetChild(view, CONTROL_MOBILE_MENU), 10);
        else
            FrameBroadcastMsg(UI_MSG_OPEN_OPTIONS, nullptr, nullptr);
        break;
    case 14: Toggle(view, 30, 11); break;
    case 15: Toggle(view, 40, 13); break;
    case 13: GmViewTogglePartyWindow(view); break;
    case 16: Toggle(view, 42, 14); break;
    }
    return 1;
}

// Handles what the windows report to the view, by dialog and notification number. Most answers
// pass a message on to a sibling window, because the windows reach each other through the view.
void GmViewOnDialogNotify(FrameId view, unsigned dialog, const FrameMsgNotify& notify) {
    // Number 1 is the request to close and means the same for every dialog, so it is taken before
    // the switch.
    if (notify.notifyId == 1) {
        GmViewShowDialog(view, dialog, false, 0);
        return;
    }
    const unsigned id = notify.notifyId;
    switch (dialog) {
    case DLG_INVENTORY:
        if (id == 8) {
            // Does by hand what GmViewShowDialog does for hiding: the preference is written even
            // when the window isn't open.
            PrefSetWindowVisible(PREF_INV_AGGREGATE, false);
            if (FrameId aggregate = DialogGetFrame(view, DLG_INV_AGGREGATE)) FrameDestroy(aggregate);
        } else if (id == 9) {
            *(uint32_t*)notify.result = IsOpen(view, DLG_INV_AGGREGATE);
        } else if (id == 10) {
            // The equipment sets have no page in the mobile menu, so the request is ignored with
            // the mobile HUD.
            if (!s_view.mobileHud) GmViewShowDialog(view, DLG_INV_EQUIP_SET, !IsOpen(view, DLG_INV_EQUIP_SET), 0);
        } else if (id == 11 && CharCliIsPvpCharacter() && MissionCliGetMap() == MISSION_MAP_OUTPOST) {
            Toggle(view, DLG_PVP_ITEM_CREATE, 12);
        }
        break;
    case DLG_INV_AGGREGATE:
        if (id == 2) SendTo(view, DLG_INVENTORY, MSG_84, nullptr);
        if (id == 3) {
            // Hiding the inventory on the Steam Deck takes the aggregate window with it, through
            // the pairing in GmViewShowDialog. Elsewhere the inventory stays open and is only
            // told.
            if (GcPlatformIsSteamDeck())
                GmViewShowDialog(view, DLG_INVENTORY, false, 0);
            else
                SendTo(view, DLG_INVENTORY, MSG_85, nullptr);
        }
        break;
    case DLG_MAP_WINDOW:
        if (id == 7)
            if (FrameId compass = FrameGetChild(view, CONTROL_COMPASS))
                FrameSendMsg(compass, MSG_85, notify.data, nullptr);
        break;
    case DLG_PARTY_CONTEXT_MENU:
        if (id == 7) {
            // Words 0 and 2 of the record must both be nonzero. The menu closes only after the
            // answer has gone to the party window; otherwise it stays up.
            const uint32_t* record = (const uint32_t*)notify.data;
            FrameId party = FrameGetChild(view, CONTROL_PARTY_MAIN);
            if (party && record[0] && record[2]) {
                FrameSendMsg(party, MSG_85, notify.data, nullptr);
                GmViewShowDialog(view, DLG_PARTY_CONTEXT_MENU, false, 0);
            }
        }
        break;
    case DLG_SELECT_MISSION:
        if (FrameId party = FrameGetChild(view, CONTROL_PARTY_MAIN)) {
            if (id == 3) FrameSendMsg(party, MSG_89, nullptr, nullptr);
            if (id == 7) {
                const uint32_t* words = (const uint32_t*)notify.data;
                // The first two words are copied and sent on. The copy lives on the stack, so the
                // party window has to take the values during the message.
                uint32_t pair[2] = {words[0], words[1]};
                FrameSendMsg(party, MSG_87, pair, nullptr);
            }
        }
        break;
    case DLG_TRADE:
        if (id == 7) s_view.lastTradeMs = TimeGetMs();
        // Only 3 and 8 change the trade button; other numbers leave before the button is shown or
        // hidden again.
        if (id != 3 && id != 8) break;
        if (id == 3) {
            // The trade window is going: the button shows again while the target may be traded with.
            if (MapIsCreated() && GmViewIsTradeable(AvGetTarget()))
                s_view.tradeHidden &= ~1;
            else
                s_view.tradeHidden |= 1;
        } else {
            // Number 8 brings up the inventory beside the trade window, applies the trade form and
            // hides the button.
            GmViewShowDialog(view, DLG_INVENTORY, true, 0);
            FrameSetForm(view, u"GmView-Trade");
            s_view.tradeHidden |= 1;
        }
        // Bit 0 of tradeHidden is the trade window's own reason for hiding the button. The other
        // bits are kept as they are, and this line looks at bit 0 alone.
        if (FrameId trade = FrameGetChild(view, CONTROL_TRADE)) FrameShow(trade, !(s_view.tradeHidden & 1));
        break;
    }
}

namespace {

// Observed games are played on game maps only.
unsigned ObservedPartyCount() {
    if (MissionCliGetMap() != MISSION_MAP_GAME) return 0;
    TArray<uint32_t> tokens;
    MissionCliGetTeamTokens(&tokens);
    return tokens.Count();
}

// Windows hidden by ShowSpawnedParties still exist but don't count here, in contrast to
// SpawnedPartyCount, which counts hidden ones too.
bool SpawnedPartiesShown(FrameId view) {
    TArray<FrameId> children;
    FrameGetChildren(view, &children);
    for (unsigned i = 0; i < children.Count(); ++i)
        if (FrameGetChildCode(children[i]) == CONTROL_PARTY_SPAWNED && FrameIsShown(children[i])) return true;
    return false;
}

unsigned SpawnedPartyCount(FrameId view) {
    TArray<FrameId> children;
    FrameGetChildren(view, &children);
    unsigned count = 0;
    for (unsigned i = 0; i < children.Count(); ++i)
        count += FrameGetChildCode(children[i]) == CONTROL_PARTY_SPAWNED;
    return count;
}

// The observation panel's menu button asks for another party's window, under the asking one, while the observed game
// has parties without one.
void SpawnParty(FrameId view, FrameId from, const PtObserveMenu& menu) {
    // The 1 stands for the main party window. With 3 parties and one spawned window, 1 + 1 is
    // below 3 and another may open; with two spawned, 2 + 1 reaches 3 and the request is dropped.
    // Off a game map the count is 0, so nothing spawns.
    if (SpawnedPartyCount(view) + 1 >= ObservedPartyCount()) return;
    FrameId party = FrameCreate(view, STYLE_PARTY, CONTROL_PARTY_SPAWNED, PtFrameProc, 0, nullptr);
    // The party id travels in the pointer value itself; the receiver must not dereference it.
    FrameSendMsg(party, PT_FRAME_MSG_OBSERVE_PARTY, (void*)(uintptr_t)menu.partyId, nullptr);
    Vec2 at = {}, size = {};
    FrameGetRect(from, &at, &size, nullptr, nullptr);
    const Vec2 own = FrameGetPreferredSize(party);
    // Centred on the asking window and placed directly below it, with y growing upwards. An asking
    // window at (100, 300), 200 wide, and a new one of 100 by 80 give x = 100 + 50 = 150 and y =
    // 300 - 80 = 220.
    FrameSetRect(party, {at.x + (size.x - own.x) * 0.5f, at.y - own.y}, own);
}

// An observer closes a party window: a spawned one goes, the party window only hides (the close is refused through
// the query's result word); once none shows, the preference forgets that they were open.
void ObserverPartyClosing(FrameId view, const FrameMsgNotify& notify) {
    if (notify.childCode == CONTROL_PARTY_SPAWNED) {
        FrameDestroy(notify.childId);
    } else {
        if (notify.data) *(uint32_t*)notify.data = 1;
        GmViewSetShowType(view, CONTROL_PARTY_MAIN, false, GM_SHOW_TYPE_REQUEST);
    }
    // Tested after the close has been dealt with, so that the window just closed no longer counts.
    // A nonzero showTypes entry means that the main window is hidden.
    if (s_view.showTypes[CONTROL_PARTY_MAIN] && !SpawnedPartiesShown(view)) PrefSetFlag(PREF_FLAG_OBSERVER_PARTIES, 0);
}

} // namespace

void IGmView::ShowSpawnedParties(FrameId view, bool show) {
    TArray<FrameId> children;
    FrameGetChildren(view, &children);
    for (unsigned i = 0; i < children.Count(); ++i)
        if (FrameGetChildCode(children[i]) == CONTROL_PARTY_SPAWNED) FrameShow(children[i], show);
}

void GmViewShowPartyWindow(FrameId view, bool show) {
    FrameId party = FrameGetChild(view, CONTROL_PARTY_MAIN);
    if (!show) {
        if (party) FrameDestroy(party);
        return;
    }
    // An observer needs at least one observed party, a player a party of their own; without it no
    // window opens.
    if (s_view.observer ? !ObservedPartyCount() : !PartyCliGetPlayerPartyId()) return;
    if (party) return FrameActivate(party);
    party = FrameCreate(view, STYLE_PARTY, CONTROL_PARTY_MAIN, PtFrameProc, 0, u"Party");
    FrameGamepadSetFlags(party, GAMEPAD_FLAGS_PARTY, 0);
    // A hide bit set earlier applies to the new window too, so it isn't shown against a standing
    // request.
    if (s_view.showTypes[CONTROL_PARTY_MAIN]) FrameShow(party, 0);
    FrameSetForm(view, u"GmView-Party");
    // Both sizes are refused, so the position alone comes from the preferences.
    GmViewRestorePlacement(party, false, false, PREF_PARTY);
}

// An observer's party windows are hidden and shown again, while a player's window is destroyed and
// rebuilt.
void GmViewTogglePartyWindow(FrameId view) {
    FrameId party = FrameGetChild(view, CONTROL_PARTY_MAIN);
    if (s_view.observer) {
        // The request bit means "hidden on request", so a set bit turns into "show now" and the
        // line yields the opposite of the current state.
        const bool show = s_view.showTypes[CONTROL_PARTY_MAIN] & (1u << GM_SHOW_TYPE_REQUEST);
        GmViewSetShowType(view, CONTROL_PARTY_MAIN, show, GM_SHOW_TYPE_REQUEST);
        ShowSpawnedParties(view, show);
        PrefSetFlag(PREF_FLAG_OBSERVER_PARTIES, show);
        // Runs after the request bit has been cleared, so a main window created here isn't hidden
        // at once by that bit. When a spawned window already shows, no main window is created.
        if (show && !SpawnedPartiesShown(view)) GmViewShowPartyWindow(view, true);
        return;
    }
    // In an outpost the window can't be toggled away: an open one is raised and a closed one stays
    // closed.
    if (MissionCliGetMap() != MISSION_MAP_OUTPOST) return GmViewShowPartyWindow(view, !party);
    if (party) FrameActivate(party);
}

void GmViewOnPartyNotify(FrameId view, const FrameMsgNotify& notify) {
    const bool spawned = notify.childCode == CONTROL_PARTY_SPAWNED;
    // For an observer the close query ends here, for the main and the spawned windows alike;
    // ObserverPartyClosing tells them apart.
    if (s_view.observer && notify.notifyId == PT_FRAME_NOTIFY_CLOSE_QUERY) return ObserverPartyClosing(view, notify);
    if (notify.notifyId == PARTY_NOTIFY_QUESTION) {
        // The data pointer becomes the create param, so a menu already open is rebuilt for the new
        // question.
        GmViewShowDialog(view, DLG_PARTY_CONTEXT_MENU, true, (uintptr_t)notify.data);
    } else if (notify.notifyId == PARTY_NOTIFY_MISSIONS) {
        // Only the main party window may ask for the mission choice.
        ASSERT_TEXT(!spawned, "param.controlId != CONTROL_PARTY_SPAWNED");
        GmViewShowDialog(view, DLG_SELECT_MISSION, true, (uintptr_t)notify.data);
    } else if (notify.notifyId == PARTY_NOTIFY_OBSERVE_MENU && !spawned) {
        // A spawned window's menu request is ignored, so further windows are placed relative to
        // the main one.
        SpawnParty(view, notify.childId, *(const PtObserveMenu*)notify.data);
    }
}

namespace IGmView {

// Brings back the remembered windows. Two tests come first: the row must remember its state, and
// without a start menu item it must also carry DIALOG_REOPEN_WITHOUT_ITEM. The minions row (flags
// 0x7) passes; the agent commanders (0x1, no item) are recorded but not reopened here.
void ReopenWindows(FrameId view) {
    for (unsigned dialog = 0; dialog < GM_VIEW_DIALOGS; ++dialog) {
        const FloatingDialogDef& def = s_floatingDialogs[dialog];
        if (!(def.flags & DIALOG_REMEMBER_OPEN)) continue;
        bool item = def.startMenuItem != NO_ITEM;
        if (!item && !(def.flags & DIALOG_REOPEN_WITHOUT_ITEM)) continue;
        // A window tied to a start menu item stays closed while that item isn't available, and its
        // remembered state is left as it was.
        if (PrefIsWindowVisible(def.settingsIndex) && (!item || GmStartMenuIsItemAvailable(def.startMenuItem)))
            GmViewShowDialog(view, dialog, true, 0);
    }
}

void RefreshDialogTitles(FrameId view) {
    for (unsigned dialog = 0; dialog < GM_VIEW_DIALOGS; ++dialog)
        if (FrameId frame = DialogGetFrame(view, dialog)) SetTitles(frame, s_floatingDialogs[dialog]);
}

// Stores where the activated window stands. Frames that are gone or aren't direct children of the
// view are ignored, because the child code identifies a window only under this parent.
void OnDialogActivated(FrameId view, FrameId frame) {
    if (!FrameIsValid(frame) || FrameGetParent(frame) != view) return;
    unsigned code = FrameGetChildCode(frame);
    // The child code minus the base gives back the table row, the reverse of what Create does;
    // code 3 above the base is row 3.
    if (code >= GM_VIEW_DIALOG_CODE && code < GM_VIEW_DIALOG_CODE + GM_VIEW_DIALOGS) {
        unsigned dialog = code - GM_VIEW_DIALOG_CODE;
        // The vendor's row has NO_PREF, so its placement goes to a slot of its own here, and
        // Create doesn't restore it.
        if (dialog == DLG_VENDOR)
            GmViewSavePlacement(frame, PREF_VENDOR);
        else if (s_floatingDialogs[dialog].settingsIndex < NO_PREF)
            GmViewSavePlacement(frame, s_floatingDialogs[dialog].settingsIndex);
    } else if (code == CONTROL_PARTY_MAIN) {
        GmViewSavePlacement(frame, PREF_PARTY);
    }
}

// The reverse of the conversion in GmViewSavePlacement: the preference record becomes frame
// numbers, which are read out as x1, y1, x2, y2.
FramePlacement PrefPlacement(unsigned pref) {
    PrefWindow window;
    PrefGetWindow(pref, &window);
    PrefFramePlacement stored;
    PrefWindowToFrame(&window, &stored);
    return {stored.flags, stored.numbers[0], stored.numbers[1], stored.numbers[2], stored.numbers[3]};
}

} // namespace IGmView
