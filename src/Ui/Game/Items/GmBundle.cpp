// The bundle button: a skinned button panel that shows while the controlled character carries a bundle. The
// bundle notes: the character module's texts about the carried bundle in a tip window that a frame queue host
// shows for 21 seconds and fades.
#include "Ui/Game/Items/GmBundle.h"

#include <algorithm>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Ui.h"

namespace {

constexpr unsigned BUTTON_STYLE = 0x40380;
constexpr TextStringId TEXT_BUTTON = 762;
constexpr float FADE_SECONDS = 0.15f;

// State of one button frame, kept behind the frame's param word: allocated in Create and freed on
// FRAME_MSG_DESTROY.
struct Bundle {
    FrameId frameId;
    uint32_t shown; // the carried bundle item, 0 hidden
};

Bundle& Get(const FrameMsgHdr& hdr) {
    ASSERT_TEXT(*hdr.param, "ptr");
    return *(Bundle*)*hdr.param;
}

// The button is enabled or disabled at the start of the fade, so it stops taking presses while it
// is still partly visible. The function leaves bundle.shown alone; callers compare the old value
// first and store the new one afterwards.
void Fade(const Bundle& bundle, bool in) {
    FrameId button = FrameGetChild(bundle.frameId, GM_BUNDLE_CHILD_BUTTON);
    FrameEnable(button, in);
    FrameFadeOpacity(button, in ? 0.0f : 1.0f, in ? 1.0f : 0.0f, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

void Create(const FrameMsgHdr& hdr) {
    ASSERT(!*hdr.param);
    Bundle* bundle = new (ALLOC(sizeof(Bundle))) Bundle{hdr.frameId, 0};
    *hdr.param = bundle;
    FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    FrameId button = FrameCreate(hdr.frameId, BUTTON_STYLE, GM_BUNDLE_CHILD_BUTTON, UiCtlBtnProc,
                                 (uintptr_t)TextEncodeId(TEXT_BUTTON), nullptr);
    // Disabled and transparent is the state that shown == 0 stands for. A bundle already in hand
    // is looked up right after, because the messages registered below only report later changes.
    FrameEnable(button, 0);
    FrameSetOpacity(button, 0);
    AgentId controlled = CharCliAgentGetControlled();
    bundle->shown = controlled ? CharCliAgentGetBundleItem(controlled) : 0;
    if (bundle->shown) Fade(*bundle, true);
    FrameRegisterMsg(hdr.frameId, UI_MSG_BUNDLE_EQUIPPED);
    FrameRegisterMsg(hdr.frameId, UI_MSG_BUNDLE_DROPPED);
}

// The first payload word is the agent the message is about. Testing for a controlled character
// first keeps an agent of 0 from matching when there is none.
bool IsControlled(const uint32_t* payload) {
    AgentId controlled = CharCliAgentGetControlled();
    return controlled && payload[0] == controlled;
}

// Notes.

constexpr unsigned LIST_STYLE = 0x4280, TEXT_STYLE = 0x200, ROW_STYLE = FRAME_STYLE_PARENT_LAYOUT;
constexpr unsigned NOTES_CLASS_FLAGS = 0x20;
constexpr unsigned FLAG_CLEAR = 0x1, FLAG_SOUND = 0x2;
constexpr unsigned TEXT_FLAG_HEADING = 0x1, TEXT_FLAG_NEW_LIST = 0x2;
constexpr unsigned TEXT_STYLE_HEADING = 8, TEXT_STYLE_NOTE = 7;
constexpr uint32_t HEADING_COLOR = 0xFFFFEAB8;
constexpr unsigned TIMER_SHOWN = 0, TIMER_HIDE = 1;
constexpr float SHOWN_SECONDS = 21, NOTES_FADE_SECONDS = 1, NOTES_WIDTH_MAX = 500, ROW_PADDING = 2;
constexpr unsigned BULLET_MSG_INIT = FRAME_MSG_EX + 4;
// A content sound file.
constexpr uint32_t SOUND_NOTES = 160721;

enum : unsigned { ROW_CHILD_TEXT = 0, ROW_CHILD_BULLET = 1 };

// Does both passes over a row: with a size it only measures, without one it places the children. A
// hidden bullet takes no width. For a width of 300, a 16 by 16 bullet and a text 40 high when
// wrapped to 284, the measured size is {300, 44}: the taller child plus 2 of padding above and
// below.
void ArrangeRow(FrameId row, float width, float height, Vec2* size) {
    FrameId bullet = FrameGetChild(row, ROW_CHILD_BULLET), text = FrameGetChild(row, ROW_CHILD_TEXT);
    bool shown = FrameIsShown(bullet);
    float bulletWidth = shown ? FrameGetPreferredSize(bullet).x : 0;
    if (size) {
        float textHeight = FrameGetPreferredSizeWithin(text, {std::max(0.0f, width - bulletWidth), 0}).y;
        float bulletHeight = shown ? FrameGetPreferredSize(bullet).y : 0;
        *size = {width, std::max(bulletHeight, textHeight) + 2 * ROW_PADDING};
        return;
    }
    MathRect margins = {0, ROW_PADDING, width, height - ROW_PADDING};
    // Both children are placed from the same margins, and the bullet goes first with STACK_H so
    // that its width is taken off before the text fills the rest.
    if (shown) FrameSetMargins(bullet, LEFT | TOP | STACK_H, &margins, nullptr);
    FrameSetMargins(text, LEFT | CENTER | FILL_H, &margins, nullptr);
}

// A note: its text, and a bullet shown while the list holds more than one note. Message 84 {show} the bullet.
unsigned NoteRowProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The creation data points to the creation parameter, which is itself a pointer to the
        // note, hence the two dereferences. The note belongs to the caller of Add, so it is read
        // here and the pointer isn't kept.
        const CharBundleText& note = **(const CharBundleText* const*)data;
        FrameId text = FrameCreate(hdr.frameId, TEXT_STYLE, ROW_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        bool heading = note.value & TEXT_FLAG_HEADING;
        FrameSetTextStyle(text, heading ? TEXT_STYLE_HEADING : TEXT_STYLE_NOTE);
        if (heading) FrameSendMsg(text, CTL_TEXTML_MSG_SET_COLOR, (void*)&HEADING_COLOR, nullptr);
        CtlTextMlSetCodedText(text, note.text);
        FrameId bullet = FrameCreate(hdr.frameId, 0, ROW_CHILD_BULLET, UiCtlBulletProc, 0, nullptr);
        FrameSendMsg(bullet, BULLET_MSG_INIT, nullptr, nullptr);
        // A row starts without its bullet; CBundleNotes::Add decides by message whether this row
        // and the first one show theirs.
        FrameShow(bullet, 0);
        break;
    }
    case FRAME_MSG_EX:
        // The data pointer is used as a plain boolean. Showing or hiding the bullet changes the
        // width left for the text, so the row is invalidated too.
        FrameShow(FrameGetChild(hdr.frameId, ROW_CHILD_BULLET), data != nullptr);
        FrameInvalidateRect(hdr.frameId);
        return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        ArrangeRow(hdr.frameId, layout.width, layout.height, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size;
        ArrangeRow(hdr.frameId, measure.width, measure.height, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// The notes never destroy or hide their own window: they fade, and tell the host through
// notifications what should happen next. FLAG_CLEAR marks a list whose rows are out of date and go
// with the next note; FLAG_SOUND marks a sound owed at the next Show.
class CBundleNotes : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameId list = FrameCreate(m_frameId, LIST_STYLE, 0, CtlFrameListProc, 0, nullptr);
        FrameSetMouseFlags(list, 0, ~0u);
        FrameAddClass(m_frameId, UiCtlTipProc, 0);
        FrameRegisterMsg(m_frameId, UI_MSG_BUNDLE_TEXT);
        FrameRegisterMsg(m_frameId, UI_MSG_BUNDLE_TEXT_CLEAR);
        unsigned iterator = 0;
        CharBundleText text;
        bool any = false;
        // Replays the texts the character module already holds, since the messages registered
        // above bring only new ones. If there are none, the window has nothing to show and asks
        // the host to remove it.
        while (CharCliEnumBundleTexts(&iterator, &text)) {
            Add(text);
            any = true;
        }
        if (!any) FrameNotify(m_frameId, GM_BUNDLE_NOTES_NOTIFY_REMOVE, nullptr, nullptr);
        // The window starts transparent, and it is Show that fades it in, at the host's request or
        // when a new text finds the notes active.
        FrameSetOpacity(m_frameId, 0);
    }
    void OnFrameQueryClose(void* result) override {
        *(uint32_t*)result = 1;
        Remove();
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // A click counts only between a clear message and the next note, while FLAG_CLEAR is set;
        // on current notes it does nothing here.
        if (mouse.button == FRAME_BUTTON_LEFT && (m_flags & FLAG_CLEAR) && mouse.value) Remove();
    }
    void OnFrameTimer(void* data) override {
        // Two timers run in sequence. Counted from Show, the first fires at 21 seconds, starts the
        // fade and reports DONE; the second, set by FadeOut, fires one second later and asks to be
        // hidden, so the window isn't hidden before the fade has had its time.
        if (((const FrameMsgTimer*)data)->code == TIMER_SHOWN) {
            FadeOut();
            FrameNotify(m_frameId, GM_BUNDLE_NOTES_NOTIFY_DONE, nullptr, nullptr);
        } else {
            FrameNotify(m_frameId, GM_BUNDLE_NOTES_NOTIFY_HIDE, nullptr, nullptr);
        }
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(List(), {0, 0}, {layout.width, layout.height});
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Only the width is limited, to at most 500; the height is whatever the rows need once
        // wrapped to it.
        Vec2 size = FrameGetPreferredSizeWithin(List(), {std::min(measure.width, NOTES_WIDTH_MAX), 0});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }

    unsigned Message(unsigned msgId, void* data) {
        switch (msgId) {
        case GM_BUNDLE_NOTES_MSG_SHOW: Show(); break;
        case GM_BUNDLE_NOTES_MSG_DISMISS: FadeOut(); break;
        case UI_MSG_BUNDLE_TEXT: {
            Add(*(const CharBundleText*)data);
            // Starts at 0 so that a host that gives no answer counts as not active. Active notes
            // are shown again at once, which restarts their 21 seconds; otherwise the sound is
            // armed and the notes ask to be queued, so it plays when the host shows them.
            uint32_t active = 0;
            FrameNotify(m_frameId, GM_BUNDLE_NOTES_NOTIFY_IS_ACTIVE, nullptr, &active);
            if (active) {
                Show();
            } else {
                m_flags |= FLAG_SOUND;
                FrameNotify(m_frameId, GM_BUNDLE_NOTES_NOTIFY_QUEUE, nullptr, nullptr);
            }
            break;
        }
        case UI_MSG_BUNDLE_TEXT_CLEAR:
            // The rows are only marked as out of date, not removed, so the old texts remain
            // readable during the fade. The next Add empties the list.
            m_flags |= FLAG_CLEAR;
            FadeOut();
            FrameNotify(m_frameId, GM_BUNDLE_NOTES_NOTIFY_DONE, nullptr, nullptr);
            break;
        }
        return 0;
    }

private:
    FrameId List() const { return FrameGetChild(m_frameId, 0); }

    // Adds a note and keeps the bullets in step with the count. The first note finds the list
    // empty and gets no bullet. The second finds it filled, so the first row and the new one both
    // get theirs; from the third on, the rows between already have one.
    void Add(const CharBundleText& text) {
        FrameId list = List();
        if ((m_flags & FLAG_CLEAR) || (text.value & TEXT_FLAG_NEW_LIST)) {
            m_flags &= ~FLAG_CLEAR;
            CtlBtnClick(list); // empties the list
        }
        // Read before the row is added, because afterwards the list is never empty. The first note
        // of a list also arms the sound, while later ones joining notes on display stay silent.
        bool empty = CtlFrameListIsEmpty(list);
        if (empty) m_flags |= FLAG_SOUND;
        // The code comes from a counter that isn't reset when the list is emptied, so a new row
        // doesn't reuse the code of an earlier one.
        FrameId row = CtlFrameListAddItem(list, ROW_STYLE, m_next++, NoteRowProc, (uintptr_t)&text);
        FrameId first = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &first, nullptr);
        if (first) FrameSendMsg(first, FRAME_MSG_EX, (void*)(uintptr_t)!empty, nullptr);
        FrameSendMsg(row, FRAME_MSG_EX, (void*)(uintptr_t)!empty, nullptr);
        FrameInvalidateRect(m_frameId);
    }

    // Both timers are stopped before every change of state. Otherwise a hide timer left from an
    // earlier fade could take away notes that have just been shown again.
    void StopTimers() {
        FrameKillTimer(m_frameId, TIMER_SHOWN);
        FrameKillTimer(m_frameId, TIMER_HIDE);
    }
    void Show() {
        StopTimers();
        FrameFadeOpacity(m_frameId, 0, 1, NOTES_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        FrameSetTimer(m_frameId, TIMER_SHOWN, SHOWN_SECONDS);
        if (m_flags & FLAG_SOUND) {
            // Cleared before playing, so one arming gives one sound however often the notes are
            // shown again.
            m_flags &= ~FLAG_SOUND;
            UiPlaySoundFile(SOUND_NOTES);
        }
        FrameActivate(m_frameId);
    }
    // Sends no DONE of its own: the shown timer and the clear message do so after calling it,
    // while a dismissal comes from the host and gets none.
    void FadeOut() {
        StopTimers();
        FrameFadeOpacity(m_frameId, 1, 0, NOTES_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        FrameSetTimer(m_frameId, TIMER_HIDE, NOTES_FADE_SECONDS);
    }
    // The immediate way out, used for closing and clicking: no fade and no timer left running,
    // just a request to the host to remove the window.
    void Remove() {
        StopTimers();
        FrameSetOpacity(m_frameId, 0);
        FrameNotify(m_frameId, GM_BUNDLE_NOTES_NOTIFY_REMOVE, nullptr, nullptr);
    }

    unsigned m_flags = 0;
    unsigned m_next = 0;
};

} // namespace

unsigned GmBundleNoticeProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)data)->style |= NOTES_CLASS_FLAGS;
        return FrameDefProc(header, data, result);
    case GM_BUNDLE_NOTES_MSG_SHOW:
    case GM_BUNDLE_NOTES_MSG_DISMISS:
    case UI_MSG_BUNDLE_TEXT:
    case UI_MSG_BUNDLE_TEXT_CLEAR:
        // Without an instance behind the param word there is nobody to receive these messages, so
        // they are dropped before UiCtlInstanceGet is reached.
        if (!*hdr.param) return 0;
        if (result && hdr.msgId == GM_BUNDLE_NOTES_MSG_DISMISS) *(uint32_t*)result = 0;
        return static_cast<CBundleNotes*>(UiCtlInstanceGet(hdr))->Message(hdr.msgId, data);
    }
    return UiCtlInstanceProc<CBundleNotes>(header, data, result);
}

unsigned GmBundleProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // Class messages and creation are handled before Get, which asserts that the frame's state
    // exists; it does only once Create has run.
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: Create(hdr); return FrameDefProc(header, data, result);
    }
    Bundle& bundle = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MemFree(&bundle);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The click only requests the drop. The button stays as it is until an equipped or dropped
        // message reports the change.
        if (notify.childCode == GM_BUNDLE_CHILD_BUTTON && notify.notifyId == CTL_BTN_NOTIFY_CLICK) CharCliDropBundle();
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 button = FrameGetPreferredSize(FrameGetChild(hdr.frameId, GM_BUNDLE_CHILD_BUTTON));
        // Takes the whole offered width but never less than the button needs: offered 200 with an
        // 80 by 24 button, the result is 200 by 24.
        measure.size[0] = std::max(measure.width, button.x);
        measure.size[1] = button.y;
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(hdr.frameId, GM_BUNDLE_CHILD_BUTTON), {0, 0}, {layout.width, layout.height});
        break;
    }
    case UI_MSG_BUNDLE_EQUIPPED: {
        const uint32_t* payload = (const uint32_t*)data;
        if (!IsControlled(payload)) break;
        uint32_t item = payload[1];
        // Fades only when crossing between none and some. Going from item 5 to item 7 just stores
        // the new id, with no flicker.
        if (!bundle.shown && item) Fade(bundle, true);
        if (bundle.shown && !item) Fade(bundle, false);
        bundle.shown = item;
        break;
    }
    case UI_MSG_BUNDLE_DROPPED:
        // The shown test keeps a drop that follows an equipped message with item 0 from starting a
        // second fade from full opacity.
        if (!IsControlled((const uint32_t*)data) || !bundle.shown) break;
        Fade(bundle, false);
        bundle.shown = 0;
        break;
    }
    return FrameDefProc(header, data, result);
}
