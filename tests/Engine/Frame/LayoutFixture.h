// Frames on a 1024 x 768 screen whose procs answer padding and measuring as a test sets them, and keep the
// FRAME_MSG_RECT and FRAME_MSG_LAYOUT payloads they receive.
#pragma once
#include <map>

#include "Engine/Frame/FrameTest.h"

// Rectangles and points compare exactly: the cases use values that floats hold exactly.
inline bool operator==(const MathRect& a, const MathRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// GoogleTest finds this through argument-dependent lookup when an assertion fails, so it stays
// outside FrameTest, beside the type it prints.
inline void PrintTo(const MathRect& r, std::ostream* os) {
    *os << "(" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ")";
}

inline bool operator==(Vec2 a, Vec2 b) {
    return a.x == b.x && a.y == b.y;
}

inline void PrintTo(Vec2 v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ")";
}

namespace FrameTest {

using Lines = std::vector<std::string>;

// The call-log lines that begin with the prefix.
inline Lines CallLines(const char* prefix) {
    Lines lines;
    // The leading :: picks the global function; unqualified, the name would find this one, which
    // needs a prefix. The match must start at position 0, so "P1 2" also keeps lines of frame 20.
    for (const std::string& line : ::CallLines())
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

class LayoutFixture : public FrameFixture {
protected:
    LayoutFixture() {
        SetScreen(1024, 768);
        // Set after the base constructor, which clears g_action. The lambda holds this; the base
        // destructor's body drops it before m_root is destroyed, so no message of the root's end
        // reaches the maps, already gone by then.
        g_action = [this](unsigned, const FrameMsgHdr* hdr, void* data, void* result) {
            switch (hdr->msgId) {
            case FRAME_MSG_GET_PADDING:
                // Checked with count first, since indexing would insert an empty entry; a frame
                // without one leaves the result as the caller filled it.
                if (m_padding.count(hdr->frameId)) *(MathRect*)result = m_padding[hdr->frameId];
                break;
            case FRAME_MSG_MEASURE:
                if (m_measure.count(hdr->frameId)) {
                    const FrameMsgMeasure* msg = (const FrameMsgMeasure*)data;
                    msg->size[0] = m_measure[hdr->frameId].x;
                    msg->size[1] = m_measure[hdr->frameId].y;
                }
                break;
            case FRAME_MSG_RECT: m_rects[hdr->frameId].push_back(*(const FrameMsgRect*)data); break;
            case FRAME_MSG_LAYOUT: m_layouts[hdr->frameId].push_back(*(const FrameMsgLayout*)data); break;
            }
            // Runs last, so a test's hook can overwrite the padding or size written above; its
            // value becomes the proc's answer.
            return m_onMsg ? m_onMsg(hdr, data, result) : 0u;
        };
    }

    static void SetScreen(unsigned width, unsigned height) {
        const unsigned size[2] = {width, height};
        FrameSetScreenSize(size, 1);
    }

    // A child of the parent placed from its bottom-left.
    FrameId Placed(FrameId parent, Vec2 position, Vec2 size, unsigned style = 0) {
        FrameId f = Create(parent, style);
        FrameSetRect(f, position, size);
        return f;
    }

    // These readers dereference the lookup directly: the id must be that of an existing frame.
    static MathRect Rect(FrameId f) { return IFrame::Lookup(f)->rect.frame; }
    static MathRect Client(FrameId f) { return IFrame::Lookup(f)->rect.client; }
    static MathRect Clip(FrameId f) { return IFrame::Lookup(f)->rect.clip; }
    static bool Queued(FrameId f) { return IFrame::Lookup(f)->rect.queueLink.IsLinked(); }
    static bool HasState(FrameId f, unsigned bits) { return IFrame::Lookup(f)->state.Test(bits); }

    std::map<FrameId, MathRect> m_padding;
    std::map<FrameId, Vec2> m_measure;
    // Payloads are copied in order of arrival and pile up; Clear() empties only g_received, not
    // these.
    std::map<FrameId, std::vector<FrameMsgRect>> m_rects;
    std::map<FrameId, std::vector<FrameMsgLayout>> m_layouts;
    std::function<unsigned(const FrameMsgHdr*, void*, void*)> m_onMsg;
};

} // namespace FrameTest
