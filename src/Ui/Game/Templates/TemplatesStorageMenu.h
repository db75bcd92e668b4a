// The template storage menu: a small icon button whose drop-down menu opens the template windows of one agent and
// one template type (load, save, the manager, the template code). It opens nothing itself: each entry broadcasts
// the open message that the in-game view answers. The entry of a window that is shown is disabled, and an open
// menu is rebuilt whenever a template window of its type opens or closes. UI thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

// Made by its owner with FrameCreate, no create parameter. The owner sets the type at once and the agent before the
// player can use the menu; on a change an open menu is rebuilt.
enum : unsigned {
    TEMPLATES_STORAGE_MENU_MSG_SET_AGENT = FRAME_MSG_EX, // word: the agent, 0 for none
    TEMPLATES_STORAGE_MENU_MSG_SET_TYPE,                 // word: ACCOUNT_TEMPLATE_TYPE_SKILL, _EQUIP or _TYPES (none)
};
unsigned TemplatesStorageMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
// The icon button of the menu and of its entries: create parameter a pointer to the icon index (below 5).
unsigned TemplatesStorageIconProc(const FrameMsgHdr* hdr, void* data, void* result);

// The template windows, as UI_MSG_TEMPLATE_DIALOG_IS_SHOWN and UI_MSG_TEMPLATE_DIALOG_CLOSE name them.
enum : unsigned {
    GM_INT_TEMPLATES_DIALOG_CODE_EQUIP,
    GM_INT_TEMPLATES_DIALOG_CODE_SKILL,
    GM_INT_TEMPLATES_DIALOG_LOAD_EQUIP,
    GM_INT_TEMPLATES_DIALOG_LOAD_SKILL,
    GM_INT_TEMPLATES_DIALOG_MANAGE,
    GM_INT_TEMPLATES_DIALOG_SAVE_EQUIP,
    GM_INT_TEMPLATES_DIALOG_SAVE_SKILL,
    GM_INT_TEMPLATES_DIALOGS,
};

// Payloads of the open messages.
struct UiMsgTemplateLoadOpen {
    uint32_t type;
    uint32_t agent; // the target
};
struct UiMsgTemplateSaveOpen {
    uint32_t type;
    uint32_t agent;     // the source, whose skills or equipment the save window captures
    const void* record; // a template of the type to save instead, or null
};
struct UiMsgTemplateCodeOpen {
    uint32_t agent; // the source, 0 for none
    uint32_t type;
    const TArray<char16_t>* code; // the text code, empty for none
    const char16_t* name;         // or null
};
