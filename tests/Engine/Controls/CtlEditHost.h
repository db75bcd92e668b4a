// Edit boxes under test: each made under a plain parent that keeps the boxes' notifications (7 and up) and the
// left edge of their latest text, focused before it is used; typing, keys, the clipboard and the input-method
// commands the device got.
#pragma once
#include <string>

#include "Base/Os/OsClipboard.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTestHost.h"

namespace CtlTest {

constexpr unsigned CTRL = 2, SHIFT = 4;

class CtlEditHost : public CtlTestHost {
protected:
    CtlEditHost() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void* result) -> unsigned {
            if (hdr->msgId == CTL_EDIT_MSG_TEXT) m_textLeft = ((const FrameTextMsg*)data)->rect.x0;
            if (m_answer) {
                if (unsigned answer = m_answer(hdr, data, result)) return answer;
            }
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
            unsigned id = ((const FrameMsgNotify*)data)->notifyId;
            if (id >= FRAME_NOTIFY_EX) m_log.push_back(std::to_string(id));
            return 0;
        };
    }
    FrameId Box(unsigned style, Vec2 size = {200, 20}) {
        FrameId box = Over("E", m_parent, {20, 20}, size, style, CtlEditProc);
        Inside([&] { FrameSetFocus(box); });
        Step();
        m_log.clear();
        return box;
    }
    void Type(FrameId box, const std::u16string& text) {
        Inside([&] {
            for (char16_t c : text) {
                FrameMsgKey key = {c, 0, 0};
                IFrame::SendTop(IFrame::Lookup(box), FRAME_MSG_CHAR, &key, nullptr);
            }
        });
    }
    void Key(unsigned key, unsigned modifiers = 0) {
        Inside([&] { IFrame::KeysKeyDown(key, 0, modifiers); });
        Inside([&] { IFrame::KeysKeyUp(key, 0, 0); });
    }
    std::u16string Text(FrameId box) {
        std::u16string text;
        Inside([&] {
            text.resize(CtlEditGetTextLength(box) + 1);
            CtlEditGetText(box, (unsigned)text.size(), text.data());
        });
        text.pop_back();
        return text;
    }
    void SetClipboard(const std::u16string& text) {
        Inside([&] { OsClipboardSetText(text.c_str()); });
    }
    std::u16string Clipboard() {
        TArray<char16_t> text;
        std::u16string copy;
        Inside([&] { copy = OsClipboardGetText(1024, &text); });
        return copy;
    }
    Lines TakeLog() {
        Lines log;
        log.swap(m_log);
        return log;
    }
    // The width of a text's first characters in the box's style.
    float Width(FrameId box, const std::u16string& text, size_t count) {
        float width = 0;
        Inside([&] {
            MathRect wide = {0, 0, 1e6f, 1e6f};
            if (count)
                width = FrameMeasureText(box, text.c_str(), (unsigned)count, &wide, FRAME_TEXT_SINGLE_LINE,
                                         FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
                            .x;
        });
        return width;
    }
    // The input-method commands since the last call, as "operation value".
    Lines ImeCommands() {
        Lines commands;
        std::vector<DdiRecord> records = m_recorder.Records(DDI_CMD_IME);
        for (size_t i = m_imeSeen; i < records.size(); ++i) {
            DdiCmdIme cmd = records[i].Read<DdiCmdIme>();
            commands.push_back(std::to_string(cmd.operation) + " " + std::to_string(cmd.value[1]));
        }
        m_imeSeen = records.size();
        return commands;
    }

    FrameId m_parent = 0;
    float m_textLeft = 0;
    Lines m_log;
    // Answers the boxes' messages before their proc when it returns nonzero.
    std::function<unsigned(const FrameMsgHdr* hdr, void* data, void* result)> m_answer;
    size_t m_imeSeen = 0;
};

} // namespace CtlTest
