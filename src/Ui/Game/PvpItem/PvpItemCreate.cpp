// The PvP item creation window and its category pages. The window's state lives in its children: the agent in the
// roster entry, the page in the pages control, each page's choices in its lists and colour picker. A request is
// guarded: an equipped item that is not PvP-made is replaced only after a confirmation, and a PvP-made item marked
// to stay is never replaced by a base item.
#include <algorithm>
#include <iterator>
#include <new>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/PvpItem/PvpItemLocal.h"

using namespace IPvpItem;

namespace {

// The first two are one past the last valid value, so "slot < NO_SLOT" tests for a real slot.
constexpr unsigned NO_SLOT = ITEM_EQUIP_SLOTS, NO_TYPE = ITEM_TYPES, PLACE_INVENTORY = 0xFF;
constexpr uint32_t FLAG_PVP_MADE = 0x10, FLAG_PVP_KEEP = 0x10000000;
constexpr unsigned UPGRADE_LISTS = 3;

// The page's messages and notifications.
enum : unsigned {
    PAGE_MSG_REFRESH = FRAME_MSG_EX,
    // The result must point to a Choice, which is overwritten whole.
    PAGE_MSG_GET_CHOICE = FRAME_MSG_EX + 1,
    PAGE_MSG_SET_AGENT = FRAME_MSG_EX + 2,
    // The data is an index into kDyeColors, not a colour value.
    PAGE_MSG_SET_COLOR = FRAME_MSG_EX + 3,
};
enum : unsigned {
    PAGE_NOTIFY_COLOR = FRAME_NOTIFY_EX,
    PAGE_NOTIFY_CHANGED = FRAME_NOTIFY_EX + 1,
};
// The page copies both fields in its constructor and keeps no pointer to this record.
struct PageCreate {
    uint32_t agent;
    unsigned page;
};
// What a page currently offers for a request. Base 0 is the list entry of the item already
// equipped, so it differs from -1. A 0 in unlocks means no upgrade for that list, and colour is 0
// when the picker is hidden or has no valid selection.
struct Choice {
    int base; // -1: none
    uint32_t unlocks[UPGRADE_LISTS];
    uint32_t color;
};

// The upgrade lists in the order they are read and laid out, with their masks.
constexpr unsigned kUpgradeChild[UPGRADE_LISTS] = {PVP_ITEM_PAGE_CHILD_UPGRADES_1, PVP_ITEM_PAGE_CHILD_UPGRADES_2,
                                                   PVP_ITEM_PAGE_CHILD_UPGRADES_3};
// One bit per list, in the same order as kUpgradeChild. The bit both selects a list's entries and
// tells, against an unlock's listMask, which list the unlock belongs to.
constexpr uint32_t kUpgradeMask[UPGRADE_LISTS] = {0x10000, 0x100000, 0x4000000};
// The picker works with positions and the request with these values: position 0 sends 9, position
// 1 sends 2.
constexpr uint32_t kDyeColors[] = {9, 2, 3, 4, 5, 6, 7, 8};
constexpr TextStringId kTabText[PVP_ITEM_PAGES] = {54107, 54108, 50509, 54109, 54110, 54111, 54112, 54113};

// The server's equipment list of a PvP character: a count and up to seven entries {slot, base item, unlock count, three
// unlocks, colour}, little-endian words.
constexpr unsigned EQUIP_ENTRIES = 7, EQUIP_ENTRY_WORDS = 7;
struct EquipEntry {
    uint32_t slot, base, unlockCount, unlocks[UPGRADE_LISTS], color;
};
// The index counts words, not bytes. Building the value byte by byte makes it independent of the
// machine's byte order and of the record's alignment.
uint32_t EquipWord(const uint8_t* record, unsigned index) {
    const uint8_t* p = record + index * 4;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
// Entries naming a slot, base item or unlock that does not exist are dropped.
unsigned ReadEquipment(uint32_t agent, EquipEntry entries[EQUIP_ENTRIES]) {
    uint32_t inventory = agent ? GmItemGetAgentEquipment(agent) : 0;
    // Room for the count and seven entries of seven words: 1 + 7 * 7 = 50 words, 200 bytes.
    uint8_t record[200];
    // Leaves before the record is read when there is no agent, no known inventory or no list yet;
    // the buffer is not initialised.
    if (!inventory || !ItemCliHasInventory(inventory) || !ItemCliGetEquipSpec(inventory, record)) return 0;
    uint32_t count = EquipWord(record, 0);
    unsigned kept = 0;
    // The second bound holds whatever count the record claims: the last word read is 7 + 6 * 7 =
    // 49, the final one in the buffer.
    for (unsigned i = 0; i < count && i < EQUIP_ENTRIES; ++i) {
        EquipEntry entry;
        // Word 0 is the count, so entry 0 starts at word 1 and entry 1 at word 8.
        entry.slot = EquipWord(record, 1 + i * EQUIP_ENTRY_WORDS);
        entry.base = EquipWord(record, 2 + i * EQUIP_ENTRY_WORDS);
        entry.unlockCount = EquipWord(record, 3 + i * EQUIP_ENTRY_WORDS);
        // Slot, base and unlocks are checked here because callers use them as table indices
        // without another test.
        bool valid = entry.slot < ITEM_EQUIP_SLOTS && entry.base < ITEM_PVP_ITEM_COUNT;
        for (unsigned u = 0; u < UPGRADE_LISTS; ++u) {
            // Words past the stated unlock count are not trusted and become 0, no upgrade. A count
            // above three does no harm, as the loop ends at UPGRADE_LISTS.
            entry.unlocks[u] = u < entry.unlockCount ? EquipWord(record, 4 + i * EQUIP_ENTRY_WORDS + u) : 0;
            valid = valid && entry.unlocks[u] < ITEM_PVP_UNLOCK_COUNT;
        }
        entry.color = EquipWord(record, 7 + i * EQUIP_ENTRY_WORDS);
        if (!valid) {
            LogMsgA(LOG_TYPE_ERROR, "PvpItemCreate: equipment entry %u (slot %u, item %u) refused", i, entry.slot,
                    entry.base);
            continue;
        }
        // Advances only for valid entries, so the result has no gaps and the returned count covers
        // it exactly.
        entries[kept++] = entry;
    }
    return kept;
}

// The upgrade filter's type when the slot holds nothing yet.
unsigned SlotDefaultType(unsigned slot) {
    // Used for an entry whose base is 0, where there is no item to take a type from. Slots 0 and
    // 1, like others without a case, give NO_TYPE.
    switch (slot) {
    case 2: return 7;
    case 3: return 19;
    case 4: return 16;
    case 5: return 4;
    case 6: return 13;
    default: return NO_TYPE;
    }
}

// A category page ----------------------------------------------------------------------------------------------

// Also called CPvpItemPageFrame.
class CPvpItemPage {
public:
    CPvpItemPage(FrameId frameId, const PageCreate& create) : m_frameId(frameId), m_page(create.page) {
        m_agent = create.agent;
    }

    void Create() {
        FrameCreate(m_frameId, 0x100, PVP_ITEM_PAGE_CHILD_HELP, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_HELP),
                    nullptr);
        const PvpItemListCreate base = {m_agent, 0xFFFFFFFF, false};
        FrameCreate(m_frameId, 0, PVP_ITEM_PAGE_CHILD_BASE, PvpItemListProc, (uintptr_t)&base, nullptr);
        for (unsigned i = 0; i < UPGRADE_LISTS; ++i) {
            const PvpItemListCreate upgrade = {m_agent, kUpgradeMask[i], true};
            FrameCreate(m_frameId, 0, kUpgradeChild[i], PvpItemListProc, (uintptr_t)&upgrade, nullptr);
        }
        const GmCtlColorPickCreate colors = {kDyeColors, 0, 0, (unsigned)std::size(kDyeColors), 1, 0};
        FrameCreate(m_frameId, 0x100, PVP_ITEM_PAGE_CHILD_COLOR, GmCtlColorPickProc, (uintptr_t)&colors, nullptr);
        // Comes last because it shows or hides the picker, which must exist by then.
        UpdatePicker();
    }
    unsigned Message(unsigned msgId, void* data, void* result) {
        switch (msgId) {
        case PAGE_MSG_REFRESH: Refresh(); return 1;
        case PAGE_MSG_GET_CHOICE: *(Choice*)result = GetChoice(); return 1;
        case PAGE_MSG_SET_AGENT:
            // The lists are not touched here; they learn of the new agent with the filter of the
            // next refresh, which the window sends once that agent's equipment list has arrived.
            m_agent = (uint32_t)(uintptr_t)data;
            UpdatePicker();
            return 1;
        case PAGE_MSG_SET_COLOR:
            FrameSendMsg(Child(PVP_ITEM_PAGE_CHILD_COLOR), GM_CTL_COLOR_PICK_MSG_SET_COLORS,
                         &Colors((int)(intptr_t)data), nullptr);
            return 1;
        }
        return 0;
    }
    // Turns the children's notifications into the page's own. A colour goes up twice: first with
    // its index, so that the window can copy it to the other pages, then as a plain change that
    // updates the check box and the Create button.
    void Notify(const FrameMsgNotify& notify) {
        if (notify.childCode == PVP_ITEM_PAGE_CHILD_COLOR && notify.notifyId == GM_CTL_COLOR_PICK_NOTIFY_SELECT) {
            FrameNotify(m_frameId, PAGE_NOTIFY_COLOR, notify.data, nullptr);
            FrameNotify(m_frameId, PAGE_NOTIFY_CHANGED, nullptr, nullptr);
            return;
        }
        if (notify.notifyId != PVP_ITEM_LIST_NOTIFY_SELECTED) return;
        int index = (int)(intptr_t)notify.data;
        // Entry 0 is the item already worn and -1 is no choice, so neither alters what the upgrade
        // lists offer.
        if (notify.childCode == PVP_ITEM_PAGE_CHILD_BASE && index > 0) {
            unsigned profession = AgentProfession(m_agent);
            if (profession < CHAR_PROFESSIONS) {
                unsigned type = ConstItemPvpGetItem((unsigned)index)->itemType;
                // With no unlocks named, Reconfigure leaves a selection that a list still has
                // after filtering, so trying another base item need not lose the chosen upgrades.
                const uint32_t none[UPGRADE_LISTS] = {};
                Reconfigure(type, profession, ItemCliTypeGetEquipSlot(type), none);
            }
        }
        FrameNotify(m_frameId, PAGE_NOTIFY_CHANGED, nullptr, nullptr);
    }
    void Layout(const FrameMsgLayout& layout);

private:
    static constexpr TextStringId TEXT_HELP = 50506;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    GmCtlColorPickColors& Colors(int selection) {
        // Kept in a member so that the address given to the picker does not refer to a temporary;
        // the next call overwrites it.
        m_colors = {kDyeColors, selection};
        return m_colors;
    }
    unsigned Slot() const { return PvpItemPageSlot(m_page); }

    void UpdatePicker() {
        unsigned profession = AgentProfession(m_agent);
        // Without a valid profession the picker stays as it was.
        if (profession >= CHAR_PROFESSIONS) return;
        // The controlled agent gets the picker on all pages but page 3 for professions 6 and 9.
        // For another agent it shows on pages 0 to 2 only, so on page 4 it is hidden.
        bool show = !(m_page == 3 && (profession == 6 || profession == 9)) &&
                    (m_agent == CharCliAgentGetControlled() || m_page <= 2);
        FrameShow(Child(PVP_ITEM_PAGE_CHILD_COLOR), show);
        FrameInvalidateRect(m_frameId);
    }
    // Filters the three upgrade lists for an item type and restores their selection. Refresh calls
    // it with the unlocks of the equipment entry, Notify with none after the player picks a base
    // item.
    void Reconfigure(unsigned itemType, unsigned profession, unsigned slot, const uint32_t unlocks[UPGRADE_LISTS]) {
        for (unsigned i = 0; i < UPGRADE_LISTS; ++i) {
            FrameId list = Child(kUpgradeChild[i]);
            // An earlier pass may have hidden the list, so it is shown again before its new
            // entries are judged.
            FrameShow(list, 1);
            PvpItemListFilter filter = {m_agent, m_page, itemType, profession, slot};
            FrameSendMsg(list, PVP_ITEM_LIST_MSG_SET_FILTER, &filter, nullptr);
            int chosen = -1;
            // Takes the first unlock whose mask has this list's bit. The order in the record does
            // not matter: an unlock with mask 0x100000 in first place is passed over for list 0
            // and chosen for list 1. Zeros are skipped before the table lookup.
            for (unsigned u = 0; u < UPGRADE_LISTS && chosen == -1; ++u)
                if (unlocks[u] && (ConstItemPvpGetUnlock(unlocks[u])->listMask & kUpgradeMask[i]))
                    chosen = (int)unlocks[u];
            int selected = -1;
            FrameSendMsg(list, PVP_ITEM_LIST_MSG_GET_SELECTION, nullptr, &selected);
            // A named unlock replaces the selection; otherwise an existing one stays, and only a
            // list without one is sent -1.
            if (chosen != -1 || selected == -1)
                FrameSendMsg(list, PVP_ITEM_LIST_MSG_SELECT, (void*)(intptr_t)chosen, nullptr);
            bool any = false;
            FrameSendMsg(list, PVP_ITEM_LIST_MSG_HAS_ENTRIES, nullptr, &any);
            // An empty list is hidden, which also keeps it out of GetChoice and lets Layout give
            // its space to the others.
            if (!any) FrameShow(list, 0);
        }
        FrameInvalidateRect(m_frameId);
    }
    // Rebuilds the page from the server's equipment list: filter the base list, find the entry for
    // this page, set up the upgrade lists from it, then select the base item. The window sends
    // this once both unlocks and equipment are known.
    void Refresh() {
        unsigned profession = AgentProfession(m_agent);
        if (profession >= CHAR_PROFESSIONS) return;
        // The base list is filtered by page and slot, so no single item type is named.
        PvpItemListFilter filter = {m_agent, m_page, NO_TYPE, profession, Slot()};
        FrameSendMsg(Child(PVP_ITEM_PAGE_CHILD_BASE), PVP_ITEM_LIST_MSG_SET_FILTER, &filter, nullptr);
        EquipEntry entries[EQUIP_ENTRIES];
        unsigned count = ReadEquipment(m_agent, entries);
        const EquipEntry* found = nullptr;
        // The slot alone does not decide: a named base item must also belong to this page's
        // category. An entry with base 0 matches by slot. The first match wins.
        for (unsigned i = 0; i < count && !found; ++i)
            if (entries[i].slot == Slot() &&
                (!entries[i].base || PvpItemTypeInCategory(m_page, ConstItemPvpGetItem(entries[i].base)->itemType)))
                found = &entries[i];
        // Stays 0, the equipped item's entry, when no equipment entry fits; the upgrade lists are
        // then left as they are.
        int base = 0;
        if (found) {
            unsigned type = found->base ? ConstItemPvpGetItem(found->base)->itemType : SlotDefaultType(found->slot);
            Reconfigure(type, profession, found->slot, found->unlocks);
            base = (int)found->base;
        }
        uint32_t equipped = EquippedItem(m_agent, Slot());
        uint32_t flags = equipped ? ItemCliGetData(equipped)->flags : 0;
        // An item with both flags is represented by entry 0 instead of its base item, so the
        // default choice keeps it.
        if ((flags & FLAG_PVP_MADE) && (flags & FLAG_PVP_KEEP)) base = 0;
        // This message selects without notifying, so Notify does not run and the upgrades just set
        // from the record are not filtered again.
        FrameSendMsg(Child(PVP_ITEM_PAGE_CHILD_BASE), PVP_ITEM_LIST_MSG_SELECT, (void*)(intptr_t)base, nullptr);
    }
    // Reads the children on demand, so there is no copy of the choice to keep in step. Hidden
    // children contribute nothing, even if they still hold a selection.
    Choice GetChoice() const {
        Choice choice = {-1, {}, 0};
        if (FrameIsShown(Child(PVP_ITEM_PAGE_CHILD_BASE)))
            FrameSendMsg(Child(PVP_ITEM_PAGE_CHILD_BASE), PVP_ITEM_LIST_MSG_GET_SELECTION, nullptr, &choice.base);
        for (unsigned i = 0; i < UPGRADE_LISTS; ++i) {
            if (!FrameIsShown(Child(kUpgradeChild[i]))) continue;
            int selected = -1;
            FrameSendMsg(Child(kUpgradeChild[i]), PVP_ITEM_LIST_MSG_GET_SELECTION, nullptr, &selected);
            // Both -1, nothing selected, and 0, the entry for no upgrade, become 0.
            choice.unlocks[i] = selected > 0 ? (uint32_t)selected : 0;
        }
        FrameId picker = Child(PVP_ITEM_PAGE_CHILD_COLOR);
        if (FrameIsShown(picker)) {
            int index = -1;
            FrameSendMsg(picker, GM_CTL_COLOR_PICK_MSG_GET_SELECTION, nullptr, &index);
            if (index >= 0 && (unsigned)index < std::size(kDyeColors)) choice.color = kDyeColors[index];
        }
        return choice;
    }

    FrameId m_frameId;
    unsigned m_page;
    uint32_t m_agent;
    GmCtlColorPickColors m_colors = {};
};

// Arranges the page as two columns under the help text: the base list on the left, upgrade lists
// on the right, and the picker as a strip at the bottom left. Which children are shown decides how
// the columns are divided.
void CPvpItemPage::Layout(const FrameMsgLayout& layout) {
    float t = FrameGetTextHeight(m_frameId), c = t / 2;
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameSetMargins(Child(PVP_ITEM_PAGE_CHILD_HELP), TOP | LEFT, &margins, nullptr);
    FrameMarginsInset(t, TOP, &margins);
    // Each cell gives up half a text height: with a text height of 16 and a width of 400, a cell
    // is 200 - 8 = 192 wide and 16 remain between the columns. The lower limit prevents negative
    // sizes in a tiny window.
    float cellW = std::max(0.0f, (margins.x1 - margins.x0) / 2 - c);
    float cellH = std::max(0.0f, (margins.y1 - margins.y0) / 2 - c);
    FrameId picker = Child(PVP_ITEM_PAGE_CHILD_COLOR);
    bool pickerShown = FrameIsShown(picker);
    float pickerH = cellH / 10;
    if (pickerShown) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                     cellW, pickerH};
        // Placed through a copy, so that the rectangle the lists are measured from stays
        // unchanged.
        MathRect strip = margins;
        FrameSetMargins(picker, BOTTOM | LEFT, &strip, &params);
    }
    bool shown[UPGRADE_LISTS];
    unsigned shownCount = 0;
    for (unsigned i = 0; i < UPGRADE_LISTS; ++i)
        shownCount += shown[i] = FrameIsShown(Child(kUpgradeChild[i])) != 0;
    // Places a list at column width. A negative height sets no exact height and goes with FILL_V,
    // which takes the whole column.
    auto place = [&](FrameId frame, unsigned flags, float height) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT, cellW, 0};
        if (height >= 0)
            params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, cellW, height};
        MathRect copy = margins;
        FrameSetMargins(frame, flags, &copy, &params);
    };
    // With all three upgrade lists the base list shrinks to one cell to make room below. Otherwise
    // it takes the column, less the picker strip and a gap: for a height of 416 and a gap of 8, a
    // cell is 200, the strip 20 and the base list 416 - 20 - 8 = 388.
    float baseH = shownCount == UPGRADE_LISTS ? cellH
                  : pickerShown               ? std::max(0.0f, margins.y1 - margins.y0 - pickerH - c)
                                              : -1;
    place(Child(PVP_ITEM_PAGE_CHILD_BASE), baseH >= 0 ? LEFT | TOP : LEFT | FILL_V, baseH);
    // The upgrade lists fill the right column top and bottom, the third under the base list.
    if (shown[0])
        place(Child(kUpgradeChild[0]), shownCount == 1 ? RIGHT | FILL_V : RIGHT | TOP, shownCount == 1 ? -1 : cellH);
    // The second list goes below the first if that is shown, fills the column when alone, and
    // otherwise moves to the top so that the third can go below it.
    if (shown[1])
        place(Child(kUpgradeChild[1]),
              shown[0]          ? RIGHT | BOTTOM
              : shownCount == 1 ? RIGHT | FILL_V
                                : RIGHT | TOP,
              !shown[0] && shownCount == 1 ? -1 : cellH);
    if (shown[2]) {
        if (shownCount == UPGRADE_LISTS) {
            // Shares the lower left cell with the picker: a cell of 200, a strip of 20 and a gap
            // of 8 leave 172.
            float h = pickerShown ? std::max(0.0f, cellH - pickerH - c) : cellH;
            place(Child(kUpgradeChild[2]), LEFT | BOTTOM, h);
            if (pickerShown) {
                // Above the picker strip.
                FrameMarginsParams params = {
                    FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, cellW, h};
                MathRect copy = margins;
                // Raises the bottom edge by strip and gap, so this second placement moves the list
                // off the picker's strip.
                FrameMarginsInset(pickerH + c, BOTTOM, &copy);
                FrameSetMargins(Child(kUpgradeChild[2]), LEFT | BOTTOM, &copy, &params);
            }
        } else {
            // With two lists shown, this one goes under whichever other is at the top right;
            // alone, it fills the column.
            place(Child(kUpgradeChild[2]), shownCount == 2 ? RIGHT | BOTTOM : RIGHT | FILL_V,
                  shownCount == 2 ? cellH : -1);
        }
    }
}

unsigned PvpItemPageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (!hdr.frameId) return FrameDefProc(header, data, result);
    // Null until the create message has stored the page.
    CPvpItemPage* page = (CPvpItemPage*)*hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The message data points to the create parameter, which is itself the address of the
        // PageCreate, hence the two steps.
        const PageCreate* create = (const PageCreate*)*(const uintptr_t*)data;
        ASSERT_TEXT(create, "msg.createParam");
        page = new (ALLOC(sizeof(CPvpItemPage))) CPvpItemPage(hdr.frameId, *create);
        *hdr.param = page;
        // Runs after the pointer is stored in the frame, because creating children can send
        // messages back to this procedure, which then needs the page.
        page->Create();
        break;
    }
    case FRAME_MSG_DESTROY: {
        // Default handling runs first, while the page still exists, since messages may reach this
        // procedure during it; the object is freed afterwards.
        unsigned answer = FrameDefProc(header, data, result);
        if (page) {
            // Paired with the placement new in the create case: the destructor is called by hand
            // and the memory goes back through FREE.
            page->~CPvpItemPage();
            FREE(page);
            *hdr.param = nullptr;
        }
        return answer;
    }
    case FRAME_MSG_LAYOUT: page->Layout(*(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_CHILD_NOTIFY: page->Notify(*(const FrameMsgNotify*)data); return 0;
    case PAGE_MSG_REFRESH:
    case PAGE_MSG_GET_CHOICE:
    case PAGE_MSG_SET_AGENT:
    case PAGE_MSG_SET_COLOR: return page->Message(hdr.msgId, data, result);
    }
    return FrameDefProc(header, data, result);
}

// The window ---------------------------------------------------------------------------------------------------

class CPvpItemCreateFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        // For other characters the window stays without children, which is why OnFrameLayout
        // checks for the pages control.
        if (!CharCliIsPvpCharacter()) return;
        // The roster comes first because Agent() reads the selection from it, and the request and
        // the pages below need that agent.
        FrameCreate(m_frameId, 0x300, PVP_ITEM_CREATE_CHILD_AGENT, GmHeroesRosterProc, 0, nullptr);
        uint32_t agent = Agent();
        RequestEquipment(agent);
        FrameId pages = FrameCreate(m_frameId, 0x100, PVP_ITEM_CREATE_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        for (unsigned page = 0; page < PVP_ITEM_PAGES; ++page) {
            const PageCreate create = {agent, page};
            CtlPageAddPage(pages, (uintptr_t)TextEncodeId(kTabText[page]), 0, (int)page, PvpItemPageProc,
                           (uintptr_t)&create);
        }
        FrameId button = FrameCreate(m_frameId, 0x40100, PVP_ITEM_CREATE_CHILD_CREATE, UiCtlBtnProc,
                                     (uintptr_t)TextEncodeId(TEXT_CREATE), nullptr);
        // Stays disabled until both the unlocks and the agent's equipment list are there; see
        // OnUnlocksLoaded and OnEquipmentReady.
        FrameEnable(button, 0);
        FrameId check = FrameCreate(m_frameId, 0x10100, PVP_ITEM_CREATE_CHILD_TO_INVENTORY, UiCtlBtnProc,
                                    (uintptr_t)TextEncodeId(TEXT_EQUIP), nullptr);
        CtlSendValue85(check, 1);
        FrameEnable(check, agent == CharCliAgentGetControlled());
        FrameCreate(m_frameId, 0x100 | FRAME_STYLE_HIDDEN, PVP_ITEM_CREATE_CHILD_NO_EQUIP, CtlTextProc,
                    (uintptr_t)TextEncodeId(TEXT_NO_EQUIP), nullptr);
        FrameRegisterMsg(m_frameId, UI_MSG_EQUIP_SPEC_READY);
        FrameRegisterMsg(m_frameId, UI_MSG_PVP_UNLOCKS_LOADED);
        // The unlocks may have been loaded before the window opened, in which case no message
        // would announce them.
        if (AccountCliPvpUnlocksLoaded()) OnUnlocksLoaded();
        ChoosePage();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case PVP_ITEM_CREATE_CHILD_AGENT:
            if (notify.notifyId == GM_HEROES_ROSTER_NOTIFY_SELECTED) OnAgentPicked((uint32_t)(uintptr_t)notify.data);
            break;
        case PVP_ITEM_CREATE_CHILD_CREATE:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Create(false);
            break;
        case PVP_ITEM_CREATE_CHILD_TO_INVENTORY:
            // Create disables its button after a request; changing the destination makes another
            // request possible.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) UpdateCreate();
            break;
        case PVP_ITEM_CREATE_CHILD_PAGES: OnPagesNotify(notify); break;
        case PVP_ITEM_CREATE_CHILD_REFUSED:
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_5) UpdateCreate();
            break;
        case PVP_ITEM_CREATE_CHILD_CONFIRM:
            // The choice is read again at this point, so what is created is the selection at the
            // time of confirming.
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) Create(true);
            break;
        }
    }
    void OnFrameLayout(void* data) override;

    // Unlocks and equipment can arrive in either order. Whichever handler finds the other half
    // present refreshes the pages and enables Create; this one records its half first, so an early
    // arrival is not lost.
    void OnUnlocksLoaded() {
        m_unlocksLoaded = true;
        if (!EquipmentReady()) return;
        SendEveryPage(PAGE_MSG_REFRESH, nullptr);
        FrameEnable(Child(PVP_ITEM_CREATE_CHILD_CREATE), 1);
    }
    void OnEquipmentReady() {
        // Without the unlocks the refresh is left to OnUnlocksLoaded.
        if (!m_unlocksLoaded || !Child(PVP_ITEM_CREATE_CHILD_PAGES)) return;
        SendEveryPage(PAGE_MSG_REFRESH, nullptr);
        FrameEnable(Child(PVP_ITEM_CREATE_CHILD_CREATE), 1);
        UpdateCheck();
    }

private:
    static constexpr TextStringId TEXT_CREATE = 50505, TEXT_EQUIP = 50504, TEXT_NO_EQUIP = 70165;
    static constexpr TextStringId TEXT_CONFIRM = 55532, TEXT_REFUSED = 70164, TEXT_CANCEL = 26, TEXT_OK = 23;

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The roster is the one holder of the selected agent; 0 means it gave none.
    uint32_t Agent() const {
        uint32_t agent = 0;
        FrameSendMsg(Child(PVP_ITEM_CREATE_CHILD_AGENT), GM_HEROES_ROSTER_MSG_GET_SELECTED, nullptr, &agent);
        return agent;
    }
    static void RequestEquipment(uint32_t agent) {
        uint32_t inventory = agent ? GmItemGetAgentEquipment(agent) : 0;
        if (inventory && ItemCliHasInventory(inventory)) ItemCliRequestEquipSpec(inventory);
    }
    bool EquipmentReady() const {
        uint32_t agent = Agent();
        uint32_t inventory = agent ? GmItemGetAgentEquipment(agent) : 0;
        return inventory && ItemCliIsEquipSpecReady(inventory);
    }
    FrameId CurrentPage() const {
        FrameId pages = Child(PVP_ITEM_CREATE_CHILD_PAGES);
        int current = CtlPageGetCurrent(pages);
        return current >= 0 ? CtlPageGetPageFrame(pages, current) : 0;
    }
    // The exception leaves out the page a message stems from; the default -1 matches no page.
    void SendEveryPage(unsigned msgId, void* data, int except = -1) {
        FrameId pages = Child(PVP_ITEM_CREATE_CHILD_PAGES);
        for (unsigned page = 0; page < PVP_ITEM_PAGES; ++page)
            if ((int)page != except) FrameSendMsg(CtlPageGetPageFrame(pages, (int)page), msgId, data, nullptr);
    }
    Choice CurrentChoice() const {
        // Base -1 remains when there is no current page, and Create then sends nothing.
        Choice choice = {-1, {}, 0};
        if (FrameId page = CurrentPage()) FrameSendMsg(page, PAGE_MSG_GET_CHOICE, nullptr, &choice);
        return choice;
    }
    // The pages notify while they are added, before the buttons exist.
    void UpdateCreate() {
        if (FrameId button = Child(PVP_ITEM_CREATE_CHILD_CREATE))
            FrameEnable(button, EquipmentReady() && m_unlocksLoaded);
    }
    void UpdateCheck() {
        // This note is the last child made in OnFrameCreate, so its absence means the window is
        // still being built.
        if (!Child(PVP_ITEM_CREATE_CHILD_NO_EQUIP)) return;
        // Exactly one of the check box and the note is visible. The box needs the controlled agent
        // and a real base item; entry 0, the item already worn, brings up the note.
        bool show = Agent() == CharCliAgentGetControlled() && CurrentChoice().base > 0;
        FrameShow(Child(PVP_ITEM_CREATE_CHILD_TO_INVENTORY), show);
        FrameShow(Child(PVP_ITEM_CREATE_CHILD_NO_EQUIP), !show);
        FrameInvalidateRect(m_frameId);
    }
    // Opens the page that suits what the agent holds: the item in slot 0, or else in slot 1, is
    // matched against categories 0 to 2. Page 3 is the fallback when both slots are empty or no
    // category fits.
    void ChoosePage() {
        uint32_t agent = Agent();
        uint32_t item = EquippedItem(agent, 0);
        if (!item) item = EquippedItem(agent, 1);
        unsigned page = 3;
        if (item) {
            unsigned type = ItemCliGetData(item)->type;
            for (unsigned category = 0; category <= 2; ++category)
                if (PvpItemTypeInCategory(category, type)) page = category;
        }
        FrameSendMsg(Child(PVP_ITEM_CREATE_CHILD_PAGES), CTL_PAGE_MSG_SELECT, (void*)(uintptr_t)page, nullptr);
    }
    // Requests the new agent's list and tells the pages about the agent before the check box and
    // Create button are updated, since UpdateCheck reads the current page. Create is disabled here
    // unless that agent's list is already available; otherwise OnEquipmentReady enables it.
    void OnAgentPicked(uint32_t agent) {
        RequestEquipment(agent);
        SendEveryPage(PAGE_MSG_SET_AGENT, (void*)(uintptr_t)agent);
        FrameEnable(Child(PVP_ITEM_CREATE_CHILD_TO_INVENTORY), agent == CharCliAgentGetControlled());
        UpdateCheck();
        ChoosePage();
        UpdateCreate();
    }
    void OnPagesNotify(const FrameMsgNotify& notify) {
        if (notify.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
            UpdateCheck();
            UpdateCreate();
            return;
        }
        if (notify.notifyId != CTL_PAGE_NOTIFY_PAGE) return;
        // Notifications from a page arrive wrapped: the pages control adds the page's code to the
        // original id and data.
        const CtlPageNotify& page = *(const CtlPageNotify*)notify.data;
        // A colour spreads from the page in front only, and that page is left out because its
        // picker already shows it.
        if (page.notifyId == PAGE_NOTIFY_COLOR && page.pageCode == CtlPageGetCurrent(notify.childId)) {
            SendEveryPage(PAGE_MSG_SET_COLOR, page.data, page.pageCode);
        } else if (page.notifyId == PAGE_NOTIFY_CHANGED) {
            UpdateCheck();
            UpdateCreate();
        }
    }
    FrameId OpenBox(unsigned code, unsigned style, TextStringId text) {
        // A box still open under this code is destroyed first, so there is never a second child
        // with the same code.
        if (FrameId old = Child(code)) FrameDestroy(old);
        const CodedString* coded = TextEncodeId(text);
        // The address passed is that of a local variable and is valid only during this call.
        FrameId box = FrameCreate(m_frameId, style, code, UiCtlDlgMsgProc, (uintptr_t)&coded, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        return box;
    }
    // Sends the request for the current page's choice. When the guards open a box, the call ends
    // without a request; the confirmation box's button calls again with confirmed set, which skips
    // the guards.
    void Create(bool confirmed) {
        Choice choice = CurrentChoice();
        uint32_t agent = Agent();
        uint32_t equipment = agent ? GmItemGetAgentEquipment(agent) : 0;
        // Base 0 passes, as it stands for the equipped item and may be combined with new upgrades
        // or a colour.
        if (!equipment || !ItemCliHasInventory(equipment) || choice.base < 0) return;
        FrameId check = Child(PVP_ITEM_CREATE_CHILD_TO_INVENTORY);
        // Only a visible, unchecked box means inventory. While the note is shown instead, the item
        // goes to the page's slot.
        bool toInventory = FrameIsShown(check) && !CtlBtnGetChecked(check);
        unsigned slot =
            toInventory ? NO_SLOT : PvpItemPageSlot((unsigned)CtlPageGetCurrent(Child(PVP_ITEM_CREATE_CHILD_PAGES)));
        unsigned placement = toInventory ? PLACE_INVENTORY : 0;
        // An item bound for the inventory replaces nothing, so the guards are for a real slot
        // only.
        if (!confirmed && slot < NO_SLOT) {
            if (uint32_t item = EquippedItem(agent, slot)) {
                uint32_t flags = ItemCliGetData(item)->flags;
                if (!(flags & FLAG_PVP_KEEP)) {
                    FrameId box = OpenBox(PVP_ITEM_CREATE_CHILD_CONFIRM, 0x254030, TEXT_CONFIRM);
                    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_CREATE));
                    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_CANCEL));
                    return;
                }
                if ((flags & FLAG_PVP_MADE) && choice.base != 0) {
                    FrameId box = OpenBox(PVP_ITEM_CREATE_CHILD_REFUSED, 0x288030, TEXT_REFUSED);
                    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_5, TextEncodeId(TEXT_OK));
                    return;
                }
            }
        }
        // Closes the gaps between the lists: unlocks {0, 12, 7} become {12, 7} with a count of 2.
        // Elements past the count are not initialised.
        uint32_t unlocks[UPGRADE_LISTS];
        unsigned count = 0;
        for (uint32_t unlock : choice.unlocks)
            if (unlock) unlocks[count++] = unlock;
        ItemCliCreatePvpItem(equipment, (unsigned)choice.base, count, unlocks, choice.color, slot, placement);
        // Blocks a second request until the equipment list arrives again or the player changes
        // something.
        FrameEnable(Child(PVP_ITEM_CREATE_CHILD_CREATE), 0);
    }

    // Once set it stays set; only the equipment part of readiness varies with the agent.
    bool m_unlocksLoaded = false;
};

void CPvpItemCreateFrame::OnFrameLayout(void* data) {
    if (!Child(PVP_ITEM_CREATE_CHILD_PAGES)) return;
    const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
    float half = FrameGetTextHeight(m_frameId) / 2;
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameSetMargins(Child(PVP_ITEM_CREATE_CHILD_AGENT), LEFT | TOP | STACK_V, &margins, nullptr);
    FrameMarginsInset(half, TOP, &margins);
    // A copy, so the extra inset applies to the check box or note and not to the button and pages.
    MathRect inner = margins;
    FrameMarginsInset(half, LEFT | BOTTOM, &inner);
    FrameId check = Child(PVP_ITEM_CREATE_CHILD_TO_INVENTORY);
    // Places whichever of the two UpdateCheck has left visible.
    FrameSetMargins(FrameIsShown(check) ? check : Child(PVP_ITEM_CREATE_CHILD_NO_EQUIP), BOTTOM | LEFT, &inner,
                    nullptr);
    FrameId button = Child(PVP_ITEM_CREATE_CHILD_CREATE);
    FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, 120, 0};
    FrameSetMargins(button, RIGHT | BOTTOM | STACK_V, &margins, &params);
    // Placed last because it fills the margins handed on from the calls above.
    FrameSetMargins(Child(PVP_ITEM_CREATE_CHILD_PAGES), FILL_H | FILL_V, &margins, nullptr);
}

} // namespace

unsigned PvpItemCreateProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Until the frame has an instance there is no object to call, and these two messages go the
    // common way.
    if (hdr.frameId && hdr.param && *hdr.param) {
        if (hdr.msgId == UI_MSG_PVP_UNLOCKS_LOADED) {
            static_cast<CPvpItemCreateFrame*>(UiCtlInstanceGet(hdr))->OnUnlocksLoaded();
            return 0;
        }
        if (hdr.msgId == UI_MSG_EQUIP_SPEC_READY) {
            static_cast<CPvpItemCreateFrame*>(UiCtlInstanceGet(hdr))->OnEquipmentReady();
            return 0;
        }
    }
    return UiCtlInstanceProc<CPvpItemCreateFrame>(header, data, result);
}
