// The agent dialogue popup: speaker, text and portrait, shown while its frame queue host lets it and for as long as
// the text takes to read.
#include "Ui/Game/Agents/GmAgentDialogue.h"

#include <algorithm>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/UiFrameQueue.h"

namespace {

// Runs one popup from its creation data to its fade-out, as a window whose turn the host decides.
// Creation makes the two texts at opacity 0 and tries to build a portrait; Start fades the popup
// in, sets the timer and copies the line to the chat log. Start needs both the host's turn and a
// known display time, and whichever comes second calls it: Activate or the decoded-text
// notification. The timer, Dismiss and SuccessorWaits all leave through FadeOut.
constexpr unsigned TEXT_STYLE = 0x80000;
constexpr unsigned DOLL_STYLE = 0x8000, DOLL_STYLE_PLAYER = 0x28000;
constexpr unsigned TIMER_SHOW = 0;
// SHORT_SECONDS is the limit while another window waits in the queue; EXTRA_SECONDS is added to
// the time otherwise.
constexpr float FADE_SECONDS = 1, SHORT_SECONDS = 4, EXTRA_SECONDS = 1;
constexpr float PORTRAIT_SIDE = 70, LINE_GAP = 16;
constexpr uint32_t CHANNEL_DIALOGUE = 11, SPEECH_FROM_DIALOGUE = 1;
constexpr unsigned EQUIP_ENTRIES = 5;

class CAgentDialogue : public CUiCtlFrame {
public:
    // The parameter arrives as a pointer to the pointer, hence the double dereference. The time is
    // taken before the text children are made, so a decoded notification from them already finds
    // it: 6500 ms gives 6.5, and 0 leaves it to be worked out from the text.
    void OnFrameCreate(void* data) override {
        const CharAgentDialogue* create = *(const CharAgentDialogue* const*)data;
        ASSERT_TEXT(create, "msg.createParam");
        m_agent = create->agent;
        m_seconds = (float)create->zero / 1000;
        for (unsigned code : {GM_AGENT_DIALOGUE_CHILD_NAME, GM_AGENT_DIALOGUE_CHILD_TEXT}) {
            const char16_t* text = code == GM_AGENT_DIALOGUE_CHILD_NAME ? create->text : create->data;
            FrameId child = FrameCreate(m_frameId, TEXT_STYLE, code, CtlTextMlProc, (uintptr_t)text, nullptr);
            FrameSetMouseFlags(child, 0, ~0u);
        }
        // Invisible until Start fades it in, but already laid out and decoding its texts.
        FrameSetOpacity(m_frameId, 0);
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
        BuildPortrait();
    }
    // The doll is told its opacity by message, so the popup's current value is passed on at each
    // update to make the portrait fade along with the texts.
    void OnFrameUpdate(void*) override {
        float opacity = FrameGetOpacity(m_frameId);
        if (FrameId doll = Portrait()) FrameSendMsg(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_TEXTML_NOTIFY_DECODED) return;
        // The host sized the popup by the texts it had then: a text read later has it placed again.
        if (FrameId host = FrameGetParent(m_frameId)) FrameInvalidateRect(host);
        // Only the spoken text sets the time, and only when the creator gave none; a nonzero time
        // must stay as it is, since Activate may have started the popup with it.
        if (notify.childCode != GM_AGENT_DIALOGUE_CHILD_TEXT || m_seconds != 0) return;
        TArray<char16_t> decoded;
        FrameSendMsg(notify.childId, CTL_TEXTML_MSG_GET_DECODED, nullptr, &decoded);
        // Adds the terminator, as the read time is taken from a plain string pointer.
        decoded.Add(0);
        m_seconds = GmApiTextReadTime(decoded.Ptr());
        // If the host activated the popup before the text was decoded, Activate did nothing, so
        // the start is made up for here. Otherwise the later Activate finds the time set.
        if (AskHost(UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE)) Start();
    }
    void OnFrameTimer(void* data) override {
        if (((const FrameMsgTimer*)data)->code != TIMER_SHOW) return;
        FadeOut();
        FrameNotify(m_frameId, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
    }
    // A double click puts the popup away at once.
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button == 0 && (mouse.flags & 1) && mouse.value) FrameDestroy(m_frameId);
    }
    // The portrait's column is kept free even when there is no doll. With a 300 by 100 area and a
    // name 14 high, the texts are 230 wide, the name starts at 86 and the text fills 0 to 70,
    // which leaves the gap of 16. The maximums keep sizes from going negative in a small area.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        const bool right = FrameTestStyles(m_frameId, GM_AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT);
        float textLeft = right ? 0 : PORTRAIT_SIDE, textWidth = std::max(layout.width - PORTRAIT_SIDE, 0.0f);
        if (FrameId doll = Portrait())
            FrameSetRect(doll, {right ? layout.width - PORTRAIT_SIDE : 0, layout.height - PORTRAIT_SIDE},
                         {PORTRAIT_SIDE, PORTRAIT_SIDE});
        FrameId name = FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_NAME);
        FrameId text = FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_TEXT);
        float nameHeight = FrameGetPreferredSizeWithin(name, {textWidth, layout.height}).y;
        FrameSetRect(name, {textLeft, layout.height - nameHeight}, {textWidth, nameHeight});
        float textTop = layout.height - nameHeight - LINE_GAP;
        FrameSetRect(text, {textLeft, 0}, {textWidth, std::max(textTop, 0.0f)});
    }
    // Measures both texts at the width OnFrameLayout will give them, so the wrapped height fits.
    // The portrait sets the least height: a name of 14 and a text of 30 make 60 with the gap,
    // which is raised to 70.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float width = std::max(measure.width - PORTRAIT_SIDE, 0.0f);
        Vec2 name = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_NAME), {width, 0});
        Vec2 text = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_TEXT), {width, 0});
        measure.size[0] = PORTRAIT_SIDE + std::max(name.x, text.x);
        measure.size[1] = std::max(name.y + LINE_GAP + text.y, PORTRAIT_SIDE);
    }

    // With the time still 0 the text is not decoded yet; OnFrameChildNotify then starts the popup.
    void Activate() {
        if (m_seconds != 0) Start();
    }
    // The host asked for this, so it gets no leave notification. The timer has to go first, or it
    // could fire during the fade, restart it and send that notification after all.
    void Dismiss() {
        FrameKillTimer(m_frameId, TIMER_SHOW);
        FadeOut();
    }
    // A successor waits: the popup gives way once it has shown for the short time.
    void SuccessorWaits() {
        if (!AskHost(UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE) || !m_shownMs) return;
        // Unsigned subtraction keeps the elapsed time right even when the millisecond clock wraps.
        float elapsed = (float)(TimeGetMs() - m_shownMs) / 1000;
        if (elapsed >= SHORT_SECONDS) {
            FrameKillTimer(m_frameId, TIMER_SHOW);
            FadeOut();
            FrameNotify(m_frameId, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
        } else if (m_seconds > SHORT_SECONDS) {
            // The timer restarts from now, so only the rest of the short time is set: after 2.5 s
            // of a planned 8 s, 1.5 s remain. The field then holds 1.5, so a repeated call before
            // the 4 s are up leaves the timer alone.
            m_seconds = SHORT_SECONDS - elapsed;
            FrameKillTimer(m_frameId, TIMER_SHOW);
            FrameSetTimer(m_frameId, TIMER_SHOW, m_seconds);
        }
    }

private:
    FrameId Portrait() { return FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_PORTRAIT); }
    // The answer stays 0, meaning no, when nobody fills it in.
    uint32_t AskHost(unsigned notifyId) {
        uint32_t answer = 0;
        FrameNotify(m_frameId, notifyId, nullptr, &answer);
        return answer;
    }
    void FadeOut() { FrameFadeOpacity(m_frameId, 1, 0, FADE_SECONDS, FRAME_FADE_DESTROY); }

    // Called at creation and again by Start, so an existing portrait ends it at once. The
    // character's copy supplies the composite, and without one no doll is made.
    void BuildPortrait() {
        if (Portrait()) return;
        HModel model = nullptr;
        HComposite composite = nullptr;
        AvCreateCharModelCopy(m_agent, &model, &composite);
        // Only the composite is used, so the model handle is given back right away, before the
        // early return below.
        HandleCloseSafe(model);
        if (!composite) {
            FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
            return;
        }
        FrameId doll = FrameCreate(m_frameId, AvIsPlayerCharacter(m_agent) ? DOLL_STYLE_PLAYER : DOLL_STYLE,
                                   GM_AGENT_DIALOGUE_CHILD_PORTRAIT, GmDollProc, 0, nullptr);
        FrameAddClass(doll, UiCtlBorderProc, 0);
        const uint32_t input[3] = {0, 0, GM_DOLL_VIEW_NONE};
        FrameSendMsg(doll, GM_DOLL_MSG_INPUT, (void*)input, nullptr);
        // With a known appearance the doll is built from its parts: the composite is cleared, the
        // appearance set, then the equipment added in that order. Otherwise it shows the copied
        // composite as it is.
        if (uint32_t appearance = CharCliAgentGetAppearance(m_agent)) {
            FrameSendMsg(doll, GM_DOLL_MSG_SET_COMPOSITE, nullptr, nullptr);
            FrameSendMsg(doll, GM_DOLL_MSG_SET_APPEARANCE, (void*)(uintptr_t)appearance, nullptr);
            for (unsigned slot = 0; slot < EQUIP_ENTRIES; ++slot) {
                uint32_t entry = CharCliAgentGetModelPart(m_agent, slot);
                // The low 16 bits hold the item part and the high 16 bits a second value, so
                // 0x00030012 is sent as 0x12 and 3. A low half of 0 marks an empty slot.
                if (!(entry & 0xFFFF)) continue;
                const uint32_t item[3] = {entry & 0xFFFF, entry >> 16, CharCliAgentGetModelPartExtra(m_agent, slot)};
                FrameSendMsg(doll, GM_DOLL_MSG_COMPOSITE_ITEM, (void*)item, nullptr);
            }
        } else {
            FrameSendMsg(doll, GM_DOLL_MSG_SET_COMPOSITE, &composite, nullptr);
        }
        // This function owns the handle and may close it only after the message above has used it.
        HandleClose(composite);
        const uint32_t view[2] = {3, 1};
        FrameSendMsg(doll, GM_DOLL_MSG_VIEW_MODE, (void*)view, nullptr);
        // Sent now as well, so the doll does not have to wait for the next update to match the
        // popup.
        float opacity = FrameGetOpacity(m_frameId);
        FrameSendMsg(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
    }

    void Start() {
        BuildPortrait();
        FrameFadeOpacity(m_frameId, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        const bool waits = AskHost(UI_FRAME_QUEUE_NOTIFY_SIBLING_WAITS);
        // While a sibling waits, 7 s is cut to 4; with nobody waiting it becomes 8. A time of 3 s
        // becomes 4 in both cases.
        m_seconds = waits && m_seconds > SHORT_SECONDS ? SHORT_SECONDS : m_seconds + EXTRA_SECONDS;
        FrameKillTimer(m_frameId, TIMER_SHOW);
        FrameSetTimer(m_frameId, TIMER_SHOW, m_seconds);
        TArray<char16_t> text, name;
        FrameSendMsg(FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_TEXT), CTL_TEXTML_MSG_GET_CODED, nullptr, &text);
        FrameSendMsg(FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_NAME), CTL_TEXTML_MSG_GET_CODED, nullptr, &name);
        // The arrays are terminated here and die with this function, so the pointers in the speech
        // hold only during the broadcast.
        text.Add(0);
        name.Add(0);
        const CharChatSpeech speech = {CHANNEL_DIALOGUE, text.Ptr(), name.Ptr(), m_agent, SPEECH_FROM_DIALOGUE};
        FrameBroadcastMsg(UI_MSG_CHAT_LOG_SPEECH, &speech, nullptr);
        // At least 1, because 0 stands for not shown yet in SuccessorWaits.
        m_shownMs = std::max(TimeGetMs(), 1u);
    }

    AgentId m_agent = 0;
    // Seconds to show; 0 until known. After SuccessorWaits shortens it, the time that was left at
    // that moment.
    float m_seconds = 0;
    unsigned m_shownMs = 0;
};

} // namespace

// The host's queue messages are answered here and do not reach the instance procedure; everything
// else, creation included, goes on to it.
unsigned GmAgentDialogueProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlTipProc; return 0;
    case UI_FRAME_QUEUE_ITEM_ACTIVATE: static_cast<CAgentDialogue*>(UiCtlInstanceGet(*hdr))->Activate(); return 0;
    case UI_FRAME_QUEUE_ITEM_REMOVE:
        static_cast<CAgentDialogue*>(UiCtlInstanceGet(*hdr))->Dismiss();
        if (result) *(uint32_t*)result = 0;
        return 0;
    case UI_FRAME_QUEUE_ITEM_WAITING: static_cast<CAgentDialogue*>(UiCtlInstanceGet(*hdr))->SuccessorWaits(); return 0;
    }
    return UiCtlInstanceProc<CAgentDialogue>(hdr, data, result);
}
