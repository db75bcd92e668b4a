// A root frame for tests that make frames before the UI starts the frame system; the frames made under it go
// with it, and their ids are free again afterwards.
#pragma once
#include "Engine/Frame/FrameLocal.h"

class CFrameRoot {
public:
    CFrameRoot() : m_root(IFrame::CreateRoot()) {}
    ~CFrameRoot() {
        FrameDestroyRecord(m_root);
        IFrame::ReleasePendingIds();
    }
    CFrameRoot(const CFrameRoot&) = delete;
    CFrameRoot& operator=(const CFrameRoot&) = delete;

    FrameId Id() const { return m_root->msg.frameId; }

private:
    Frame* m_root;
};
