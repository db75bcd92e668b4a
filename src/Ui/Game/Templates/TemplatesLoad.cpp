// The load window: the template list of one type and a summary of the selected template; Load applies it to the
// target (the player's character or a hero), reports in the chat log and closes the window.
#include <algorithm>
#include <cmath>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesLocal.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace {

// The styles are passed to FrameCreate as they stand, the first for the four buttons, the second
// for the summary.
constexpr unsigned BUTTON_STYLE = 0x40100, SUMMARY_STYLE = 0x1100;
constexpr TextStringId TEXT_CLOSE = 24, TEXT_LOAD = 50491, TEXT_OPEN = 59775, TEXT_REFRESH = 59046;
constexpr TextStringId TEXT_LOADED = 50524, TEXT_READ_CODE = 54096, TEXT_READ_FILE = 54097, TEXT_READ_OTHER = 54098;
constexpr TextStringId TEXT_HERO_GONE = 54099;
// Each value given to TextEncode follows one of these parameter codes, and a 0 ends the list. A
// second value of the same kind takes the code plus 1, as the type name does in Load.
constexpr unsigned TEXT_PARAM_LITERAL = 7, TEXT_PARAM_CODED = 10;
// LIST_HEIGHT enters only the default height; at other window heights the list takes what the
// buttons and the summary leave.
constexpr float LIST_HEIGHT = 120, SUMMARY_GAP = 1, TOP_ROOM = 3;

// Made in Create, reached through the frame's param slot and freed on FRAME_MSG_DESTROY.
// targetName is a copy, so the notice and the chat line can still name a hero that has left.
struct LoadWindow {
    FrameId frameId;
    unsigned type;
    AgentId target; // 0 once the hero left
    TArray<CodedString> targetName;
};

// Valid only between FRAME_MSG_CREATE and FRAME_MSG_DESTROY, while the param slot holds the state.
LoadWindow& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(LoadWindow*)*hdr.param;
}

FrameId Child(const LoadWindow& window, unsigned code) {
    return FrameGetChild(window.frameId, code);
}

// Asks the list each time, so the window keeps no second copy of the selection that could go
// stale. The result {0, 1} means that nothing is selected, so callers must test the id as well as
// isTemplate.
TemplatesListSelection Selection(const LoadWindow& window) {
    TemplatesListSelection selection;
    FrameSendMsg(Child(window, TEMPLT_LOAD_LIST), TEMPLATES_LIST_MSG_GET_SELECTION, nullptr, &selection);
    return selection;
}

// Whether the template fits the target now; a tooltip on Load says why not.
bool Loadable(const LoadWindow& window, uint32_t templateId, const CodedString** why) {
    *why = nullptr;
    // Covers both an empty selection and a hero that left. *why stays null here, so Load is
    // disabled without a tooltip.
    if (!templateId || !window.target) return false;
    unsigned error = ACCOUNT_TEMPLATE_OK;
    uint32_t flags = 0;
    // Types other than skill are handled as equipment below.
    if (window.type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        AccountTemplateDataSkill skill;
        if (!AccountCliTemplateGetSkillData(templateId, &skill, &error)) return false;
        // A skill template that fits is still refused while party membership is locked, again with
        // *why null. The answer can thus change without a new selection, which is why the window
        // listens for UI_MSG_PARTY_MEMBERSHIP_LOCK. Equipment has no such condition.
        if (TemplatesSkillsCanApply(window.target, skill, &flags)) return !PartyCliIsMembershipLocked();
        *why = TemplatesGetCanApplyErrorText(window.target, flags, skill.profPrimary, skill.profSecondary);
        return false;
    }
    AccountTemplateDataEquip equip;
    if (!AccountCliTemplateGetEquipData(templateId, &equip, &error)) return false;
    // Filled in by the check for the error text; a value outside the profession range is passed on
    // as 0.
    uint32_t profession = 0;
    if (TemplatesEquipmentCanApply(window.target, equip, &flags, &profession)) return true;
    *why = TemplatesGetCanApplyErrorText(window.target, flags, profession < CHAR_PROFESSIONS ? profession : 0, 0);
    return false;
}

// Load and Open take turns in the same place. {0, 0} shows Open with the "up" text, {5, 0} shows
// Open for folder 5, {5, 1} shows Load, enabled if template 5 fits, and {0, 1} shows Load
// disabled. Call it after anything that changes the selection, the target or the membership lock.
void UpdateButtons(const LoadWindow& window) {
    TemplatesListSelection selection = Selection(window);
    FrameId load = Child(window, TEMPLT_LOAD_LOAD), open = Child(window, TEMPLT_LOAD_OPEN);
    if (!selection.isTemplate) {
        FrameShow(load, 0);
        // Hiding is not enough: a double click in the list tests only whether Load is enabled.
        FrameEnable(load, 0);
        FrameShow(open, 1);
        TemplatesSetOpenText(open, selection.id);
    } else {
        FrameShow(load, 1);
        FrameShow(open, 0);
        const CodedString* why;
        FrameEnable(load, Loadable(window, selection.id, &why));
        // The tooltip is cleared when there is no reason, or the one for the previous template
        // would remain.
        if (why)
            UiTipSetText(load, 0, why);
        else
            FrameClearTooltip(load);
    }
    FrameInvalidateRect(window.frameId);
}

// Does not test the fit again; it relies on UpdateButtons having left Load disabled for a template
// that cannot be applied.
void Load(const LoadWindow& window) {
    uint32_t templateId = Selection(window).id;
    // Load is enabled only for a nonzero id, so a zero here means the button state and the
    // selection disagree.
    if (!templateId) FATAL("templateId");
    unsigned error = ACCOUNT_TEMPLATE_OK;
    TextStringId text = TEXT_LOADED;
    if (window.type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
        AccountTemplateDataSkill skill;
        // Nothing is applied when the data cannot be read; error then selects the chat text below.
        if (AccountCliTemplateGetSkillData(templateId, &skill, &error)) TemplatesSkillsApply(window.target, skill);
    } else {
        AccountTemplateDataEquip equip;
        if (AccountCliTemplateGetEquipData(templateId, &equip, &error)) TemplatesEquipmentApply(window.target, equip);
    }
    if (error != ACCOUNT_TEMPLATE_OK)
        text = error == ACCOUNT_TEMPLATE_ERROR_CODE   ? TEXT_READ_CODE
               : error == ACCOUNT_TEMPLATE_ERROR_FILE ? TEXT_READ_FILE
                                                      : TEXT_READ_OTHER;
    // Encoded before the frame is destroyed, because targetName belongs to the window state.
    CommCliShowCodedText(CHAT_CHANNEL_NOTICES,
                         TextEncode(text, TEXT_PARAM_CODED, window.targetName.Ptr(), TEXT_PARAM_CODED + 1,
                                    TemplatesGetTypeName(ACCOUNT_TEMPLATE_STORE_LOCAL, window.type), TEXT_PARAM_LITERAL,
                                    AccountCliTemplateGetName(templateId), 0u));
    // Must stay last: the destroy message frees the state that `window` refers to.
    FrameDestroy(window.frameId);
}

void Create(const FrameMsgHdr& hdr, const UiMsgTemplateLoadOpen* open) {
    ASSERT(!*hdr.param);
    if (!open) FATAL("msg.createParam");
    if (open->type >= ACCOUNT_TEMPLATE_TYPES) FATAL("m_templateType < ACCOUNT_TEMPLATE_TYPES");
    if (!open->agent) FATAL("m_targetAgentId");
    const CodedString* name = CharCliAgentGetName(open->agent);
    if (!name) FATAL("targetAgentCodedName");
    // Paired with the explicit destructor call and MemFree in FRAME_MSG_DESTROY; plain delete
    // would not match this allocation.
    LoadWindow* window = new (ALLOCZERO(sizeof(LoadWindow))) LoadWindow();
    window->frameId = hdr.frameId;
    window->type = open->type;
    window->target = open->agent;
    // Passed through "%s" so that characters in the name are not read as format directives.
    StrArrayPrintf(&window->targetName, u"%s", name);
    *hdr.param = window;
    // The param slot is already set, so a notice sent by a child during its setup finds the state
    // in Get.
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_LOAD_CLOSE, TEXT_CLOSE);
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_LOAD_LOAD, TEXT_LOAD);
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_LOAD_OPEN, TEXT_OPEN);
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_LOAD_REFRESH, TEXT_REFRESH);
    FrameId summary = FrameCreate(hdr.frameId, SUMMARY_STYLE, TEMPLT_LOAD_SUMMARY, TemplatesSummaryProc, 0, nullptr);
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, (void*)(uintptr_t)window->target, nullptr);
    FrameId list = FrameCreate(hdr.frameId, 0, TEMPLT_LOAD_LIST, TemplatesListProc, 0, nullptr);
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TARGET, (void*)(uintptr_t)window->target, nullptr);
    // The list already has its target when the type gives it templates to test and sort.
    FrameSendMsg(list, TEMPLATES_LIST_MSG_SET_TYPE, (void*)(uintptr_t)window->type, nullptr);
    // Needs the list and both buttons to exist, since it queries the one and changes the others.
    UpdateButtons(*window);
    FrameRegisterMsg(hdr.frameId, UI_MSG_HERO_DEACTIVATED);
    FrameRegisterMsg(hdr.frameId, UI_MSG_PARTY_MEMBERSHIP_LOCK);
}

void OnNotify(LoadWindow* window, const FrameMsgNotify& notify) {
    bool click = notify.notifyId == CTL_BTN_NOTIFY_CLICK;
    switch (notify.childCode) {
    case TEMPLT_LOAD_CLOSE:
        if (click) FrameDestroy(window->frameId);
        break;
    case TEMPLT_LOAD_LOAD:
        if (click) Load(*window);
        break;
    case TEMPLT_LOAD_OPEN:
        if (!click) break;
        FrameSendMsg(Child(*window, TEMPLT_LOAD_LIST), TEMPLATES_LIST_MSG_OPEN_SELECTED, nullptr, nullptr);
        // Opening a folder changes what is selected, so the choice between Load and Open is made
        // anew.
        UpdateButtons(*window);
        break;
    case TEMPLT_LOAD_REFRESH:
        if (click) FrameSendMsg(Child(*window, TEMPLT_LOAD_LIST), TEMPLATES_LIST_MSG_RELOAD, nullptr, nullptr);
        break;
    case TEMPLT_LOAD_LIST:
        switch (notify.notifyId) {
        case TEMPLATES_LIST_NOTIFY_LEFT:
            UpdateButtons(*window);
            // A null id empties the summary.
            FrameSendMsg(Child(*window, TEMPLT_LOAD_SUMMARY), TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, nullptr, nullptr);
            break;
        case TEMPLATES_LIST_NOTIFY_ACTIVATED:
            // Load stays disabled for a template that does not fit.
            if (FrameIsEnabled(Child(*window, TEMPLT_LOAD_LOAD))) CtlBtnClick(Child(*window, TEMPLT_LOAD_LOAD));
            break;
        case TEMPLATES_LIST_NOTIFY_SELECTED: {
            const TemplatesListSelection& selection = *(const TemplatesListSelection*)notify.data;
            UpdateButtons(*window);
            // A folder has no summary to show; the previous template's is removed by the LEFT
            // notice, not here.
            if (selection.isTemplate)
                FrameSendMsg(Child(*window, TEMPLT_LOAD_SUMMARY), TEMPLATES_SUMMARY_MSG_SET_TEMPLATE,
                             (void*)(uintptr_t)selection.id, nullptr);
            break;
        }
        }
        break;
    }
}

void HeroGone(LoadWindow* window, const HeroEntry& hero) {
    // The message reports whichever hero left, so others are ignored. Once target is 0 this
    // returns at once, and the notice is created only one time.
    if (!window->target || hero.agent != window->target) return;
    // Cleared before UpdateButtons, so that Loadable refuses every template from here on.
    window->target = 0;
    TemplatesAddNotice(window->frameId, TEMPLT_LOAD_NOTICE, TEXT_HERO_GONE, window->targetName.Ptr());
    FrameSendMsg(Child(*window, TEMPLT_LOAD_LIST), TEMPLATES_LIST_MSG_SET_TARGET, nullptr, nullptr);
    FrameSendMsg(Child(*window, TEMPLT_LOAD_SUMMARY), TEMPLATES_SUMMARY_MSG_SET_TARGET, nullptr, nullptr);
    UpdateButtons(*window);
}

// Stacks from the bottom edge up, y being 0 there. With buttons 30 high and a summary 100 high,
// the summary starts at 31 and the list at 134; a window 300 high leaves the list 166, and the
// default height becomes 254.
void Layout(const LoadWindow& window, const FrameMsgLayout& layout) {
    float buttons =
        TemplatesPlaceButtons(window.frameId, layout.width, {TEMPLT_LOAD_CLOSE, TEMPLT_LOAD_LOAD, TEMPLT_LOAD_OPEN},
                              Child(window, TEMPLT_LOAD_REFRESH));
    FrameId summary = Child(window, TEMPLT_LOAD_SUMMARY);
    Vec2 size = FrameGetPreferredSizeWithin(summary, {layout.width, layout.height});
    float summaryBottom = buttons + SUMMARY_GAP;
    FrameSetRect(summary, {0, summaryBottom}, {layout.width, size.y});
    float listBottom = summaryBottom + size.y + TOP_ROOM;
    FrameSetRect(Child(window, TEMPLT_LOAD_LIST), {0, listBottom},
                 {layout.width, std::max(layout.height - listBottom, 0.0f)});
    // The default height leaves the list 120 units.
    FrameSetDefSize(window.frameId, 0, (int)std::lround(listBottom + LIST_HEIGHT));
    // Present only after HeroGone; it lies over the lower part of the list instead of taking room
    // from it.
    if (FrameId notice = Child(window, TEMPLT_LOAD_NOTICE)) {
        Vec2 text = FrameGetPreferredSizeWithin(notice, {layout.width, layout.height});
        FrameSetRect(notice, {0, listBottom}, {layout.width, text.y});
    }
}

} // namespace

// Layout is answered here in full and returns 0; the other messages also go on to FrameDefProc.
unsigned TempltLoadProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    case FRAME_MSG_CREATE: Create(hdr, *(const UiMsgTemplateLoadOpen* const*)data); break;
    case FRAME_MSG_DESTROY: {
        // Destructor first, as it releases targetName, then the memory block itself.
        LoadWindow* window = &Get(hdr);
        window->~LoadWindow();
        MemFree(window);
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(&Get(hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(Get(hdr), *(const FrameMsgLayout*)data); return 0;
    case UI_MSG_HERO_DEACTIVATED: HeroGone(&Get(hdr), *(const HeroEntry*)data); break;
    case UI_MSG_PARTY_MEMBERSHIP_LOCK: UpdateButtons(Get(hdr)); break;
    }
    return FrameDefProc(header, data, result);
}
