/*
 * Builds the account storage window: a tabbed page control over the storage bags, the stored gold,
 * and two buttons that move gold between character and storage. AccountProc hands messages to the
 * window's CInvAccount, which creates the children and places them. A tab looks up its art by page
 * code and passes a dropped item up to the page control, which sends it on to that tab's page.
 * Gold, whether dragged or started from a button, goes through Move and then Transfer. The windows
 * share one list of tab icons, created with the first window and released with the last.
 */
#include "Ui/Game/Inventory/InvAccount.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvElementBag.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmGold.h"

namespace {

constexpr unsigned MATERIAL_BAG_SLOT = 5;
// With the extra pane these limits come to 4 + 9 + 1 = 14, exactly INV_ACCOUNT_PANES, so raising
// one means raising that constant and extending the art tables below.
constexpr unsigned BASE_PANES = 4, MAX_BOUGHT_PANES = 9;
constexpr unsigned FEATURE_STORAGE_PANES = 100;
constexpr unsigned PAGE_STYLE_NO_TITLE = INV_BAG_STYLE_NO_TITLE;
constexpr TextStringId TEXT_PANE_TITLE = 18434;

constexpr unsigned PAGES_STYLE = 0x22300, GOLD_STYLE = 0x10300, BUTTON_STYLE = 0x40300;
constexpr unsigned DEPOSIT_DIALOG_STYLE = 0x1000, WITHDRAW_DIALOG_STYLE = 0x2000;
constexpr TextStringId TEXT_DEPOSIT = 796, TEXT_WITHDRAW = 799;
constexpr TextStringId TEXT_DEPOSIT_PROMPT = 798, TEXT_DEPOSIT_OK = 797;
constexpr TextStringId TEXT_WITHDRAW_PROMPT = 801, TEXT_WITHDRAW_OK = 800;
constexpr float GOLD_HEIGHT = 24, BUTTON_MIN_WIDTH = 120;
// Carried gold has its own drag type, apart from DRAG_TYPE_STORAGE_GOLD, so stored gold dropped
// back on this window is refused by OnDrag.
constexpr unsigned DRAG_TYPE_GOLD = 3;
// Items onto a tab and carried gold onto the window go into the storage.
constexpr unsigned DROP_EFFECT_STORE = DROP_EFFECT_WITHDRAW;

// The tabs: icons of panes 0-12, then the extra pane's and the material storage's.
constexpr unsigned kPaneIcons[13] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12};
// Runs parallel to kPaneIcons: one index picks both the icon and the tooltip, so the two tables
// must keep the same order and length.
constexpr uint32_t kPaneTips[13] = {47760, 47761, 47762,  47763,  87534,  87535, 87536,
                                    87537, 87538, 100282, 100283, 100284, 100285};
constexpr InvAccountTabArt EXTRA_ART = {16, 100279}, MATERIAL_ART = {17, 18435};
constexpr uint32_t TAB_ICON_ART = 277149;
constexpr unsigned TAB_ICONS = 18;
constexpr Vec2 TAB_SIZE = {43, 32};
constexpr float TAB_ICON_LEFT = 10, TAB_ICON_DROP = 4, DIMMED = 0.5f;
constexpr unsigned TAB_ICON_LAYER = 5;
constexpr unsigned TIP_ANCHOR = 10, TIP_ALIGN = 5;
constexpr unsigned HOVER_TIMER = 0;
constexpr float HOVER_SECONDS = 0.5f;

// Between the tabs and their page control: a drop on a tab (an InvSlotPlace) and the extra pane flag (u32 result).
enum : unsigned {
    TAB_NOTIFY_DROP = FRAME_NOTIFY_EX + 3,
    TAB_NOTIFY_EXTRA_PANE = FRAME_NOTIFY_EX + 33,
};

// The tab icons, alive with the windows.
HFrameImageList s_tabIcons;
// Number of live storage windows; s_tabIcons is created when it leaves 0 and closed when it
// returns to 0.
unsigned s_windows;

// Panes the account may use, counted from page 0. Two bought panes and the extra one give 4 + 2 +
// 1 = 7, so pages 0-6 are usable and pages 7-13 are shown disabled and dimmed.
unsigned Available(bool extraPane) {
    uint32_t bought = std::min(AccountCliGetFeatureValue(FEATURE_STORAGE_PANES), (uint32_t)MAX_BOUGHT_PANES);
    return std::min(BASE_PANES + bought + (extraPane ? 1 : 0), INV_ACCOUNT_PANES);
}

// An element number below ITEM_ELEMENTS marks an item the material storage accepts.
bool Material(uint32_t itemId) {
    return ItemCliGetElement(itemId) < ITEM_ELEMENTS;
}

// ---- The tab buttons ----

unsigned TabPage(FrameId tab) {
    // A tab's child code is the bitwise complement of its page code, which keeps tabs and pages
    // apart under one parent: page 3 has the tab 0xFFFFFFFC, and complementing that gives 3 again.
    return ~FrameGetChildCode(tab);
}

// Adds the icon on its own layer. The tab does not store whether the account has the extra pane,
// so it asks the page control by notification each time the layer is rebuilt.
void TabBuildLayers(FrameId tab, const FrameMsgBuildLayers& build) {
    // Rebuilds just the layer that was invalidated; without an icon list there is nothing to draw.
    if (!(build.invalid & (1u << TAB_ICON_LAYER)) || !s_tabIcons) return;
    uint32_t extra = 0;
    FrameNotify(tab, TAB_NOTIFY_EXTRA_PANE, nullptr, &extra);
    InvAccountTabArt art = InvAccountGetTabArt(TabPage(tab), extra, Available(extra));
    // The icon is a square on the shorter side, moved right by 10 and down by 4. For a 43 by 32
    // client at the origin, side is 32 and the square runs from x 10 to 42 and from y -4 to 28, so
    // it hangs 4 below the client.
    float side = std::min(build.client.x1 - build.client.x0, build.client.y1 - build.client.y0);
    float left = build.client.x0 + TAB_ICON_LEFT, top = build.client.y1 - TAB_ICON_DROP;
    const MathRect square = {left, top - side, left + side, top};
    FrameAddImage(tab, &square, s_tabIcons, art.icon, TAB_ICON_LAYER, nullptr);
}

// Answers what a drop here would do: known items are stored, and the material tab further limits
// them to materials. Any other drag type, gold included, gets DROP_EFFECT_NONE.
unsigned TabDragQuery(FrameId tab, const FrameDragMsg& drag) {
    uint32_t itemId = (uint32_t)(uintptr_t)drag.data;
    if (drag.dragWord != DRAG_TYPE_ITEM || !InvItemKnown(itemId)) return DROP_EFFECT_NONE;
    if (TabPage(tab) == INV_ACCOUNT_PAGE_MATERIALS && !Material(itemId)) return DROP_EFFECT_NONE;
    return DROP_EFFECT_STORE;
}

// Passes the dropped item to the page control, which finds the page from the tab's child code. The
// pending hover timer is stopped first, or it would still click the tab after the drop.
void TabDrop(FrameId tab, const FrameDragMsg& drag) {
    FrameKillTimer(tab, HOVER_TIMER);
    if (drag.dragWord != DRAG_TYPE_ITEM) return;
    bool split = drag.modifiers & KEY_MOD_SHIFT;
    // With Shift held the drop asks for a split, and the tab is clicked first so that its page is
    // selected before the put request reaches it.
    if (split) CtlBtnClick(tab);
    // This lives on the stack and travels by address through the notification and INV_BAG_MSG_PUT,
    // so a receiver must copy what it wants to keep.
    InvSlotPlace put = {(uint32_t)(uintptr_t)drag.data, split};
    FrameNotify(tab, TAB_NOTIFY_DROP, &put, nullptr);
}

// Window procedure of a tab: it handles size, icon and drag messages itself and leaves the rest to
// UiCtlPageTabProc. The icon layer is added first and the message then still goes on to that base.
unsigned InvAccountTabProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId tab = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: TabBuildLayers(tab, *(const FrameMsgBuildLayers*)data); break;
    // No padding, so the icon square is computed from the full tab area.
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {0, 0, 0, 0}; return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = TAB_SIZE.x;
        measure.size[1] = TAB_SIZE.y;
        return 0;
    }
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (drag.acceptPtr) *drag.acceptPtr = TabDragQuery(tab, drag);
        return 0;
    }
    case FRAME_MSG_DROP: TabDrop(tab, *(const FrameDragMsg*)data); return 0;
    // Non-null data means a drag is over the tab and null that it has left. Resting there for half
    // a second clicks the tab, which lets the player open another page in the middle of a drag.
    case FRAME_MSG_DRAG_OVER:
        if (data)
            FrameSetTimer(tab, HOVER_TIMER, HOVER_SECONDS);
        else
            FrameKillTimer(tab, HOVER_TIMER);
        break;
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)data)->code != HOVER_TIMER) break;
        // The timer is stopped before the click so that one rest on the tab selects it once.
        FrameKillTimer(tab, HOVER_TIMER);
        CtlBtnClick(tab);
        return 0;
    }
    return UiCtlPageTabProc(hdr, data, result);
}

// ---- The page control ----

unsigned InvAccountPagesProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Derives from UiCtlPageProc, replacing the tab procedure and answering the two tab
    // notifications. The frame's param word holds the extra pane flag itself, not a pointer to
    // memory, so destroying the frame frees nothing.
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlPageProc;
        *create.baseCreateParam = 0;
        return 0;
    }
    case FRAME_MSG_CREATE: *hdr->param = (void*)*(const uintptr_t*)data; break;
    case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
    case CTL_PAGE_MSG_SKIN: {
        // The base fills in the skin first; replacing buttonProc before that would be overwritten.
        // A skin without a button procedure is left as it is.
        unsigned answer = FrameDefProc(hdr, data, result);
        ASSERT_TEXT(result, "metrics");
        CtlPageSkin& skin = *(CtlPageSkin*)result;
        if (skin.buttonProc) skin.buttonProc = InvAccountTabProc;
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Codes 0-14 are the pages themselves, whose notifications go to the base. Tabs carry
        // complemented codes, which are far above 14.
        if (notify.childCode <= INV_ACCOUNT_PAGE_MATERIALS) break;
        if (notify.notifyId == TAB_NOTIFY_DROP) {
            // Complementing the tab's code gives the page: 0xFFFFFFFC leads to page 3. The put
            // request goes to that page even if another one is selected.
            FrameId page = CtlPageGetPageFrame(hdr->frameId, (int)~notify.childCode);
            FrameSendMsg(page, INV_BAG_MSG_PUT, notify.data, nullptr);
            return 0;
        }
        if (notify.notifyId == TAB_NOTIFY_EXTRA_PANE) {
            *(uint32_t*)notify.result = *hdr->param != nullptr;
            return 0;
        }
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// ---- The window ----

class CInvAccount : public CUiCtlPlacedFrame {
public:
    // Reads the InvAccountOpen behind the create parameter, which must not be null. m_extra is set
    // before the pages are made, because the page control and SetUpTab both use it.
    void OnFrameCreate(void* data) override {
        const uintptr_t param = *(const uintptr_t*)data;
        ASSERT_TEXT(param, "msg.createParam");
        const InvAccountOpen& open = *(const InvAccountOpen*)param;
        m_extra = open.extraPane != 0;
        // The first window loads the shared icons before any tab exists to draw them; later
        // windows only raise the count.
        if (!s_windows++) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(TAB_ICON_ART, path);
            s_tabIcons = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 18, {32, 32}, {256, 256}, path, TAB_ICONS);
        }
        FrameId pages =
            FrameCreate(m_frameId, PAGES_STYLE, INV_ACCOUNT_CHILD_PAGES, InvAccountPagesProc, m_extra, nullptr);
        AddPages(pages, open.materialStorage != 0);
        FrameId gold = FrameCreate(m_frameId, GOLD_STYLE, INV_ACCOUNT_CHILD_GOLD, GmGoldProc, 0, nullptr);
        FrameAddClass(gold, UiCtlBorderProc, 0);
        for (unsigned code : {INV_ACCOUNT_CHILD_DEPOSIT, INV_ACCOUNT_CHILD_WITHDRAW}) {
            TextStringId text = code == INV_ACCOUNT_CHILD_DEPOSIT ? TEXT_DEPOSIT : TEXT_WITHDRAW;
            FrameId button =
                FrameCreate(m_frameId, BUTTON_STYLE, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), nullptr);
            FrameAddClass(button, UiCtlBtnProc, UI_CTL_BTN_SMALL);
        }
        FrameSetMouseFlags(m_frameId, FRAME_MOUSE_DROP, 0);
        FrameRegisterMsg(m_frameId, UI_MSG_GOLD_CHANGED);
        FrameRegisterMsg(m_frameId, UI_MSG_STORAGE_GOLD_CHANGED);
        // Comes last because it looks up both buttons, which must already exist.
        UpdateButtons();
    }
    // Each window gives up its share; the last one closes the icon list and clears the handle, so
    // the next window loads it again and TabBuildLayers finds no stale handle.
    void OnFrameDestroy() override {
        ASSERT(s_windows);
        if (--s_windows) return;
        HandleClose(s_tabIcons);
        s_tabIcons = nullptr;
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case INV_ACCOUNT_CHILD_PAGES:
            if (notify.notifyId == CTL_PAGE_NOTIFY_SELECTED)
                PrefSetValue(PREF_VALUE_STORAGE_BAG_PAGE, (uint32_t)(uintptr_t)notify.data);
            break;
        // The stored gold dragged where it is taken (the inventory window) is withdrawn.
        case INV_ACCOUNT_CHILD_GOLD:
            // Null data means that no target accepted the drag, so nothing happens. Otherwise the
            // Withdraw button is clicked, and the amount is chosen just as after a direct click.
            if (notify.notifyId == GM_GOLD_NOTIFY_DRAGGED && notify.data)
                CtlBtnClick(FrameGetChild(m_frameId, INV_ACCOUNT_CHILD_WITHDRAW));
            break;
        case INV_ACCOUNT_CHILD_DEPOSIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Move(true);
            break;
        case INV_ACCOUNT_CHILD_WITHDRAW:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Move(false);
            break;
        case INV_ACCOUNT_CHILD_DEPOSIT_DIALOG:
        case INV_ACCOUNT_CHILD_WITHDRAW_DIALOG:
            if (notify.notifyId == GM_GOLD_SPLIT_NOTIFY_AMOUNT)
                Transfer(notify.childCode == INV_ACCOUNT_CHILD_DEPOSIT_DIALOG, (uint32_t)(uintptr_t)notify.data);
            break;
        }
    }
    // Gold the character carries, dropped here, is deposited.
    unsigned OnDrag(unsigned msgId, const FrameDragMsg& drag) {
        // The query promises a store only while something can be deposited. The drop itself clicks
        // Deposit, so it leads to the same prompt and limits, and its return value is not used by
        // AccountProc.
        if (drag.dragWord != DRAG_TYPE_GOLD) return DROP_EFFECT_NONE;
        if (msgId == FRAME_MSG_DROP) {
            CtlBtnClick(FrameGetChild(m_frameId, INV_ACCOUNT_CHILD_DEPOSIT));
            return DROP_EFFECT_NONE;
        }
        return GmGoldEditGetDepositMax() ? DROP_EFFECT_STORE : DROP_EFFECT_NONE;
    }
    // Each button needs gold at its source and room at its destination, so both depend on both
    // totals and either gold message must refresh the pair. Without a player inventory both totals
    // count as 0 and both buttons are disabled.
    void UpdateButtons() {
        bool known = ItemCliHasPlayerInventory();
        uint32_t carried = known ? ItemCliGetGold() : 0, stored = known ? ItemCliGetStorageGold() : 0;
        FrameEnable(FrameGetChild(m_frameId, INV_ACCOUNT_CHILD_DEPOSIT), carried && stored < GM_GOLD_STORED_MAX);
        FrameEnable(FrameGetChild(m_frameId, INV_ACCOUNT_CHILD_WITHDRAW), stored && carried < GM_GOLD_CARRIED_MAX);
    }

private:
    // Storage panes by bag slot, page code = bag slot - 7; a pane whose bag is missing stays a disabled tab.
    void AddPages(FrameId pages, bool materials) {
        // Counts the storage bags present. Without a player inventory it stays 0 and no pane is
        // added, though the material page still can be.
        unsigned bags = 0;
        bool any = ItemCliHasPlayerInventory();
        for (unsigned code = 0; any && code < INV_ACCOUNT_PANES; ++code)
            bags += ItemCliGetBagSize((int)(code + ITEM_BAG_SLOT_STORAGE_FIRST)) != 0;
        // A lone pane without material storage gets a title; as soon as there is a second page to
        // choose, the titles are dropped.
        unsigned style = materials || bags > 1 ? PAGE_STYLE_NO_TITLE : 0;
        // Read before any page is added, because a selection notification writes this same
        // preference. Larger stored values are clamped to 14, the material page, which is selected
        // only if it is shown.
        uint32_t remembered = std::min(PrefGetValue(PREF_VALUE_STORAGE_BAG_PAGE), (uint32_t)INV_ACCOUNT_PAGE_MATERIALS);
        unsigned available = Available(m_extra);
        for (unsigned code = 0; bags && code < INV_ACCOUNT_PANES; ++code) {
            unsigned bagSlot = code + ITEM_BAG_SLOT_STORAGE_FIRST;
            bool held = ItemCliGetBagSize((int)bagSlot) != 0;
            FrameId page = CtlPageAddPage(pages, 0, style, (int)code, InvBagProc, bagSlot);
            if (!style) FrameSetTitle(page, TextEncodeId(TEXT_PANE_TITLE));
            SetUpTab(pages, code, available);
            // A pane is disabled either because its bag is missing or because it lies beyond what
            // the account may use. Its tab stays in place, so page codes keep matching bag slots.
            if (!held || code >= available) CtlSendValue85(pages, code);
            if (held && remembered == code) CtlSendValue91(pages, code);
        }
        if (!materials) return;
        CtlPageAddPage(pages, 0, PAGE_STYLE_NO_TITLE, INV_ACCOUNT_PAGE_MATERIALS, InvElementBagProc, MATERIAL_BAG_SLOT);
        SetUpTab(pages, INV_ACCOUNT_PAGE_MATERIALS, available);
        if (remembered == INV_ACCOUNT_PAGE_MATERIALS) CtlSendValue91(pages, INV_ACCOUNT_PAGE_MATERIALS);
    }
    // Must follow CtlPageAddPage for the same code, since it looks up the tab which that call
    // makes. The drop flag lets the tab receive item drags.
    void SetUpTab(FrameId pages, unsigned code, unsigned available) const {
        FrameId tab = FrameGetChild(pages, ~code);
        const CodedString* tip = TextEncodeId(InvAccountGetTabArt(code, m_extra, available).tooltip);
        UiTipSetText(tab, 0, tip);
        FrameSetTooltipStyle(tab, TIP_ANCHOR, TIP_ALIGN, {0, 0});
        FrameSetMouseFlags(tab, FRAME_MOUSE_DROP, 0);
        // The material page is exempted by name: its code 14 is never below available, which is at
        // most 14, so the comparison alone would dim it every time.
        if (code != INV_ACCOUNT_PAGE_MATERIALS && code >= available) FrameSetOpacity(tab, DIMMED);
    }
    // Starts a deposit or withdrawal by the largest amount possible now: 0 does nothing, 1 moves
    // at once as there is nothing to choose, and 2 or more opens the amount dialog.
    void Move(bool deposit) {
        uint32_t most = deposit ? GmGoldEditGetDepositMax() : GmGoldEditGetWithdrawMax();
        if (!most) return;
        if (most == 1) return Transfer(deposit, 1);
        FrameId old =
            FrameGetChild(m_frameId, deposit ? INV_ACCOUNT_CHILD_DEPOSIT_DIALOG : INV_ACCOUNT_CHILD_WITHDRAW_DIALOG);
        // A dialog of the same kind still open is replaced, so two never share one child code. The
        // dialog for the other direction is left alone.
        if (old) FrameDestroy(old);
        const GmGoldSplitCreate create = {TextEncodeId(deposit ? TEXT_DEPOSIT_PROMPT : TEXT_WITHDRAW_PROMPT),
                                          TextEncodeId(deposit ? TEXT_DEPOSIT_OK : TEXT_WITHDRAW_OK)};
        FrameId dialog = FrameCreate(m_frameId, deposit ? DEPOSIT_DIALOG_STYLE : WITHDRAW_DIALOG_STYLE,
                                     deposit ? INV_ACCOUNT_CHILD_DEPOSIT_DIALOG : INV_ACCOUNT_CHILD_WITHDRAW_DIALOG,
                                     GmGoldSplitProc, (uintptr_t)&create, nullptr);
        FrameAddClass(dialog, UiCtlDlgProc, 0);
    }
    // The amount moves within what the character and the storage hold now.
    static void Transfer(bool deposit, uint32_t amount) {
        if (!ItemCliHasPlayerInventory()) return;
        uint32_t carried = ItemCliGetGold(), stored = ItemCliGetStorageGold();
        // The dialog may have been open while gold changed, so the amount is cut to the present
        // limit. The subtractions below are unsigned and would wrap if it exceeded the source.
        amount = std::min(amount, deposit ? GmGoldEditGetDepositMax() : GmGoldEditGetWithdrawMax());
        if (!amount) return;
        // ItemCliTransferGold takes the two new totals, not a difference. Depositing 200 with 500
        // carried and 1000 stored sends 300 and 1200; the sum stays 1500.
        if (deposit)
            ItemCliTransferGold(carried - amount, stored + amount);
        else
            ItemCliTransferGold(carried + amount, stored - amount);
    }
    // The gold, Deposit and Withdraw stacked at the top, the pages below. With occupied, only measures.
    void Place(MathRect* margins, Vec2* occupied) override {
        float h = FrameGetTextHeight(m_frameId);
        const UiMarginsPlacer place = {margins, occupied};
        auto put = [&](unsigned code, unsigned flags, FrameMarginsParams* params) {
            place.Put(FrameGetChild(m_frameId, code), flags, params);
        };
        auto inset = [&](float distance) { place.Inset(distance, TOP); };
        // Each centred child placed with these flags moves the top margin down, so the order of
        // the calls is the order on screen.
        constexpr unsigned STACKED = TOP | CENTER | STACK_V;
        FrameMarginsParams gold = {FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, GOLD_HEIGHT};
        put(INV_ACCOUNT_CHILD_GOLD, STACKED, &gold);
        inset(h / 2);
        for (unsigned code : {INV_ACCOUNT_CHILD_DEPOSIT, INV_ACCOUNT_CHILD_WITHDRAW}) {
            FrameMarginsParams button = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_MIN_WIDTH, 0};
            put(code, STACKED, &button);
        }
        inset(h);
        put(INV_ACCOUNT_CHILD_PAGES, STACKED, nullptr);
    }

    bool m_extra = false;
};

// Handles the gold and drag messages before the shared instance code. They need a CInvAccount, so
// they are looked at only once the param word is set; drags are answered here in full, while gold
// messages also continue to the base.
unsigned AccountProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->param && *hdr->param) {
        auto* window = static_cast<CInvAccount*>(UiCtlInstanceGet(*hdr));
        switch (hdr->msgId) {
        case UI_MSG_GOLD_CHANGED:
        case UI_MSG_STORAGE_GOLD_CHANGED: window->UpdateButtons(); break;
        case FRAME_MSG_DRAG_QUERY:
        case FRAME_MSG_DROP: {
            const FrameDragMsg& drag = *(const FrameDragMsg*)data;
            unsigned effect = window->OnDrag(hdr->msgId, drag);
            if (hdr->msgId == FRAME_MSG_DRAG_QUERY && drag.acceptPtr) *drag.acceptPtr = effect;
            return 0;
        }
        }
    }
    return UiCtlInstanceProc<CInvAccount>(hdr, data, result);
}

} // namespace

// The extra pane sits last among the available pages, and pages behind it take the art of the
// entry before. With the extra pane and 5 available, page 4 gets EXTRA_ART, page 5 uses entry 4
// (icon 8) and page 13 uses entry 12.
InvAccountTabArt InvAccountGetTabArt(unsigned pageCode, bool extraPane, unsigned available) {
    if (pageCode >= INV_ACCOUNT_PAGE_MATERIALS) return MATERIAL_ART;
    unsigned entry = pageCode;
    if (extraPane && available) {
        if (pageCode == available - 1) return EXTRA_ART;
        if (pageCode > available - 1) entry = pageCode - 1;
    }
    // Without the extra pane page 13 has no entry in the 13-entry tables, so it shows the extra
    // pane's art on its disabled tab.
    if (entry >= std::size(kPaneIcons)) return EXTRA_ART;
    return {kPaneIcons[entry], kPaneTips[entry]};
}

unsigned InvAccountProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return AccountProc(hdr, data, result);
}
