// The agent portrait: picks the figure for its agent (the player's own, a character from its appearance word, or
// a copy of what the agent view shows), keeps its equipment and cape current, and takes items dropped on it.
// UI thread only.
#include "Ui/Game/Character/GmAgentDoll.h"

#include <new>

#include "AgentView/AgentView.h"
#include "AgentView/AvServices.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/UiCharModel.h"

namespace {

constexpr unsigned VIEW_STYLE = 0x4080, VIEW_STYLE_BACKGROUND = 0x5080;
// These two ids are private to the overlay. They start in the range that the portrait's own
// procedure refuses, so they must be sent to the overlay child and not to the portrait.
constexpr unsigned OVERLAY_MSG_HOVER = FRAME_MSG_EX, OVERLAY_MSG_SELECTED = FRAME_MSG_EX + 1;
constexpr uint32_t OVERLAY_ART_SELECTED = 257163, OVERLAY_ART_HOVER = 265544;
constexpr unsigned VIEW_FIT = 3;
constexpr uint32_t HIDE_FIT_PARTS = 0xFF70;
constexpr unsigned APPEARANCE_PROFESSION = 3;
constexpr unsigned SHOWN_EQUIP_ENTRIES = 5;
constexpr uint32_t TALL_HERO = 16;
// The DRAG values say what is being dragged, the DROP values are the portrait's answers to a drag
// query. The drop message hands the answer back in its accept field.
constexpr unsigned DRAG_GOLD = 4, DRAG_ITEM = 5, DROP_GOLD = 5, DROP_EQUIP = 6;
constexpr unsigned MAP_OUTPOST = 0, MAP_EXPLORABLE = 1;
constexpr uint32_t MISSION_HIDES_BACK = 0x40000, MISSION_SHOWS_BACK = 0x40000000;
// Create registers the portrait for each of these. A message added here also needs a case in
// GmAgentDollProc and in OnUiMsg, or it would arrive and go to the default procedure.
const unsigned s_uiMsgs[] = {UI_MSG_AGENT_VIEW_CREATED, UI_MSG_HERO_POOL_UPDATE, UI_MSG_EQUIP_DISPLAY_FLAGS,
                             UI_MSG_GUILD_UPDATE,       UI_MSG_GUILD_RESET,      UI_MSG_GUILD_CAPE_CHANGED,
                             UI_MSG_ITEM_EQUIPPED,      UI_MSG_ITEM_UNEQUIPPED};

// An agent of 0 means an empty portrait. The cape is a copy owned by this state and is freed when
// it is replaced or when the frame is destroyed.
struct GmAgentDoll {
    FrameId frameId;
    uint32_t agent;
    GuildCape* cape; // overrides the guild's
};

FrameId View(const GmAgentDoll& doll) {
    return FrameGetChild(doll.frameId, GM_AGENT_DOLL_CHILD_VIEW);
}

void ViewSend(const GmAgentDoll& doll, unsigned msgId, const void* data) {
    FrameSendMsg(View(doll), msgId, (void*)data, nullptr);
}

// Sends the word inside the pointer argument, as the doll expects for its appearance and its part
// mask. Messages whose data is a structure or an array go through ViewSend.
void ViewSendWord(const GmAgentDoll& doll, unsigned msgId, uint32_t word) {
    FrameSendMsg(View(doll), msgId, (void*)(uintptr_t)word, nullptr);
}

// The doll reads the three words as item, slot and dye. Item 0 empties the slot, and the dye sent
// from here is 0.
void SetSlot(const GmAgentDoll& doll, uint32_t item, unsigned slot) {
    const uint32_t words[3] = {item, slot, 0};
    ViewSend(doll, GM_DOLL_MSG_SET_ITEM, words);
}

// The appearance word of a character the agent view knows; 0 for any other agent.
uint32_t Appearance(uint32_t agent) {
    return AvGetType(agent) == AV_TYPE_CHAR ? CharCliAgentGetAppearance(agent) : 0;
}

// The test for agent 0 comes first so that an empty portrait does not pass for the player's if no
// agent is controlled and that id is 0 too.
bool ShowsPlayer(const GmAgentDoll& doll) {
    return doll.agent && doll.agent == CharCliAgentGetControlled();
}

// The figure: its own composite for the player and for a character with an appearance word, else a copy of the
// agent view's.
void Model(const GmAgentDoll& doll) {
    uint32_t agent = doll.agent;
    if (ShowsPlayer(doll)) {
        CompositeSummary summary = {};
        CompositeGetSummary(nullptr, &summary);
        // The null composite must go first. A doll that still held a supplied composite would only
        // store the appearance word; the null makes it give that composite up and build a figure
        // of its own.
        ViewSend(doll, GM_DOLL_MSG_SET_COMPOSITE, nullptr);
        ViewSendWord(doll, GM_DOLL_MSG_SET_APPEARANCE, summary.appearance);
        return;
    }
    if (uint32_t appearance = Appearance(agent)) {
        ViewSend(doll, GM_DOLL_MSG_SET_COMPOSITE, nullptr);
        ViewSendWord(doll, GM_DOLL_MSG_SET_APPEARANCE, appearance);
        for (unsigned i = 0; i < SHOWN_EQUIP_ENTRIES; ++i) {
            uint32_t entry = CharCliAgentGetModelPart(agent, i);
            // The low half of an entry is the item and the high half a second value passed along
            // with it: 0x00020123 is sent as 0x123 and 2. An entry whose low half is 0 is an empty
            // place.
            if (!(entry & 0xFFFF)) continue;
            const uint32_t words[3] = {entry & 0xFFFF, entry >> 16, CharCliAgentGetModelPartExtra(agent, i)};
            ViewSend(doll, GM_DOLL_MSG_COMPOSITE_ITEM, words);
        }
        return;
    }
    HModel model = nullptr;
    HComposite composite = nullptr;
    AvCreateCharModelCopy(agent, &model, &composite);
    // Only the composite is wanted, because the doll takes the model from it. Without a composite
    // the doll keeps what it shows; UI_MSG_AGENT_VIEW_CREATED for this agent runs Model again.
    HandleCloseSafe(model);
    if (!composite) return;
    const HeroEntry* hero = CharCliHeroGetByAgent(agent);
    ViewSend(doll, hero && hero->hero == TALL_HERO ? GM_DOLL_MSG_SET_COMPOSITE_TALL : GM_DOLL_MSG_SET_COMPOSITE,
             &composite);
    // The doll has duplicated the handle while handling the message, so this one can be closed.
    HandleClose(composite);
}

// Turns the player's display settings into the doll's flags with the sense reversed: a setting bit
// that is clear sets a doll flag. The settings come in pairs, the higher bit of each for an
// outpost and the lower for an explorable map. A settings word of 0x0A gives 0xC in an outpost and
// 0xF in an explorable map. Other agents get 0.
void EquipFlags(const GmAgentDoll& doll) {
    uint32_t set = 0;
    if (ShowsPlayer(doll)) {
        uint32_t f = CharCliGetEquipDisplayFlags();
        switch (MissionCliGetMap()) {
        case MAP_OUTPOST:
            set = (f & 0x2 ? 0 : 0x1) | (f & 0x8 ? 0 : 0x2) | (f & 0x20 ? 0 : 0x4) | (f & 0x80 ? 0 : 0x8);
            break;
        case MAP_EXPLORABLE: {
            set = (f & 0x1 ? 0 : 0x1) | (f & 0x4 ? 0 : 0x2) | (f & 0x10 ? 0 : 0x4) | (f & 0x40 ? 0 : 0x8);
            uint32_t mission = MissionCliGetMissionFlags();
            // The mission can force flags 0xC whatever the player has set, unless its other flag
            // is present as well.
            if ((mission & MISSION_HIDES_BACK) && !(mission & MISSION_SHOWS_BACK)) set |= 0xC;
            break;
        }
        }
        // An overriding cape outweighs both the settings and the map: flag 0x1 is taken away and
        // 0xC is put in.
        if (doll.cape) set = (set & ~0x1u) | 0xC;
    }
    // The first word is the mask to clear. With all its bits set, the second word replaces the
    // doll's flags entirely and nothing stays from the agent shown before.
    const uint32_t words[2] = {~0u, set};
    ViewSend(doll, GM_DOLL_MSG_FLAGS, words);
}

void Cape(const GmAgentDoll& doll) {
    const GuildCape* cape = doll.cape;
    // The override comes first, then the guild's cape for the player's own figure. For other
    // agents null is sent, which removes the cape of the agent shown before.
    if (!cape && ShowsPlayer(doll)) cape = GuildCliGetCape(GuildCliGetPlayerGuildId());
    ViewSend(doll, GM_DOLL_MSG_CAPE, cape);
    // The flags depend on whether there is an override, so they are worked out again with each
    // change of cape.
    EquipFlags(doll);
}

void Equipment(const GmAgentDoll& doll) {
    uint32_t inventory = GmItemGetAgentEquipment(doll.agent);
    if (!inventory) return;
    // A character with an appearance word gets only slots 0 and 1 from its inventory; other agents
    // get the full range. An equipped item that is not visible is sent as 0, so its slot stays
    // empty on the figure.
    unsigned slots = Appearance(doll.agent) ? 2 : UI_CHAR_MODEL_ITEMS;
    for (unsigned slot = 0; slot < slots; ++slot) {
        bool visible = false;
        uint32_t item = ItemCliGetEquippedItem(inventory, slot, &visible);
        SetSlot(doll, visible ? item : 0, slot);
    }
}

// The agent is stored first because the helpers read it from the state. The slots are emptied
// before the new figure is made, so the last agent's items are not put on it; then come figure,
// cape and equipment. Setting the same agent again does nothing and is no way to refresh the
// portrait.
void SetAgent(GmAgentDoll& doll, uint32_t agent) {
    if (agent == doll.agent) return;
    doll.agent = agent;
    FrameId view = View(doll);
    FrameShow(view, agent != 0);
    if (!agent) {
        FrameClearTooltip(doll.frameId);
        return;
    }
    for (unsigned slot = 0; slot < UI_CHAR_MODEL_ITEMS; ++slot)
        SetSlot(doll, 0, slot);
    Model(doll);
    Cape(doll);
    Equipment(doll);
    if (FrameTestStyles(doll.frameId, GM_AGENT_DOLL_STYLE_NAME_TIP) && AvGetType(agent) == AV_TYPE_CHAR) {
        const CodedString* name = CharCliAgentGetName(agent);
        if (!name) return;
        UiTipSetText(doll.frameId, 0, name);
        FrameSetTooltipStyle(doll.frameId, 4, 2, {0, 0});
    }
}

// Takes a copy, so the sender may release its own cape afterwards. Null ends the override, and
// Cape then falls back to the guild's.
void SetCapeOverride(GmAgentDoll& doll, const GuildCape* cape) {
    if (doll.cape) MemFree(doll.cape);
    doll.cape = cape ? new (ALLOC(sizeof(GuildCape))) GuildCape(*cape) : nullptr;
    Cape(doll);
}

// The overlay's borders: bit 1 the selection under the figure's layer 0, bit 0 the hover on layer 5.
unsigned OverlayProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (!hdr->param) return FrameDefProc(hdr, data, result);
    // The two bits live directly in the frame's parameter word. Nothing is allocated for the
    // overlay, so it has nothing to free.
    uintptr_t& bits = *(uintptr_t*)hdr->param;
    switch (hdr->msgId) {
    case OVERLAY_MSG_HOVER:
    case OVERLAY_MSG_SELECTED: {
        uintptr_t bit = hdr->msgId == OVERLAY_MSG_HOVER ? 1 : 2;
        uintptr_t next = data ? bits | bit : bits & ~bit;
        // Only a real change causes a redraw. With bits at 1, switching the selection on gives 3
        // and redraws; switching it on again stops here.
        if (next == bits) return 0;
        bits = next;
        FrameInvalidateRect(hdr->frameId);
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        MathRect around = {build.frame.x0 - 4, build.frame.y0 - 4, build.frame.x1 + 4, build.frame.y1 + 4};
        char16_t path[FILE_ID_PATH_CHARS];
        if (bits & 2) {
            FileIdToPath(OVERLAY_ART_SELECTED, path);
            FrameAddArtBorder(hdr->frameId, &around, path, {32, 32}, 7, 0, 0, nullptr);
        }
        if (bits & 1) {
            FileIdToPath(OVERLAY_ART_HOVER, path);
            FrameAddArtBorder(hdr->frameId, &around, path, {32, 32}, 7, 0, 5, nullptr);
        }
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The overlay is created by the first hover or selection message, so a portrait that gets neither
// has no such child. Its mouse flags are all cleared to let the pointer reach the figure.
void OverlaySend(const GmAgentDoll& doll, unsigned msgId, uintptr_t flag) {
    FrameId overlay = FrameGetChild(doll.frameId, GM_AGENT_DOLL_CHILD_OVERLAY);
    if (!overlay) {
        overlay =
            FrameCreate(doll.frameId, FRAME_STYLE_FILL_PARENT, GM_AGENT_DOLL_CHILD_OVERLAY, OverlayProc, 0, nullptr);
        FrameSetLayer(overlay, 2);
        FrameSetMouseFlags(overlay, 0, ~0u);
    }
    FrameSendMsg(overlay, msgId, (void*)flag, nullptr);
}

// An answer of 0 refuses the drag. Gold is taken only by the player's own portrait, and only while
// there is some to withdraw. An item needs an agent with an equipment inventory and must itself be
// valid and equippable; armor is refused if the agent is a hero.
void DragQuery(const GmAgentDoll& doll, const FrameDragMsg& drag) {
    unsigned answer = 0;
    if (drag.dragWord == DRAG_GOLD && ShowsPlayer(doll) && GmGoldEditGetWithdrawMax()) answer = DROP_GOLD;
    if (drag.dragWord == DRAG_ITEM && doll.agent && GmItemGetAgentEquipment(doll.agent)) {
        uint32_t item = (uint32_t)(uintptr_t)drag.data;
        if (ItemCliValidate(item) && ItemCliIsEquippable(item)) {
            bool armor = GmItemEquipMaskHasArmor(ItemCliTypeGetEquipMask(ItemCliGetData(item)->type));
            if (!armor || !CharCliHeroGetByAgent(doll.agent)) answer = DROP_EQUIP;
        }
    }
    if (drag.acceptPtr) *drag.acceptPtr = answer;
}

void Create(const FrameMsgHdr& hdr) {
    GmAgentDoll* doll = new (ALLOC(sizeof(GmAgentDoll))) GmAgentDoll{hdr.frameId, 0, nullptr};
    *hdr.param = doll;
    // Gold and items are let go over the portrait: without the flag the pointer's drop never asks it.
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    if (hdr.style & GM_AGENT_DOLL_STYLE_BORDER) {
        FrameId border =
            FrameCreate(hdr.frameId, FRAME_STYLE_FILL_PARENT, GM_AGENT_DOLL_CHILD_BORDER, UiCtlBorderProc, 0, nullptr);
        FrameSetLayer(border, 1);
        FrameSetMouseFlags(border, 0, ~0u);
    }
    unsigned viewStyle = (hdr.style & GM_AGENT_DOLL_STYLE_BACKGROUND) ? VIEW_STYLE_BACKGROUND : VIEW_STYLE;
    FrameId view = FrameCreate(hdr.frameId, viewStyle, GM_AGENT_DOLL_CHILD_VIEW, GmDollProc, 0, nullptr);
    FrameSetLayer(view, 0);
    // The view stays hidden until SetAgent gives it an agent to show.
    FrameShow(view, 0);
    for (unsigned msgId : s_uiMsgs)
        FrameRegisterMsg(hdr.frameId, msgId);
}

// Frees what the portrait owns and clears the parameter, so that a message arriving later takes
// the default path in GmAgentDollProc.
void Destroy(const FrameMsgHdr& hdr) {
    GmAgentDoll* doll = (GmAgentDoll*)*hdr.param;
    if (doll->cape) MemFree(doll->cape);
    MemFree(doll);
    *hdr.param = nullptr;
}

// These messages concern agents and inventories in general, so each case first checks that it is
// about the agent shown. The data differs: for the created view it is the agent id itself, for the
// hero and item messages it points to words, so it must not be read before the case is known.
void OnUiMsg(GmAgentDoll& doll, unsigned msgId, const void* data) {
    const uint32_t* words = (const uint32_t*)data;
    switch (msgId) {
    case UI_MSG_AGENT_VIEW_CREATED:
        // Only the figure is made again. The doll keeps its items and puts them on the new one.
        if (doll.agent && (uint32_t)(uintptr_t)data == doll.agent) Model(doll);
        break;
    case UI_MSG_HERO_POOL_UPDATE:
        if (doll.agent && words[1] == doll.agent) Model(doll);
        break;
    case UI_MSG_EQUIP_DISPLAY_FLAGS:
        if (ShowsPlayer(doll)) EquipFlags(doll);
        break;
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_CAPE_CHANGED:
        if (doll.agent) Cape(doll);
        break;
    case UI_MSG_ITEM_EQUIPPED:
    case UI_MSG_ITEM_UNEQUIPPED:
        // The words are inventory, item, slot and visibility. The slot is checked against the
        // doll's range here; an item taken off, or one that is not visible, empties the slot.
        if (!doll.agent || words[0] != GmItemGetAgentEquipment(doll.agent) || words[2] >= UI_CHAR_MODEL_ITEMS) break;
        SetSlot(doll, msgId == UI_MSG_ITEM_EQUIPPED && words[3] ? words[1] : 0, words[2]);
        break;
    }
}

} // namespace

unsigned GmAgentDollProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // The ids in this range belong to the doll inside. The portrait's own messages begin at
    // GM_DOLL_MSG_EX, so one meant for the doll but sent here is caught.
    ASSERT_TEXT(!((hdr.msgId >= FRAME_MSG_EX) && (hdr.msgId < GM_DOLL_MSG_EX)),
                "!((hdr.msgId >= FRAME_MSG_EX) && (hdr.msgId < DOLL_MSG_EX))");
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    case FRAME_MSG_DESTROY: Destroy(hdr); return FrameDefProc(header, data, result);
    }
    if (!hdr.param || !*hdr.param) return FrameDefProc(header, data, result);
    GmAgentDoll& doll = *(GmAgentDoll*)*hdr.param;
    const uint32_t* words = (const uint32_t*)data;
    switch (hdr.msgId) {
    case GM_AGENT_DOLL_MSG_SET_AGENT: SetAgent(doll, (uint32_t)(uintptr_t)data); return 0;
    case GM_AGENT_DOLL_MSG_BACKGROUND_COLOR:
        ASSERT_TEXT(FrameTestStyles(doll.frameId, GM_AGENT_DOLL_STYLE_BACKGROUND),
                    "FrameTestStyles(m_frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND)");
        ViewSend(doll, GM_DOLL_MSG_BACKGROUND_COLOR, data);
        // The doll draws nothing without a model, its background included. A default appearance
        // gives it one, and the full part mask keeps the figure itself out of the picture.
        if (!doll.agent) {
            ViewSendWord(doll, GM_DOLL_MSG_SET_APPEARANCE, CharCliAppearanceEncode(APPEARANCE_PROFESSION, 1));
            ViewSendWord(doll, GM_DOLL_MSG_PART_MASK, ~0u);
        }
        return 0;
    case GM_AGENT_DOLL_MSG_HOVER: OverlaySend(doll, OVERLAY_MSG_HOVER, (uintptr_t)data); return 0;
    case GM_AGENT_DOLL_MSG_SELECTED: OverlaySend(doll, OVERLAY_MSG_SELECTED, (uintptr_t)data); return 0;
    case GM_AGENT_DOLL_MSG_INPUT: ViewSend(doll, GM_DOLL_MSG_INPUT, data); return 0;
    case GM_AGENT_DOLL_MSG_CAPE: SetCapeOverride(doll, (const GuildCape*)data); return 0;
    case GM_AGENT_DOLL_MSG_VIEW_MODE:
        ViewSend(doll, GM_DOLL_MSG_VIEW_MODE, data);
        // Parts are hidden only when the fitted mode is asked for with the immediate word set. Any
        // other request puts the mask back to 0, which shows the whole figure again.
        ViewSendWord(doll, GM_DOLL_MSG_PART_MASK, words[0] == VIEW_FIT && words[1] ? HIDE_FIT_PARTS : 0);
        return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Only the view's notifications are handled. The press and the mouse-over are passed on
        // under the portrait's own ids, so a parent need not know the doll.
        if (notify.childCode != GM_AGENT_DOLL_CHILD_VIEW) break;
        if (notify.notifyId == GM_DOLL_NOTIFY_PRESS)
            FrameNotify(doll.frameId, GM_AGENT_DOLL_NOTIFY_PRESS, notify.data, notify.result);
        if (notify.notifyId == GM_DOLL_NOTIFY_MOUSE_OVER)
            FrameNotify(doll.frameId, GM_AGENT_DOLL_NOTIFY_MOUSE_OVER, notify.data, notify.result);
        return 0;
    }
    case FRAME_MSG_DRAG_QUERY: DragQuery(doll, *(const FrameDragMsg*)data); return 0;
    case FRAME_MSG_DROP: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        // Acts only on the answer given by DragQuery. The portrait does not change the figure
        // itself: it broadcasts the item and the agent, and the picture follows when
        // UI_MSG_ITEM_EQUIPPED comes back.
        if (drag.dragWord == DRAG_ITEM && drag.accept == DROP_EQUIP && doll.agent) {
            const uint32_t use[2] = {(uint32_t)(uintptr_t)drag.data, doll.agent};
            FrameBroadcastMsg(UI_MSG_ITEM_USE_ON_AGENT, use, nullptr);
        }
        return 0;
    }
    case UI_MSG_AGENT_VIEW_CREATED:
    case UI_MSG_HERO_POOL_UPDATE:
    case UI_MSG_EQUIP_DISPLAY_FLAGS:
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_CAPE_CHANGED:
    case UI_MSG_ITEM_EQUIPPED:
    case UI_MSG_ITEM_UNEQUIPPED: OnUiMsg(doll, hdr.msgId, data); return 0;
    }
    return FrameDefProc(header, data, result);
}
