/*
 * Shows one folder of the template store as a sorted list of folder and template entries, and
 * reports selecting and opening to its parent by notifications. Each entry is identified by a
 * child code that packs its id and kind. The state made on creation holds the target, type and
 * folder path; setting a type fills the list at once, or loads the store first behind a wait frame
 * until the loaded message fills it. Later store and profession messages add, remove or recheck
 * entries, and a changed verdict recolors and re-sorts the entry.
 */
#include "Ui/Game/Templates/TemplatesList.h"

#include <initializer_list>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesLocal.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace {

constexpr unsigned CHILD_VIEW = 0, CHILD_FOLDER = 1, CHILD_WAIT = TEMPLATES_LIST_CHILD_WAIT;
constexpr unsigned WAIT_STYLE = 0x80, WAIT_FADE_DESTROYS = 1;
constexpr float WAIT_FADE_SECONDS = 0.25f;
constexpr unsigned VIEW_STYLE = 0x20200, FOLDER_STYLE = 0x300, FOLDER_TEXT_STYLE = 3;
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr uint32_t COLOR_UNUSABLE = 0xFFA0A0A0, COLOR_UNUSABLE_SELECTED = 0xFFB4B4B4;
constexpr float ICON_ROOM = 20;
constexpr unsigned LAYER_NAME = 6;
constexpr char16_t PARENT_NAME[] = u"..";

// Entry codes: a folder's id × 2 (the ".." entry is 0), a template's id × 2 + 1.
unsigned DirCode(uint32_t dirId) {
    return dirId * 2;
}
// The low bit keeps a folder and a template with the same id apart: folder 5 is 10, template 5 is
// 11.
unsigned TemplateCode(uint32_t templateId) {
    return templateId * 2 + 1;
}
bool IsTemplateCode(unsigned code) {
    return code & 1;
}

struct List {
    FrameId frameId;
    // 0 while there is no target; Fits then accepts every template.
    AgentId target;
    // ACCOUNT_TEMPLATE_TYPES stands for no type chosen.
    unsigned type;
    char16_t path[MAX_PATH]; // the store's form: "" at the root, else "A\B\"
};

List& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(List*)*hdr.param;
}

// The entries are children of the view's content frame, so list calls need this id and not the
// view's own.
FrameId Entries(const List& list) {
    return CtlViewGetContent(FrameGetChild(list.frameId, CHILD_VIEW));
}

// The text an entry sorts and navigates by: a folder's whole path, a template's file name.
const char16_t* EntryText(unsigned code) {
    uint32_t id = code >> 1;
    if (IsTemplateCode(code)) return AccountCliTemplateGetName(id);
    return id ? AccountCliTemplateDirGetName(id) : PARENT_NAME;
}

// The name shown: a folder's last part.
const char16_t* EntryName(unsigned code) {
    const char16_t* text = EntryText(code);
    if (IsTemplateCode(code) || !(code >> 1)) return text;
    // The folder "A\B" is shown as "B"; a top-level folder has no separator and is shown whole.
    const char16_t* last = StrChrR(text, '\\');
    return last ? last + 1 : text;
}

// The entries' icons: a folder, the ".." entry and a template, made with the first entry and closed with the last.
constexpr uint32_t ICON_ART = 283991;
constexpr unsigned ICON_FOLDER = 0, ICON_PARENT = 1, ICON_TEMPLATE = 2, ICON_COUNT = 3, LAYER_ICON = 5;
constexpr float ICON_SIZE = 16, ICON_RAISE = 4;
HFrameImageList s_icons;

void DrawIcon(FrameId entry, const FrameMsgBuildLayers& build) {
    if (!(build.invalid & 1u << LAYER_ICON)) return;
    unsigned code = FrameGetChildCode(entry);
    unsigned icon = IsTemplateCode(code) ? ICON_TEMPLATE : code ? ICON_FOLDER : ICON_PARENT;
    const MathRect& rect = build.client;
    const MathRect place = {rect.x0, rect.y0 + ICON_RAISE, rect.x0 + ICON_SIZE, rect.y0 + ICON_RAISE + ICON_SIZE};
    FrameAddImage(entry, &place, s_icons, icon, LAYER_ICON, nullptr);
}

// Template entries' summaries: placed by the entry's left edge plus this much on a wide entry, else by its right edge.
constexpr float TIP_WIDE = 250;
constexpr unsigned TIP_FLAGS_WIDE = FRAME_TIP_ANCHOR_BOTTOM | FRAME_TIP_ANCHOR_LEFT,
                   TIP_FLAGS_NARROW = FRAME_TIP_ANCHOR_BOTTOM | FRAME_TIP_ANCHOR_RIGHT,
                   TIP_ALIGN = FRAME_TIP_ALIGN_LEFT | FRAME_TIP_ALIGN_TOP;

// User data 0 means usable. Check sets it, and both the text color and the sort order read it.
bool Unusable(FrameId entry) {
    return FrameGetUserData(entry) != 0;
}

// Entries: a selectable text with room for the icon, grey while the template does not fit the list's target.
unsigned TemplatesListEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlTextSelectableProc; break;
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_icons);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ICON_ART, path);
        s_icons = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 384, {16, 16}, {64, 16}, path, ICON_COUNT);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT(s_icons);
        HandleCloseSafe(s_icons);
        s_icons = nullptr;
        break;
    case FRAME_MSG_BUILD_LAYERS: DrawIcon(hdr.frameId, *(const FrameMsgBuildLayers*)data); break;
    case CTL_TEXT_SELECTABLE_MSG_TEXT: {
        // Works on a copy because the rectangle is moved right by the icon's room. Returning 0
        // without the default call keeps the base class from drawing the text as well.
        FrameTextMsg msg = *(const FrameTextMsg*)data;
        msg.rect.x0 += ICON_ROOM;
        bool selected = CtlTextSelectableIsSelected(hdr.frameId);
        uint32_t color = Unusable(hdr.frameId) ? (selected ? COLOR_UNUSABLE_SELECTED : COLOR_UNUSABLE)
                                               : (selected ? COLOR_SELECTED : COLOR_TEXT);
        FrameAddText(hdr.frameId, msg.text, msg.length, &msg.rect, msg.layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                     msg.fontFlags, color, msg.params, msg.models, LAYER_NAME);
        return 0;
    }
    case FRAME_MSG_LAYOUT:
        // A wide entry's summary shows over its right part, a narrow one's beside it.
        if (IsTemplateCode(FrameGetChildCode(hdr.frameId))) {
            bool wide = ((const FrameMsgLayout*)data)->width >= TIP_WIDE;
            FrameSetTooltipStyle(hdr.frameId, wide ? TIP_FLAGS_WIDE : TIP_FLAGS_NARROW, TIP_ALIGN,
                                 {wide ? TIP_WIDE : 0, 0});
        }
        break;
    case FRAME_MSG_MEASURE: {
        // The base class measures first, since the icon's room is added to its answer. Returning
        // from here avoids the default call at the end, which would measure a second time.
        unsigned answer = FrameDefProc(header, data, result);
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] += ICON_ROOM;
        if (measure.size[1] < ICON_ROOM) measure.size[1] = ICON_ROOM;
        return answer;
    }
    }
    return FrameDefProc(header, data, result);
}

// A template entry is unusable when the template cannot be read or does not fit the target.
bool Fits(const List& list, uint32_t templateId) {
    if (!list.target) return true;
    unsigned error = ACCOUNT_TEMPLATE_OK;
    if (AccountCliTemplateGetType(templateId) == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        AccountTemplateDataSkill skill;
        // The && keeps the check from looking at data that could not be read: a failed read
        // already makes the template unfit.
        return AccountCliTemplateGetSkillData(templateId, &skill, &error) &&
               TemplatesSkillsCanApply(list.target, skill, nullptr);
    }
    AccountTemplateDataEquip equip;
    return AccountCliTemplateGetEquipData(templateId, &equip, &error) &&
           TemplatesEquipmentCanApply(list.target, equip, nullptr, nullptr);
}

// Brings one template entry up to date with the target. The tooltip is renewed each time because
// it carries the target; color and position change only when the verdict does. A code that is not
// listed is ignored.
void Check(const List& list, unsigned code) {
    FrameId entry = CtlFrameListGetItemFrameId(Entries(list), code);
    if (!entry) return;
    const TemplatesTipCreate tip = {code >> 1, list.target};
    FrameSetTooltip(entry, 0, TemplatesTipProc, &tip, sizeof tip);
    uintptr_t unusable = !Fits(list, code >> 1);
    if (unusable == FrameGetUserData(entry)) return;
    FrameSetUserData(entry, unusable);
    FrameInvalidate(entry);
    // Compare reads the user data, so the new value must be stored before the entry is sorted
    // again.
    CtlFrameListSortItem(Entries(list), code);
}

// A check re-sorts its entry: the codes are taken first.
void CheckAll(const List& list) {
    FrameId entries = Entries(list);
    // Codes stay valid while entries change places; sibling links followed during the moves could
    // skip or repeat some.
    TArray<unsigned> codes;
    for (FrameId entry = FrameGetRelative(entries, FRAME_REL_CHILD_FIRST, 0); entry;
         entry = FrameGetRelative(entries, FRAME_REL_CHILD_NEXT, entry))
        if (unsigned code = FrameGetChildCode(entry); IsTemplateCode(code)) codes.Add(code);
    for (unsigned i = 0; i < codes.Count(); ++i)
        Check(list, codes[i]);
}

// A nonzero result puts a after b; there is no negative answer. Folders come before templates,
// ".." before the other folders, and usable templates before unusable ones, with EntryText
// settling the rest. A usable "Zeta" thus stands above an unusable "Alpha".
int Compare(FrameId a, FrameId b) {
    unsigned codeA = FrameGetChildCode(a), codeB = FrameGetChildCode(b);
    if (IsTemplateCode(codeA) != IsTemplateCode(codeB)) return IsTemplateCode(codeA);
    if (!IsTemplateCode(codeA) && (!codeA || !codeB)) return codeB == 0 && codeA != 0;
    if (IsTemplateCode(codeA) && Unusable(a) != Unusable(b)) return Unusable(a);
    return CtlTextSelectableCompare(EntryText(codeA), EntryText(codeB)) > 0;
}

void AddEntry(const List& list, unsigned code) {
    const CodedString* name = TemplatesLiteral(EntryName(code));
    // The creation data is the address of a local pointer, so it is valid only during this call.
    CtlFrameListAddItem(Entries(list), 0, code, TemplatesListEntryProc, (uintptr_t)&name);
    // Check finds the entry by its code, so it has to run after the entry is added. Folders have
    // no verdict.
    if (IsTemplateCode(code)) Check(list, code);
}

void AddTemplate(const List& list, uint32_t templateId) {
    // A second entry with the same code would make lookups by code ambiguous, so adding a listed
    // template is fatal.
    if (CtlFrameListGetItemFrameId(Entries(list), TemplateCode(templateId))) FATAL("!entry");
    AddEntry(list, TemplateCode(templateId));
}

// A template saved elsewhere stays out of the folder shown.
void ShowFolder(const List& list) {
    char16_t folder[MAX_PATH] = {};
    // With base folder F and path "A\B\" the line reads "F\A\B\" in full; without a type the base
    // part is empty.
    if (list.type < ACCOUNT_TEMPLATE_TYPES) AccountCliTemplateGetFolderPath(list.type, folder, MAX_PATH);
    char16_t shown[MAX_PATH];
    StrPrintf(shown, MAX_PATH, u"\\%s", list.path);
    const CodedString* line = TemplatesLiteral(folder);
    line = TextConcatCoded(line, TemplatesLiteral(shown));
    CtlTextSetCodedText(FrameGetChild(list.frameId, CHILD_FOLDER), line);
}

void Populate(const List& list) {
    ASSERT(list.type < ACCOUNT_TEMPLATE_TYPES);
    ASSERT(AccountCliTemplateIsReady(list.type));
    FrameId entries = Entries(list);
    unsigned selected = 0;
    // The selection is remembered as a code before the list is rebuilt, and set again at the end
    // only if that code is listed.
    bool hadSelection = CtlFrameListGetSelection(entries, &selected);
    CtlBtnClick(entries);
    // The root has nothing above it, and Enter treats ".." there as fatal.
    if (*list.path) AddEntry(list, DirCode(0));
    for (unsigned dirId = 0; AccountCliTemplateDirEnum(list.type, list.path, &dirId);)
        AddEntry(list, DirCode(dirId));
    for (unsigned templateId = 0; AccountCliTemplateEnumInFolder(list.type, list.path, &templateId);)
        AddTemplate(list, templateId);
    if (hadSelection && CtlFrameListGetItemFrameId(entries, selected)) CtlFrameListSelectItem(entries, selected);
}

void Reload(const List& list) {
    AccountCliTemplateUnload(list.type);
    AccountCliTemplateLoad(list.type);
    ShowFolder(list);
    // The load may be complete on return, and then no wait frame is needed.
    if (AccountCliTemplateIsReady(list.type)) return Populate(list);
    // The wait frame shows until UI_MSG_TEMPLATES_LOADED.
    const TemplatesWaitCreate wait = {list.type, TEMPLATES_WAIT_LOADING};
    FrameSetLayer(FrameCreate(list.frameId, WAIT_STYLE, CHILD_WAIT, TemplatesWaitProc, (uintptr_t)&wait, nullptr), 1);
}

// Enters a folder: the ".." entry goes one level up.
void Enter(List* list, unsigned code) {
    uint32_t dirId = code >> 1;
    if (dirId) {
        // A folder whose templates could not have a file path is not entered.
        const char16_t* name = AccountCliTemplateDirGetName(dirId);
        // The folder name has no trailing separator, so the last argument stands for that
        // separator and the shortest template name, one character.
        if (!TemplatesNameFits(list->type, name, u"\\x")) return;
        StrPrintf(list->path, MAX_PATH, u"%s\\", name);
    } else {
        // Cuts off the last part: "A\B\" loses its final separator, then everything after the one
        // before it, which gives "A\" again as a path in the store's form. From "A\" no separator
        // remains and the path becomes empty, the root.
        unsigned chars = StrLen(list->path);
        if (!chars) FATAL("subDir");
        list->path[chars - 1] = 0;
        char16_t* last = StrChrR(list->path, '\\');
        if (last)
            last[1] = 0;
        else
            list->path[0] = 0;
    }
    ShowFolder(*list);
    Populate(*list);
}

void Notify(const List& list, unsigned notifyId, void* data) {
    FrameNotify(list.frameId, notifyId, data, nullptr);
}

void OnViewNotify(List* list, const FrameMsgNotify& notify) {
    // This is an entry code for the two selection notifications. For the item notification data is
    // a pointer, and the code is taken from childCode instead.
    unsigned code = (unsigned)(uintptr_t)notify.data;
    switch (notify.notifyId) {
    case CTL_FRAME_LIST_NOTIFY_SELECTED: {
        TemplatesListSelection selection = {code >> 1, IsTemplateCode(code)};
        Notify(*list, TEMPLATES_LIST_NOTIFY_SELECTED, &selection);
        break;
    }
    case CTL_FRAME_LIST_NOTIFY_DESELECTED:
        if (IsTemplateCode(code)) Notify(*list, TEMPLATES_LIST_NOTIFY_LEFT, (void*)(uintptr_t)(code >> 1));
        break;
    case CTL_FRAME_LIST_NOTIFY_ITEM: {
        const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
        // Every press activates a selectable text: only a double click opens.
        if (item.notifyId != CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE || !(((const FrameMouseMsg*)item.data)->flags & 1))
            break;
        if (IsTemplateCode(item.childCode)) {
            Notify(*list, TEMPLATES_LIST_NOTIFY_ACTIVATED, (void*)(uintptr_t)item.childCode);
            break;
        }
        Enter(list, item.childCode);
        Notify(*list, TEMPLATES_LIST_NOTIFY_LEFT, nullptr);
        break;
    }
    }
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    List* list = (List*)ALLOCZERO(sizeof(List));
    list->frameId = hdr.frameId;
    // The zeroed struct already means no target and the root folder, but 0 is a valid type, so "no
    // type" has to be set by hand.
    list->type = ACCOUNT_TEMPLATE_TYPES;
    *hdr.param = list;
    FrameId folder = FrameCreate(hdr.frameId, FOLDER_STYLE, CHILD_FOLDER, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(folder, FOLDER_TEXT_STYLE);
    const CtlViewFrame content = {0, CtlFrameListSelectProc, 0};
    FrameId view = FrameCreate(hdr.frameId, VIEW_STYLE, CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
    FrameAddClass(view, UiCtlBorderProc, 0);
    // Entries reaches the list through the frame id and the view, so both must be in place before
    // this call.
    CtlFrameListSetSortHandler(Entries(*list), Compare);
    for (unsigned code : {UI_MSG_TEMPLATE_ADDED, UI_MSG_TEMPLATE_REMOVED, UI_MSG_TEMPLATES_LOADED,
                          UI_MSG_TEMPLATE_CHANGED, UI_MSG_PROFESSION_SECONDARY_BITS})
        FrameRegisterMsg(hdr.frameId, code);
}

void Layout(const List& list, const FrameMsgLayout& layout) {
    float line = FrameGetTextHeight(list.frameId);
    // Gaps take one text line in all, half here and half in the inset below, and FRAME_MSG_MEASURE
    // adds a whole line to match. With a text height of 16 that is 8 and 8.
    MathRect margins = {0, 0, layout.width, layout.height - line / 2};
    FrameSetMargins(FrameGetChild(list.frameId, CHILD_FOLDER), TOP | FILL_H | STACK_V, &margins, nullptr);
    FrameMarginsInset(line / 2, TOP, &margins);
    FrameSetMargins(FrameGetChild(list.frameId, CHILD_VIEW), FILL_H | FILL_V, &margins, nullptr);
}

} // namespace

unsigned TemplatesListProc(const FrameMsgHdr* header, void* data, void* result) {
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
        if (notify.childCode == CHILD_VIEW) OnViewNotify(&Get(hdr), notify);
        break;
    }
    case FRAME_MSG_LAYOUT: Layout(Get(hdr), *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        List& list = Get(hdr);
        float line = FrameGetTextHeight(list.frameId);
        // Measured before the view, because the folder line's height and the gaps come off the
        // height offered to the view.
        Vec2 folder =
            FrameGetPreferredSizeWithin(FrameGetChild(list.frameId, CHILD_FOLDER), {measure.width, measure.height});
        Vec2 view = FrameGetPreferredSizeWithin(FrameGetChild(list.frameId, CHILD_VIEW),
                                                {measure.width, measure.height - folder.y - line});
        measure.size[0] = view.x;
        measure.size[1] = view.y + folder.y + line;
        return 0;
    }
    case TEMPLATES_LIST_MSG_GET_PATH:
        ASSERT(result);
        // The caller's buffer must hold MAX_PATH characters.
        StrCopy((char16_t*)result, Get(hdr).path, MAX_PATH);
        return 0;
    case TEMPLATES_LIST_MSG_GET_SELECTION: {
        if (!result) FATAL("selectMsg");
        unsigned code = 0;
        // No selection is answered as id 0 marked as a template. That differs from a selected
        // "..", which is id 0 marked as a folder.
        bool selected = CtlFrameListGetSelection(Entries(Get(hdr)), &code);
        *(TemplatesListSelection*)result =
            selected ? TemplatesListSelection{code >> 1, IsTemplateCode(code)} : TemplatesListSelection{0, 1};
        return 0;
    }
    case TEMPLATES_LIST_MSG_OPEN_SELECTED: {
        List& list = Get(hdr);
        unsigned code = 0;
        // A selected template is left alone. Unlike a double click, opening a folder this way
        // sends no notification from here.
        if (CtlFrameListGetSelection(Entries(list), &code) && !IsTemplateCode(code)) Enter(&list, code);
        return 0;
    }
    case TEMPLATES_LIST_MSG_RELOAD: {
        List& list = Get(hdr);
        if (list.type < ACCOUNT_TEMPLATE_TYPES) Reload(list);
        return 0;
    }
    case TEMPLATES_LIST_MSG_SELECT: {
        const List& list = Get(hdr);
        const TemplatesListSelection& selection = *(const TemplatesListSelection*)data;
        FrameId entries = Entries(list);
        unsigned code = selection.isTemplate ? TemplateCode(selection.id) : DirCode(selection.id);
        // Id 0 clears the selection when marked as a template, or as a folder at the root, where
        // there is no ".." entry; below the root it selects "..". An entry that is not listed
        // leaves the selection as it was.
        if (!selection.id && (selection.isTemplate || !*list.path))
            CtlFrameListClearSelection(entries);
        else if (CtlFrameListGetItemFrameId(entries, code))
            CtlFrameListSelectItem(entries, code);
        return 0;
    }
    case TEMPLATES_LIST_MSG_SET_TARGET: {
        List& list = Get(hdr);
        AgentId target = (AgentId)(uintptr_t)data;
        if (target == list.target) return 0;
        list.target = target;
        CheckAll(list);
        return 0;
    }
    case TEMPLATES_LIST_MSG_SET_TYPE: {
        List& list = Get(hdr);
        unsigned type = (unsigned)(uintptr_t)data;
        if (type > ACCOUNT_TEMPLATE_TYPES) FATAL("templateType <= ACCOUNT_TEMPLATE_TYPES");
        if (type == list.type) return 0;
        list.type = type;
        // The wait frame belongs to the former type's load. The loaded message for that type no
        // longer matches and is ignored, so it would not remove the frame.
        if (FrameId wait = FrameGetChild(list.frameId, CHILD_WAIT)) FrameDestroy(wait);
        if (type == ACCOUNT_TEMPLATE_TYPES) {
            CtlBtnClick(Entries(list));
            ShowFolder(list);
        } else if (AccountCliTemplateIsReady(type)) {
            // Reading the folder again would take the templates from under the other windows' lists.
            ShowFolder(list);
            Populate(list);
        } else {
            Reload(list);
        }
        return 0;
    }
    case UI_MSG_TEMPLATE_ADDED: {
        const List& list = Get(hdr);
        uint32_t templateId = *(const uint32_t*)data;
        if (AccountCliTemplateGetType(templateId) == list.type) AddTemplate(list, templateId);
        break;
    }
    case UI_MSG_TEMPLATE_REMOVED: {
        FrameId entries = Entries(Get(hdr));
        unsigned code = TemplateCode(*(const uint32_t*)data);
        // The removed template may be of another type or folder and so not be listed here.
        if (CtlFrameListGetItemFrameId(entries, code)) CtlSendValue86(entries, code);
        break;
    }
    case UI_MSG_TEMPLATES_LOADED: {
        const List& list = Get(hdr);
        if (*(const uint32_t*)data != list.type) break;
        // A list that did not have to wait has no such frame, yet it is filled again all the same.
        if (FrameId wait = FrameGetChild(list.frameId, CHILD_WAIT))
            FrameFadeOpacity(wait, 1, 0, WAIT_FADE_SECONDS, WAIT_FADE_DESTROYS);
        Populate(list);
        break;
    }
    case UI_MSG_TEMPLATE_CHANGED: Check(Get(hdr), TemplateCode(*(const uint32_t*)data)); break;
    case UI_MSG_PROFESSION_SECONDARY_BITS:
        // A change in the unlocked secondaries can alter which skill templates fit, but only for
        // the agent named in the message.
        if (((const uint32_t*)data)[0] == Get(hdr).target) CheckAll(Get(hdr));
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned TemplatesWaitProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        const TemplatesWaitCreate* wait = *(const TemplatesWaitCreate* const*)data;
        // The creation data arrives as a pointer to the parameter pointer, hence the double
        // indirection above. Both fields are checked against their ranges before the tip class is
        // added; other messages go straight to the default handling.
        ASSERT_TEXT(wait, "msg.createParam");
        ASSERT_TEXT(wait->templateType < ACCOUNT_TEMPLATE_TYPES, "m_templateType < ACCOUNT_TEMPLATE_TYPES");
        ASSERT_TEXT(wait->waitType < TEMPLATES_WAIT_TYPES, "m_waitType < TEMPLATES_WAIT_TYPES");
        FrameAddClass(hdr.frameId, UiCtlTipProc, 0);
    }
    return FrameDefProc(header, data, result);
}
