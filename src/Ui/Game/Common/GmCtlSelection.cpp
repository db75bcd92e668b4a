/*
 * Keeps two state bits for each frame, which messages set or clear and which choose how the shared
 * highlight art is drawn when the frame's layers are built.
 */
#include "Ui/Game/Common/GmCtlSelection.h"

#include "Engine/Controls/CtlInstance.h"
#include "Ui/Controls/UiCtlShell.h"

namespace {

enum : uint32_t {
    BIT_HIGHLIGHTED = 0x1,
    BIT_SELECTED = 0x2,
};
constexpr unsigned ART_LAYER = 0;

struct Selection : CtlInstance {
    uint32_t m_bits = 0;

    void OnCreate(uintptr_t) { FrameSetMouseFlags(m_frameId, 0, ~0u); }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The art is drawn again only when its own layer is marked invalid.
        if (build.invalid & 1u << ART_LAYER)
            UiArtDrawHighlight(m_frameId, &build.frame, m_bits & BIT_SELECTED, m_bits & BIT_HIGHLIGHTED, ART_LAYER,
                               nullptr);
    }
    // Lists set the states of every entry on each refresh: only a change is drawn again.
    void Set(uint32_t bit, bool on) {
        // With bits 2 (selected), turning the highlight on gives 3 and invalidates the frame; a
        // second such call gives 3 again and returns early.
        uint32_t bits = on ? m_bits | bit : m_bits & ~bit;
        if (bits == m_bits) return;
        m_bits = bits;
        FrameInvalidate(m_frameId);
    }
};

} // namespace

unsigned GmCtlSelectionProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case GM_CTL_SELECTION_MSG_HIGHLIGHT:
        static_cast<Selection*>(CtlInstanceGet(*hdr))->Set(BIT_HIGHLIGHTED, data);
        return 0;
    case GM_CTL_SELECTION_MSG_SELECT: static_cast<Selection*>(CtlInstanceGet(*hdr))->Set(BIT_SELECTED, data); return 0;
    }
    return CtlInstanceProc<Selection>(hdr, data, result);
}
