// The template manager: one tab per template type with the template list and buttons that open folders, refresh,
// and delete or rename templates at once, reporting in the chat log.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesLocal.h"

namespace {

constexpr unsigned CHILD_PAGES = 0, PAGES_STYLE = 0x80, BUTTON_STYLE = 0x40100, DIALOG_STYLE = 0x30;
constexpr unsigned DIALOG_BUTTON_STYLE = 0x40300, DIALOG_EDIT_STYLE = 0x20300, DIALOG_LABEL_STYLE = 0x300;
constexpr unsigned DIALOG_CLASS_FLAGS = 0x41;
constexpr TextStringId TEXT_SKILLS = 54206, TEXT_EQUIPMENT = 54205;
constexpr TextStringId TEXT_CLOSE = 40, TEXT_DELETE = 54202, TEXT_OPEN = 59775, TEXT_REFRESH = 59046;
constexpr TextStringId TEXT_RENAME = 63266, TEXT_CANCEL = 24, TEXT_NEW_NAME = 63267, TEXT_RENAME_TITLE = 63268;
constexpr TextStringId TEXT_DELETED = 54102, TEXT_DELETE_FILE = 54100, TEXT_DELETE_OTHER = 54101;
constexpr TextStringId TEXT_RENAMED = 63269, TEXT_RENAME_FAILED = 63270;
// Codes that announce the next value in a TextEncode call; the call ends with 0. Rename uses the
// literal code plus 1 for its second plain string.
constexpr unsigned TEXT_PARAM_LITERAL = 7, TEXT_PARAM_CODED = 10;
constexpr int DEF_WIDTH = 370, DEF_HEIGHT = 200;
constexpr float LIST_GAP = 2;

// A page's notice to the page control that closes the window, and the rename dialog's questions to its page.
enum : unsigned {
    // Shares its number with notices of the list and of the rename dialog. They do not clash,
    // because each receiver tests which child sent the notice, or gets it wrapped by the page
    // control.
    PAGE_NOTIFY_CLOSE = FRAME_NOTIFY_EX,
};
// The dialog keeps only a template id, so it asks its parent page for the rest. The answers are
// written through the notice's result pointer before FrameNotify returns.
enum : unsigned {
    RENAME_NOTIFY_GET_PATH = FRAME_NOTIFY_EX, // result: MAX_PATH characters
    RENAME_NOTIFY_GET_TYPE,                   // result: a word
};

// State of one tab, held in the page frame's param slot. It is allocated without a constructor and
// freed without a destructor, so it must stay plain data.
struct Page {
    FrameId frameId;
    unsigned type;
};

FrameId Child(FrameId frameId, unsigned code) {
    return FrameGetChild(frameId, code);
}

// {0, 1} means that nothing is selected; isTemplate alone does not prove there is a template.
TemplatesListSelection Selection(const Page& page) {
    TemplatesListSelection selection;
    FrameSendMsg(Child(page.frameId, TEMPLT_MANAGE_LIST), TEMPLATES_LIST_MSG_GET_SELECTION, nullptr, &selection);
    return selection;
}

// Delete and Open replace each other: a folder or the ".." entry shows Open, everything else shows
// Delete.
void UpdateButtons(const Page& page) {
    TemplatesListSelection selection = Selection(page);
    FrameId remove = Child(page.frameId, TEMPLT_MANAGE_DELETE), open = Child(page.frameId, TEMPLT_MANAGE_OPEN);
    if (!selection.isTemplate) {
        TemplatesSetOpenText(open, selection.id);
        FrameShow(open, 1);
        FrameShow(remove, 0);
        FrameEnable(remove, 0);
    } else {
        FrameShow(remove, 1);
        FrameShow(open, 0);
        // With {0, 1} Delete remains visible but cannot be clicked, which keeps the precondition
        // of Delete().
        FrameEnable(remove, selection.id != 0);
    }
    FrameEnable(Child(page.frameId, TEMPLT_MANAGE_RENAME), selection.isTemplate);
    // The row holds only shown buttons, so swapping Delete and Open calls for a new layout.
    FrameInvalidateRect(page.frameId);
}

// Deletes at once, without asking, and reports the outcome in the chat log. The list is not told
// here.
void Delete(const Page& page) {
    TemplatesListSelection selection = Selection(page);
    // The button is enabled only for a template with a nonzero id, so anything else is a
    // programming error.
    if (!selection.isTemplate || !selection.id) FATAL("selectMsg.isTemplate && selectMsg.id");
    char16_t name[MAX_PATH];
    // Name, store and type are fetched before the deletion, since the id no longer leads to them
    // afterwards and the chat line needs them.
    StrCopy(name, AccountCliTemplateGetName(selection.id), MAX_PATH);
    unsigned store = AccountCliTemplateGetStore(selection.id), type = AccountCliTemplateGetType(selection.id);
    unsigned error = ACCOUNT_TEMPLATE_OK;
    // The error is looked at only on failure: a file error has its own text, all other causes
    // share one.
    TextStringId text = AccountCliTemplateDelete(selection.id, &error) ? TEXT_DELETED
                        : error == ACCOUNT_TEMPLATE_ERROR_FILE         ? TEXT_DELETE_FILE
                                                                       : TEXT_DELETE_OTHER;
    CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncode(text, TEXT_PARAM_CODED, TemplatesGetTypeName(store, type),
                                                          TEXT_PARAM_LITERAL, name, 0u));
}

unsigned TemplatesRenameDlgProc(const FrameMsgHdr* hdr, void* data, void* result);

void OnPageNotify(Page* page, const FrameMsgNotify& notify) {
    bool click = notify.notifyId == CTL_BTN_NOTIFY_CLICK;
    switch (notify.childCode) {
    case TEMPLT_MANAGE_CLOSE:
        // The page does not destroy the window itself. Its notice goes to the page control, which
        // hands it on wrapped in CTL_PAGE_NOTIFY_PAGE, and TempltManageProc then closes the
        // window.
        if (click) FrameNotify(page->frameId, PAGE_NOTIFY_CLOSE, nullptr, nullptr);
        break;
    case TEMPLT_MANAGE_DELETE:
        if (click) Delete(*page);
        break;
    case TEMPLT_MANAGE_OPEN:
        if (!click) break;
        FrameSendMsg(Child(page->frameId, TEMPLT_MANAGE_LIST), TEMPLATES_LIST_MSG_OPEN_SELECTED, nullptr, nullptr);
        // After a folder is entered the selection is a different one, so the buttons are set
        // again.
        UpdateButtons(*page);
        break;
    case TEMPLT_MANAGE_REFRESH:
        if (click) FrameSendMsg(Child(page->frameId, TEMPLT_MANAGE_LIST), TEMPLATES_LIST_MSG_RELOAD, nullptr, nullptr);
        break;
    case TEMPLT_MANAGE_RENAME: {
        if (!click) break;
        TemplatesListSelection selection = Selection(*page);
        // The id is tested as well because {0, 1} stands for no selection. The child lookup keeps
        // a second click from creating another dialog under the same code.
        if (selection.isTemplate && selection.id && !Child(page->frameId, TEMPLT_MANAGE_RENAME_DLG))
            FrameCreate(page->frameId, DIALOG_STYLE, TEMPLT_MANAGE_RENAME_DLG, TemplatesRenameDlgProc, selection.id,
                        nullptr);
        break;
    }
    case TEMPLT_MANAGE_LIST:
        if (notify.notifyId == TEMPLATES_LIST_NOTIFY_LEFT || notify.notifyId == TEMPLATES_LIST_NOTIFY_SELECTED)
            UpdateButtons(*page);
        break;
    case TEMPLT_MANAGE_RENAME_DLG:
        // The dialog's own buffer is handed straight to the list, which fills it; it must
        // therefore hold MAX_PATH characters.
        if (notify.notifyId == RENAME_NOTIFY_GET_PATH)
            FrameSendMsg(Child(page->frameId, TEMPLT_MANAGE_LIST), TEMPLATES_LIST_MSG_GET_PATH, nullptr, notify.result);
        if (notify.notifyId == RENAME_NOTIFY_GET_TYPE) *(uint32_t*)notify.result = page->type;
        break;
    }
}

// Close is rightmost, then Delete or Open, then Rename, with Refresh at the left. With buttons 25
// high the list starts at 27, and a page 200 high leaves it 173; a page too low for the row gives
// it height 0, not a negative one.
void PageLayout(const Page& page, const FrameMsgLayout& layout) {
    float buttons =
        TemplatesPlaceButtons(page.frameId, layout.width,
                              {TEMPLT_MANAGE_CLOSE, TEMPLT_MANAGE_DELETE, TEMPLT_MANAGE_OPEN, TEMPLT_MANAGE_RENAME},
                              Child(page.frameId, TEMPLT_MANAGE_REFRESH));
    float bottom = buttons + LIST_GAP;
    FrameSetRect(Child(page.frameId, TEMPLT_MANAGE_LIST), {0, bottom},
                 {layout.width, std::max(layout.height - bottom, 0.0f)});
    // Centred on the page while it is open: a dialog of 300 by 80 on a page of 370 by 200 goes to
    // (35, 60).
    if (FrameId dialog = Child(page.frameId, TEMPLT_MANAGE_RENAME_DLG)) {
        Vec2 size = FrameGetPreferredSizeWithin(dialog, {layout.width, layout.height});
        FrameSetRect(dialog, {(layout.width - size.x) / 2, (layout.height - size.y) / 2}, size);
    }
}

unsigned TemplatesManagePageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        // The create parameter is the type itself, not a pointer to it, as given to
        // CtlPageAddPage.
        unsigned type = (unsigned)*(const uintptr_t*)data;
        if (type >= ACCOUNT_TEMPLATE_TYPES) FATAL("m_templateType < ACCOUNT_TEMPLATE_TYPES");
        Page* page = (Page*)ALLOC(sizeof(Page));
        *page = {hdr.frameId, type};
        *hdr.param = page;
        TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_MANAGE_CLOSE, TEXT_CLOSE);
        // The buttons start as for an empty selection: Delete visible but disabled, Open hidden,
        // Rename disabled. The list's notices change this through UpdateButtons.
        FrameEnable(TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_MANAGE_DELETE, TEXT_DELETE), 0);
        FrameShow(TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_MANAGE_OPEN, TEXT_OPEN), 0);
        TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_MANAGE_REFRESH, TEXT_REFRESH);
        FrameEnable(TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_MANAGE_RENAME, TEXT_RENAME), 0);
        FrameId list = FrameCreate(hdr.frameId, 0, TEMPLT_MANAGE_LIST, TemplatesListProc, 0, nullptr);
        // Unlike the load window, the manager gives its list no target agent, only the type.
        FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TYPE, (void*)(uintptr_t)type, nullptr);
        break;
    }
    case FRAME_MSG_DESTROY:
        // Plain data, so freeing the block is enough.
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: OnPageNotify((Page*)*hdr.param, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: PageLayout(*(const Page*)*hdr.param, *(const FrameMsgLayout*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}

// Rename dialog ---------------------------------------------------------------------------------------------------

void Rename(FrameId dialog, uint32_t templateId) {
    // full starts empty and receives the folder path with its trailing backslash, so the name can
    // simply be appended: "A\B\" and "Fire" give "A\B\Fire".
    char16_t full[MAX_PATH] = {}, name[MAX_PATH], old[MAX_PATH];
    // Asked for when OK is clicked, not when the dialog opens, so the new path lies in the folder
    // the list shows at that moment.
    FrameNotify(dialog, RENAME_NOTIFY_GET_PATH, nullptr, full);
    CtlEditGetText(Child(dialog, TEMPLT_RENAME_NAME), MAX_PATH, name);
    // OK is enabled only while the edit field holds text.
    if (!*name) FATAL("templateName[0]");
    uint32_t type = ACCOUNT_TEMPLATE_TYPES;
    FrameNotify(dialog, RENAME_NOTIFY_GET_TYPE, nullptr, &type);
    // Copied before the rename, because the chat line names the template by its old name.
    StrCopy(old, AccountCliTemplateGetName(templateId), MAX_PATH);
    // A name that does not fit is refused whole, never cut.
    unsigned error = ACCOUNT_TEMPLATE_ERROR_NAME;
    // error starts as a name error, so a name that fails this test is reported as a failed rename
    // without the store being called. Success is reported only if the rename call sets error to
    // OK.
    if (TemplatesNameFits(type, full, name)) {
        StrCat(full, name, MAX_PATH);
        AccountCliTemplateRename(templateId, full, &error);
    }
    const CodedString* typeName = TemplatesGetTypeName(ACCOUNT_TEMPLATE_STORE_LOCAL, type);
    CommCliShowCodedText(CHAT_CHANNEL_NOTICES,
                         error == ACCOUNT_TEMPLATE_OK
                             ? TextEncode(TEXT_RENAMED, TEXT_PARAM_CODED, typeName, TEXT_PARAM_LITERAL, old,
                                          TEXT_PARAM_LITERAL + 1, full, 0u)
                             : TextEncode(TEXT_RENAME_FAILED, TEXT_PARAM_CODED, typeName, TEXT_PARAM_LITERAL, old, 0u));
    // The dialog closes after a failure too; the chat log is where the outcome is shown.
    FrameDestroy(dialog);
}

// Cancel and OK along the bottom from the right; above them the label and the name filling the row.
void DialogLayout(FrameId dialog, const FrameMsgLayout& layout) {
    // The text height serves as the horizontal gap between label and edit field.
    float text = FrameGetTextHeight(dialog);
    float buttons = TemplatesPlaceButtons(dialog, layout.width, {TEMPLT_RENAME_CANCEL, TEMPLT_RENAME_OK}, 0);
    FrameId label = Child(dialog, TEMPLT_RENAME_LABEL), edit = Child(dialog, TEMPLT_RENAME_NAME);
    Vec2 labelSize = FrameGetPreferredSize(label), editSize = FrameGetPreferredSize(edit);
    // Label and edit field share the taller one's height, so they line up in one row.
    float row = std::max(labelSize.y, editSize.y);
    FrameSetRect(label, {0, buttons}, {labelSize.x, row});
    // With a label 80 wide, a text height of 15 and a dialog 320 wide, the field starts at 95 and
    // is 225 wide.
    float left = labelSize.x + text;
    FrameSetRect(edit, {left, buttons}, {std::max(layout.width - left, 0.0f), row});
}

unsigned TemplatesRenameDlgProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        uint32_t templateId = (uint32_t) * (const uintptr_t*)data;
        // The id is stored in the param slot itself in place of a pointer. Nothing is allocated,
        // so FRAME_MSG_DESTROY only clears the slot.
        ASSERT(templateId);
        *hdr.param = (void*)(uintptr_t)templateId;
        FrameAddClass(hdr.frameId, UiCtlDlgProc, DIALOG_CLASS_FLAGS);
        TemplatesAddButton(hdr.frameId, DIALOG_BUTTON_STYLE, TEMPLT_RENAME_CANCEL, TEXT_CANCEL);
        // The field starts empty, so OK stays disabled until a change notice reports a text length
        // above 0.
        FrameEnable(TemplatesAddButton(hdr.frameId, DIALOG_BUTTON_STYLE, TEMPLT_RENAME_OK, TEXT_RENAME), 0);
        FrameId edit = FrameCreate(hdr.frameId, DIALOG_EDIT_STYLE, TEMPLT_RENAME_NAME, UiCtlEditProc, 0, nullptr);
        // The same limit as the buffer that Rename reads the text into.
        CtlEditSetMaxLength(edit, MAX_PATH);
        FrameCreate(hdr.frameId, DIALOG_LABEL_STYLE, TEMPLT_RENAME_LABEL, CtlTextProc,
                    (uintptr_t)TextEncodeId(TEXT_NEW_NAME), nullptr);
        FrameSetTitle(hdr.frameId,
                      TextEncode(TEXT_RENAME_TITLE, TEXT_PARAM_LITERAL, AccountCliTemplateGetName(templateId), 0u));
        FrameSetFocus(edit);
        return 0;
    }
    case FRAME_MSG_DESTROY: *hdr.param = nullptr; break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The three notices handled here return 0; any other breaks out of the switch and reaches
        // FrameDefProc. Cancel and OK both end with the dialog destroyed, so nothing may use its
        // state afterwards.
        if (notify.childCode == TEMPLT_RENAME_CANCEL && notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameDestroy(hdr.frameId);
        else if (notify.childCode == TEMPLT_RENAME_NAME && notify.notifyId == CTL_EDIT_NOTIFY_CHANGED)
            FrameEnable(Child(hdr.frameId, TEMPLT_RENAME_OK),
                        CtlEditGetTextLength(Child(hdr.frameId, TEMPLT_RENAME_NAME)));
        else if (notify.childCode == TEMPLT_RENAME_OK && notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            Rename(hdr.frameId, (uint32_t)(uintptr_t)*hdr.param);
        else
            break;
        return 0;
    }
    case FRAME_MSG_LAYOUT: DialogLayout(hdr.frameId, *(const FrameMsgLayout*)data); return 0;
    // Must agree with DialogLayout, which places the same parts in the size answered here.
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float text = FrameGetTextHeight(hdr.frameId);
        Vec2 label = FrameGetPreferredSize(Child(hdr.frameId, TEMPLT_RENAME_LABEL));
        Vec2 button = FrameGetPreferredSize(Child(hdr.frameId, TEMPLT_RENAME_OK));
        // Room for the label, the gap and 200 units of edit field, or for two buttons of the
        // minimum width and a gap, but no more than is offered. A label of 80 and text height 15
        // ask for 295; if 250 are offered, 250 is the answer.
        measure.size[0] = std::min(measure.width, std::max(label.x + text + 200, 2 * 100 + text));
        // One row, one line of buttons and a text height to spare: a row of 22, buttons of 25 and
        // text of 15 make 62.
        measure.size[1] =
            std::max(label.y, FrameGetPreferredSize(Child(hdr.frameId, TEMPLT_RENAME_NAME)).y) + button.y + text;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

} // namespace

unsigned TempltManageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The create parameter points to the type to start with and is required.
        const unsigned* initial = *(const unsigned* const*)data;
        if (!initial) FATAL("msg.createParam");
        // ACCOUNT_TEMPLATE_TYPES means no preference and becomes the skill type. The range check
        // must come after this mapping, or that value would be rejected.
        unsigned type = *initial == ACCOUNT_TEMPLATE_TYPES ? ACCOUNT_TEMPLATE_TYPE_SKILL : *initial;
        if (type >= ACCOUNT_TEMPLATE_TYPES) FATAL("initialTemplateType < ACCOUNT_TEMPLATE_TYPES");
        FrameId pages = FrameCreate(hdr.frameId, PAGES_STYLE, CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        // The type is given twice: as the page's code in the page control and as the create
        // parameter that TemplatesManagePageProc reads.
        CtlPageAddPage(pages, (uintptr_t)TextEncodeId(TEXT_SKILLS), 0, ACCOUNT_TEMPLATE_TYPE_SKILL,
                       TemplatesManagePageProc, ACCOUNT_TEMPLATE_TYPE_SKILL);
        CtlPageAddPage(pages, (uintptr_t)TextEncodeId(TEXT_EQUIPMENT), 0, ACCOUNT_TEMPLATE_TYPE_EQUIP,
                       TemplatesManagePageProc, ACCOUNT_TEMPLATE_TYPE_EQUIP);
        // Sent only after both pages have been added, as it refers to one of them by its type.
        CtlSendValue91(pages, type);
        FrameSetDefSize(hdr.frameId, DEF_WIDTH, DEF_HEIGHT);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The outer id is tested first, since only for CTL_PAGE_NOTIFY_PAGE is data read as a
        // CtlPageNotify carrying the page's own notice.
        if (notify.childCode == CHILD_PAGES && notify.notifyId == CTL_PAGE_NOTIFY_PAGE &&
            ((const CtlPageNotify*)notify.data)->notifyId == PAGE_NOTIFY_CLOSE)
            FrameDestroy(hdr.frameId);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // The page control fills the whole window; each page then arranges its list and buttons in
        // PageLayout.
        FrameSetRect(Child(hdr.frameId, CHILD_PAGES), {0, 0}, {layout.width, layout.height});
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
