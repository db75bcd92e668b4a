/*
 * Shows an interaction with a character or gadget: a name line, a scrolling panel with the text
 * and its answers, and an optional button at the bottom. The window creates the view, which holds
 * the panel; the panel listens for dialog records and turns them into rows, except for button
 * records, which it passes up to the window. A chosen row notifies the panel and a click on the
 * bottom button is sent down to it, so both end in Send, which lets one answer out for each panel.
 * Rows also come from the text's links, rebuilt whenever the text reports them. The window, panel
 * and rows each keep their state in the frame's parameter, from creation to destruction.
 */
#include "Ui/Game/Agents/GmNpc.h"

#include <algorithm>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/UiTip.h"

// Declared ahead because CreateWindow and AddRow pass these procedures on before their definitions
// at the end.
unsigned GmNpcPanelProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmNpcAnswerRowProc(const FrameMsgHdr* hdr, void* data, void* result);

namespace {

// Values of the interaction's "one" field. They decide which kind of agent may lend its name and
// which call carries the answer.
constexpr uint32_t KIND_GADGET = 0, KIND_CHARACTER = 1;
constexpr uint32_t ICON_BUTTON = 12, ICON_SKILL = 27, ICON_URL = 28;
constexpr uint32_t ANSWER_CLOSE = 128;
constexpr unsigned URL_CHARS = 256;
constexpr TextStringId TEXT_LITERAL = 8;
constexpr unsigned PARAM_LITERAL = 7;
constexpr unsigned NAME_TEXT_STYLE = 8, ROW_TEXT_STYLE = 3, TEXT_STYLE = 0x4300, VIEW_STYLE = 0x20300,
                   BUTTON_STYLE = 0x40300;
// Rows and their parts are placed by their measured size: one that changes later (a text decoded after the
// layout) lays its parent out again, up to the view.
constexpr unsigned MEASURED_STYLE = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_FIRST;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0;
constexpr unsigned NOTIFY_ROW_CHOSEN = FRAME_NOTIFY_EX;
// What the panel tells the window that holds its view: a record of icon type 12 makes the bottom button; answer 128
// closes.
constexpr unsigned WINDOW_MSG_BUTTON = FRAME_MSG_EX, WINDOW_MSG_CLOSE = FRAME_MSG_EX + 1;
constexpr float ROW_WIDTH = 250, ROW_GAP = 4, ROW_PADDING = 4, ICON_SIZE = 32, MIN_ROW = 16, MIN_WIDTH = 272,
                MAX_HEIGHT = 350, MIN_BUTTON = 100;
// Set by the first Send and not cleared again, so one panel sends at most one answer.
constexpr unsigned FLAG_ANSWERED = 0x1;
constexpr unsigned ROW_PRESSED = 0x2;
// The icon arts: 26 images of 32 x 32 and 22 of 16 x 16.
constexpr uint32_t ART_ICONS_LARGE = 0x1056A1, ART_ICONS_SMALL = 0x1056A2;
// Both arts divide into 8 columns and 4 rows, 256 / 32 by 128 / 32 and 128 / 16 by 64 / 16. That
// makes 32 cells, enough for the 26 and 22 images used.
constexpr ImgDims LARGE_ART = {256, 128}, LARGE_IMAGE = {32, 32}, SMALL_ART = {128, 64}, SMALL_IMAGE = {16, 16};
constexpr unsigned LARGE_IMAGES = 26, SMALL_IMAGES = 22;
constexpr int LIST_LARGE = 0, LIST_SMALL = 1, LIST_NONE = -1;

// Shared by all answer rows: made when the row class is set up and closed when it is torn down, so
// a row must not close them.
HFrameImageList s_iconLargeImageList, s_iconSmallImageList;

// What a row is made from: the server's answer, or a link of the text.
struct RowCreate {
    // Passed by address from the caller's stack, so it lasts only while the row is being created.
    // CreateRow copies the numbers and hands the text to the text control.
    uint32_t iconType;
    const CodedString* text;
    uint32_t answerId, extra;
};
// Told to the panel when a row is chosen.
struct RowChoice {
    uint32_t iconType, answerId, extra;
};
// Lives on CreateWindow's stack. The panel keeps the window frame and the interaction's kind from
// it, not the pointer to the interaction.
struct PanelCreate {
    const CharNpcInteract* interact;
    FrameId window;
};

// ---- Rows ----

struct Row {
    FrameId frameId;
    uint32_t iconType, answerId, extra;
    unsigned flags;
};

// The frame's parameter holds the Row from creation until destruction; outside that time the
// assertion stops the call.
Row& GetRow(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Row*)*hdr.param;
}

HFrameImageList IconList(int list) {
    return list == LIST_LARGE ? s_iconLargeImageList : s_iconSmallImageList;
}

void CreateRow(const FrameMsgHdr& hdr, const RowCreate& create) {
    ASSERT(!*hdr.param);
    // Raw memory is enough for this plain struct, and the destroy message frees it without a
    // destructor. A member that needs one would change both places.
    Row* row = (Row*)ALLOC(sizeof(Row));
    *row = {hdr.frameId, create.iconType, create.answerId, create.extra, 0};
    *hdr.param = row;
    if (create.iconType == ICON_SKILL) {
        FrameId skill = FrameCreate(hdr.frameId, MEASURED_STYLE, NPC_ROW_CHILD_SKILL, GmCtlSkImageProc, 0, nullptr);
        // For a skill row the extra value is the skill id. One out of range is logged and leaves
        // the image without a skill, but the row can still be chosen.
        if (create.extra < SKILLS) {
            FrameSendMsg(skill, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)create.extra, nullptr);
        } else {
            LogMsgA(LOG_TYPE_ERROR, "NPCInteractProc: answer %u names skill %u", create.answerId, create.extra);
        }
    } else {
        NpcIcon icon = GmNpcIconOfType(create.iconType);
        // Types without an image get no icon child, and the text then starts at the left edge.
        if (icon.list != LIST_NONE) {
            const CtlImageListImage image = {IconList(icon.list), icon.image};
            FrameCreate(hdr.frameId, 0, NPC_ROW_CHILD_ICON, CtlImageListProc, (uintptr_t)&image, nullptr);
        }
    }
    FrameId text = FrameCreate(hdr.frameId, MEASURED_STYLE, NPC_ROW_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
    FrameSetTextStyle(text, ROW_TEXT_STYLE);
    if (create.text) CtlTextMlSetCodedText(text, create.text);
    // The whole row is the answer's button: a press on its text or icon is the row's.
    if (FrameId icon = FrameGetChild(hdr.frameId, NPC_ROW_CHILD_ICON)) FrameSetMouseFlags(icon, 0, ~0u);
    FrameSetMouseFlags(text, 0, ~0u);
}

// A row has an icon, a skill image or neither, so the first one found is the one to place.
FrameId RowIcon(const Row& row) {
    FrameId icon = FrameGetChild(row.frameId, NPC_ROW_CHILD_ICON);
    return icon ? icon : FrameGetChild(row.frameId, NPC_ROW_CHILD_SKILL);
}

Vec2 IconSize(const Row& row) {
    FrameId icon = RowIcon(row);
    if (!icon) return {0, 0};
    // Icons get a 32 x 32 area whichever list they come from, even the one with 16 x 16 images; a
    // skill image is asked for its own size.
    if (FrameGetChild(row.frameId, NPC_ROW_CHILD_ICON)) return {ICON_SIZE, ICON_SIZE};
    return FrameGetPreferredSizeWithin(icon, {0, 0});
}

void LayoutRow(const Row& row, const FrameMsgLayout& layout) {
    Vec2 icon = IconSize(row);
    if (FrameId frame = RowIcon(row)) FrameSetRect(frame, {0, (layout.height - icon.y) / 2}, icon);
    float x = icon.x ? icon.x + ROW_PADDING : 0;
    FrameId text = FrameGetChild(row.frameId, NPC_ROW_CHILD_TEXT);
    // At least 1, so that a row narrower than its icon still asks for a positive text width. With
    // a 32 wide icon in a 250 wide row, the text starts at 36 and has 214.
    float width = std::max(layout.width - x, 1.0f);
    Vec2 size = FrameGetPreferredSizeWithin(text, {width, 0});
    FrameSetRect(text, {x, (layout.height - size.y) / 2}, {width, size.y});
}

// Uses the same text offset and width as LayoutRow. If the two differed, the text would wrap
// differently from what was measured and the row height would not fit.
Vec2 MeasureRow(const Row& row, float width) {
    Vec2 icon = IconSize(row);
    float x = icon.x ? icon.x + ROW_PADDING : 0;
    Vec2 text =
        FrameGetPreferredSizeWithin(FrameGetChild(row.frameId, NPC_ROW_CHILD_TEXT), {std::max(width - x, 1.0f), 0});
    float height = std::max(icon.y, text.y);
    // The minimum counts for rows without an icon, so a row with empty text keeps some height to
    // click on.
    if (!icon.y) height = std::max(height, MIN_ROW);
    return {x + text.x, height};
}

// ---- The panel ----

struct Panel {
    // The first answer is kept in firstRow and also in rows, so that ForRows can place it above
    // the links. The pending field holds an answer that waits for an address to open.
    FrameId frameId, window, firstRow;
    unsigned flags;
    uint32_t mode, pending;
    TArray<FrameId> rows, links;
};

Panel& GetPanel(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Panel*)*hdr.param;
}

// The flag is set before the call, so a second choice, from a row or from the bottom button, has
// no effect. The panel's mode selects between the gadget and the character call.
void Send(Panel& panel, uint32_t answer) {
    if (panel.flags & FLAG_ANSWERED) return;
    panel.flags |= FLAG_ANSWERED;
    if (panel.mode == KIND_GADGET)
        CharCliSendDialogAnswer2(answer);
    else if (panel.mode == KIND_CHARACTER)
        CharCliSendDialogAnswer(answer);
}

void CreatePanel(const FrameMsgHdr& hdr, const PanelCreate& create) {
    ASSERT(!*hdr.param);
    const CharNpcInteract& interact = *create.interact;
    // Built with placement new because the two arrays need construction; the destroy message runs
    // the destructor to match.
    Panel* panel = new (ALLOC(sizeof(Panel))) Panel{hdr.frameId, create.window, 0, 0, interact.one, 0, {}, {}};
    *hdr.param = panel;
    FrameId text = FrameCreate(hdr.frameId, TEXT_STYLE, NPC_PANEL_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
    uint32_t color = TEXT_COLOR;
    FrameSendMsg(text, CTL_TEXTML_MSG_SET_COLOR, &color, nullptr);
    // The server's text may be missing: the panel then stays empty.
    if (interact.text && interact.text[0])
        CtlTextMlSetCodedText(text, interact.text);
    else
        LogMsgA(LOG_TYPE_ERROR, "NPCInteractProc: agent %u has no text", interact.agent);
    for (unsigned code : {UI_MSG_NPC_DIALOG, UI_MSG_URL_FRAME_RESULT, UI_MSG_URL_OPENED})
        FrameRegisterMsg(hdr.frameId, code);
}

FrameId AddRow(Panel& panel, unsigned code, const RowCreate& create) {
    return FrameCreate(panel.frameId, MEASURED_STYLE, code, GmNpcAnswerRowProc, (uintptr_t)&create, nullptr);
}

void OnDialog(Panel& panel, const CharNpcDialog& dialog) {
    // A button record makes no row: its button belongs to the window, below the view, and so does
    // not scroll with the answers.
    if (dialog.kind == ICON_BUTTON) {
        FrameSendMsg(panel.window, WINDOW_MSG_BUTTON, (void*)&dialog, nullptr);
        return;
    }
    // The record's a becomes the answer id, and b the extra value: the skill id for a skill row,
    // the address id for a link row.
    const RowCreate create = {dialog.kind, dialog.text, dialog.a, dialog.b};
    FrameId row = AddRow(panel, NPC_PANEL_CHILD_ANSWER, create);
    if (!panel.firstRow) panel.firstRow = row;
    panel.rows.Add(row);
}

// The results are icon types, not image numbers, and GmNpcIconOfType translates them: link 127
// gives type 26, which is image 14 of the small list.
uint32_t LinkIcon(int linkId) {
    switch (linkId) {
    case 127: return 26;
    case 128: return 15;
    case 130: return 21;
    default: return 11;
    }
}

// Each report replaces all link rows, while the answer rows stay.
void OnLinks(Panel& panel, const CtlTextMlLinks& links) {
    for (unsigned i = 0; i < panel.links.Count(); ++i)
        FrameDestroy(panel.links[i]);
    // Emptied right after the frames are destroyed, so layout and measuring do not visit dead
    // rows.
    panel.links.Trunc(0);
    for (unsigned i = 0; i < links.count; ++i) {
        const CtlTextMlLink& link = links.links[i];
        const CodedString* text = TextEncode(TEXT_LITERAL, PARAM_LITERAL, link.text ? link.text : u"", 0u);
        // The link's id is its answer id, so a link with id 128 closes the window just as an
        // answer with that number does.
        const RowCreate create = {LinkIcon(link.id), text, (uint32_t)link.id, 0};
        panel.links.Add(AddRow(panel, NPC_PANEL_CHILD_LINK, create));
    }
}

// Takes the cases in order: 128 closes the window without sending anything, an address row opens
// its page first, and the rest is sent at once. An address row whose extra value is 0 counts among
// the rest.
void OnChoice(Panel& panel, const RowChoice& choice) {
    if (choice.answerId == ANSWER_CLOSE) {
        FrameSendMsg(panel.window, WINDOW_MSG_CLOSE, nullptr, nullptr);
        return;
    }
    if (choice.iconType == ICON_URL && choice.extra) {
        // The answer waits for the link's opening; an address the client does not know is the server's fault,
        // and one whose site the deployment did not name opens nothing.
        char url[URL_CHARS] = "";
        // An id outside the table skips the lookup and leaves the buffer empty, so the test below
        // catches it together with an address that has no text.
        if (choice.extra < URL_IDS) UrlGet(choice.extra, URL_CHARS, url);
        if (!url[0]) {
            LogMsgA(LOG_TYPE_ERROR, "NPCInteractProc: answer %u names address %u", choice.answerId, choice.extra);
            return;
        }
        // Stored before the opening starts, so the answer is in place even if the result message
        // arrives during the call.
        panel.pending = choice.answerId;
        UiOpenUrl(choice.extra);
        return;
    }
    Send(panel, choice.answerId);
}

// The NPC text across the top, then the first answer row, the links and the other answers, each centred.
template <typename Visit> void ForRows(const Panel& panel, Visit visit) {
    if (panel.firstRow) visit(panel.firstRow);
    for (unsigned i = 0; i < panel.links.Count(); ++i)
        visit(panel.links[i]);
    for (unsigned i = 0; i < panel.rows.Count(); ++i)
        if (panel.rows[i] != panel.firstRow) visit(panel.rows[i]);
}

void LayoutPanel(const Panel& panel, const FrameMsgLayout& layout) {
    FrameId text = FrameGetChild(panel.frameId, NPC_PANEL_CHILD_TEXT);
    Vec2 size = FrameGetPreferredSizeWithin(text, {layout.width, 0});
    // The vertical axis runs upwards, so the text starts at the full height less its own and each
    // row moves y down.
    float y = layout.height - size.y;
    FrameSetRect(text, {0, y}, {layout.width, size.y});
    y -= FrameGetTextHeight(panel.frameId);
    float width = std::min(layout.width, ROW_WIDTH);
    ForRows(panel, [&](FrameId row) {
        Vec2 rowSize = FrameGetPreferredSizeWithin(row, {width, 0});
        y -= rowSize.y;
        // A 300 wide panel gives 250 wide rows at x = 25. A row 20 high puts the top of the next
        // one 24 lower.
        FrameSetRect(row, {(layout.width - width) / 2, y}, {width, rowSize.y});
        y -= ROW_GAP;
    });
}

Vec2 MeasurePanel(const Panel& panel, float width) {
    Vec2 text = FrameGetPreferredSizeWithin(FrameGetChild(panel.frameId, NPC_PANEL_CHILD_TEXT), {width, 0});
    // Adds up the same parts as LayoutPanel: the text, one line of space, and each row with its
    // gap, the last one included.
    float height = text.y + FrameGetTextHeight(panel.frameId);
    // A width of 0 means none was given, and the rows are then measured at their full 250.
    float rowWidth = width ? std::min(width, ROW_WIDTH) : ROW_WIDTH;
    ForRows(panel, [&](FrameId row) { height += FrameGetPreferredSizeWithin(row, {rowWidth, 0}).y + ROW_GAP; });
    return {std::max(text.x, rowWidth), height};
}

// ---- The window ----

struct Window {
    FrameId frameId;
    // Belongs to the button record shown last; the button itself carries only the text.
    uint32_t buttonAnswer;
};

Window& GetWindow(const FrameMsgHdr& hdr) {
    ASSERT(*hdr.param);
    return *(Window*)*hdr.param;
}

// The agent's name when the agent is of the kind the server named.
const CodedString* AgentName(const CharNpcInteract& interact) {
    // A null result covers an unknown agent as well as one whose kind differs from the
    // interaction's; CreateWindow then makes no name line.
    unsigned def = 0;
    void* object = nullptr;
    if (!AgentGetDef(interact.agent, &def, &object)) return nullptr;
    if (interact.one == KIND_GADGET) return def == VD_AGENTDEF_GADGET ? GadgetCliGetName(interact.agent) : nullptr;
    if (interact.one == KIND_CHARACTER && def != VD_AGENTDEF_GADGET) return CharCliAgentGetName(interact.agent);
    return nullptr;
}

void CreateWindow(const FrameMsgHdr& hdr, const CharNpcInteract* interact) {
    ASSERT(!*hdr.param);
    ASSERT_TEXT(interact, "msg.createParam");
    Window* window = (Window*)ALLOC(sizeof(Window));
    *window = {hdr.frameId, 0};
    *hdr.param = window;
    if (const CodedString* name = AgentName(*interact)) {
        FrameId text = FrameCreate(hdr.frameId, 0, NPC_CHILD_NAME, CtlTextProc, (uintptr_t)name, nullptr);
        FrameSetTextStyle(text, NAME_TEXT_STYLE);
    }
    // Both creation structs are locals and are passed on by address, so the view and the panel
    // have to read them before this function returns.
    const PanelCreate panel = {interact, hdr.frameId};
    const CtlViewFrame content = {0, GmNpcPanelProc, (uintptr_t)&panel};
    FrameCreate(hdr.frameId, VIEW_STYLE, NPC_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
}

void MakeButton(Window& window, const CharNpcDialog& dialog) {
    // A later button record replaces the earlier one. The old frame goes first because both use
    // the same child code, by which the button is looked up.
    if (FrameId old = FrameGetChild(window.frameId, NPC_CHILD_BUTTON)) FrameDestroy(old);
    FrameCreate(window.frameId, BUTTON_STYLE, NPC_CHILD_BUTTON, UiCtlBtnProc, (uintptr_t)dialog.text, nullptr);
    window.buttonAnswer = dialog.a;
    FrameInvalidateRect(window.frameId);
}

// No button gives a zero size, so MeasureWindow can add it without asking whether there is one.
Vec2 ButtonSize(FrameId window) {
    FrameId button = FrameGetChild(window, NPC_CHILD_BUTTON);
    if (!button) return {0, 0};
    Vec2 size = FrameGetPreferredSizeWithin(button, {0, 0});
    return {std::max(size.x, MIN_BUTTON), size.y};
}

void LayoutWindow(FrameId frame, const FrameMsgLayout& layout) {
    MathRect margins = {0, 0, layout.width, layout.height};
    FrameMarginsParams params = {};
    if (FrameId name = FrameGetChild(frame, NPC_CHILD_NAME))
        FrameSetMargins(name, STACK_V | FILL_H | TOP, &margins, &params);
    if (FrameId button = FrameGetChild(frame, NPC_CHILD_BUTTON)) {
        Vec2 size = ButtonSize(frame);
        FrameSetRect(button, {layout.width - size.x, 0}, size);
        // FrameSetRect does not touch the margins, so the button's height is taken off here;
        // otherwise the view would cover the button.
        FrameMarginsInset(size.y, BOTTOM, &margins);
    }
    // Placed last, because it fills what the name and the button have left.
    FrameSetMargins(FrameGetChild(frame, NPC_CHILD_VIEW), FILL_H | FILL_V, &margins, &params);
}

Vec2 MeasureWindow(FrameId frame, float available) {
    Vec2 button = ButtonSize(frame);
    float width = std::max(MIN_WIDTH, button.x);
    float height = button.y;
    if (FrameId name = FrameGetChild(frame, NPC_CHILD_NAME))
        height += FrameGetPreferredSizeWithin(name, {width, 0}).y + FrameGetTextHeight(frame);
    // An available height of 0 counts as no limit and gives the full 350. With 54 used by button
    // and name, the view is then offered 296; if it wants 200, the window becomes 254 high.
    float room = available ? std::min(available, MAX_HEIGHT) : MAX_HEIGHT;
    // Stays at 1 or more even when name and button use up the room.
    Vec2 view =
        FrameGetPreferredSizeWithin(FrameGetChild(frame, NPC_CHILD_VIEW), {width, std::max(room - height, 1.0f)});
    return {width, std::min(height + view.y, MAX_HEIGHT)};
}

} // namespace

// The icon type is the index into the table, so entries must keep their places. Types 12 and 27
// have no image here because the bottom button and the skill image show them. Types past the end
// get none either.
NpcIcon GmNpcIconOfType(uint32_t iconType) {
    static const NpcIcon kIcons[] = {
        {LIST_LARGE, 20}, {LIST_LARGE, 12}, {LIST_LARGE, 14}, {LIST_LARGE, 2},  {LIST_LARGE, 16}, {LIST_LARGE, 8},
        {LIST_LARGE, 10}, {LIST_LARGE, 6},  {LIST_LARGE, 22}, {LIST_LARGE, 18}, {LIST_LARGE, 24}, {LIST_SMALL, 0},
        {LIST_NONE, 0},   {LIST_SMALL, 10}, {LIST_SMALL, 12}, {LIST_SMALL, 2},  {LIST_LARGE, 0},  {LIST_LARGE, 2},
        {LIST_SMALL, 4},  {LIST_SMALL, 20}, {LIST_SMALL, 18}, {LIST_SMALL, 6},  {LIST_SMALL, 8},  {LIST_LARGE, 4},
        {LIST_SMALL, 10}, {LIST_SMALL, 12}, {LIST_SMALL, 14}, {LIST_NONE, 0},   {LIST_SMALL, 16},
    };
    return iconType < sizeof kIcons / sizeof kIcons[0] ? kIcons[iconType] : NpcIcon{LIST_NONE, 0};
}

unsigned NPCInteractProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // The message data points at the creation parameter, which is itself the address of the
    // interaction, hence the two steps.
    case FRAME_MSG_CREATE: CreateWindow(hdr, (const CharNpcInteract*)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    // The record is read during this call and not kept, so the sender's copy need not outlive it.
    case WINDOW_MSG_BUTTON: MakeButton(GetWindow(hdr), *(const CharNpcDialog*)data); return 0;
    case WINDOW_MSG_CLOSE: FrameClose(hdr.frameId); return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != NPC_CHILD_BUTTON || notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        FrameId panel = CtlViewGetContent(FrameGetChild(hdr.frameId, NPC_CHILD_VIEW));
        // The button's answer goes to the panel rather than straight out, so it shares the panel's
        // one-answer rule with the rows. It does not pass through OnChoice.
        FrameSendMsg(panel, NPC_PANEL_MSG_ANSWER, (void*)(uintptr_t)GetWindow(hdr).buttonAnswer, nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: LayoutWindow(hdr.frameId, *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = MeasureWindow(hdr.frameId, measure.height);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned GmNpcPanelProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: CreatePanel(hdr, *(const PanelCreate*)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY:
        // The destructor releases the two arrays first; freeing the memory alone would leak them.
        GetPanel(hdr).~Panel();
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Sorted by child: the text reports its links, the other children are rows that report a
        // choice.
        if (notify.childCode == NPC_PANEL_CHILD_TEXT && notify.notifyId == CTL_TEXTML_NOTIFY_LINKS)
            OnLinks(GetPanel(hdr), *(const CtlTextMlLinks*)notify.data);
        else if (notify.childCode != NPC_PANEL_CHILD_TEXT && notify.notifyId == NOTIFY_ROW_CHOSEN)
            OnChoice(GetPanel(hdr), *(const RowChoice*)notify.data);
        break;
    }
    case NPC_PANEL_MSG_ANSWER: Send(GetPanel(hdr), (uint32_t)(uintptr_t)data); return 0;
    // Answers and links together; firstRow is already among the rows and is not added again.
    case NPC_PANEL_MSG_ROWS: *(uint32_t*)result = GetPanel(hdr).rows.Count() + GetPanel(hdr).links.Count(); return 0;
    case UI_MSG_NPC_DIALOG: OnDialog(GetPanel(hdr), *(const CharNpcDialog*)data); break;
    case UI_MSG_URL_FRAME_RESULT:
    case UI_MSG_URL_OPENED: {
        Panel& panel = GetPanel(hdr);
        Send(panel, panel.pending);
        panel.pending = 0;
        break;
    }
    case FRAME_MSG_LAYOUT: LayoutPanel(GetPanel(hdr), *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        // Only the width is used, as the panel reports its full height and the view around it
        // scrolls.
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = MeasurePanel(GetPanel(hdr), measure.width);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned GmNpcAnswerRowProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: {
        // The lists must be unset here, or the handles of an earlier setup would be lost.
        ASSERT(!s_iconLargeImageList);
        ASSERT(!s_iconSmallImageList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_ICONS_LARGE, path);
        // The list is made before the path buffer is filled again for the second art.
        s_iconLargeImageList =
            FrameImageListCreateFromArt(GR_FORMAT_DXT5, 7, 18, LARGE_IMAGE, LARGE_ART, path, LARGE_IMAGES);
        FileIdToPath(ART_ICONS_SMALL, path);
        s_iconSmallImageList =
            FrameImageListCreateFromArt(GR_FORMAT_DXT5, 7, 18, SMALL_IMAGE, SMALL_ART, path, SMALL_IMAGES);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_iconLargeImageList);
        HandleCloseSafe(s_iconSmallImageList);
        // Cleared so that the row class can be set up again and pass the assertions above.
        s_iconLargeImageList = s_iconSmallImageList = nullptr;
        break;
    case FRAME_MSG_CREATE: CreateRow(hdr, *(const RowCreate*)*(const uintptr_t*)data); break;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) break;
        // Only marks the row; the choice is made on release, so the player can still move away and
        // cancel.
        GetRow(hdr).flags |= ROW_PRESSED;
        FrameInvalidateRect(hdr.frameId);
        return 0;
    }
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        Row& row = GetRow(hdr);
        // A release counts only when the press began on this same row.
        if (mouse.button != FRAME_BUTTON_LEFT || !(row.flags & ROW_PRESSED)) break;
        row.flags &= ~ROW_PRESSED;
        FrameInvalidateRect(hdr.frameId);
        Vec2 size;
        FrameGetRect(hdr.frameId, nullptr, &size, nullptr, nullptr);
        // Released outside the row: the mark is already off and nothing is chosen. The borders
        // themselves count as inside.
        if (mouse.x < 0 || mouse.y < 0 || mouse.x > size.x || mouse.y > size.y) return 0;
        // The choice is a copy, and the row is not used after the notification, since the panel's
        // reaction may close the window that holds it.
        RowChoice choice = {row.iconType, row.answerId, row.extra};
        FrameNotify(hdr.frameId, NOTIFY_ROW_CHOSEN, &choice, nullptr);
        return 0;
    }
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result; // left, bottom, right, top
        // While pressed, the paddings still add up to 8 in each direction, 5 + 3 instead of 4 + 4,
        // so the content shifts by one to the right and down without changing its size.
        bool pressed = GetRow(hdr).flags & ROW_PRESSED;
        padding[0] = pressed ? 5 : ROW_PADDING;
        padding[1] = pressed ? 3 : ROW_PADDING;
        padding[2] = pressed ? 3 : ROW_PADDING;
        padding[3] = pressed ? 5 : ROW_PADDING;
        return 0;
    }
    case FRAME_MSG_LAYOUT: LayoutRow(GetRow(hdr), *(const FrameMsgLayout*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = MeasureRow(GetRow(hdr), measure.width);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
