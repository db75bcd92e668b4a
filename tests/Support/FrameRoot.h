// A root frame for tests that make frames before the UI starts the frame system; the frames made under it go
// with it.
#pragma once
#include "Engine/Frame/FrameLocal.h"

class CFrameRoot {
public:
    CFrameRoot() : m_root(IFrame::CreateRoot()) {}
    ~CFrameRoot() { FrameDestroyRecord(m_root); }
    CFrameRoot(const CFrameRoot&) = delete;
    CFrameRoot& operator=(const CFrameRoot&) = delete;

    FrameId Id() const { return m_root->msg.frameId; }

private:
    Frame* m_root;
};
