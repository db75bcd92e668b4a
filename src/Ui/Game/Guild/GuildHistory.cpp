// The status page: the guild's message of the day, which members of rank 4 and above edit and publish, and the
// guild's history, newest event first.
#include <iterator>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Guild/Guild.h"

namespace {

constexpr unsigned TITLE_STYLE = 0x80000, AUTHOR_STYLE = 0xC8000, EDIT_STYLE = 0x2E0000, BUTTON_STYLE = 0x40000;
constexpr unsigned VIEW_STYLE = 0x20000, TITLE_TEXT_STYLE = 8;
// This is both the limit given to the edit box and the size of Submit's stack buffer, so the two
// must change together.
constexpr unsigned MOTD_CHARS = 256;
constexpr uint32_t RANK_OFFICER = 4;
constexpr TextStringId TEXT_MOTD = 580, TEXT_HISTORY = 577, TEXT_BY = 579, TEXT_EDITING = 578, TEXT_EDIT = 18,
                       TEXT_CANCEL = 24, TEXT_SUBMIT = 23, TEXT_EVENT = 31279;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned STRETCHED = PLACED | FORM_CTL_RIGHT;
// Positions are written for the 472 by 300 page registered in GuildStatusPageProc: 4 + 464 leaves
// a margin of 4 on the right, and 140 + 156 leaves 4 at the bottom.
constexpr FrameFormControl kStatusForm[] = {
    {GUILD_STATUS_CHILD_MOTD, 4, 4, 464, 130, STRETCHED, 0, 0},
    {GUILD_STATUS_CHILD_HISTORY, 4, 140, 464, 156, STRETCHED | FORM_CTL_BOTTOM, 0, 0},
};
// Laid out for 464 by 130, the size kStatusForm gives this child. Cancel and Submit hang on the
// right edge: Submit ends at 366 + 90 = 456, leaving the same margin of 8 as on the left.
constexpr FrameFormControl kMotdForm[] = {
    {GUILD_MOTD_CHILD_TITLE, 8, 6, 200, 20, PLACED, 0, 0},
    {GUILD_MOTD_CHILD_AUTHOR, 8, 28, 300, 18, PLACED, 0, 0},
    {GUILD_MOTD_CHILD_EDIT, 8, 48, 448, 50, STRETCHED, 0, 0},
    {GUILD_MOTD_CHILD_EDIT_BTN, 8, 102, 90, 22, PLACED, 0, 0},
    {GUILD_MOTD_CHILD_CANCEL, 266, 102, 90, 22, FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
    {GUILD_MOTD_CHILD_SUBMIT, 366, 102, 90, 22, FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
};
constexpr FrameFormControl kHistoryForm[] = {
    {GUILD_HISTORY_CHILD_TITLE, 8, 6, 200, 20, PLACED, 0, 0},
    {GUILD_HISTORY_CHILD_EVENTS, 8, 28, 448, 120, STRETCHED | FORM_CTL_BOTTOM, 0, 0},
};

bool MayEdit() {
    return GuildCliGetPlayerRank() >= RANK_OFFICER;
}

// A null or empty author gives text 0 instead of a "by" line without a name. In the TextEncode
// arguments a code precedes its value, and a final 0 ends the list.
const CodedString* AuthorText(const char16_t* author) {
    return author && author[0] ? TextEncode(TEXT_BY, 7u, author, 0u) : TextEncodeId(0);
}

// Message of the day with two modes, viewing and editing. There is no mode field: the enabled
// state of the Cancel button is the mode, set in UpdateButtons and read back by Editing. Edit
// enters the mode, while Cancel and Submit both end it through Leave, so text, author line,
// buttons and focus change together.
class CGuildMotdFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId title = FrameCreate(m_frameId, TITLE_STYLE, GUILD_MOTD_CHILD_TITLE, CtlTextProc,
                                    (uintptr_t)TextEncodeId(TEXT_MOTD), u"TxtTitle");
        FrameSetTextStyle(title, TITLE_TEXT_STYLE);
        Button(GUILD_MOTD_CHILD_EDIT_BTN, TEXT_EDIT, u"BtnEdit");
        Button(GUILD_MOTD_CHILD_SUBMIT, TEXT_SUBMIT, u"BtnSubmit");
        Button(GUILD_MOTD_CHILD_CANCEL, TEXT_CANCEL, u"BtnCancel");
        FrameId edit = FrameCreate(m_frameId, EDIT_STYLE, GUILD_MOTD_CHILD_EDIT, UiCtlEditProc, 0, u"EditMessage");
        CtlEditSetMaxLength(edit, MOTD_CHARS);
        FrameCreate(m_frameId, AUTHOR_STYLE, GUILD_MOTD_CHILD_AUTHOR, CtlTextProc, 0, u"TxtAuthor");
        FrameRegisterForm(m_frameId, u"GuildMotd", 464, 130, std::size(kMotdForm), kMotdForm);
        // Needs the three buttons above to exist, because it looks them up by code. It also makes
        // Editing false from the start.
        UpdateButtons(false);
        // The notice and its author come from what the guild client already holds, so the page is
        // filled before any UI_MSG_GUILD_MOTD arrives.
        CtlEditSetText(edit, GuildCliGetNotice());
        // 1 is the value for viewing, sent again by Leave; Edit sends 0 once editing is on.
        CtlSendValue89(edit, 1);
        SetAuthor(AuthorText(GuildCliGetNoticeAuthor()));
        // GuildMotdProc routes both messages to handlers that look up the children, so
        // registration follows their creation.
        FrameRegisterMsg(m_frameId, UI_MSG_GUILD_MOTD);
        FrameRegisterMsg(m_frameId, UI_MSG_GUILD_PLAYER_RANK);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case GUILD_MOTD_CHILD_EDIT:
            // Enter and Escape are turned into clicks on Submit and Cancel, so keyboard and mouse
            // share one path out of edit mode.
            if (notify.notifyId == CTL_EDIT_NOTIFY_ENTER) CtlBtnClick(Child(GUILD_MOTD_CHILD_SUBMIT));
            if (notify.notifyId == CTL_EDIT_NOTIFY_ESCAPE) CtlBtnClick(Child(GUILD_MOTD_CHILD_CANCEL));
            break;
        case GUILD_MOTD_CHILD_EDIT_BTN:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Edit();
            break;
        case GUILD_MOTD_CHILD_CANCEL:
            // Cancel drops the draft and reads the notice from the client again, which also picks
            // up a notice that OnMotd skipped during editing.
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK)
                Leave(GuildCliGetNotice(), AuthorText(GuildCliGetNoticeAuthor()));
            break;
        case GUILD_MOTD_CHILD_SUBMIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Submit();
            break;
        }
    }

    bool Editing() { return FrameIsEnabled(Child(GUILD_MOTD_CHILD_CANCEL)); }
    // Rank decides whether the three buttons show, rank and mode together which are enabled. At
    // rank 4 with editing true, Submit and Cancel are enabled and Edit is not; at rank 3 all three
    // are hidden and disabled, so Editing stays false whatever is passed in.
    void UpdateButtons(bool editing) {
        bool may = MayEdit();
        for (unsigned code : {GUILD_MOTD_CHILD_EDIT_BTN, GUILD_MOTD_CHILD_SUBMIT, GUILD_MOTD_CHILD_CANCEL})
            FrameShow(Child(code), may);
        FrameEnable(Child(GUILD_MOTD_CHILD_SUBMIT), may && editing);
        FrameEnable(Child(GUILD_MOTD_CHILD_CANCEL), may && editing);
        FrameEnable(Child(GUILD_MOTD_CHILD_EDIT_BTN), may && !editing);
    }
    void OnRankChanged(uint32_t rank) {
        // A member who falls below the rank loses the draft through the normal Cancel path. The
        // click comes first, since UpdateButtons disables Cancel once the client reports the lower
        // rank.
        if (rank < RANK_OFFICER) CtlBtnClick(Child(GUILD_MOTD_CHILD_CANCEL));
        // Passing the current mode back in leaves a draft open when the rank changes but stays
        // high enough, and gives a newly promoted member the Edit button.
        UpdateButtons(Editing());
    }
    void OnMotd(const char16_t* notice, const char16_t* author) {
        // A notice arriving during editing must not overwrite the draft. It is not queued here;
        // Cancel fetches the client's current notice instead.
        if (Editing()) return;
        CtlEditSetText(Child(GUILD_MOTD_CHILD_EDIT), notice);
        SetAuthor(AuthorText(author));
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void Button(unsigned code, TextStringId text, const char16_t* name) {
        FrameCreate(m_frameId, BUTTON_STYLE, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), name);
    }
    void SetAuthor(const CodedString* text) { CtlTextSetCodedText(Child(GUILD_MOTD_CHILD_AUTHOR), text); }
    void Edit() {
        // Must run before the Editing call below, which reads the Cancel button this enables. If
        // the rank is too low, Cancel stays disabled and the box gets 1, the viewing value.
        UpdateButtons(true);
        FrameId edit = Child(GUILD_MOTD_CHILD_EDIT);
        CtlEditSetText(edit, GuildCliGetNotice());
        CtlSendValue89(edit, !Editing());
        FrameSetFocus(edit);
        // The author line serves as the mode's label until Leave replaces it.
        SetAuthor(TextEncodeId(TEXT_EDITING));
    }
    // Edit mode ends with the text shown and the author line given.
    void Leave(const char16_t* notice, const CodedString* author) {
        UpdateButtons(false);
        FrameId edit = Child(GUILD_MOTD_CHILD_EDIT);
        // Null keeps what is in the box. Submit relies on this to leave the typed text on display.
        if (notice) CtlEditSetText(edit, notice);
        CtlSendValue89(edit, 1);
        SetAuthor(author);
        FrameSetFocus(0);
    }
    // Shows the result at once: the typed text stays and the player's own name goes on the author
    // line, without waiting for a reply. Since Leave has ended edit mode, the next
    // UI_MSG_GUILD_MOTD can replace both.
    void Submit() {
        char16_t text[MOTD_CHARS];
        CtlEditGetText(Child(GUILD_MOTD_CHILD_EDIT), MOTD_CHARS, text);
        GuildCliRequest190(text, 0);
        const char16_t* name = GuildCliGetPlayerCharName();
        // An empty message gets no author line, and neither does a null character name.
        Leave(nullptr, text[0] && name ? TextEncode(TEXT_BY, 7u, name, 0u) : TextEncodeId(0));
    }
};

// The server's coded event text is checked before it becomes part of a line.
void AddEvent(FrameId history, const GuildCliEvent& event) {
    const CodedString* text = event.text;
    // A damaged text is replaced by text 0 rather than skipped, so the event still gets a row with
    // its date.
    if (!TextValidateCoded(text)) {
        LogMsgA(LOG_TYPE_ERROR, "GuildHistory: event %u has a damaged text", event.id);
        text = TextEncodeId(0);
    }
    const CodedString* date = ConstTimeGetShortDateText(OsTimeDayMinutesToFileTime(event.value), true);
    const CodedString* line = TextEncode(TEXT_EVENT, 10u, date, 11u, text, 0u);
    FrameId list = CtlViewGetContent(FrameGetChild(history, GUILD_HISTORY_CHILD_EVENTS));
    FrameId item = CtlFrameListAddItem(list, 0, 0, GuildHistoryLineProc, (uintptr_t)line);
    // Moves the new row to the front of the list. The order is therefore right as long as events
    // are added from oldest to newest, as the loop over rising ids in OnFrameCreate and the later
    // messages do.
    FrameSetSiblingOrder(item, FRAME_ORDER_AFTER, 0);
}

// Keeps no fields: a row owns its finished line, and AddEvent finds the list through the frame id.
// That lets GuildHistoryProc add events without fetching this object.
class CGuildHistoryFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId title = FrameCreate(m_frameId, TITLE_STYLE, GUILD_HISTORY_CHILD_TITLE, CtlTextProc,
                                    (uintptr_t)TextEncodeId(TEXT_HISTORY), u"TxtTitle");
        FrameSetTextStyle(title, TITLE_TEXT_STYLE);
        const CtlViewFrame content = {0, CtlFrameListProc, 0};
        FrameCreate(m_frameId, VIEW_STYLE, GUILD_HISTORY_CHILD_EVENTS, UiCtlViewProc, (uintptr_t)&content,
                    u"ListEvents");
        FrameRegisterForm(m_frameId, u"GuildHistory", 464, 156, std::size(kHistoryForm), kHistoryForm);
        // Ids are read upward from 0 until the first null, so a gap would end the list there. The
        // view must already exist, as AddEvent looks up its content.
        for (uint32_t id = 0; const GuildCliEvent* event = GuildCliGetEvent(id); ++id)
            AddEvent(m_frameId, *event);
        FrameRegisterMsg(m_frameId, UI_MSG_GUILD_EVENT_ADDED);
    }
};

} // namespace

// Builds both halves when the page is created. The create message, like all others, then still
// goes on to FrameDefProc.
unsigned GuildStatusPageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        FrameId motd = FrameCreate(hdr.frameId, 0, GUILD_STATUS_CHILD_MOTD, GuildMotdProc, 0, u"MOTD");
        FrameAddClass(motd, UiCtlBorderProc, 0);
        FrameId history = FrameCreate(hdr.frameId, 0, GUILD_STATUS_CHILD_HISTORY, GuildHistoryProc, 0, u"History");
        FrameAddClass(history, UiCtlBorderProc, 0);
        FrameRegisterForm(hdr.frameId, u"GuildStatus", 472, 300, std::size(kStatusForm), kStatusForm);
    }
    return FrameDefProc(header, data, result);
}

// The two guild messages are handled on the frame's object first and then passed on to
// UiCtlInstanceProc like the rest.
unsigned GuildMotdProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case UI_MSG_GUILD_PLAYER_RANK:
        static_cast<CGuildMotdFrame*>(UiCtlInstanceGet(hdr))->OnRankChanged(*(const uint32_t*)data);
        break;
    case UI_MSG_GUILD_MOTD: {
        // The payload is two string pointers, the notice and then its author.
        const char16_t* const* payload = (const char16_t* const*)data;
        static_cast<CGuildMotdFrame*>(UiCtlInstanceGet(hdr))->OnMotd(payload[0], payload[1]);
        break;
    }
    }
    return UiCtlInstanceProc<CGuildMotdFrame>(header, data, result);
}

unsigned GuildHistoryProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == UI_MSG_GUILD_EVENT_ADDED) {
        ASSERT_TEXT(data, "msg.data");
        // The data points to a pointer to the event, hence the double dereference.
        AddEvent(header->frameId, **(const GuildCliEvent* const*)data);
    }
    return UiCtlInstanceProc<CGuildHistoryFrame>(header, data, result);
}

unsigned GuildHistoryLineProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    // Naming CtlTextProc as the base makes the row a text control, with the coded line from
    // AddEvent as its creation parameter.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc; break;
    case FRAME_MSG_GET_PADDING: {
        float* padding = (float*)result;
        // Elements 1 and 3 become 4, while 0 and 2 keep what the caller had there. Returning 0
        // skips FrameDefProc for this message.
        padding[1] = padding[3] = 4;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
