// The save window: stores an agent's current build, or a template handed over by the code window, as a template
// file. The player picks a folder in the list and types a name (the name of a template or folder there selects it);
// the result goes to the chat log and the window closes.
#include <algorithm>
#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesLocal.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace {

constexpr unsigned BUTTON_STYLE = 0x40100, NAME_STYLE = 0x40100, SUMMARY_STYLE = 0x1100, LABEL_STYLE = 0x100;
constexpr TextStringId TEXT_CLOSE = 24, TEXT_OPEN = 59775, TEXT_SAVE = 50492, TEXT_REFRESH = 59046;
constexpr TextStringId TEXT_NAME = 50801, TEXT_NONE = 3, TEXT_TITLE_SKILL = 58904, TEXT_TITLE_EQUIP = 58903;
constexpr TextStringId TEXT_SAVED = 50529, TEXT_SAVE_FILE = 54103, TEXT_SAVE_OTHER = 54104, TEXT_HERO_GONE = 55528;
constexpr unsigned TEXT_PARAM_LITERAL = 7, TEXT_PARAM_CODED = 10;
constexpr uint32_t LABEL_COLOR = 0xFFFFEAB8;
constexpr float LIST_HEIGHT = 120, ROW_GAP = 2, LABEL_LEFT = 2, EDIT_GAP = 5, SUMMARY_GAP = 4, NAME_GAP = 3;
constexpr char16_t PARENT_NAME[] = u"..";

// Create allocates this object and the frame's param slot holds it until FRAME_MSG_DESTROY. Of the
// two records, just the one that type names is filled and read.
struct SaveWindow {
    FrameId frameId;
    AgentId source; // 0: a record was given, or the hero left
    // Copied when the window opens, so the title and the notice about a departed hero can still
    // name the agent afterwards. Stays empty when a record was given.
    TArray<CodedString> sourceName;
    unsigned type;
    // Turns true once the record for type is complete and never goes back. While it is false, Save
    // stays disabled, the list is not asked for its selection and the summary gets no record.
    bool valid;
    AccountTemplateDataEquip equip;
    AccountTemplateDataSkill skill;
};

SaveWindow& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(SaveWindow*)*hdr.param;
}

FrameId Child(const SaveWindow& window, unsigned code) {
    return FrameGetChild(window.frameId, code);
}

bool Skills(const SaveWindow& window) {
    return window.type == ACCOUNT_TEMPLATE_TYPE_SKILL;
}

// The buffer must hold MAX_PATH characters, the length passed to the edit.
void Name(const SaveWindow& window, char16_t* name) {
    CtlEditGetText(Child(window, TEMPLT_SAVE_NAME), MAX_PATH, name);
}

// Gives the folder the list is in. Save appends the typed name to it directly, with no separator
// added in between.
void Path(const SaveWindow& window, char16_t* path) {
    FrameSendMsg(Child(window, TEMPLT_SAVE_LIST), TEMPLATES_LIST_MSG_GET_PATH, nullptr, path);
}

// An id of 0 is meaningful in both cases: with isTemplate 1 no template is selected, with
// isTemplate 0 it stands for the parent folder entry.
void Select(const SaveWindow& window, uint32_t id, uint32_t isTemplate) {
    const TemplatesListSelection selection = {id, isTemplate};
    FrameSendMsg(Child(window, TEMPLT_SAVE_LIST), TEMPLATES_LIST_MSG_SELECT, (void*)&selection, nullptr);
}

// Save and Open take turns: a selected folder shows Open, anything else shows Save. Must run after
// any change to the list's selection, the name or valid.
void UpdateButtons(const SaveWindow& window) {
    FrameId save = Child(window, TEMPLT_SAVE_SAVE), open = Child(window, TEMPLT_SAVE_OPEN);
    // The default means a template, but none in particular. It stays in force while the record is
    // incomplete, so Save is then shown but disabled.
    TemplatesListSelection selection = {0, 1};
    if (window.valid)
        FrameSendMsg(Child(window, TEMPLT_SAVE_LIST), TEMPLATES_LIST_MSG_GET_SELECTION, nullptr, &selection);
    if (!selection.isTemplate) {
        TemplatesSetOpenText(open, selection.id);
        FrameShow(save, 0);
        FrameEnable(save, 0);
        FrameShow(open, 1);
    } else {
        FrameShow(save, 1);
        FrameShow(open, 0);
        // Save() treats an empty name as fatal, so the button needs at least one character as well
        // as a complete record.
        FrameEnable(save, window.valid && CtlEditGetTextLength(Child(window, TEMPLT_SAVE_NAME)));
    }
    FrameInvalidateRect(window.frameId);
}

// The title is the typed name if there is one, else the type's title around the agent's name, else
// the text for none. Needs the name edit and the summary to exist already.
void UpdateSummary(const SaveWindow& window) {
    char16_t name[MAX_PATH];
    Name(window, name);
    const CodedString* title = TextEncodeId(TEXT_NONE);
    if (*name)
        title = TemplatesLiteral(name);
    else if (window.sourceName.Count())
        title = TextEncode(Skills(window) ? TEXT_TITLE_SKILL : TEXT_TITLE_EQUIP, TEXT_PARAM_CODED,
                           window.sourceName.Ptr(), 0u);
    FrameId summary = Child(window, TEMPLT_SAVE_SUMMARY);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_CODED_TITLE, (void*)title, nullptr);
    // No record was sent to the panel before valid turned true, so the null id leaves it with a
    // title and nothing below.
    if (!window.valid)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, nullptr, nullptr);
    else if (Skills(window))
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_SKILL, (void*)&window.skill, nullptr);
    else
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP, (void*)&window.equip, nullptr);
}

// The last part of a folder's path.
const char16_t* LastPart(const char16_t* path) {
    // For pvp\monk this yields monk; a path without a backslash is returned whole.
    const char16_t* last = StrChrR(path, '\\');
    return last ? last + 1 : path;
}

// Typing the name of a template of the folder selects it; a folder's name and a backslash enters nothing but selects
// the folder and empties the name.
void Search(const SaveWindow& window) {
    char16_t name[MAX_PATH], path[MAX_PATH];
    Name(window, name);
    Path(window, path);
    unsigned chars = StrLen(name);
    if (chars && name[chars - 1] == '\\') {
        name[chars - 1] = 0;
        // 0 serves as not found, and the enumeration's cursor starts from 0 too. The loop ends at
        // the first match or when the enumeration runs out.
        uint32_t found = 0;
        for (unsigned dirId = 0; !found && AccountCliTemplateDirEnum(window.type, path, &dirId);)
            if (!StrCmpI(LastPart(AccountCliTemplateDirGetName(dirId)), name)) found = dirId;
        if (!found && StrCmp(name, PARENT_NAME)) return;
        Select(window, found, 0);
        CtlEditSetText(Child(window, TEMPLT_SAVE_NAME), u"");
    } else {
        // Without a match, as for a new or empty name, found stays 0 and the template selection is
        // emptied, which brings Save back if a folder was selected before.
        uint32_t found = 0;
        for (unsigned templateId = 0; !found && AccountCliTemplateEnumInFolder(window.type, path, &templateId);)
            if (!StrCmpI(AccountCliTemplateGetName(templateId), name)) found = templateId;
        Select(window, found, 1);
    }
    UpdateButtons(window);
    UpdateSummary(window);
}

// Needs a complete record and a name, which UpdateButtons checks before enabling the button. Reads
// the name and the folder from the child controls, so it has to run before the window is
// destroyed.
void Save(const SaveWindow& window) {
    char16_t name[MAX_PATH], full[MAX_PATH];
    Name(window, name);
    if (!*name) FATAL("templateName[0]");
    // full starts as the folder alone, which is what the fit test needs; the name is appended
    // after that test.
    Path(window, full);
    // A name that does not fit is refused whole, never cut.
    bool fits = TemplatesNameFits(window.type, full, name);
    // Appended even when the name was refused, because the chat line quotes the full path in
    // either case. MAX_PATH bounds the result.
    StrCat(full, name, MAX_PATH);
    // Starts as a failure: a name that does not fit skips both store calls and is reported through
    // this value. The store has to set ACCOUNT_TEMPLATE_OK for the save to count as done.
    unsigned error = ACCOUNT_TEMPLATE_ERROR_NAME;
    if (fits && Skills(window))
        AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, full, window.skill, &error);
    else if (fits)
        AccountCliTemplateSaveEquip(ACCOUNT_TEMPLATE_STORE_LOCAL, full, window.equip, &error);
    // Success and a file error have their own texts; any other error, a refused name included,
    // shares the third.
    TextStringId text = error == ACCOUNT_TEMPLATE_OK           ? TEXT_SAVED
                        : error == ACCOUNT_TEMPLATE_ERROR_FILE ? TEXT_SAVE_FILE
                                                               : TEXT_SAVE_OTHER;
    CommCliShowCodedText(CHAT_CHANNEL_NOTICES,
                         TextEncode(text, TEXT_PARAM_CODED,
                                    TemplatesGetTypeName(ACCOUNT_TEMPLATE_STORE_LOCAL, window.type), TEXT_PARAM_LITERAL,
                                    full, 0u));
}

// Completes an equipment window when the requested data arrives. Later messages are ignored once
// valid is set, so the saved equipment is the first complete snapshot and does not follow later
// changes.
void EquipmentReady(SaveWindow* window, uint32_t inventory) {
    if (window->valid || !window->source || Skills(*window)) return;
    // The message names an inventory, not an agent, so it is compared with the inventory the
    // source agent has now.
    if (inventory != GmItemGetAgentEquipment(window->source)) return;
    if (!TemplatesEquipmentFromServer(inventory, &window->equip)) FATAL("equipValid");
    window->valid = true;
    UpdateButtons(*window);
    UpdateSummary(*window);
}

// A source of 0 is tested first, since it means no agent and must not match anything. Clearing it
// also makes EquipmentReady ignore data that arrives late.
void HeroGone(SaveWindow* window, const HeroEntry& hero) {
    if (!window->source || hero.agent != window->source) return;
    window->source = 0;
    // A record already complete can still be saved.
    if (window->valid) return;
    // Reached with equipment that had not arrived yet: the record can no longer be completed, so
    // valid stays false and Save stays disabled for the rest of the window's life.
    TemplatesAddNotice(window->frameId, TEMPLT_SAVE_NOTICE, TEXT_HERO_GONE, window->sourceName.Ptr());
    FrameSendMsg(Child(*window, TEMPLT_SAVE_LIST), TEMPLATES_LIST_MSG_SET_TARGET, nullptr, nullptr);
    UpdateButtons(*window);
}

// Fills the record first, then makes the child controls, and refreshes the buttons and the summary
// last because both look the children up.
void Create(const FrameMsgHdr& hdr, const UiMsgTemplateSaveOpen* open) {
    ASSERT(!*hdr.param);
    if (!open) FATAL("msg.createParam");
    if (open->type >= ACCOUNT_TEMPLATE_TYPES) FATAL("m_templateType < ACCOUNT_TEMPLATE_TYPES");
    // Placement new on zeroed memory, as sourceName is a TArray with a constructor and destructor.
    // FRAME_MSG_DESTROY undoes it in two steps.
    SaveWindow* window = new (ALLOCZERO(sizeof(SaveWindow))) SaveWindow();
    window->frameId = hdr.frameId;
    window->type = open->type;
    window->source = open->agent;
    *hdr.param = window;
    if (window->source) {
        const CodedString* name = CharCliAgentGetName(window->source);
        if (!name) FATAL("sourceAgentCodedName");
        StrArrayPrintf(&window->sourceName, u"%s", name);
    }
    // An agent takes precedence over a record; without an agent a record is required. The record
    // is copied, so the opener's copy need not outlive this call.
    if (!window->source) {
        ASSERT(open->record);
        if (Skills(*window))
            window->skill = *(const AccountTemplateDataSkill*)open->record;
        else
            window->equip = *(const AccountTemplateDataEquip*)open->record;
        window->valid = true;
    } else if (Skills(*window)) {
        // Skills are read on the spot and can be saved at once, unlike equipment, which has to be
        // requested.
        TemplatesSkillsFromAgent(window->source, &window->skill);
        window->valid = true;
    } else {
        // valid stays false until UI_MSG_EQUIP_SPEC_READY brings the data to EquipmentReady.
        TemplatesRequestEquipment(window->source);
    }
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_SAVE_CLOSE, TEXT_CLOSE);
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_SAVE_SAVE, TEXT_SAVE);
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_SAVE_OPEN, TEXT_OPEN);
    CtlEditSetMaxLength(FrameCreate(hdr.frameId, NAME_STYLE, TEMPLT_SAVE_NAME, UiCtlEditProc, 0, nullptr), MAX_PATH);
    FrameId list = FrameCreate(hdr.frameId, 0, TEMPLT_SAVE_LIST, TemplatesListProc, 0, nullptr);
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TYPE, (void*)(uintptr_t)window->type, nullptr);
    FrameCreate(hdr.frameId, SUMMARY_STYLE, TEMPLT_SAVE_SUMMARY, TemplatesSummaryProc, 0, nullptr);
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_SAVE_REFRESH, TEXT_REFRESH);
    FrameId label = FrameCreate(hdr.frameId, LABEL_STYLE, TEMPLT_SAVE_LABEL, CtlTextProc,
                                (uintptr_t)TextEncodeId(TEXT_NAME), nullptr);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, (void*)&LABEL_COLOR, nullptr);
    UpdateButtons(*window);
    UpdateSummary(*window);
    FrameRegisterMsg(hdr.frameId, UI_MSG_HERO_DEACTIVATED);
    FrameRegisterMsg(hdr.frameId, UI_MSG_EQUIP_SPEC_READY);
}

// Enter in the name field acts as the visible button does: it saves, or opens the selected folder.
void ClickShown(const SaveWindow& window) {
    FrameId save = Child(window, TEMPLT_SAVE_SAVE);
    CtlBtnClick(FrameIsShown(save) ? save : Child(window, TEMPLT_SAVE_OPEN));
}

void OnListNotify(SaveWindow* window, const FrameMsgNotify& notify) {
    switch (notify.notifyId) {
    case TEMPLATES_LIST_NOTIFY_ACTIVATED: CtlBtnClick(Child(*window, TEMPLT_SAVE_SAVE)); return;
    case TEMPLATES_LIST_NOTIFY_SELECTED: {
        const TemplatesListSelection& selection = *(const TemplatesListSelection*)notify.data;
        FrameId name = Child(*window, TEMPLT_SAVE_NAME);
        // Selecting a template takes over its name, so saving then goes to that name. Selecting a
        // folder empties the field, except for the parent entry with id 0, which keeps what was
        // typed.
        if (selection.isTemplate)
            CtlEditSetText(name, AccountCliTemplateGetName(selection.id));
        else if (selection.id)
            CtlEditSetText(name, u"");
        break;
    }
    // Leaving a folder keeps the typed name, but the selection may differ, so the buttons and
    // summary are still refreshed.
    case TEMPLATES_LIST_NOTIFY_LEFT: break;
    default: return;
    }
    UpdateButtons(*window);
    UpdateSummary(*window);
}

void OnNotify(SaveWindow* window, const FrameMsgNotify& notify) {
    bool click = notify.notifyId == CTL_BTN_NOTIFY_CLICK;
    switch (notify.childCode) {
    case TEMPLT_SAVE_CLOSE:
        // Destroying the frame leads to FRAME_MSG_DESTROY, which frees window, so nothing may use
        // it after this.
        if (click) FrameDestroy(window->frameId);
        break;
    case TEMPLT_SAVE_OPEN:
        if (!click) break;
        FrameSendMsg(Child(*window, TEMPLT_SAVE_LIST), TEMPLATES_LIST_MSG_OPEN_SELECTED, nullptr, nullptr);
        UpdateButtons(*window);
        break;
    case TEMPLT_SAVE_SAVE:
        if (!click) break;
        // The window closes whatever the outcome; a failed save is told in chat and the typed name
        // is gone.
        Save(*window);
        FrameDestroy(window->frameId);
        break;
    case TEMPLT_SAVE_REFRESH:
        if (click) FrameSendMsg(Child(*window, TEMPLT_SAVE_LIST), TEMPLATES_LIST_MSG_RELOAD, nullptr, nullptr);
        break;
    case TEMPLT_SAVE_NAME:
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) Search(*window);
        if (notify.notifyId == CTL_EDIT_NOTIFY_ENTER) ClickShown(*window);
        if (notify.notifyId == CTL_EDIT_NOTIFY_ESCAPE) FrameSetFocus(0);
        break;
    case TEMPLT_SAVE_LIST: OnListNotify(window, notify); break;
    }
}

// The y axis grows upwards. From the bottom come the buttons, the name row and the list; the
// summary hangs from the top edge and the list takes what is left between.
void Layout(const SaveWindow& window, const FrameMsgLayout& layout) {
    float buttons =
        TemplatesPlaceButtons(window.frameId, layout.width, {TEMPLT_SAVE_CLOSE, TEMPLT_SAVE_SAVE, TEMPLT_SAVE_OPEN},
                              Child(window, TEMPLT_SAVE_REFRESH));
    FrameId label = Child(window, TEMPLT_SAVE_LABEL), edit = Child(window, TEMPLT_SAVE_NAME);
    Vec2 labelSize = FrameGetPreferredSize(label), editSize = FrameGetPreferredSize(edit);
    // The row is as tall as the taller of label and edit, and both are centred in it: with heights
    // 14 and 20 the label is raised by 3 and the edit by 0.
    float row = std::max(labelSize.y, editSize.y), rowBottom = buttons + ROW_GAP;
    FrameSetRect(label, {LABEL_LEFT, rowBottom + (row - labelSize.y) / 2}, labelSize);
    float editLeft = LABEL_LEFT + labelSize.x + EDIT_GAP;
    FrameSetRect(edit, {editLeft, rowBottom + (row - editSize.y) / 2},
                 {std::max(layout.width - editLeft, 0.0f), editSize.y});
    FrameId summary = Child(window, TEMPLT_SAVE_SUMMARY);
    Vec2 summarySize = FrameGetPreferredSizeWithin(summary, {layout.width, layout.height});
    FrameSetRect(summary, {0, layout.height - summarySize.y}, {layout.width, summarySize.y});
    float listBottom = rowBottom + row + NAME_GAP;
    // With height 400, buttons 30, row 20 and summary 100, the list runs from 55 to 296 and is 241
    // high. A window too low for all parts gives the list height 0, not a negative one.
    float listTop = layout.height - summarySize.y - SUMMARY_GAP;
    FrameSetRect(Child(window, TEMPLT_SAVE_LIST), {0, listBottom},
                 {layout.width, std::max(listTop - listBottom, 0.0f)});
    // Exists only after HeroGone has added it; it is laid over the bottom of the list's area.
    if (FrameId notice = Child(window, TEMPLT_SAVE_NOTICE)) {
        Vec2 text = FrameGetPreferredSizeWithin(notice, {layout.width, layout.height});
        FrameSetRect(notice, {0, listBottom}, {layout.width, text.y});
    }
    // The height at which the list gets exactly LIST_HEIGHT. With buttons 30, row 20 and summary
    // 100 it is 279. It follows the summary, whose height varies with its content.
    FrameSetDefSize(window.frameId, 0,
                    (int)std::lround(buttons + LIST_HEIGHT + ROW_GAP + row + summarySize.y + SUMMARY_GAP + NAME_GAP));
}

} // namespace

unsigned TempltSaveProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    // data points to the create parameter, itself a pointer, hence the double indirection.
    case FRAME_MSG_CREATE: Create(hdr, *(const UiMsgTemplateSaveOpen* const*)data); break;
    case FRAME_MSG_DESTROY: {
        SaveWindow* window = &Get(hdr);
        // Undoes the placement new: the destructor releases sourceName, then the block is freed.
        // The slot is cleared so that a later Get asserts.
        window->~SaveWindow();
        MemFree(window);
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(&Get(hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(Get(hdr), *(const FrameMsgLayout*)data); return 0;
    case UI_MSG_HERO_DEACTIVATED: HeroGone(&Get(hdr), *(const HeroEntry*)data); break;
    case UI_MSG_EQUIP_SPEC_READY: EquipmentReady(&Get(hdr), *(const uint32_t*)data); break;
    }
    return FrameDefProc(header, data, result);
}
