// Frame procs for the frame tests. Proc<n> keeps what it receives and also writes it into the call log, between
// the hooks of the frame's parts, as "P<n> <frame id> <message> <word>": the word is the create param, the
// one-word datum or the notification id. A test may give a proc a base class and an action.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Support/CallLines.h"
#include "Support/CallLog.h"
#include "Support/FrameRoot.h"

namespace FrameTest {

struct Base {
    FrameProc proc;
    unsigned flags;
    uintptr_t paramStep; // the base gets the create param plus this
};
inline Base g_base[4];
// Runs after the message is kept; its value is the proc's answer.
inline std::function<unsigned(unsigned proc, const FrameMsgHdr* hdr, void* data, void* result)> g_action;

struct Received {
    unsigned proc;
    FrameId frame;
    unsigned msgId;
    unsigned word;
};
inline std::vector<Received> g_received;

inline const char* MsgName(unsigned msgId) {
    switch (msgId) {
    case FRAME_MSG_ACTIVATE: return "ACTIVATE";
    case FRAME_MSG_CLASS_CREATE: return "CLASS_CREATE";
    case FRAME_MSG_CLASS_INIT: return "CLASS_INIT";
    case FRAME_MSG_CLASS_TERM: return "CLASS_TERM";
    case FRAME_MSG_QUERY_CLOSE: return "QUERY_CLOSE";
    case FRAME_MSG_CREATE: return "CREATE";
    case FRAME_MSG_CREATED: return "CREATED";
    case FRAME_MSG_DESTROY: return "DESTROY";
    case FRAME_MSG_ENABLE: return "ENABLE";
    case FRAME_MSG_CHILD_NOTIFY: return "CHILD_NOTIFY";
    case FRAME_MSG_NOTIFY_SELF: return "NOTIFY_SELF";
    case FRAME_MSG_SHOW: return "SHOW";
    default: return nullptr;
    }
}

inline std::string Line(unsigned proc, FrameId frame, unsigned msgId, unsigned word = 0) {
    const char* name = MsgName(msgId);
    return "P" + std::to_string(proc) + " " + std::to_string(frame) + " " +
           (name ? std::string(name) : std::to_string(msgId)) + " " + std::to_string(word);
}

inline unsigned Receive(unsigned n, const FrameMsgHdr* hdr, void* data, void* result) {
    uintptr_t word = 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: word = *(const uintptr_t*)data; break;
    case FRAME_MSG_ACTIVATE:
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_SHOW: word = (uintptr_t)data; break;
    case FRAME_MSG_CHILD_NOTIFY:
    case FRAME_MSG_NOTIFY_SELF: word = ((const FrameMsgNotify*)data)->notifyId; break;
    }
    g_received.push_back({n, hdr->frameId, hdr->msgId, (unsigned)word});
    CallLogAdd("%s", Line(n, hdr->frameId, hdr->msgId, (unsigned)word).c_str());
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE && g_base[n].proc) {
        FrameMsgClassCreate* create = (FrameMsgClassCreate*)data;
        *create->baseProc = g_base[n].proc;
        *create->baseFlags = g_base[n].flags;
        *create->baseCreateParam = create->createParam + g_base[n].paramStep;
    }
    return g_action ? g_action(n, hdr, data, result) : 0;
}

template <unsigned N> unsigned Proc(const FrameMsgHdr* hdr, void* data, void* result) {
    return Receive(N, hdr, data, result);
}

// What the procs received, as lines; only the messages with one of the ids when ids are given.
inline std::vector<std::string> Messages(std::initializer_list<unsigned> ids = {}) {
    std::vector<std::string> lines;
    for (const Received& r : g_received) {
        if (ids.size() && std::find(ids.begin(), ids.end(), r.msgId) == ids.end()) continue;
        lines.push_back(Line(r.proc, r.frame, r.msgId, r.word));
    }
    return lines;
}

// Each test starts with nothing received, a root frame and procs without bases or actions.
class FrameFixture : public testing::Test {
protected:
    FrameFixture() {
        for (Base& base : g_base)
            base = {};
        g_action = nullptr;
        g_received.clear();
        g_received.reserve(1 << 14); // no allocation while a test measures the heap
        IFrame::s_dragFrame = nullptr;
        CallLogClear();
    }
    ~FrameFixture() override { g_action = nullptr; }

    FrameId Create(FrameId parent, unsigned style = 0, unsigned code = 0, const char16_t* name = nullptr) {
        return FrameCreate(parent, style, code, Proc<1>, 0, name);
    }
    void Clear() { g_received.clear(); }

    CFrameRoot m_root;
};

} // namespace FrameTest
