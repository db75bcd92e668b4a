// The template code window: a template as its text code and back. Opened for an agent it captures the agent's skills
// or equipment and shows the code; opened with a code it decodes it, and every edit decodes again. The template can
// be applied to the player's own character, handed to the save window, or put into the chat input as a link.
#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Templates/TemplatesHelpers.h"
#include "Ui/Game/Templates/TemplatesLocal.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/Templates/TemplatesSummary.h"

namespace {

constexpr unsigned BUTTON_STYLE = 0x40300, EDIT_STYLE = 0x300, NAME_STYLE = 0x20300, LABEL_STYLE = 0x20300;
constexpr unsigned SUMMARY_STYLE = 0x300;
constexpr TextStringId TEXT_CLOSE = 24, TEXT_APPLY = 50491, TEXT_SAVE = 50492, TEXT_LINK = 59954;
constexpr TextStringId TEXT_CODE_LABEL = 59956, TEXT_NAME_LABEL = 50801;
constexpr TextStringId TEXT_DEFAULT_NAME_EQUIP = 59955, TEXT_DEFAULT_NAME_SKILL = 44160;
constexpr TextStringId TEXT_TITLE_SKILL = 58904, TEXT_TITLE_EQUIP = 58903;
constexpr unsigned TEXT_PARAM_CODED = 10;
// Tags the request for the default name, so that the decoded text can be recognised when it comes
// back in FRAME_MSG_TEXT_DECODED.
constexpr unsigned DECODE_NAME = 5;
constexpr float EDIT_WIDTH = 300, SKILL_SUMMARY_WIDTH = 300;

// The state of one window, kept in the frame's parameter slot from create to destroy. The type is
// fixed at creation and decides which of the two templates is used; the other stays empty.
struct CodeWindow {
    FrameId frameId;
    AccountTemplateDataEquip equip;
    AccountTemplateDataSkill skill;
    // A copy of the agent's coded name, needed again for the title and default name when equipment
    // arrives later. Empty when the window was opened with a code.
    TArray<CodedString> sourceName;
    // Zero when the window was opened with a code instead of an agent.
    AgentId source;
    // False only while a window opened for an agent still waits for its equipment. It does not
    // tell whether the text in the code box decodes: Decode sets it even after a failure.
    bool valid;
    unsigned type;
};

// Usable only between create and destroy, while the parameter slot is filled.
CodeWindow& Get(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(CodeWindow*)*hdr.param;
}

FrameId Child(const CodeWindow& window, unsigned code) {
    return FrameGetChild(window.frameId, code);
}

// Chooses the branch throughout this code: a type other than skill is handled as equipment.
bool Skills(const CodeWindow& window) {
    return window.type == ACCOUNT_TEMPLATE_TYPE_SKILL;
}

// Brings the summary in line with the stored template. Only a window with a source agent gets its
// title here; one opened with a code had its title set in Create.
void UpdateSummary(const CodeWindow& window) {
    FrameId summary = Child(window, TEMPLT_CODE_SUMMARY);
    if (window.source)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_CODED_TITLE,
                     (void*)TextEncode(Skills(window) ? TEXT_TITLE_SKILL : TEXT_TITLE_EQUIP, TEXT_PARAM_CODED,
                                       window.sourceName.Ptr(), 0u),
                     nullptr);
    // Without a template yet, a null one is sent. This differs from a failed decode, which sends
    // an emptied template.
    if (!window.valid)
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TEMPLATE, nullptr, nullptr);
    else if (Skills(window))
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_SKILL, (void*)&window.skill, nullptr);
    else
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_EQUIP, (void*)&window.equip, nullptr);
    FrameInvalidateRect(window.frameId);
}

// Enables Apply, Save and Link, and on an invalid code also empties both templates. Apply needs a
// controlled character that can take the template; for skills the party membership must also be
// unlocked. Save needs only a valid code, and Link a valid code and some text in the name box.
void UpdateButtons(CodeWindow* window, bool codeValid) {
    bool fits = false;
    AgentId own = CharCliAgentGetControlled();
    if (codeValid && own)
        fits = Skills(*window) ? TemplatesSkillsCanApply(own, window->skill, nullptr) && !PartyCliIsMembershipLocked()
                               : TemplatesEquipmentCanApply(own, window->equip, nullptr, nullptr);
    if (!codeValid) {
        window->skill = {};
        window->equip = {};
    }
    FrameEnable(Child(*window, TEMPLT_CODE_APPLY), codeValid && fits);
    FrameEnable(Child(*window, TEMPLT_CODE_SAVE), codeValid);
    FrameEnable(Child(*window, TEMPLT_CODE_LINK), codeValid && CtlEditGetTextLength(Child(*window, TEMPLT_CODE_NAME)));
}

// Reads the code box into the stored template, then refreshes buttons and summary. For text that
// does not decode, the three action buttons go off and the summary shows an empty template.
void Decode(CodeWindow* window) {
    char16_t code[MAX_PATH];
    CtlEditGetText(Child(*window, TEMPLT_CODE_CODE), MAX_PATH, code);
    unsigned error = ACCOUNT_TEMPLATE_ERROR_CODE;
    bool valid = Skills(*window) ? AccountCliTemplateDecodeSkill(code, &window->skill, &error)
                                 : AccountCliTemplateDecodeEquip(code, &window->equip, &error);
    // Has to run before UpdateSummary, because it clears whatever a failed decode left in the
    // template.
    UpdateButtons(window, valid);
    // A code that does not decode shows an empty template.
    window->valid = true;
    UpdateSummary(*window);
}

// Writes the stored template unchanged, unlike ChatLink, which maps the skills first. The buffer
// must hold ACCOUNT_TEMPLATE_CODE_CHARS characters.
void Encode(const CodeWindow& window, char16_t* code) {
    if (Skills(window))
        AccountCliTemplateEncodeSkill(window.skill, code);
    else
        AccountCliTemplateEncodeEquip(window.equip, code);
}

// Goes the other way from Decode: it fills the code box from the stored template. It does nothing
// while the equipment is still awaited, so callers must set valid first.
void ShowCode(CodeWindow* window) {
    if (!window->valid) return;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    Encode(*window, code);
    CtlEditSetText(Child(*window, TEMPLT_CODE_CODE), code);
    // Only a template taken from the player's own character gets a default name. The text is
    // decoded on request and reaches the name box through FRAME_MSG_TEXT_DECODED.
    if (window->source && window->source == CharCliAgentGetControlled())
        FrameDecodeText(window->frameId,
                        TextEncode(Skills(*window) ? TEXT_DEFAULT_NAME_SKILL : TEXT_DEFAULT_NAME_EQUIP,
                                   TEXT_PARAM_CODED, window->sourceName.Ptr(), 0u),
                        DECODE_NAME);
    UpdateButtons(window, true);
}

// "[name;code]": the name loses ']' and ';', which would end it early; the code alphabet has neither.
void ChatLink(const CodeWindow& window) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    if (Skills(window)) {
        // Works on a copy, so that mapping the skills for the link leaves the window's own
        // template as it was.
        AccountTemplateDataSkill skill = window.skill;
        for (uint32_t& slot : skill.skill)
            slot = TemplatesSkillForCode(slot);
        AccountCliTemplateEncodeSkill(skill, code);
    } else {
        AccountCliTemplateEncodeEquip(window.equip, code);
    }
    char16_t name[MAX_PATH];
    CtlEditGetText(Child(window, TEMPLT_CODE_NAME), MAX_PATH, name);
    // Compacts the name in place; the write position never passes the read position. With the name
    // "a;b]c" and the code "X" the link becomes "[abc;X]".
    char16_t* kept = name;
    for (const char16_t* c = name; *c; ++c)
        if (*c != ']' && *c != ';') *kept++ = *c;
    *kept = 0;
    TArray<char16_t> link;
    StrArrayPrintf(&link, u"[%s;%s]", name, code);
    FrameBroadcastMsg(UI_MSG_CHAT_INSERT_TEXT, link.Ptr(), nullptr);
}

// The message points at the window's own template and lives on the stack, so a receiver must copy
// whatever it keeps.
void Save(const CodeWindow& window) {
    const UiMsgTemplateSaveOpen open = {window.type, 0,
                                        Skills(window) ? (const void*)&window.skill : (const void*)&window.equip};
    FrameBroadcastMsg(UI_MSG_TEMPLATE_SAVE_OPEN, &open, nullptr);
}

// Looks up the controlled character at the click. Whether the template fits was decided in
// UpdateButtons, which enables the button.
void Apply(const CodeWindow& window) {
    AgentId own = CharCliAgentGetControlled();
    if (Skills(window))
        TemplatesSkillsApply(own, window.skill);
    else
        TemplatesEquipmentApply(own, window.equip);
}

// Finishes what Create started for an agent's equipment. Once valid is set, later ready messages
// are ignored and cannot overwrite a template that has been edited since.
void EquipmentReady(CodeWindow* window, uint32_t inventory) {
    if (window->valid || !window->source || Skills(*window)) return;
    // The message may concern another agent's inventory; only the source agent's counts.
    if (inventory != GmItemGetAgentEquipment(window->source)) return;
    if (!TemplatesEquipmentFromServer(inventory, &window->equip)) FATAL("equipValid");
    // Must come before ShowCode, which returns at once without it.
    window->valid = true;
    ShowCode(window);
    UpdateSummary(*window);
}

// Builds the window in one of two ways. With an agent, the template is captured and the code
// derived from it; without one, the given code and name fill the boxes and the template is decoded
// from them.
void Create(const FrameMsgHdr& hdr, const UiMsgTemplateCodeOpen* open) {
    ASSERT(!*hdr.param);
    if (!open) FATAL("msg.createParam");
    if (open->type >= ACCOUNT_TEMPLATE_TYPES) FATAL("m_templateType < ACCOUNT_TEMPLATE_TYPES");
    // The memory comes from the allocator and the object is constructed in it, which is why
    // FRAME_MSG_DESTROY pairs an explicit destructor call with MemFree.
    CodeWindow* window = new (ALLOCZERO(sizeof(CodeWindow))) CodeWindow();
    window->frameId = hdr.frameId;
    window->type = open->type;
    window->source = open->agent;
    *hdr.param = window;
    if (window->source) {
        const CodedString* name = CharCliAgentGetName(window->source);
        if (!name) FATAL("sourceAgentCodedName");
        StrArrayPrintf(&window->sourceName, u"%s", name);
    }
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_CODE_CLOSE, TEXT_CLOSE);
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_CODE_APPLY, TEXT_APPLY);
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_CODE_SAVE, TEXT_SAVE);
    TemplatesAddButton(hdr.frameId, BUTTON_STYLE, TEMPLT_CODE_LINK, TEXT_LINK);
    FrameCreate(hdr.frameId, LABEL_STYLE, TEMPLT_CODE_CODE_LABEL, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_CODE_LABEL),
                nullptr);
    FrameCreate(hdr.frameId, LABEL_STYLE, TEMPLT_CODE_NAME_LABEL, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_NAME_LABEL),
                nullptr);
    FrameCreate(hdr.frameId, EDIT_STYLE, TEMPLT_CODE_CODE, UiCtlEditProc, 0, nullptr);
    // One character short of MAX_PATH leaves room for the terminator in the buffer that ChatLink
    // reads the name into.
    CtlEditSetMaxLength(FrameCreate(hdr.frameId, NAME_STYLE, TEMPLT_CODE_NAME, UiCtlEditProc, 0, nullptr),
                        MAX_PATH - 1);
    FrameId summary = FrameCreate(hdr.frameId, SUMMARY_STYLE, TEMPLT_CODE_SUMMARY, TemplatesSummaryProc, 0, nullptr);
    // The agent id itself travels in the pointer argument; it is zero for a window opened with a
    // code.
    FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TARGET, (void*)(uintptr_t)window->source, nullptr);
    if (window->source) {
        if (Skills(*window)) {
            TemplatesSkillsFromAgent(window->source, &window->skill);
            window->valid = true;
        } else {
            // Only asks for the equipment; valid stays false until UI_MSG_EQUIP_SPEC_READY leads
            // to EquipmentReady.
            TemplatesRequestEquipment(window->source);
        }
        ShowCode(window);
        // Matters for equipment: ShowCode has returned early without touching the buttons, so this
        // call disables Apply, Save and Link during the wait.
        UpdateButtons(window, window->valid);
    } else {
        const char16_t* name = open->name ? open->name : u"";
        FrameSendMsg(summary, TEMPLATES_SUMMARY_MSG_SET_TITLE, (void*)name, nullptr);
        // The name goes in before Decode, which looks at the name box to decide whether Link is
        // enabled.
        CtlEditSetText(Child(*window, TEMPLT_CODE_NAME), name);
        CtlEditSetText(Child(*window, TEMPLT_CODE_CODE), open->code && open->code->Count() ? open->code->Ptr() : u"");
        Decode(window);
    }
    // Needed for the agent branch, where ShowCode does not update the summary. For awaited
    // equipment it sets the title and a null template.
    UpdateSummary(*window);
    FrameRegisterMsg(hdr.frameId, UI_MSG_EQUIP_SPEC_READY);
    FrameRegisterMsg(hdr.frameId, UI_MSG_PARTY_MEMBERSHIP_LOCK);
}

void OnNotify(CodeWindow* window, const FrameMsgNotify& notify) {
    bool click = notify.notifyId == CTL_BTN_NOTIFY_CLICK;
    switch (notify.childCode) {
    case TEMPLT_CODE_CLOSE:
        // Destroying the frame leads to FRAME_MSG_DESTROY, which frees the window state, so
        // nothing may use window afterwards.
        if (click) FrameDestroy(window->frameId);
        break;
    case TEMPLT_CODE_APPLY:
        if (click) Apply(*window);
        break;
    case TEMPLT_CODE_SAVE:
        if (click) Save(*window);
        break;
    case TEMPLT_CODE_LINK:
        if (click) ChatLink(*window);
        break;
    case TEMPLT_CODE_CODE:
    case TEMPLT_CODE_NAME:
        // A name edit leaves the code alone but can change whether Link is allowed; decoding again
        // refreshes the buttons for both boxes.
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) Decode(window);
        break;
    }
}

// From the top, rows half a text line apart: the summary, the name row, the code row, then the buttons.
void Layout(const CodeWindow& window, const FrameMsgLayout& layout) {
    float half = FrameGetTextHeight(window.frameId) / 2;
    // Heights count from the bottom, and top is the lower edge of the last placed row. With height
    // 400, summary 200, half 8 and edits 20 high, the summary sits at 200, the name row at 172 and
    // the code row at 144.
    float top = layout.height;
    FrameId summary = Child(window, TEMPLT_CODE_SUMMARY);
    Vec2 size = FrameGetPreferredSizeWithin(summary, {layout.width, layout.height});
    size.x = std::min(size.x, layout.width);
    top -= size.y;
    FrameSetRect(summary, {(layout.width - size.x) / 2, top}, size);
    float editHeight = FrameGetPreferredSize(Child(window, TEMPLT_CODE_CODE)).y;
    // The order of the pairs puts the name row above the code row.
    for (auto [label, edit] :
         {std::pair{TEMPLT_CODE_NAME_LABEL, TEMPLT_CODE_NAME}, std::pair{TEMPLT_CODE_CODE_LABEL, TEMPLT_CODE_CODE}}) {
        top -= half + editHeight;
        float labelWidth = FrameGetPreferredSize(Child(window, label)).x;
        FrameSetRect(Child(window, label), {0, top}, {labelWidth, editHeight});
        FrameSetRect(Child(window, edit), {labelWidth + half, top}, {EDIT_WIDTH, editHeight});
    }
    TemplatesPlaceButtons(window.frameId, layout.width,
                          {TEMPLT_CODE_CLOSE, TEMPLT_CODE_SAVE, TEMPLT_CODE_APPLY, TEMPLT_CODE_LINK}, 0);
}

// Mirrors the rows of Layout, so a change to one needs the same change in the other. With half 8,
// edits 20, summary 200 and buttons 24 high, the height is 200 + 56 + 8 + 24 = 288.
void Measure(const CodeWindow& window, const FrameMsgMeasure& measure) {
    float half = FrameGetTextHeight(window.frameId) / 2;
    // A skill summary is measured at no more than 300 wide, even when more is offered; an
    // equipment summary may use the full width.
    float within = Skills(window) ? std::min(measure.width, SKILL_SUMMARY_WIDTH) : measure.width;
    Vec2 summary = FrameGetPreferredSizeWithin(Child(window, TEMPLT_CODE_SUMMARY), {within, measure.height});
    float editHeight = FrameGetPreferredSize(Child(window, TEMPLT_CODE_CODE)).y;
    // The wider label counts, so both rows fit: labels of 40 and 60 with half 8 need 60 + 8 + 300
    // = 368.
    float labelWidth = std::max(FrameGetPreferredSize(Child(window, TEMPLT_CODE_NAME_LABEL)).x,
                                FrameGetPreferredSize(Child(window, TEMPLT_CODE_CODE_LABEL)).x);
    float buttons = FrameGetPreferredSize(Child(window, TEMPLT_CODE_CLOSE)).y;
    measure.size[0] = std::max(summary.x, labelWidth + half + EDIT_WIDTH);
    measure.size[1] = summary.y + 2 * (half + editHeight) + half + buttons;
}

} // namespace

// Routes the frame's messages to the functions above. Layout and measure are answered here in full
// and return 0; the other messages, handled or not, also go on to FrameDefProc.
unsigned TempltCodeProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    // For create, data points to the parameter pointer, hence the extra dereference; Create stops
    // on a null one.
    case FRAME_MSG_CREATE: Create(hdr, *(const UiMsgTemplateCodeOpen* const*)data); break;
    case FRAME_MSG_DESTROY: {
        CodeWindow* window = &Get(hdr);
        window->~CodeWindow();
        MemFree(window);
        *hdr.param = nullptr;
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: OnNotify(&Get(hdr), *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(Get(hdr), *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: Measure(Get(hdr), *(const FrameMsgMeasure*)data); return 0;
    case FRAME_MSG_TEXT_DECODED: {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        // Other decode tags are left to the default procedure.
        if (decoded.code == DECODE_NAME) CtlEditSetText(Child(Get(hdr), TEMPLT_CODE_NAME), decoded.text);
        break;
    }
    case UI_MSG_EQUIP_SPEC_READY: EquipmentReady(&Get(hdr), *(const uint32_t*)data); break;
    // The lock is part of the Apply check for skills, and decoding again is what re-evaluates it.
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
        // A window still waiting for the equipment has no code to decode.
        if (Get(hdr).valid) Decode(&Get(hdr));
        break;
    }
    return FrameDefProc(header, data, result);
}
