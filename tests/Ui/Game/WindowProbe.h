// The in-game windows under test. A probe is the game-state controls' host (tests/Ui/Game/Controls/GmCtlHost.h):
// the frame system on the 1000 x 500 headless window with the recording device, stepped by hand on the injected
// clock, fed real mouse and key input through the OS input queue, over an empty content archive, with the item and
// mission contexts. On top of it:
// - Open: a window or control made by its proc under the probe's owner frame, at a rectangle of the root; the owner
//   keeps every notification of a control its children send (Notes, as "<child code> <notification> <words>", the words
//   read from the data as NoteWords says for that notification: none, the data word itself, a point, or that many
//   32-bit words behind the pointer), and answers a notification that asks with the word Answer set for it, as a
//   window's host does.
// - Watch: a class pushed on top of a frame that keeps the messages named as they reach it, the frame's own sends
//   to its lower classes included (Watched, as "<child code> <message> <data word>", or "<child code> <message>
//   <drag type> <effect>" for the drag messages).
// - Input at points of a frame in its own units through the OS input queue (Press, MoveTo, Release), or exact
//   frame-system mouse messages (MouseMsg); DragQuery, Drop and DragOver send the frame system's drag messages to a
//   frame as a drag over it would; Broadcast sends a UI message's words.
// - Content: WriteArt (WindowProbeWriteArt) writes an archive file as a TGA of solid colours at the stated size; a
//   file the test does not write stays missing (the graphics core's placeholder). LayerArts reads which art files a
//   content layer shows; Child reads a child's state and rectangle by its code, Named by the name a form binds it by.
// - Texts, read back as trees of string ids and parameters (tests/GameState/CodedTree.h): CodedText asks a text
//   control for its coded text by the control's message, Tip shows a frame's tooltip with the mouse over the frame and
//   reads its mark-up text.
// - Errors: the error lines logged while the probe lives, of the prefixes a test reads (ErrorLines).
// - Preferences: UsePrefs starts the client's own preferences from their defaults over the probe's content archive
//   and hands their readers to the windows as the start-up does; the probe ends them with the test.
// Game state comes from the game server through tests/Ui/Game/GameWorld.h; golden pictures and the X server's
// cursor come from tests/Ui/Game/WindowProbeX11.h under Xvfb.
#pragma once
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameLocal.h"
#include "GameState/CodedTree.h"
#include "Pref/PrefLocal.h"
#include "Support/ArchiveTga.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlShellDouble.h"
#include "Ui/Game/Controls/GmCtlHost.h"

// A picture of the size in cells of the cell size (ArchiveWriteTga), cell n (row by row from the top left) of the
// colour colors[n % count].
inline void WindowProbeWriteArt(uint32_t fileId, ImgDims dims, ImgDims cell, std::initializer_list<uint32_t> colors) {
    unsigned columns = dims.x / cell.x;
    ArchiveWriteTga(fileId, dims, [&](unsigned x, unsigned y) {
        return colors.begin()[((y / cell.y) * columns + x / cell.x) % colors.size()];
    });
}

// Every game module's context, registered before the host makes its property context.
struct WindowProbeContexts {
    WindowProbeContexts() { CharCliRegister(); }
};

class WindowProbe : private WindowProbeContexts, public GmCtlTest::GmCtlHost {
protected:
    // How many words a notification's data carries: 0 the data word itself, -1 none, -2 a point (two floats).
    static constexpr int NOTE_WORD = 0, NOTE_NONE = -1, NOTE_POINT = -2;

    WindowProbe() {
        s_probe = this;
        Inside([&] {
            m_owner = FrameCreate(0, 0, 0, OwnerProc, 0, nullptr);
            FrameSetRect(m_owner, {0, 0}, FrameGetScreenSize());
            FrameSetMouseFlags(m_owner, 0, 0xFFFFFFFF);
        });
    }
    ~WindowProbe() override {
        s_probe = nullptr;
        if (!m_prefs) return;
        UiCtlShellLendNeutral();
        IPref::ResetForTest();
    }

    void UsePrefs() {
        m_prefs = true;
        Inside([] { PrefInitialize(); });
        static struct : CGmCtlShellDouble {
            uint32_t GetPrefValue(unsigned pref) override { return ::PrefGetValue(pref); }
        } s_values;
        static struct : CUiCtlShellDouble {
            uint32_t GetPrefFlag(unsigned pref) override { return ::PrefGetFlag(pref); }
        } s_flags;
        GmCtlShellSet(&s_values);
        UiCtlShellSet(&s_flags);
    }

    // A step whose smoothed frame time came to nothing renders nothing, and so places nothing: each step here ends
    // with a layout pass.
    void Step() {
        GmCtlHost::Step();
        Inside([] { FrameLayoutPass(); });
    }

    // A frame of the proc under the owner, at a rectangle of the screen, laid out.
    FrameId Open(FrameProc proc, uintptr_t createParam, Vec2 position, Vec2 size, unsigned childCode = 0) {
        FrameId frame = 0;
        Inside([&] {
            frame = FrameCreate(m_owner, 0, childCode, proc, createParam, nullptr);
            FrameSetRect(frame, position, size);
        });
        Step();
        return frame;
    }
    void NoteWords(unsigned notifyId, int words) { m_noteWords[notifyId] = words; }
    // The owner's answer to a notification with a result word.
    void Answer(unsigned notifyId, uint32_t word) { m_answers[notifyId] = word; }
    std::vector<std::string> Notes() { return Take(m_notes); }

    void Watch(FrameId frame, std::initializer_list<unsigned> msgIds) {
        bool first = m_watched[frame].empty();
        for (unsigned msgId : msgIds)
            m_watched[frame].push_back(msgId);
        if (first) Inside([&] { FrameAddClass(frame, WatchProc, 0); });
    }
    std::vector<std::string> Watched() { return Take(m_heard); }

    // Mouse input at a point of the frame, at the nearest pixel, so that points a few units apart lie as many whole
    // pixels apart; a step after each, so the frames hear it.
    void Press(FrameId frame, Vec2 point, unsigned button = FRAME_BUTTON_LEFT) {
        static const uint32_t kDown[3] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
        MouseAt(frame, WM_MOUSEMOVE, point);
        MouseAt(frame, kDown[button], point);
        Step();
    }
    void MoveTo(FrameId frame, Vec2 point) {
        MouseAt(frame, WM_MOUSEMOVE, point);
        Step();
    }
    void Release(FrameId frame, Vec2 point, unsigned button = FRAME_BUTTON_LEFT) {
        static const uint32_t kUp[3] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
        MouseAt(frame, kUp[button], point);
        Step();
    }
    void MouseAt(FrameId frame, uint32_t message, Vec2 point) {
        Vec2 screen = {}, size = {};
        Inside([&] {
            screen = FrameMapPoint(frame, point, 0);
            size = FrameGetScreenSize();
        });
        int x = (int)std::lround(screen.x / size.x * FrameInput::WINDOW_WIDTH);
        int y = FrameInput::WINDOW_HEIGHT - 1 - (int)std::lround(screen.y / size.y * FrameInput::WINDOW_HEIGHT);
        Post(message, 0, WinMakeLong(x, y));
    }

    // A mouse message at an exact point of the frame (the window's pixels are 1.072 units here), as the frame
    // system sends it: FRAME_MSG_MOUSE_DOWN, _MOVE or _UP.
    void MouseMsg(FrameId frame, unsigned msgId, Vec2 point, unsigned button = FRAME_BUTTON_LEFT, unsigned flags = 0) {
        FrameMouseMsg msg = {button, flags, point.x, point.y, 1, msgId == FRAME_MSG_MOUSE_UP ? 0u : 1u << button, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), msgId, &msg, nullptr); });
    }
    // The frame's answer to a drag of the type and data over it.
    unsigned DragQuery(FrameId frame, unsigned dragType, const void* data, unsigned modifiers = 0) {
        unsigned accept = 0;
        FrameDragMsg msg = {1, 1, dragType, data, 0, &accept, modifiers, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_DRAG_QUERY, &msg, nullptr); });
        return accept;
    }
    // A drop the frame answered with the effect.
    void Drop(FrameId frame, unsigned dragType, const void* data, unsigned effect, unsigned modifiers = 0) {
        FrameDragMsg msg = {1, 1, dragType, data, effect, &effect, modifiers, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_DROP, &msg, nullptr); });
    }
    // A drag entering (1) or leaving (0) the frame.
    void DragOver(FrameId frame, unsigned entered) {
        Inside(
            [&] { IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_DRAG_OVER, (void*)(uintptr_t)entered, nullptr); });
    }
    void Broadcast(unsigned code, std::vector<uint32_t> words) {
        Inside([&] { FrameBroadcastMsg(code, words.data(), nullptr); });
    }

    static void WriteArt(uint32_t fileId, ImgDims dims, uint32_t color) {
        WindowProbeWriteArt(fileId, dims, dims, {color});
    }
    std::vector<uint32_t> LayerArts(FrameId frame, unsigned layer) { return ArtIds(frame, layer); }

    // A child by its code (parent 0: the root) as the last layout left it; id 0 when there is none.
    struct ChildState {
        FrameId id = 0;
        bool shown = false, enabled = false;
        Vec2 position, size; // in the parent's client area
    };
    ChildState Child(FrameId parent, unsigned code) {
        ChildState child;
        Inside([&] {
            child.id = FrameGetChild(parent, code);
            if (!child.id) return;
            child.shown = FrameIsShown(child.id);
            child.enabled = FrameIsEnabled(child.id);
            FrameGetRect(child.id, &child.position, &child.size, nullptr, nullptr);
        });
        return child;
    }

    ChildState Named(FrameId parent, const char16_t* name) {
        unsigned code = 0;
        Inside([&] {
            if (Frame* child = FrameFindNamedChild(IFrame::Lookup(parent), StrHashI(name)))
                code = FrameGetChildCode(child->msg.frameId);
        });
        return code ? Child(parent, code) : ChildState{};
    }

    // The coded tree of a text id, as CodedText reads a frame's.
    std::string TextOf(TextStringId id) {
        std::string tree;
        Inside([&] { tree = CodedTree(TextEncodeId(id)); });
        return tree;
    }
    // A click on the window's button child.
    void Click(FrameId window, unsigned code) {
        FrameId button = Child(window, code).id;
        Inside([&] { CtlBtnClick(button); });
        Step();
    }
    std::string CodedText(FrameId frame, unsigned getMsgId) {
        std::string tree;
        Inside([&] {
            TArray<char16_t> coded;
            FrameSendMsg(frame, getMsgId, nullptr, &coded);
            tree = coded.Count() ? CodedTree(coded.Ptr()) : "";
        });
        return tree;
    }
    // A text control's text as it was set, coded or plain.
    std::u16string RawText(FrameId text) {
        std::u16string raw;
        Inside([&] {
            TArray<char16_t> coded;
            CtlTextGetCodedText(text, &coded);
            if (coded.Count()) raw = coded.Ptr();
        });
        return raw;
    }
    // The tooltip's text, with the mouse over the frame's middle; "" when none shows.
    std::string Tip(FrameId frame) {
        ChildState state = Child(FrameGetParent(frame), FrameGetChildCode(frame));
        MoveTo(frame, {state.size.x / 2, state.size.y / 2});
        // The tooltip module's tips show their text in child 0.
        FrameId tip = Child(0, FRAME_TIP_CHILD_CODE).id;
        if (!tip) return "";
        FrameId text = FrameGetChild(tip, 0);
        return CodedText(text ? text : tip, CTL_TEXTML_MSG_GET_CODED);
    }

    // The error lines that start with one of the prefixes.
    std::vector<std::u16string> ErrorLines(std::initializer_list<std::u16string_view> prefixes) {
        std::vector<std::u16string> errors;
        for (const std::u16string& line : m_log.Lines()) {
            for (std::u16string_view prefix : prefixes)
                if (line.rfind(u"2:", 0) == 0 && line.substr(2).rfind(prefix, 0) == 0) errors.push_back(line.substr(2));
        }
        return errors;
    }

    FrameId m_owner = 0;

private:
    static std::vector<std::string> Take(std::vector<std::string>& lines) {
        std::vector<std::string> taken;
        taken.swap(lines);
        return taken;
    }
    static unsigned OwnerProc(const FrameMsgHdr* hdr, void* data, void* result) {
        const FrameMsgNotify* note = hdr->msgId == FRAME_MSG_CHILD_NOTIFY ? (const FrameMsgNotify*)data : nullptr;
        if (note && note->notifyId >= FRAME_NOTIFY_EX && s_probe) {
            const FrameMsgNotify& notify = *note;
            std::string line = std::to_string(notify.childCode) + " " + std::to_string(notify.notifyId);
            auto words = s_probe->m_noteWords.find(notify.notifyId);
            int count = words == s_probe->m_noteWords.end() ? NOTE_NONE : words->second;
            if (count == NOTE_WORD) line += " " + std::to_string((uint32_t)(uintptr_t)notify.data);
            if (count == NOTE_POINT) {
                const Vec2& point = *(const Vec2*)notify.data;
                line += " (" + std::to_string((int)point.x) + ", " + std::to_string((int)point.y) + ")";
            }
            for (int i = 0; i < count; ++i)
                line += " " + std::to_string(((const uint32_t*)notify.data)[i]);
            s_probe->m_notes.push_back(line);
            auto answer = s_probe->m_answers.find(notify.notifyId);
            if (answer != s_probe->m_answers.end() && notify.result) *(uint32_t*)notify.result = answer->second;
        }
        return FrameDefProc(hdr, data, result);
    }
    static std::string Words(unsigned msgId, const void* data) {
        switch (msgId) {
        case FRAME_MSG_DRAG_END:
        case FRAME_MSG_DRAG_MOVE:
        case FRAME_MSG_DROP:
        case FRAME_MSG_DRAG_QUERY: {
            const FrameDragMsg& drag = *(const FrameDragMsg*)data;
            return std::to_string(drag.dragWord) + " " + std::to_string(drag.accept);
        }
        default: return std::to_string((uintptr_t)data);
        }
    }
    static unsigned WatchProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (s_probe && hdr->frameId) {
            for (unsigned msgId : s_probe->m_watched[hdr->frameId])
                if (msgId == hdr->msgId)
                    s_probe->m_heard.push_back(std::to_string(FrameGetChildCode(hdr->frameId)) + " " +
                                               std::to_string(msgId) + " " + Words(msgId, data));
        }
        return FrameDefProc(hdr, data, result);
    }

    CLogCapture m_log;
    bool m_prefs = false;
    std::map<unsigned, int> m_noteWords;
    std::map<unsigned, uint32_t> m_answers;
    std::map<FrameId, std::vector<unsigned>> m_watched;
    std::vector<std::string> m_notes, m_heard;
    static inline WindowProbe* s_probe;
};
