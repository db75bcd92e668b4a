/*
 * Keeps an agent and a template type for a drop-down menu and fills the menu anew at each opening.
 * The owner's messages set the two values; when the child menu reports that it opened, Build adds
 * the entries that fit them, and when it reports a choice, Choose turns the entry into a
 * broadcast. The broadcasts of template windows opening and closing come back here too, and
 * Rebuild clears an open list whose entries they affect. The icon procedure at the end draws the
 * menu button and the entries from one shared set of art.
 */
#include "Ui/Game/Templates/TemplatesStorageMenu.h"

#include <initializer_list>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Error.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlHint.h"

namespace {

// Ties together the index table, the bound checked before drawing and the size of the art; these
// must change together.
constexpr unsigned STORAGE_ICONS = 5;
// The entries' values, as the menu reports a choice.
enum : unsigned {
    ENTRY_CODE = 0,
    ENTRY_LOAD = 1,
    ENTRY_MANAGE = 2,
    ENTRY_SAVE = 3,
};
constexpr unsigned CHILD_MENU = 0;
constexpr unsigned MENU_STYLE = 0x280;
constexpr Vec2 MEASURE = {23, 23};

// The icon buttons read their value through a pointer that must outlive their creation.
const uintptr_t kIconIndexes[STORAGE_ICONS] = {0, 1, 2, 3, 4};

// id is what the menu reports back to Choose; icon is an index into kIconIndexes and must be below
// STORAGE_ICONS.
struct Entry {
    unsigned id, icon;
    TextStringId text;
};

// The equipment and skill kinds share an entry, since the type is added from the menu's own state
// when the entry is chosen. Kinds outside the list are fatal.
Entry EntryOf(unsigned kind) {
    switch (kind) {
    case GM_INT_TEMPLATES_DIALOG_CODE_EQUIP:
    case GM_INT_TEMPLATES_DIALOG_CODE_SKILL: return {ENTRY_CODE, 4, 59953};
    case GM_INT_TEMPLATES_DIALOG_LOAD_EQUIP:
    case GM_INT_TEMPLATES_DIALOG_LOAD_SKILL: return {ENTRY_LOAD, 1, 54455};
    case GM_INT_TEMPLATES_DIALOG_MANAGE: return {ENTRY_MANAGE, 3, 54456};
    case GM_INT_TEMPLATES_DIALOG_SAVE_EQUIP:
    case GM_INT_TEMPLATES_DIALOG_SAVE_SKILL: return {ENTRY_SAVE, 2, 54457};
    default: FATAL("dialog < GM_INT_TEMPLATES_DIALOGS");
    }
}

struct StorageMenu {
    FrameId frameId;
    uint32_t agent;
    // ACCOUNT_TEMPLATE_TYPES means no type; the menu then offers the manager alone.
    unsigned type;
};

StorageMenu& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(StorageMenu*)*hdr.param;
}

FrameId DropMenu(const StorageMenu& menu) {
    FrameId dropMenu = FrameGetChild(menu.frameId, CHILD_MENU);
    if (!dropMenu) FATAL("menuFrameId");
    return dropMenu;
}

// Decides by itself whether the entry can be chosen; an entry that cannot is still added, but
// disabled.
void AddEntry(const StorageMenu& menu, unsigned kind) {
    FrameId dropMenu = DropMenu(menu);
    Entry entry = EntryOf(kind);
    const CodedString* text = TextEncodeId(entry.text);
    if (!text) FATAL("entryText");
    // Templates cannot be loaded while the current map is a game map; the other entries do not
    // depend on the map.
    bool enabled = !(entry.id == ENTRY_LOAD && MissionCliGetMap() == MISSION_MAP_GAME);
    // The question goes out as a broadcast and a window of this kind that is shown sets the flag.
    // If nobody answers it stays 0 and the entry stays enabled.
    uint32_t shown = 0;
    FrameBroadcastMsg(UI_MSG_TEMPLATE_DIALOG_IS_SHOWN, (const void*)(uintptr_t)kind, &shown);
    if (shown) enabled = false;
    // The icon parameter is the address of a static table element, not of a local, since the
    // button reads it after this call has returned.
    const UiCtlDropMenuEntry record = {entry.id, TemplatesStorageIconProc, (uintptr_t)&kIconIndexes[entry.icon], text};
    FrameSendMsg(dropMenu, enabled ? UI_CTL_DROP_MENU_MSG_ADD : UI_CTL_DROP_MENU_MSG_ADD_DISABLED, (void*)&record,
                 nullptr);
}

// Called when the drop-down reports that it opened, so the entries reflect the agent, the map and
// the shown windows of that moment.
void Build(const StorageMenu& menu) {
    if (menu.type == ACCOUNT_TEMPLATE_TYPES) return AddEntry(menu, GM_INT_TEMPLATES_DIALOG_MANAGE);
    AccountCliTemplateLoad(menu.type);
    bool skill = menu.type == ACCOUNT_TEMPLATE_TYPE_SKILL;
    // Loading needs a target and saving a source, so both are left out without an agent. The
    // manager and the code window work without one.
    if (menu.agent) {
        AddEntry(menu, skill ? GM_INT_TEMPLATES_DIALOG_LOAD_SKILL : GM_INT_TEMPLATES_DIALOG_LOAD_EQUIP);
        AddEntry(menu, skill ? GM_INT_TEMPLATES_DIALOG_SAVE_SKILL : GM_INT_TEMPLATES_DIALOG_SAVE_EQUIP);
    }
    AddEntry(menu, GM_INT_TEMPLATES_DIALOG_MANAGE);
    AddEntry(menu, skill ? GM_INT_TEMPLATES_DIALOG_CODE_SKILL : GM_INT_TEMPLATES_DIALOG_CODE_EQUIP);
}

// The drop-down menu rebuilds only a list that is open: a closed one has no entries to replace.
void Rebuild(const StorageMenu& menu) {
    // Sends just the clear; adding entries is left to Build, which runs on the menu's opened
    // notification.
    FrameId dropMenu = DropMenu(menu);
    if (FrameGetChild(dropMenu, CTL_LIST_ENTRIES)) FrameSendMsg(dropMenu, UI_CTL_DROP_MENU_MSG_CLEAR, nullptr, nullptr);
}

void Choose(const StorageMenu& menu, uintptr_t entry) {
    switch (entry) {
    case ENTRY_CODE: {
        // Without an agent the code window opens empty: the player pastes a code into it.
        TArray<char16_t> code;
        // The agent comes first in this payload, but the type comes first in those for loading and
        // saving. code is a local, so the pointer is good only during the broadcast.
        const UiMsgTemplateCodeOpen open = {menu.agent, menu.type, &code, nullptr};
        FrameBroadcastMsg(UI_MSG_TEMPLATE_CODE_OPEN, &open, nullptr);
        break;
    }
    case ENTRY_LOAD: {
        const UiMsgTemplateLoadOpen open = {menu.type, menu.agent};
        FrameBroadcastMsg(UI_MSG_TEMPLATE_LOAD_OPEN, &open, nullptr);
        break;
    }
    case ENTRY_MANAGE: FrameBroadcastMsg(UI_MSG_TEMPLATE_MANAGE_OPEN, &menu.type, nullptr); break;
    case ENTRY_SAVE: {
        // With a null record the save window captures the agent's build, and it requires an agent
        // for that. Build offers this entry only when there is one.
        const UiMsgTemplateSaveOpen open = {menu.type, menu.agent, nullptr};
        FrameBroadcastMsg(UI_MSG_TEMPLATE_SAVE_OPEN, &open, nullptr);
        break;
    }
    default: ASSERT_SWITCH(entry);
    }
}

// Whether a template window of the kind opening or closing changes the menu.
bool Concerns(const StorageMenu& menu, uintptr_t kind) {
    // The manager's entry is in the menu for any type, so its window concerns every menu. The
    // other kinds matter when their type is the menu's, which is never so for a menu without a
    // type.
    switch (kind) {
    case GM_INT_TEMPLATES_DIALOG_CODE_EQUIP:
    case GM_INT_TEMPLATES_DIALOG_LOAD_EQUIP:
    case GM_INT_TEMPLATES_DIALOG_SAVE_EQUIP: return menu.type == ACCOUNT_TEMPLATE_TYPE_EQUIP;
    case GM_INT_TEMPLATES_DIALOG_CODE_SKILL:
    case GM_INT_TEMPLATES_DIALOG_LOAD_SKILL:
    case GM_INT_TEMPLATES_DIALOG_SAVE_SKILL: return menu.type == ACCOUNT_TEMPLATE_TYPE_SKILL;
    case GM_INT_TEMPLATES_DIALOG_MANAGE: return true;
    default: ASSERT_SWITCH(kind);
    }
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    // The block is not zeroed, so all fields are assigned right after. They are plain values,
    // which is why destruction can free the block without a destructor.
    StorageMenu* menu = (StorageMenu*)ALLOC(sizeof(StorageMenu));
    *menu = {hdr.frameId, 0, ACCOUNT_TEMPLATE_TYPES};
    *hdr.param = menu;
    // Starts without agent and type; the owner's messages supply them later.
    const UiCtlDropMenuCreate button = {TemplatesStorageIconProc, 0};
    FrameCreate(hdr.frameId, MENU_STYLE, CHILD_MENU, UiCtlDropMenuProc, (uintptr_t)&button, nullptr);
    for (unsigned code : {UI_MSG_TEMPLATE_CODE_OPEN, UI_MSG_TEMPLATE_LOAD_OPEN, UI_MSG_TEMPLATE_SAVE_OPEN,
                          UI_MSG_TEMPLATE_MANAGE_OPEN, UI_MSG_TEMPLATE_DIALOG_CLOSE})
        FrameRegisterMsg(hdr.frameId, code);
}

// The icon art, made with the first icon button and closed with the last.
UiCtlDropMenuArt s_art;

} // namespace

unsigned TemplatesStorageMenuProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    case FRAME_MSG_CREATE: Create(hdr); break;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CHILD_MENU) break;
        if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_OPENED) Build(Get(hdr));
        if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN) Choose(Get(hdr), (uintptr_t)notify.data);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The menu is exactly as large as its drop-down child.
        Vec2 size = FrameGetPreferredSizeWithin(DropMenu(Get(hdr)), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case TEMPLATES_STORAGE_MENU_MSG_SET_AGENT: {
        StorageMenu& menu = Get(hdr);
        // The value travels in the pointer itself, so data must not be dereferenced here.
        uint32_t agent = (uint32_t)(uintptr_t)data;
        // An unchanged agent returns early, which leaves the entries of an open menu undisturbed.
        if (agent == menu.agent) return 0;
        menu.agent = agent;
        Rebuild(menu);
        return 0;
    }
    case TEMPLATES_STORAGE_MENU_MSG_SET_TYPE: {
        StorageMenu& menu = Get(hdr);
        unsigned type = (unsigned)(uintptr_t)data;
        // The count itself is allowed, as it stands for no type.
        if (type > ACCOUNT_TEMPLATE_TYPES) FATAL("templateType <= ACCOUNT_TEMPLATE_TYPES");
        if (type == menu.type) return 0;
        menu.type = type;
        Rebuild(menu);
        return 0;
    }
    case UI_MSG_TEMPLATE_CODE_OPEN:
        if (((const UiMsgTemplateCodeOpen*)data)->type == Get(hdr).type) Rebuild(Get(hdr));
        break;
    case UI_MSG_TEMPLATE_LOAD_OPEN:
    case UI_MSG_TEMPLATE_SAVE_OPEN:
        // Reads the first word of the load and save payloads alike. Both structures must keep type
        // as their first field; the code payload above has it second and needs its own case.
        if (*(const uint32_t*)data == Get(hdr).type) Rebuild(Get(hdr));
        break;
    case UI_MSG_TEMPLATE_MANAGE_OPEN: Rebuild(Get(hdr)); break;
    case UI_MSG_TEMPLATE_DIALOG_CLOSE:
        // data is the window kind itself, not a pointer to it.
        if (Concerns(Get(hdr), (uintptr_t)data)) Rebuild(Get(hdr));
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned TemplatesStorageIconProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Builds on the drop-down button class; what is not handled below goes to FrameDefProc.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlDropMenuBtnProc; break;
    case FRAME_MSG_CLASS_INIT:
        // Art left over from an earlier class life would be overwritten and lost, so each of the
        // three lists must be empty here.
        if (s_art.backgrounds) FATAL("!sm_backgroundImageList");
        if (s_art.icons) FATAL("!sm_iconImageList");
        if (s_art.highlight) FATAL("!sm_highlightImageList");
        UiCtlDropMenuArtCreate(&s_art, 265577, 265579, GR_FORMAT_DXT5, 2 * STORAGE_ICONS);
        break;
    case FRAME_MSG_CLASS_TERM:
        ASSERT(s_art.backgrounds && s_art.icons && s_art.highlight);
        UiCtlDropMenuArtRelease(&s_art);
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& content = *(const FrameMsgBuildContent*)data;
        if (!content.element) break;
        // The index comes from whoever made the button, so it is checked against the art before
        // drawing.
        if (content.param >= STORAGE_ICONS) FATAL("iconIndex < STORAGE_ICONS");
        UiCtlDropMenuArtDraw(s_art, hdr.frameId, content, (int)content.param);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = MEASURE.x;
        measure.size[1] = MEASURE.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
