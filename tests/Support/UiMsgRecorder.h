// Records what game state broadcasts to the windows: a frame under a root of its own registers for the codes a
// test names and copies each broadcast's id and payload while the broadcast runs, since a payload lives only that
// long. One recorder at a time.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Support/FrameRoot.h"

class CUiMsgRecorder {
public:
    struct Code {
        unsigned msgId;
        size_t payloadBytes; // copied from the payload pointer; 0 copies nothing
    };
    struct Msg {
        unsigned msgId;
        std::vector<uint8_t> payload;
    };

    explicit CUiMsgRecorder(std::initializer_list<Code> codes) : m_codes(codes) {
        s_current = this;
        m_frame = FrameCreate(m_root.Id(), 0, 0, Proc, 0, nullptr);
        for (const Code& code : m_codes)
            FrameRegisterMsg(m_frame, code.msgId);
    }
    ~CUiMsgRecorder() { s_current = nullptr; } // the root takes the frame with it
    CUiMsgRecorder(const CUiMsgRecorder&) = delete;
    CUiMsgRecorder& operator=(const CUiMsgRecorder&) = delete;

    // The payloads of one code, in broadcast order.
    std::vector<std::vector<uint8_t>> Payloads(unsigned msgId) const {
        std::vector<std::vector<uint8_t>> found;
        for (const Msg& msg : msgs) {
            if (msg.msgId == msgId) found.push_back(msg.payload);
        }
        return found;
    }

    std::vector<Msg> msgs;

private:
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        if (!s_current) return 0; // FRAME_MSG_CLASS_TERM comes once the root is gone
        for (const Code& code : s_current->m_codes) {
            if (code.msgId != hdr->msgId) continue;
            const uint8_t* bytes = (const uint8_t*)data;
            s_current->msgs.push_back(
                {hdr->msgId, bytes ? std::vector<uint8_t>(bytes, bytes + code.payloadBytes) : std::vector<uint8_t>()});
        }
        return 0;
    }

    inline static CUiMsgRecorder* s_current = nullptr;
    CFrameRoot m_root;
    std::vector<Code> m_codes;
    FrameId m_frame = 0;
};
