// The crafter page: the crafter's formulas with their gold, material and skill-point costs against what the player
// holds, a detail entry with the quantity spinner and the Craft button. The player's materials are counted by the
// crafting element cache, which the page keeps current from the inventory's messages.
#include <algorithm>
#include <iterator>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnElementCache.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Ui.h"
#include "Ui/UiBox.h"

namespace {

// Runs a crafting page in which each list row and the detail entry work out for themselves whether
// the player can make their item. An inventory message first updates the shared element cache and
// is then passed on to the entries, which recompute only if their formula uses the changed
// element. The detail entry reports whether its item can be crafted, and the page enables the
// Craft button from that report. Quantity changes redraw the costs, passing totals down from the
// entry to the formula frame and on to its element slots. Craft checks the item again, gathers
// material stacks from the cache and sends the quote.
constexpr uint32_t DATA_FLAG_SINGLE = 0x2, DATA_FLAG_BULK = 0x80000;
// Caps on one order for the two kinds of item. Both fit in the single byte in which Craft sends
// the quantity.
constexpr uint32_t MAX_BULK = 250, MAX_SINGLE = 10;
constexpr unsigned STAT_SKILL_POINTS = 13;
constexpr unsigned MAX_STACKS = 16;
constexpr unsigned MATERIAL_WORDS = 4; // element, count per unit, two unused
constexpr uint32_t SOUND_DONE = 144760;
constexpr uint32_t HEADING_COLOR = 0xFFFFEAB8, ENOUGH_COLOR = 0xFFFFEAB8, SHORT_COLOR = 0xFFFC423B;
constexpr uint32_t POINTS_COLOR = 0xFFFFFFFF, POINTS_SHORT_COLOR = 0xFFFF0000;
constexpr unsigned LIST_STYLE = 0x18000, VIEW_STYLE = 0x20000, DETAIL_STYLE = 0x1001;
constexpr unsigned GOLD_STYLE = 0x20300, FORMULA_STYLE = 0x3300, COST_STYLE = 0x301, QUANTITY_STYLE = 0x301;
// The count and tip bits are tested on the formula frame and handed down to its slots.
// FORMULA_STYLE, 0x3300, contains both 0x1000 and 0x2000, so slots in an entry show a number and a
// tip.
constexpr unsigned SLOT_STYLE = 0x301, SLOT_STYLE_COUNT = 0x1000, SLOT_STYLE_TIP = 0x2000, COUNT_STYLE = 0x20300;
constexpr unsigned TIP_STYLE = 0x1000;
constexpr TextStringId TEXT_HELP = 975, TEXT_GOLD = 1043, TEXT_CRAFT = 972, TEXT_EXIT = 967, TEXT_TOO_MANY = 976;
constexpr TextStringId TEXT_NUMBER = 4, TEXT_UNNAMED = 3, TEXT_COST = 2506, TEXT_SHORT = 974, TEXT_HELD = 973;
constexpr TextStringId TEXT_SKILL_POINTS = 69952;
constexpr uint32_t ELEMENT_ART = 143027, POINTS_TEXTURE = 329774;
constexpr unsigned ELEMENT_IMAGE_SIDE = 16, ELEMENT_ART_SIDE = 128;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned PAGE_WIDTH = 340, PAGE_HEIGHT = 460;
// Positions are for a page of 340 by 460. The list ends at 30 + 210 = 240 and the detail starts at
// 246 with the same height of 155 that MeasureEntry reports, so the two should be changed
// together.
constexpr FrameFormControl kForm[] = {
    {VN_CRAFT_CHILD_HELP, 10, 6, 320, 20, PLACED, 0, 0},
    {VN_CRAFT_CHILD_LIST, 10, 30, 320, 210, PLACED, 0, 0},
    {VN_CRAFT_CHILD_DETAIL, 10, 246, 320, 155, PLACED, 0, 0},
    {VN_CRAFT_CHILD_GOLD_TEXT, 10, 404, 110, 20, PLACED, 0, 0},
    {VN_CRAFT_CHILD_GOLD, 124, 404, 120, 20, PLACED, 0, 0},
    {VN_CRAFT_CHILD_CRAFT, 10, 430, 100, 24, PLACED, 0, 0},
    {VN_CRAFT_CHILD_EXIT, 230, 430, 100, 24, PLACED, 0, 0},
};
constexpr Vec2 GOLD_SIZE = {80, 14}, ROW_ICON = {20, 24}, DETAIL_ICON = {39, 48}, SPINNER_SIZE = {76, 32};
constexpr float DETAIL_TOP_ROW = 48, DETAIL_HEIGHT = 155, COST_COLUMN = 80, ENTRY_INSET = 2, GAP = 4;

// One image list shared by all element slots. It is made when the slot class is initialised and
// closed when the class is terminated.
HFrameImageList s_elementImages = nullptr;

// The item's formula, or null when it has none or the server names one past the table.
const ItemFormula* Formula(uint32_t itemId) {
    // The id is checked before its formula number is read, so callers may pass 0 or an id that is
    // no longer known.
    if (!itemId || !ItemCliValidate(itemId)) return nullptr;
    unsigned formula = ItemCliGetFormula(itemId);
    return formula < ITEM_FORMULAS ? ConstItemGetFormula(formula) : nullptr;
}
// The materials are one flat word array with a stride of 4: material 2 has its element in word 8
// and its count in word 9.
unsigned MaterialElement(const ItemFormula& formula, unsigned index) {
    return formula.materials[index * MATERIAL_WORDS];
}
uint32_t MaterialCount(const ItemFormula& formula, unsigned index) {
    return formula.materials[index * MATERIAL_WORDS + 1];
}
// A formula without a material array yields 0, so the loops never index a null pointer. The clamp
// to the number of slots makes the costs shown, the affordable quantity and the stacks sent cover
// the same materials.
unsigned MaterialsOf(const ItemFormula& formula) {
    return formula.materials ? std::min(formula.materialCount, VN_CRAFT_FORMULA_SLOTS) : 0;
}
// An element outside the table counts as none held, which keeps a formula with a bad element from
// being affordable and the cache from being asked for it.
uint32_t CacheTotal(unsigned element) {
    return element < ITEM_ELEMENTS ? VnElementCacheGetTotal(element) : 0;
}

// How many the player can craft: what gold, skill points and each material allow, capped by the item's kind. A
// multiplier of 0 from the server makes the item not craftable.
uint32_t Reachable(uint32_t itemId, const ItemFormula& formula) {
    // Starts at the maximum so that costs which are 0 set no limit. With 1000 gold at 300 each, 5
    // skill points at 2 each and 120 of a material at 50 each, the limits are 3, 2 and 2, so two
    // can be made.
    uint64_t reachable = UINT32_MAX;
    if (formula.cost) reachable = VnPlayerGold() / formula.cost;
    // The formula's flag field is used as the number of skill points for one unit; 0 means none,
    // and the test also prevents a division by zero.
    if (formula.flag) reachable = std::min<uint64_t>(reachable, CharCliGetStat(STAT_SKILL_POINTS) / formula.flag);
    uint32_t multiplier = ItemCliGetFormulaCount(itemId);
    for (unsigned index = 0; index < MaterialsOf(formula); ++index) {
        // Multiplied in 64 bits so that a large count and multiplier cannot wrap into a small,
        // affordable number.
        uint64_t unit = (uint64_t)multiplier * MaterialCount(formula, index);
        // A unit of 0 gives 0 instead of a division by zero. Later materials can only lower the
        // value, so the 0 stands.
        reachable = unit ? std::min<uint64_t>(reachable, CacheTotal(MaterialElement(formula, index)) / unit) : 0;
    }
    uint32_t flags = ItemCliGetData(itemId)->flags;
    if (flags & DATA_FLAG_SINGLE) return 1;
    // For an item without the single flag, materials for 400 give 250 if it is a bulk item and 10
    // otherwise.
    return (uint32_t)std::min<uint64_t>(reachable, flags & DATA_FLAG_BULK ? MAX_BULK : MAX_SINGLE);
}

// Serves both as a list row and as the detail entry, with IsDetail telling them apart. Only the
// detail has a spinner and reports to the page.
class CVnCraftItem : public CVnItem {
public:
    using CVnItem::CVnItem;
    void Refresh(bool justSet) override {
        CVnItem::Refresh(justSet);
        Recompute(justSet);
    }

    // Works out what is affordable, sets the spinner, redraws the costs and, if needed, reports.
    // Pass true for justSet only when the entry has been given its item, since that resets the
    // chosen quantity and forces a report.
    void Recompute(bool justSet) {
        const ItemFormula* formula = Formula(m_itemId);
        // An item whose detail data has not arrived counts as not craftable, and Reachable, which
        // reads the item's data, is not called for it.
        uint32_t reachable = formula && ItemCliHasDetail(m_itemId) ? Reachable(m_itemId, *formula) : 0;
        uint32_t craftable = reachable != 0;
        uint32_t quantity = 1;
        if (IsDetail()) {
            FrameId spinner = FrameGetChild(m_frameId, VN_CRAFT_ITEM_CHILD_QUANTITY);
            // The maximum never goes below 1, so the spinner keeps a valid range even when nothing
            // can be made. It is hidden when there is no choice between quantities.
            FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_MAX, (void*)(uintptr_t)std::max<uint32_t>(reachable, 1), nullptr);
            FrameShow(spinner, reachable > 1);
            // A new item starts again at 1. Otherwise the player's quantity is read back, after
            // the new maximum has been sent, and is taken as at least 1.
            if (justSet)
                FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)1, nullptr);
            else
                quantity = std::max<uint32_t>(VnQuantityGetValue(spinner), 1);
        }
        // Drawn before the early return below, because the held amounts may have changed while the
        // answer to whether the item can be crafted has not.
        DrawCosts(quantity);
        // A newly set item is reported even if the answer equals the last one: the page disables
        // its button on deselection and needs a fresh report to enable it again.
        if (!justSet && craftable == m_craftable) return;
        m_craftable = craftable;
        UpdateImageFlags();
        // The state travels in the data pointer itself, 0 or 1; the page only tests it against
        // null.
        if (IsDetail()) FrameNotify(m_frameId, VN_ITEM_NOTIFY_ACTION, (void*)(uintptr_t)craftable, nullptr);
    }
    // Shows the total costs for a quantity. Called from Recompute and directly when the spinner
    // changes. An entry without an item has no formula, so all its costs are hidden.
    void DrawCosts(uint32_t quantity) {
        const ItemFormula* formula = Formula(m_itemId);
        FrameId gold = FrameGetChild(m_frameId, VN_CRAFT_ITEM_CHILD_GOLD);
        FrameId points = FrameGetChild(m_frameId, VN_CRAFT_ITEM_CHILD_SKILL_POINT);
        FrameId costs = FrameGetChild(m_frameId, VN_CRAFT_ITEM_CHILD_FORMULA);
        FrameShow(gold, formula != nullptr);
        FrameShow(costs, formula != nullptr);
        FrameShow(points, formula && formula->flag);
        FrameInvalidateRect(m_frameId); // what is shown and the costs' widths place the children
        if (!formula) return;
        // Widened before multiplying, so the total price cannot wrap at 32 bits.
        uint64_t goldCost = (uint64_t)quantity * formula->cost;
        VnShowPrice(gold, true, goldCost);
        if (formula->flag)
            FrameSendMsg(points, VN_CRAFT_MSG_SET, (void*)(uintptr_t)(quantity * formula->flag), nullptr);
        // Carries the formula's number and not a pointer; the formula frame looks the formula up
        // again and does the multiplication for each slot.
        VnCraftCost cost = {ItemCliGetFormula(m_itemId), ItemCliGetFormulaCount(m_itemId), quantity};
        FrameSendMsg(costs, VN_CRAFT_MSG_SET, &cost, nullptr);
    }
    // The player's stacks of the element changed: only entries whose formula uses it are recomputed.
    void OnElement(unsigned element) {
        const ItemFormula* formula = Formula(m_itemId);
        if (!formula) return;
        // ITEM_ELEMENTS, one past the last valid element, matches every entry that has a formula,
        // so it forces a recompute without searching the materials.
        bool uses = element == ITEM_ELEMENTS;
        for (unsigned index = 0; index < MaterialsOf(*formula) && !uses; ++index)
            uses = MaterialElement(*formula, index) == element;
        if (uses) Recompute(false);
    }

    // The last state worked out, 0 or 1, against which Recompute decides whether there is news to
    // report.
    uint32_t m_craftable = 0;
};

// Recompute and DrawCosts look up the cost children and the spinner, so these are created before
// CreateChildren sets up the item.
void CreateCraftItem(const FrameMsgHdr& hdr, uintptr_t param) {
    // The frame's slot stores the object as a CVnItem pointer, because the shared entry code reads
    // it as that type. Handlers here cast it back to the derived class, which holds only for
    // frames created by this function.
    CVnCraftItem* entry = new (ALLOC(sizeof(CVnCraftItem))) CVnCraftItem(hdr.frameId);
    *hdr.param = static_cast<CVnItem*>(entry);
    bool detail = hdr.style & VN_ITEM_STYLE_DETAIL;
    FrameCreate(hdr.frameId, GOLD_STYLE, VN_CRAFT_ITEM_CHILD_GOLD, GmGoldProc, 0, u"Gold");
    FrameCreate(hdr.frameId, FORMULA_STYLE, VN_CRAFT_ITEM_CHILD_FORMULA, VnCraftFormulaProc, 0, u"Formula");
    FrameCreate(hdr.frameId, COST_STYLE, VN_CRAFT_ITEM_CHILD_SKILL_POINT, VnCraftSkillPointProc, 0, u"SkillPoint");
    if (detail) {
        FrameCreate(hdr.frameId, QUANTITY_STYLE, VN_CRAFT_ITEM_CHILD_QUANTITY, VnQuantityProc, 0, u"QuantityEdit");
        // Only the detail listens for gold. Rows are not recomputed when gold changes, and the
        // handler tests IsDetail as well.
        FrameRegisterMsg(hdr.frameId, UI_MSG_GOLD_CHANGED);
    }
    // Skill points concern rows and the detail alike, so every entry registers for this message.
    FrameRegisterMsg(hdr.frameId, UI_MSG_CHAR_STAT_CHANGED);
    entry->CreateChildren((const VnItemInfo*)param);
}

FrameMarginsParams Exact(Vec2 size) {
    return {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, size.x, size.y};
}

// A shown child at its preferred size, taken off the margins' right edge and centred vertically.
void PlaceRight(FrameId child, MathRect* margins) {
    // A hidden cost takes no room, so the next one moves up to the right edge.
    if (!FrameIsShown(child)) return;
    FrameMarginsParams size = Exact(FrameGetPreferredSize(child));
    FrameSetMargins(child, RIGHT | CENTER | STACK_H, margins, &size);
}

// A list entry: icon and name at the left; gold, element and skill-point costs at the right, all centred vertically.
void LayOutRow(FrameId entry, MathRect rect) {
    // Placed before the inset so that the selection covers the whole entry, edges included.
    FrameSetMargins(FrameGetChild(entry, VN_ITEM_CHILD_SELECTION), FILL_H | FILL_V, &rect, nullptr);
    FrameMarginsInset(ENTRY_INSET, EDGE_FLAGS, &rect);
    FrameMarginsParams icon = Exact(ROW_ICON);
    FrameSetMargins(FrameGetChild(entry, VN_ITEM_CHILD_IMAGE), LEFT | CENTER | STACK_H, &rect, &icon);
    FrameMarginsInset(GAP, LEFT, &rect);
    // Stacking runs from the right edge inwards: skill points first, then the elements, then the
    // gold. The name comes last and gets the width that is left, so changing this order changes
    // the columns.
    PlaceRight(FrameGetChild(entry, VN_CRAFT_ITEM_CHILD_SKILL_POINT), &rect);
    PlaceRight(FrameGetChild(entry, VN_CRAFT_ITEM_CHILD_FORMULA), &rect);
    FrameId gold = FrameGetChild(entry, VN_CRAFT_ITEM_CHILD_GOLD);
    if (FrameIsShown(gold)) {
        // Gold has a fixed size, unlike the other costs, whose preferred widths depend on their
        // numbers.
        FrameMarginsParams size = Exact(GOLD_SIZE);
        FrameSetMargins(gold, RIGHT | CENTER | STACK_H, &rect, &size);
    }
    FrameMarginsInset(GAP, RIGHT, &rect);
    FrameSetMargins(FrameGetChild(entry, VN_ITEM_CHILD_NAME), FILL_H | CENTER, &rect, nullptr);
}

// The detail entry: a top row at least 48 high holding the icon and name at the left and, at the right, the cost
// column (gold on top, the element and skill-point costs right-aligned below) with the spinner before it; the
// description below.
void LayOutDetail(FrameId entry, MathRect rect) {
    FrameSetMargins(FrameGetChild(entry, VN_ITEM_CHILD_SELECTION), FILL_H | FILL_V, &rect, nullptr);
    FrameMarginsInset(ENTRY_INSET, EDGE_FLAGS, &rect);
    FrameId points = FrameGetChild(entry, VN_CRAFT_ITEM_CHILD_SKILL_POINT);
    FrameId formula = FrameGetChild(entry, VN_CRAFT_ITEM_CHILD_FORMULA);
    // Hidden costs count as zero size, so they widen neither the column nor the row computed from
    // these values.
    Vec2 pointsSize = FrameIsShown(points) ? FrameGetPreferredSize(points) : Vec2{0, 0};
    Vec2 formulaSize = FrameIsShown(formula) ? FrameGetPreferredSize(formula) : Vec2{0, 0};
    // The column is at least as wide as the gold. Skill points 30 wide and elements 70 wide make
    // it 100; 20 and 40 leave it at 80.
    float column = std::max(COST_COLUMN, pointsSize.x + formulaSize.x);
    // With costs 16 high the right side needs 14 + 16 = 30, so the row stays at 48. Costs 40 high
    // would make it 54.
    float row = std::max({DETAIL_TOP_ROW, DETAIL_ICON.y, GOLD_SIZE.y + std::max(pointsSize.y, formulaSize.y)});

    MathRect top = rect;
    // Splits the entry: top keeps the upper row and rect keeps the rest for the description. The
    // max with 0 stops a negative inset when the entry is lower than the row.
    FrameMarginsInset(std::max(0.0f, (rect.y1 - rect.y0) - row), BOTTOM, &top);
    FrameMarginsInset(row, TOP, &rect);
    MathRect costs = top;
    // The same split sideways: costs keeps the right column of the row, and top gives up that
    // width plus a gap.
    FrameMarginsInset(std::max(0.0f, (top.x1 - top.x0) - column), LEFT, &costs);
    FrameMarginsInset(column + GAP, RIGHT, &top);
    FrameMarginsParams gold = Exact(GOLD_SIZE);
    // Taking the gold's height off the column puts the skill points and elements underneath it.
    FrameSetMargins(FrameGetChild(entry, VN_CRAFT_ITEM_CHILD_GOLD), TOP | RIGHT | STACK_V, &costs, &gold);
    if (FrameIsShown(points)) {
        // Skill points go in before the elements and so sit at the right edge, the same order as
        // in a row.
        FrameMarginsParams size = Exact(pointsSize);
        FrameSetMargins(points, TOP | RIGHT | STACK_H, &costs, &size);
    }
    if (FrameIsShown(formula)) {
        FrameMarginsParams size = Exact(formulaSize);
        FrameSetMargins(formula, TOP | RIGHT, &costs, &size);
    }
    FrameMarginsParams spinner = Exact(SPINNER_SIZE);
    // Placed without asking whether it is shown, since Recompute shows and hides it as the
    // affordable quantity changes.
    FrameSetMargins(FrameGetChild(entry, VN_CRAFT_ITEM_CHILD_QUANTITY), TOP | RIGHT | STACK_H, &top, &spinner);
    FrameMarginsInset(GAP, RIGHT, &top);
    FrameMarginsParams icon = Exact(DETAIL_ICON);
    FrameSetMargins(FrameGetChild(entry, VN_ITEM_CHILD_IMAGE), TOP | LEFT | STACK_H, &top, &icon);
    FrameMarginsInset(GAP, LEFT, &top);
    FrameSetMargins(FrameGetChild(entry, VN_ITEM_CHILD_NAME), FILL_H | FILL_V, &top, nullptr);
    FrameSetMargins(FrameGetChild(entry, VN_ITEM_CHILD_DESC), FILL_H | FILL_V, &rect, nullptr);
}

// A width of 0 or less means none was given, and the standard entry width is used instead. The
// detail has a fixed height, while rows grow with their names.
void MeasureEntry(FrameId entry, bool detail, const FrameMsgMeasure& measure) {
    measure.size[0] = measure.width > 0 ? measure.width : (float)VN_ITEM_WIDTH;
    if (detail) {
        measure.size[1] = DETAIL_HEIGHT;
        return;
    }
    float line = FrameGetTextHeight(entry);
    float name = FrameGetPreferredSize(FrameGetChild(entry, VN_ITEM_CHILD_NAME)).y;
    // Half a line stays free above and below the name, with two lines as the minimum. For a line
    // height of 12, a one-line name gives 24 and a name 24 high gives 36.
    measure.size[1] = std::max(2 * line, name + line);
}

// The page object. It keeps no costs or totals: those belong to the entries and the cache, and the
// page passes messages between them and holds the row codes needed to reach each row.
class CVnCraft : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_CRAFT, "service == CHAR_TRANSACTION_CRAFT");
        for (unsigned msg : {UI_MSG_TRANSACTION_UPDATE, UI_MSG_TRANSACTION_DONE, UI_MSG_BAG_ITEM_ADDED,
                             UI_MSG_BAG_ITEM_REMOVED, UI_MSG_ITEM_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
        // Created before the detail and the rows, because these read the cache's totals when they
        // work out what can be crafted. The result says whether this page made the cache and so
        // has to destroy it.
        m_ownsCache = VnElementCacheCreate();
        FrameId help = FrameCreate(m_frameId, 0x40000, VN_CRAFT_CHILD_HELP, CtlTextProc, 0, u"TxtHelp");
        CtlTextSetCodedText(help, TextEncodeId(TEXT_HELP));
        FrameCreate(m_frameId, 0xC000, VN_CRAFT_CHILD_GOLD, GmGoldProc, 0, u"GoldInv");
        FrameId goldText = FrameCreate(m_frameId, 0x10000, VN_CRAFT_CHILD_GOLD_TEXT, CtlTextProc, 0, u"TxtGold");
        CtlTextSetCodedText(goldText, TextEncodeId(TEXT_GOLD));
        FrameSendMsg(goldText, CTL_TEXT_MSG_SET_COLOR, (void*)&HEADING_COLOR, nullptr);
        const CtlViewFrame content = {LIST_STYLE, CtlFrameListSelectProc, 0};
        FrameId view =
            FrameCreate(m_frameId, VIEW_STYLE, VN_CRAFT_CHILD_LIST, UiCtlViewProc, (uintptr_t)&content, u"ListItems");
        FrameAddClass(view, UiCtlBorderProc, 0);
        FrameId detail = FrameCreate(m_frameId, DETAIL_STYLE, VN_CRAFT_CHILD_DETAIL, VnCraftItemProc, 0, u"Detail");
        // Nothing is selected at first, so the detail stays hidden and the Craft button disabled
        // until a row is chosen.
        FrameShow(detail, 0);
        FrameCreate(m_frameId, 0x40002, VN_CRAFT_CHILD_CRAFT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_CRAFT),
                    u"BtnCraft");
        FrameCreate(m_frameId, 0x40000, VN_CRAFT_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_EXIT),
                    u"BtnExit");
        FrameEnable(FrameGetChild(m_frameId, VN_CRAFT_CHILD_CRAFT), 0);
        FrameId list = CtlViewGetContent(view);
        for (unsigned i = 0; i < open->count; ++i) {
            const VnItemInfo info = {open->list[i]};
            // The item id is the row's code. Only ids the list accepted are remembered, so
            // OnInventory later addresses rows that were really added.
            if (CtlFrameListAddItem(list, 0, open->list[i], VnCraftItemProc, (uintptr_t)&info))
                m_items.Add(open->list[i]);
        }
        // Binds the children to the form by their codes, after all of them have been created.
        FrameRegisterForm(m_frameId, u"VnCraft", PAGE_WIDTH, PAGE_HEIGHT, std::size(kForm), kForm);
    }
    void OnFrameDestroy() override {
        if (m_ownsCache) VnElementCacheDestroy();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case VN_CRAFT_CHILD_CRAFT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Craft();
            break;
        case VN_CRAFT_CHILD_EXIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_CRAFT_CHILD_LIST: ListNotify(notify); break;
        case VN_CRAFT_CHILD_DETAIL:
            // The detail's Recompute sends its craftable state as the data value, so null disables
            // the button and anything else enables it.
            if (notify.notifyId == VN_ITEM_NOTIFY_ACTION)
                FrameEnable(FrameGetChild(m_frameId, VN_CRAFT_CHILD_CRAFT), notify.data != nullptr);
            break;
        }
    }

    void OnUpdate(const uint32_t* update) {
        // The flags word is passed by address because it holds the issued bit that Craft sets.
        VnPageShowUpdate(m_frameId, CHAR_TRANSACTION_CRAFT, &m_flags, update, VN_CRAFT_CHILD_RESULT);
    }
    void OnDone(const uint32_t* done) {
        if (VnPageTakeDone(CHAR_TRANSACTION_CRAFT, &m_flags, done)) UiPlaySoundFile(SOUND_DONE);
    }
    // The inventory's messages: a stack of a carried bag came or went, or an item changed.
    void OnInventory(unsigned msgId, const uint32_t* words) {
        // A changed item has its id in words[0]; the bag messages have it in words[1] with the bag
        // in words[2].
        uint32_t itemId = words[msgId == UI_MSG_ITEM_CHANGED ? 0 : 1];
        bool changed = false;
        if (msgId == UI_MSG_ITEM_CHANGED)
            changed = VnElementCacheUpdateItem(itemId);
        else if (ItemCliIsBackpackBag(words[2]))
            changed = msgId == UI_MSG_BAG_ITEM_ADDED ? VnElementCacheAddItem(itemId) : VnElementCacheRemoveItem(itemId);
        // The cache calls return whether anything changed, so items that do not matter for
        // crafting stop here without a message to the rows.
        if (!changed) return;
        void* element = (void*)(uintptr_t)ItemCliGetElement(itemId);
        // The cache is already up to date at this point, which the entries need because they read
        // its totals while handling the message.
        FrameSendMsg(FrameGetChild(m_frameId, VN_CRAFT_CHILD_DETAIL), VN_CRAFT_ITEM_MSG_ELEMENT, element, nullptr);
        FrameId list = CtlViewGetContent(FrameGetChild(m_frameId, VN_CRAFT_CHILD_LIST));
        for (unsigned index = 0; index < m_items.Count(); ++index)
            FrameSendMsg(CtlFrameListGetItemFrameId(list, m_items[index]), VN_CRAFT_ITEM_MSG_ELEMENT, element, nullptr);
    }

private:
    void ListNotify(const FrameMsgNotify& notify) {
        FrameId detail = FrameGetChild(m_frameId, VN_CRAFT_CHILD_DETAIL);
        switch (notify.notifyId) {
        case CTL_FRAME_LIST_NOTIFY_ITEM: {
            // The list wraps the row's own notification in its data. A double click is turned into
            // a click on the Craft button, so both arrive in Craft.
            const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
            if (item.notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK)
                CtlBtnClick(FrameGetChild(m_frameId, VN_CRAFT_CHILD_CRAFT));
            break;
        }
        case CTL_FRAME_LIST_NOTIFY_DESELECTED:
            FrameSendMsg(detail, VN_ITEM_MSG_CLEAR, nullptr, nullptr);
            FrameShow(detail, 0);
            // Disabled here directly, without waiting for the emptied detail to report.
            FrameEnable(FrameGetChild(m_frameId, VN_CRAFT_CHILD_CRAFT), 0);
            break;
        case CTL_FRAME_LIST_NOTIFY_SELECTED: {
            FrameId list = CtlViewGetContent(notify.childId);
            VnItemInfo info = {};
            VnItemGetInfo(CtlFrameListGetItemFrameId(list, (unsigned)(uintptr_t)notify.data), &info);
            // The button is not touched in this case: the detail works out the new item and
            // reports through VN_ITEM_NOTIFY_ACTION.
            FrameSendMsg(detail, VN_ITEM_MSG_SET_ITEM, &info, nullptr);
            FrameShow(detail, 1);
            break;
        }
        }
    }
    // Checks that the quantity is still affordable, then collects whole stacks for each material
    // until the need is met. Any return before the send leaves the player's items and the page's
    // flags as they were.
    void Craft() {
        FrameId detail = FrameGetChild(m_frameId, VN_CRAFT_CHILD_DETAIL);
        uint32_t itemId = VnItemGetItemId(detail);
        ASSERT(itemId);
        uint32_t quantity = 0;
        // The entry answers this itself and asserts that it holds an item, so the item id has to
        // be checked first.
        FrameSendMsg(detail, VN_ITEM_MSG_GET_QUANTITY, nullptr, &quantity);
        const ItemFormula* formula = Formula(itemId);
        // The button is only enabled for an item the player can craft; a double click may come for any row.
        if (!formula || !ItemCliHasDetail(itemId) || Reachable(itemId, *formula) < quantity) return;
        // Three crafts with a multiplier of 2 make 6 units; a material with a count of 50 then
        // needs 300. Stacks of 250 and 120 give 250 and then 370, so both are sent.
        uint64_t units = (uint64_t)quantity * ItemCliGetFormulaCount(itemId);
        uint32_t stacks[MAX_STACKS];
        unsigned count = 0;
        for (unsigned index = 0; index < MaterialsOf(*formula); ++index) {
            unsigned element = MaterialElement(*formula, index);
            uint64_t need = units * MaterialCount(*formula, index);
            // Restarted for each material, since the position belongs to the enumeration of one
            // element.
            uint32_t cursor = 0;
            // The element test keeps an index beyond the table away from the cache; such a
            // material adds no stacks.
            for (uint64_t given = 0; given < need && element < ITEM_ELEMENTS;) {
                uint32_t stack = VnElementCacheEnumerate(element, &cursor);
                if (!stack) break;
                // The limit covers all materials together and is tested before the write, so the
                // index stays inside the array.
                if (count == MAX_STACKS) return TooManyStacks();
                stacks[count++] = stack;
                // Stacks count in full and no amounts are sent with them: the quote gets null
                // where the collector passes quantities.
                given += ItemCliGetQuantity(stack);
            }
        }
        // The byte cannot overflow, because the quantity was checked against Reachable, which
        // returns no more than 250.
        const uint8_t bytes[1] = {(uint8_t)quantity};
        CharCliSendTransactionQuote(CHAR_TRANSACTION_CRAFT, quantity * formula->cost, count, stacks, nullptr, 0, 1,
                                    &itemId, bytes);
        m_flags |= VN_PAGE_FLAG_ISSUED;
    }
    // The box shares its child code with the result shown by OnUpdate, so one still open is
    // destroyed before the new one is made.
    void TooManyStacks() {
        if (FrameId box = FrameGetChild(m_frameId, VN_CRAFT_CHILD_RESULT)) FrameDestroy(box);
        UiMessageBoxCreate(m_frameId, VN_CRAFT_CHILD_RESULT, TextEncodeId(TEXT_TOO_MANY), false, false);
    }

    uint32_t m_flags = 0;
    // Decides in OnFrameDestroy whether the cache goes away together with this page.
    bool m_ownsCache = false; // a second crafter page shares the first one's
    TArray<uint32_t> m_items; // the rows' codes
};

// The element costs: the shown slots right-aligned from the last, centred vertically.
class CVnCraftFormula : public CUiCtlFrame {
public:
    // All slots are created once, hidden, with their index as child code. Set then only shows,
    // hides and fills them, so layout and measuring can count on every slot existing.
    void OnFrameCreate(void*) override {
        unsigned style = SLOT_STYLE | FrameTestStyles(m_frameId, SLOT_STYLE_COUNT | SLOT_STYLE_TIP);
        for (unsigned slot = 0; slot < VN_CRAFT_FORMULA_SLOTS; ++slot)
            FrameShow(FrameCreate(m_frameId, style, slot, VnCraftElementProc, 0, nullptr), 0);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Moves leftwards from the last slot and skips hidden ones. In a width of 100, a last slot
        // 30 wide starts at 70 and one 40 wide before it at 30.
        float right = layout.width;
        for (unsigned slot = VN_CRAFT_FORMULA_SLOTS; slot-- > 0;) {
            FrameId child = FrameGetChild(m_frameId, slot);
            if (!FrameIsShown(child)) continue;
            Vec2 size = FrameGetPreferredSize(child);
            right -= size.x;
            FrameSetRect(child, {right, (layout.height - size.y) / 2}, size);
        }
    }
    // Widths add up and the tallest slot gives the height, which matches how the layout places
    // them. Hidden slots count towards neither.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        for (unsigned slot = 0; slot < VN_CRAFT_FORMULA_SLOTS; ++slot) {
            FrameId child = FrameGetChild(m_frameId, slot);
            if (!FrameIsShown(child)) continue;
            Vec2 size = FrameGetPreferredSize(child);
            measure.size[0] += size.x;
            measure.size[1] = std::max(measure.size[1], size.y);
        }
    }
    void Set(const VnCraftCost& cost) {
        // A number past the table is treated like no formula, and every slot is hidden.
        const ItemFormula* formula = cost.formula < ITEM_FORMULAS ? ConstItemGetFormula(cost.formula) : nullptr;
        unsigned shown = formula ? MaterialsOf(*formula) : 0;
        for (unsigned slot = 0; slot < VN_CRAFT_FORMULA_SLOTS; ++slot) {
            FrameId child = FrameGetChild(m_frameId, slot);
            FrameShow(child, slot < shown);
            if (slot >= shown) continue;
            unsigned element = MaterialElement(*formula, slot);
            // The need is the count times multiplier times quantity, in 64 bits from the first
            // factor on: 50, 2 and 3 make 300. The held total goes along so that the slot can
            // compare the two itself.
            VnCraftElementCost slotCost = {element,
                                           (uint64_t)MaterialCount(*formula, slot) * cost.multiplier * cost.quantity,
                                           CacheTotal(element)};
            FrameSendMsg(child, VN_CRAFT_MSG_SET, &slotCost, nullptr);
        }
        FrameUpdateRect(m_frameId);
    }
};

class CVnCraftElement : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        // The number is optional, so the other methods test for the count child before using it.
        if (FrameTestStyles(m_frameId, SLOT_STYLE_COUNT))
            FrameCreate(m_frameId, COUNT_STYLE, VN_CRAFT_ELEMENT_CHILD_COUNT, CtlTextProc, 0, nullptr);
        // An index of -1 stands for no picture until Set supplies an element; VnCraftElementImage
        // returns the same value for an element outside the table.
        const CtlImageListImage image = {s_elementImages, (unsigned)-1};
        FrameCreate(m_frameId, 0x300, VN_CRAFT_ELEMENT_CHILD_IMAGE, CtlImageListProc, (uintptr_t)&image, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // The image is at most 16 square and sits at the right, with the number directly before
        // it. In a slot of 60 by 20 with a number of 30 by 12, the image goes to 44, 2 and the
        // number to 14, 4.
        float side = std::min(layout.height, (float)ELEMENT_IMAGE_SIDE);
        FrameSetRect(FrameGetChild(m_frameId, VN_CRAFT_ELEMENT_CHILD_IMAGE),
                     {layout.width - side, (layout.height - side) / 2}, {side, side});
        if (FrameId count = FrameGetChild(m_frameId, VN_CRAFT_ELEMENT_CHILD_COUNT)) {
            Vec2 size = FrameGetPreferredSize(count);
            FrameSetRect(count, {layout.width - side - size.x, (layout.height - size.y) / 2}, size);
        }
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 count = {0, 0};
        if (FrameId text = FrameGetChild(m_frameId, VN_CRAFT_ELEMENT_CHILD_COUNT)) count = FrameGetPreferredSize(text);
        measure.size[0] = count.x + ELEMENT_IMAGE_SIDE;
        measure.size[1] = std::max(count.y, (float)ELEMENT_IMAGE_SIDE);
    }
    void Set(const VnCraftElementCost& cost) {
        CtlImageListSetImage(FrameGetChild(m_frameId, VN_CRAFT_ELEMENT_CHILD_IMAGE), s_elementImages,
                             VnCraftElementImage(cost.element));
        // Clamped only for the text. The comparisons with the held amount use the full 64-bit
        // need, so a huge cost is not mistaken for one that is met.
        uint32_t need = (uint32_t)std::min<uint64_t>(cost.need, UINT32_MAX);
        if (FrameId count = FrameGetChild(m_frameId, VN_CRAFT_ELEMENT_CHILD_COUNT)) {
            CtlTextSetCodedText(count, TextEncode(TEXT_NUMBER, 1, need, 0));
            const uint32_t color = cost.held >= cost.need ? ENOUGH_COLOR : SHORT_COLOR;
            FrameSendMsg(count, CTL_TEXT_MSG_SET_COLOR, (void*)&color, nullptr);
        }
        if (!FrameTestStyles(m_frameId, SLOT_STYLE_TIP)) return;
        const CodedString* name = cost.element < ITEM_ELEMENTS ? ItemCliGetElementName(cost.element) : nullptr;
        const CodedString* costText = TextEncode(TEXT_COST, 1, need, 10, name ? name : TextEncodeId(TEXT_UNNAMED), 0);
        // The subtraction is done only when too little is held. The clamped need cannot be below
        // the held amount then, because CacheTotal gives a 32-bit number.
        UiTipSetText(m_frameId, TIP_STYLE,
                     cost.held < cost.need ? TextEncode(TEXT_SHORT, 10, costText, 1, need - cost.held, 0)
                                           : TextEncode(TEXT_HELD, 10, costText, 0));
    }
};

class CVnCraftSkillPoint : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId text = FrameCreate(m_frameId, 0x300, 0, CtlTextMlProc, 0, nullptr);
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_COLOR, (void*)&POINTS_COLOR, nullptr);
        FrameId image = FrameCreate(m_frameId, 0x300, 1, CtlImgProc, 0, nullptr);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(POINTS_TEXTURE, path);
        HGrTexture texture = GrTextureLoad(path, 48);
        const uint32_t op = 7, opFlags = 18;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, 0x20003E0, 0);
        CtlImgSetImage(image, material, {ELEMENT_IMAGE_SIDE, ELEMENT_IMAGE_SIDE}, {1, 1}, {0, 0});
        // The handles are closed only after the texture has gone into the material and the
        // material into the image.
        HandleCloseSafe(material);
        HandleCloseSafe(texture);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float side = std::min(layout.height, (float)ELEMENT_IMAGE_SIDE);
        FrameSetRect(FrameGetChild(m_frameId, 1), {layout.width - side, (layout.height - side) / 2}, {side, side});
        // The number gets the whole width left of the image, which is the width OnFrameMeasure
        // asks for beside the image's 16.
        FrameSetRect(FrameGetChild(m_frameId, 0), {0, 0}, {layout.width - side, layout.height});
    }
    // The number's width and the image beside it.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 text = FrameGetPreferredSize(FrameGetChild(m_frameId, 0));
        measure.size[0] = text.x + ELEMENT_IMAGE_SIDE;
        measure.size[1] = std::max(text.y, (float)ELEMENT_IMAGE_SIDE);
    }
    // The cost is already the total for the chosen quantity. It is compared with the current stat
    // each time, so a change in skill points needs a new call, which Recompute makes through
    // DrawCosts.
    void Set(uint32_t cost) {
        FrameId text = FrameGetChild(m_frameId, 0);
        CtlTextMlSetCodedText(text, TextEncode(TEXT_NUMBER, 1, cost, 0));
        uint32_t held = CharCliGetStat(STAT_SKILL_POINTS);
        const CodedString* name = TextEncode(TEXT_COST, 1, cost, 10, TextEncodeId(TEXT_SKILL_POINTS), 0);
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_COLOR, (void*)(held < cost ? &POINTS_SHORT_COLOR : &POINTS_COLOR),
                     nullptr);
        // The shortage is computed only when fewer points are held than needed, so the unsigned
        // difference cannot wrap: 2 held against 5 gives 3.
        UiTipSetText(m_frameId, TIP_STYLE,
                     held < cost ? TextEncode(TEXT_SHORT, 10, name, 1, cost - held, 0)
                                 : TextEncode(TEXT_HELD, 10, name, 0));
    }
};

} // namespace

// The picture index equals the element number except that 38 and 40 are exchanged, so element 38
// shows picture 40. An element outside the table gives -1, for no picture.
unsigned VnCraftElementImage(unsigned element) {
    if (element >= ITEM_ELEMENTS) return (unsigned)-1;
    if (element == 38) return 40;
    if (element == 40) return 38;
    return element;
}

// The transaction and inventory messages registered in OnFrameCreate are taken here, before the
// general handler. The casts hold because UiCtlInstanceProc below is typed with the same class.
unsigned VnCraftProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_TRANSACTION_UPDATE:
        static_cast<CVnCraft*>(UiCtlInstanceGet(*header))->OnUpdate((const uint32_t*)data);
        return 0;
    case UI_MSG_TRANSACTION_DONE:
        static_cast<CVnCraft*>(UiCtlInstanceGet(*header))->OnDone((const uint32_t*)data);
        return 0;
    case UI_MSG_BAG_ITEM_ADDED:
    case UI_MSG_BAG_ITEM_REMOVED:
    case UI_MSG_ITEM_CHANGED:
        static_cast<CVnCraft*>(UiCtlInstanceGet(*header))->OnInventory(header->msgId, (const uint32_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnCraft>(header, data, result);
}

// Adds the crafting behaviour in front of VnItemProc. Cases that break still reach VnItemProc
// afterwards, while those that return 0 replace its handling entirely, as layout and measuring do.
unsigned VnCraftItemProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The slot must still be empty, since CreateCraftItem puts the derived object there before
        // VnItemProc sees the message.
        ASSERT(!*hdr.param);
        CreateCraftItem(hdr, *(const uintptr_t*)data);
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // A new quantity changes the totals but not what is affordable, so only the costs are
        // redrawn and the spinner's range is left alone.
        if (notify.childCode == VN_CRAFT_ITEM_CHILD_QUANTITY && notify.notifyId == VN_QUANTITY_NOTIFY_CHANGED)
            static_cast<CVnCraftItem*>(VnItemGet(hdr))->DrawCosts((uint32_t)(uintptr_t)notify.data);
        break;
    }
    case VN_ITEM_MSG_GET_QUANTITY: {
        CVnItem& entry = *VnItemGet(hdr);
        ASSERT_TEXT(entry.m_itemId && result, "itemId && quantity");
        *(uint32_t*)result = VnQuantityGetValue(FrameGetChild(hdr.frameId, VN_CRAFT_ITEM_CHILD_QUANTITY));
        return 0;
    }
    case VN_CRAFT_ITEM_MSG_ELEMENT:
        static_cast<CVnCraftItem*>(VnItemGet(hdr))->OnElement((unsigned)(uintptr_t)data);
        return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        const MathRect rect = {0, 0, layout.width, layout.height};
        // Both layouts place the same cost children, but the spinner and the description are
        // placed only in the detail.
        if (VnItemGet(hdr)->IsDetail())
            LayOutDetail(hdr.frameId, rect);
        else
            LayOutRow(hdr.frameId, rect);
        return 0;
    }
    case FRAME_MSG_MEASURE:
        MeasureEntry(hdr.frameId, VnItemGet(hdr)->IsDetail(), *(const FrameMsgMeasure*)data);
        return 0;
    case UI_MSG_GOLD_CHANGED:
        // An entry without an item has nothing to recompute. The false keeps the quantity the
        // player has chosen.
        if (CVnCraftItem* entry = static_cast<CVnCraftItem*>(VnItemGet(hdr)); entry->m_itemId && entry->IsDetail())
            entry->Recompute(false);
        return 0;
    case UI_MSG_CHAR_STAT_CHANGED:
        // The data here is the number of the changed stat itself and not a pointer to it, so it is
        // compared without being dereferenced.
        if (CVnCraftItem* entry = static_cast<CVnCraftItem*>(VnItemGet(hdr));
            entry->m_itemId && (uintptr_t)data == STAT_SKILL_POINTS)
            entry->Recompute(false);
        return 0;
    }
    return VnItemProc(header, data, result);
}

// The set message carries a pointer to a cost record, which is read during the call; the sender
// keeps it on its stack.
unsigned VnCraftFormulaProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == VN_CRAFT_MSG_SET) {
        static_cast<CVnCraftFormula*>(UiCtlInstanceGet(*header))->Set(*(const VnCraftCost*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnCraftFormula>(header, data, result);
}

unsigned VnCraftElementProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    // The images are loaded once for the class, and the message then goes on to the general
    // handler. Slots take the list when they are created, so it has to exist by then.
    case FRAME_MSG_CLASS_INIT: {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ELEMENT_ART, path);
        s_elementImages =
            FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {ELEMENT_IMAGE_SIDE, ELEMENT_IMAGE_SIDE},
                                        {ELEMENT_ART_SIDE, ELEMENT_ART_SIDE}, path, ITEM_ELEMENTS);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_elementImages);
        // Cleared so that a closed handle is not left in the shared variable.
        s_elementImages = nullptr;
        break;
    case VN_CRAFT_MSG_SET:
        static_cast<CVnCraftElement*>(UiCtlInstanceGet(*header))->Set(*(const VnCraftElementCost*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnCraftElement>(header, data, result);
}

// Uses the same set message as the formula frame, but the data is the cost itself stored in the
// pointer, so it must not be dereferenced.
unsigned VnCraftSkillPointProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == VN_CRAFT_MSG_SET) {
        static_cast<CVnCraftSkillPoint*>(UiCtlInstanceGet(*header))->Set((uint32_t)(uintptr_t)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnCraftSkillPoint>(header, data, result);
}
