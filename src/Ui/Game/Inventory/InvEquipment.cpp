/*
 * Shows what one agent wears: a slot for each equipment position around a doll, with the cape,
 * visibility menus, gold and buttons. Create builds the children while no agent is set;
 * INV_EQUIPMENT_MSG_SHOW_AGENT then leads to ShowAgent, which finds the agent's inventory, shows
 * or hides the parts meant for the player and refreshes the slots. Later item messages go through
 * RefreshItem, which compares them with the ids last shown. Requests of the user leave as
 * notifications or a broadcast, and the slots change with the item messages, not before.
 */
#include "Ui/Game/Inventory/InvEquipment.h"

#include <initializer_list>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Character/GmAgentDoll.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"

namespace {

// emptyBackground is the background sent to a slot that holds nothing; a worn item replaces it
// with INV_SLOT_BACKGROUND_SHOWN.
struct EquipSlot {
    const char16_t* name;
    unsigned emptyBackground;
};
// The index is the equip slot: it also gives the child code offset and the mask bit, so the order
// cannot change alone. Helm is 4, hence code INV_EQUIPMENT_CHILD_SLOT_FIRST + 4 and mask 16.
const EquipSlot kSlots[ITEM_EQUIP_SLOTS] = {
    {u"PrimaryHand", 6}, {u"SecondaryHand", 7}, {u"ChestArmor", 1}, {u"LegArmor", 3}, {u"Helm", 0},
    {u"Boots", 5},       {u"Gloves", 2},        {u"Costume1", 14},  {u"Costume2", 9},
};
// Entry 0 must stay the cape and 1 the helm: UpdateCape and ShowAgent address the menus by these
// offsets.
const char16_t* const kMenuNames[4] = {u"VisCape", u"VisHelm", u"VisCostume1", u"VisCostume2"};

constexpr unsigned BUTTON_STYLE = 0x40000, GOLD_STYLE = 0x9000;
constexpr TextStringId TEXT_EQUIP_SETS = 1160, TEXT_PVP_ITEM = 50515, TEXT_TEMPLATES_TIP = 54245;
constexpr TextStringId TEXT_GUILD_CAPE_TIP = 804, TEXT_CAPE_TIP = 805;
constexpr unsigned TIP_STYLE = 4096;
constexpr unsigned TIP_ANCHOR = 10, TIP_ALIGN = 5;
constexpr unsigned GUILD_STATUS_CAPE = 20;
constexpr uint32_t BACKGROUND_PLAYER = 134757, BACKGROUND_HERO = 229440;
constexpr uint32_t BACKGROUND_TEXTURE_FLAGS = 0x10, BACKGROUND_MATERIAL_FLAGS = 0x20003E0;

// The pane's own layout, for content without the form "Inventory-Equipment": the armour down the left, the hands,
// costumes and cape down the right, the doll between them and the buttons and gold along the bottom.
constexpr unsigned PANE_WIDTH = 293, PANE_HEIGHT = 292;
constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// Slots are 48 high and 52 apart, so y runs 6, 58, 110, 162, 214. The right column ends at 248 +
// 39 = 287, 6 short of the pane's width.
constexpr FrameFormControl kForm[] = {
    {INV_EQUIPMENT_CHILD_BACKGROUND, 0, 0, PANE_WIDTH, 266,
     FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
    {INV_EQUIPMENT_CHILD_DOLL, 72, 6, 149, 256, PLACED, 0, 0},
    {INV_EQUIPMENT_CHILD_SLOT_FIRST + 4, 6, 6, 39, 48, PLACED, 0, 0},     // helm
    {INV_EQUIPMENT_CHILD_SLOT_FIRST + 2, 6, 58, 39, 48, PLACED, 0, 0},    // chest
    {INV_EQUIPMENT_CHILD_SLOT_FIRST + 6, 6, 110, 39, 48, PLACED, 0, 0},   // gloves
    {INV_EQUIPMENT_CHILD_SLOT_FIRST + 3, 6, 162, 39, 48, PLACED, 0, 0},   // legs
    {INV_EQUIPMENT_CHILD_SLOT_FIRST + 5, 6, 214, 39, 48, PLACED, 0, 0},   // boots
    {INV_EQUIPMENT_CHILD_SLOT_FIRST + 0, 248, 6, 39, 48, PLACED, 0, 0},   // primary hand
    {INV_EQUIPMENT_CHILD_SLOT_FIRST + 1, 248, 58, 39, 48, PLACED, 0, 0},  // secondary hand
    {INV_EQUIPMENT_CHILD_SLOT_FIRST + 7, 248, 110, 39, 48, PLACED, 0, 0}, // costume 1
    {INV_EQUIPMENT_CHILD_SLOT_FIRST + 8, 248, 162, 39, 48, PLACED, 0, 0}, // costume 2
    {INV_EQUIPMENT_CHILD_CAPE, 248, 214, 39, 48, PLACED, 0, 0},
    {INV_EQUIPMENT_CHILD_VISIBILITY_FIRST + 0, 221, 226, 24, 24, PLACED, 0, 0},
    {INV_EQUIPMENT_CHILD_VISIBILITY_FIRST + 1, 48, 18, 24, 24, PLACED, 0, 0},
    {INV_EQUIPMENT_CHILD_VISIBILITY_FIRST + 2, 221, 122, 24, 24, PLACED, 0, 0},
    {INV_EQUIPMENT_CHILD_VISIBILITY_FIRST + 3, 221, 174, 24, 24, PLACED, 0, 0},
    {INV_EQUIPMENT_CHILD_EQUIP_SETS, 6, 268, 90, 20, PLACED, 0, 0},
    {INV_EQUIPMENT_CHILD_TEMPLATES, 100, 266, 23, 23, PLACED, 0, 0},
    {INV_EQUIPMENT_CHILD_PVP_ITEM, 127, 268, 70, 20, PLACED, 0, 0},
    {INV_EQUIPMENT_CHILD_GOLD, 200, 268, 87, 20, PLACED, 0, 0},
};

// Holds plain fields, allocated zeroed and freed without a destructor call; a member that owns
// memory would need more than MemFree.
struct InvEquipment {
    FrameId frameId;
    uint32_t agent;
    uint32_t container; // the inventory holding the agent's equipment, 0 for none
    // The item last sent to each slot, 0 for none; it lets RefreshItem find the slot an item has
    // just left.
    uint32_t shown[ITEM_EQUIP_SLOTS];
};

InvEquipment& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(InvEquipment*)*hdr.param;
}

FrameId Child(const InvEquipment& pane, unsigned code) {
    return FrameGetChild(pane.frameId, code);
}

void SetTextTip(FrameId frameId, TextStringId text) {
    const CodedString* tip = TextEncodeId(text);
    UiTipSetText(frameId, TIP_STYLE, tip);
}

FrameId Add(const InvEquipment& pane, unsigned style, unsigned code, FrameProc proc, uintptr_t param,
            const char16_t* name, int layer) {
    FrameId child = FrameCreate(pane.frameId, style, code, proc, param, name);
    FrameSetLayer(child, layer);
    return child;
}

FrameId AddButton(const InvEquipment& pane, unsigned code, TextStringId text, const char16_t* name, int layer) {
    FrameId button = Add(pane, BUTTON_STYLE, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), name, layer);
    FrameSubclass(button, UiCtlBtnProc, UI_CTL_BTN_SMALL, 0);
    return button;
}

bool ShowsControlled(const InvEquipment& pane) {
    // The first test keeps a pane without an agent from counting as the player's when no agent is
    // controlled either.
    return pane.agent && pane.agent == CharCliAgentGetControlled();
}

// The server may remove the inventory while the pane shows it: its slots then show empty.
uint32_t Equipped(const InvEquipment& pane, unsigned equipSlot, bool* visible) {
    *visible = false;
    // visible is already false here, so callers may pass an uninitialised bool.
    if (!pane.container || !ItemCliHasInventory(pane.container)) return 0;
    return ItemCliGetEquippedItem(pane.container, equipSlot, visible);
}

void Refresh(InvEquipment* pane, unsigned equipSlot) {
    if (equipSlot >= ITEM_EQUIP_SLOTS) FATAL("equipSlot < ITEM_EQUIP_SLOTS");
    // The slot frame must exist already, as its absence is fatal; Create therefore refreshes each
    // slot right after making it.
    FrameId slot = Child(*pane, equipSlot + INV_EQUIPMENT_CHILD_SLOT_FIRST);
    if (!slot) FATAL("slotFrame");
    bool visible = false;
    uint32_t item = Equipped(*pane, equipSlot, &visible);
    pane->shown[equipSlot] = item;
    uint32_t flags = 0;
    // A worn item that is set not to be seen is dimmed; an empty slot is not.
    if (item && !visible) flags |= INV_SLOT_FLAG_DIMMED;
    if (equipSlot < 2) flags |= INV_SLOT_FLAG_WEAPON_HAND;
    // On a hero the slots that count as armour are locked; the bit tested for the helm, for
    // example, is 1 << 4 = 16.
    if (GmItemEquipMaskHasArmor(1u << equipSlot) && CharCliHeroGetByAgent(pane->agent)) flags |= INV_SLOT_FLAG_LOCKED;
    FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, (void*)(uintptr_t)item, nullptr);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, (void*)(uintptr_t)flags, nullptr);
    unsigned background = item ? (unsigned)INV_SLOT_BACKGROUND_SHOWN : kSlots[equipSlot].emptyBackground;
    FrameSendMsg(slot, INV_SLOT_MSG_SET_BACKGROUND, (void*)(uintptr_t)background, nullptr);
}

void RefreshAll(InvEquipment* pane) {
    for (unsigned equipSlot = 0; equipSlot < ITEM_EQUIP_SLOTS; ++equipSlot)
        Refresh(pane, equipSlot);
}

void RefreshItem(InvEquipment* pane, uint32_t itemId) {
    for (unsigned equipSlot = 0; equipSlot < ITEM_EQUIP_SLOTS; ++equipSlot) {
        bool visible;
        uint32_t now = Equipped(*pane, equipSlot, &visible);
        // Both are compared: after an unequip the item may remain just in shown, after an equip
        // just in the inventory. Refresh then brings shown up to date.
        if (pane->shown[equipSlot] == itemId || now == itemId) Refresh(pane, equipSlot);
    }
}

// The cape slot tells whether the player's guild has a cape; its menu shows with one.
void UpdateCape(const InvEquipment& pane) {
    bool guildCape = GuildCliGetStatus(0) >= GUILD_STATUS_CAPE;
    // Needs both conditions, which is why ShowAgent leaves this menu out of its own list and calls
    // here.
    FrameShow(Child(pane, INV_EQUIPMENT_CHILD_VISIBILITY_FIRST), guildCape && ShowsControlled(pane));
    FrameId cape = Child(pane, INV_EQUIPMENT_CHILD_CAPE);
    // This pane sends the cape slot no item; background and tip alone tell the state.
    unsigned background = guildCape ? INV_SLOT_BACKGROUND_GUILD_CAPE : INV_SLOT_BACKGROUND_CAPE;
    FrameSendMsg(cape, INV_SLOT_MSG_SET_BACKGROUND, (void*)(uintptr_t)background, nullptr);
    SetTextTip(cape, guildCape ? TEXT_GUILD_CAPE_TIP : TEXT_CAPE_TIP);
}

void SetBackground(const InvEquipment& pane, bool controlled) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(controlled ? BACKGROUND_PLAYER : BACKGROUND_HERO, path);
    HGrTexture texture = GrTextureLoad(path, BACKGROUND_TEXTURE_FLAGS);
    const uint32_t texOp = 7;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, nullptr, nullptr, nullptr, BACKGROUND_MATERIAL_FLAGS, 0);
    CtlImgSetImage(Child(pane, INV_EQUIPMENT_CHILD_BACKGROUND), material, {256, 256}, {1, 1}, {0, 0});
    // Both handles are closed before returning and none is kept, so each change of agent loads the
    // picture again.
    HandleClose(material);
    HandleClose(texture);
}

void ShowAgent(InvEquipment* pane, uint32_t agent) {
    // A new pane has agent 0, so a message with 0 does nothing until an agent has been shown;
    // naming the same agent again does nothing either.
    if (agent == pane->agent) return;
    pane->agent = agent;
    pane->container = agent ? GmItemGetAgentEquipment(agent) : 0;
    // Logged once and replaced by 0, after which Equipped returns no item for any slot.
    if (pane->container && !ItemCliHasInventory(pane->container)) {
        LogMsgA(LOG_TYPE_ERROR, "InvEquipment: agent %u wears inventory %u, which the client does not hold", agent,
                pane->container);
        pane->container = 0;
    }
    // Read after pane->agent is set, since ShowsControlled looks at the new agent.
    bool controlled = ShowsControlled(*pane);
    SetBackground(*pane, controlled);
    // A hero shows neither the player's gold and cape nor costumes.
    static const unsigned kPlayerOnly[] = {INV_EQUIPMENT_CHILD_EQUIP_SETS,
                                           INV_EQUIPMENT_CHILD_GOLD,
                                           INV_EQUIPMENT_CHILD_CAPE,
                                           INV_EQUIPMENT_CHILD_VISIBILITY_FIRST + 1,
                                           INV_EQUIPMENT_CHILD_SLOT_FIRST + 7,
                                           INV_EQUIPMENT_CHILD_SLOT_FIRST + 8,
                                           INV_EQUIPMENT_CHILD_VISIBILITY_FIRST + 2,
                                           INV_EQUIPMENT_CHILD_VISIBILITY_FIRST + 3};
    for (unsigned code : kPlayerOnly)
        FrameShow(Child(*pane, code), controlled);
    // Agent and container must be stored before these two: UpdateCape asks who is shown and
    // RefreshAll reads the container.
    UpdateCape(*pane);
    RefreshAll(pane);
    FrameSendMsg(Child(*pane, INV_EQUIPMENT_CHILD_DOLL), GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)agent, nullptr);
    FrameSendMsg(Child(*pane, INV_EQUIPMENT_CHILD_TEMPLATES), TEMPLATES_STORAGE_MENU_MSG_SET_AGENT,
                 (void*)(uintptr_t)agent, nullptr);
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    // Zeroed, so agent and container are 0 and the refreshes below draw empty slots.
    InvEquipment* pane = (InvEquipment*)ALLOCZERO(sizeof(InvEquipment));
    pane->frameId = hdr.frameId;
    *hdr.param = pane;
    Add(*pane, 0, INV_EQUIPMENT_CHILD_BACKGROUND, CtlImgProc, 0, u"Background", 0);
    AddButton(*pane, INV_EQUIPMENT_CHILD_EQUIP_SETS, TEXT_EQUIP_SETS, u"ConfigEquipSets", 4);
    Add(*pane, 0, INV_EQUIPMENT_CHILD_DOLL, GmAgentDollProc, 0, u"Doll", 1);
    for (unsigned equipSlot = 0; equipSlot < ITEM_EQUIP_SLOTS; ++equipSlot) {
        FrameId slot =
            Add(*pane, 0, equipSlot + INV_EQUIPMENT_CHILD_SLOT_FIRST, InvSlotProc, 0, kSlots[equipSlot].name, 2);
        // One bit for each equip slot, so slot 3 takes mask 8.
        FrameSendMsg(slot, INV_SLOT_MSG_SET_EQUIP_MASK, (void*)(uintptr_t)(1u << equipSlot), nullptr);
        Refresh(pane, equipSlot);
    }
    FrameId gold = Add(*pane, GOLD_STYLE, INV_EQUIPMENT_CHILD_GOLD, GmGoldProc, 0, u"Gold", 5);
    FrameAddClass(gold, UiCtlBorderProc, 0);
    bool pvp = CharCliIsPvpCharacter();
    // Outside an outpost, or for other characters, this child is not made at all, though kForm
    // still has a row for it.
    if (pvp && MissionCliGetMap() == MISSION_MAP_OUTPOST)
        AddButton(*pane, INV_EQUIPMENT_CHILD_PVP_ITEM, TEXT_PVP_ITEM, u"PvpItem", 3);
    FrameId cape = Add(*pane, 0, INV_EQUIPMENT_CHILD_CAPE, InvSlotProc, 0, u"Cape", 2);
    FrameSetTooltipStyle(cape, TIP_ANCHOR, TIP_ALIGN, {0, 0});
    // Equipment templates are for PvP characters: the others have the menu hidden.
    FrameId templates = Add(*pane, pvp ? 0u : (unsigned)FRAME_STYLE_HIDDEN, INV_EQUIPMENT_CHILD_TEMPLATES,
                            TemplatesStorageMenuProc, 0, u"SaveLoad", 3);
    FrameSendMsg(templates, TEMPLATES_STORAGE_MENU_MSG_SET_TYPE, (void*)(uintptr_t)1, nullptr);
    SetTextTip(templates, TEXT_TEMPLATES_TIP);
    FrameSetTooltipStyle(templates, TIP_ANCHOR, TIP_ALIGN, {0, 0});
    for (unsigned menu = 0; menu < 4; ++menu)
        Add(*pane, 0, menu + INV_EQUIPMENT_CHILD_VISIBILITY_FIRST, InvVisibilityStatusProc, menu, kMenuNames[menu], 3);
    FrameRegisterForm(hdr.frameId, u"Inventory-Equipment", PANE_WIDTH, PANE_HEIGHT, std::size(kForm), kForm);
    for (unsigned code : {UI_MSG_EQUIP_TARGET_QUERY, UI_MSG_GUILD_UPDATE, UI_MSG_GUILD_RESET, UI_MSG_GUILD_STATUS})
        FrameRegisterMsg(hdr.frameId, code);
    for (unsigned code : {UI_MSG_ITEM_CHANGED, UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_UNEQUIPPED})
        FrameRegisterMsg(hdr.frameId, code);
    // Comes last, as it needs both the cape slot and the first menu. No agent is set yet, so that
    // menu starts hidden.
    UpdateCape(*pane);
}

void ChildNotify(const InvEquipment& pane, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case INV_EQUIPMENT_CHILD_EQUIP_SETS:
    case INV_EQUIPMENT_CHILD_PVP_ITEM:
        // Other notifications of the two buttons end here and do not reach the slot test below.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        FrameNotify(pane.frameId,
                    notify.childCode == INV_EQUIPMENT_CHILD_EQUIP_SETS ? INV_EQUIPMENT_NOTIFY_EQUIP_SETS
                                                                       : INV_EQUIPMENT_NOTIFY_PVP_ITEM,
                    nullptr, nullptr);
        return;
    }
    // Unsigned, so a code below the first slot wraps round to a huge number (one below gives
    // 4294967295) and a single comparison rejects both sides.
    unsigned equipSlot = notify.childCode - INV_EQUIPMENT_CHILD_SLOT_FIRST;
    if (equipSlot >= ITEM_EQUIP_SLOTS || notify.notifyId != INV_SLOT_NOTIFY_EQUIP) return;
    uint32_t item = (uint32_t)(uintptr_t)notify.data;
    // Nothing is sent when the slot already shows the item or no agent is shown.
    if (item == pane.shown[equipSlot] || !pane.agent) return;
    const uint32_t use[2] = {item, pane.agent};
    // shown is left alone: the slot changes when UI_MSG_ITEM_EQUIPPED or another item message
    // arrives.
    FrameBroadcastMsg(UI_MSG_ITEM_USE_ON_AGENT, use, nullptr);
}

} // namespace

unsigned InvEquipmentProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Handled before Get, whose assert needs the state that Create stores.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    InvEquipment& pane = Get(hdr);
    // Meant for the UI messages; INV_EQUIPMENT_MSG_SHOW_AGENT passes its value in the pointer and
    // must not be read through words.
    const uint32_t* words = (const uint32_t*)data;
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // pane must not be touched after this; the break leads straight to the default procedure,
        // which does not use it.
        MemFree(&pane);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(pane, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = PANE_WIDTH;
        measure.size[1] = PANE_HEIGHT;
        return 0;
    }
    case INV_EQUIPMENT_MSG_SHOW_AGENT: ShowAgent(&pane, (uint32_t)(uintptr_t)data); return 0;
    case UI_MSG_EQUIP_TARGET_QUERY:
        // The asker must supply room for the answer, which is 0 while no agent is shown.
        if (!result) FATAL("selectedAgentId");
        *(uint32_t*)result = pane.agent;
        break;
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET: UpdateCape(pane); break;
    case UI_MSG_GUILD_STATUS:
        // Word 0 is a guild id; news of other guilds leaves the cape slot as it is.
        if (words[0] == GuildCliGetPlayerGuildId()) UpdateCape(pane);
        break;
    // These two carry the item in word 1, UI_MSG_ITEM_CHANGED in word 0.
    case UI_MSG_ITEM_EQUIPPED:
    case UI_MSG_ITEM_UNEQUIPPED: RefreshItem(&pane, words[1]); break;
    case UI_MSG_ITEM_CHANGED: RefreshItem(&pane, words[0]); break;
    }
    return FrameDefProc(header, data, result);
}
