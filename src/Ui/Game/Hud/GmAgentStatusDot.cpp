// The status dot: the agent's condition dots and its combo image, right to left from the right edge.
#include <algorithm>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/Hud/GmAgentStatus.h"

namespace {

constexpr uint32_t DOT_ART = 143004, COMBO_ART = 164481;
constexpr unsigned CHILD_COMBO = 0, DOTS = 4, CHAR_COMBO_STATES = 4;
// The status flag of each dot, children 1 to 4.
constexpr uint32_t kDotFlags[DOTS] = {0x80, 0x2, 0x800, 0x8000};
// The four kDotFlags joined: 0x80 | 0x2 | 0x800 | 0x8000 = 0x8882. Change the two together, since
// OnUiMsg drops a message whose mask has none of these bits.
constexpr uint32_t DOT_FLAGS = 0x8882;
constexpr float DOT_SIZE = 16;

// Shared by all status dots: filled at class init and closed at class term, so a dot frame may
// exist only between the two.
HFrameImageList s_dotImageList, s_comboImageList;

HFrameImageList LoadArt(uint32_t fileId, unsigned images) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {16, 16}, {32, 32}, path, images);
}

class CGmAgentStatusDot : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        for (unsigned code = 0; code <= DOTS; ++code) {
            // Child 0 starts on the first combo image, while child n from 1 to 4 takes dot image n
            // - 1 for good, so child 3 has image 2.
            const CtlImageListImage image = {code ? s_dotImageList : s_comboImageList, code ? code - 1 : 0};
            FrameId child = FrameCreate(m_frameId, 0, code, CtlImageListProc, (uintptr_t)&image, nullptr);
            // Nothing shows until ShowAgent has named an agent.
            FrameShow(child, 0);
        }
        FrameRegisterMsg(m_frameId, UI_MSG_AGENT_STATE_FLAGS);
        FrameRegisterMsg(m_frameId, UI_MSG_AGENT_CONDITION);
    }

    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Squares of at most 16: in a frame 100 wide and 20 high, the first shown child lands at x
        // 84, y 2 and the next at x 68.
        float s = std::min(layout.height, DOT_SIZE), x = layout.width;
        for (unsigned code = 0; code <= DOTS; ++code) {
            FrameId child = FrameGetChild(m_frameId, code);
            // Skipping before x moves means a hidden child leaves no gap.
            if (!FrameIsShown(child)) continue;
            x -= s;
            FrameSetRect(child, {x, (layout.height - s) / 2}, {s, s});
        }
    }

    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Must stay the same side as in OnFrameLayout, or the row won't fit its measured width.
        // Three shown children at height 12 give 36 by 12; with none shown the width is 0.
        float s = std::min(measure.height, DOT_SIZE);
        unsigned shown = 0;
        for (unsigned code = 0; code <= DOTS; ++code)
            shown += FrameIsShown(FrameGetChild(m_frameId, code)) ? 1 : 0;
        measure.size[0] = s * (float)shown;
        measure.size[1] = s;
    }

    void ShowAgent(AgentId agent) {
        m_agentId = agent;
        // The order of the tests matters: 0 and stale ids are ruled out before the type is asked
        // for. Whatever fails here clears the dots and the combo image.
        bool character = agent && AvValidate(agent) && AvGetType(agent) == AV_TYPE_CHAR;
        Dots(character ? AvGetCharStatus(agent) : 0);
        Combo(character ? AvGetCondition(agent) : 0);
    }

    void OnUiMsg(unsigned msgId, const uint32_t* words) {
        if (msgId == UI_MSG_AGENT_STATE_FLAGS) {
            // words[1] has to be the whole status, because Dots sets all four children from it;
            // words[2] just decides whether they need setting.
            if (words[0] == m_agentId && (words[2] & DOT_FLAGS)) Dots(words[1]);
        } else
            Combo(words[0] == m_agentId ? words[1] : 0);
    }

private:
    void Dots(uint32_t status) {
        for (unsigned i = 0; i < DOTS; ++i)
            FrameShow(FrameGetChild(m_frameId, i + 1), (status & kDotFlags[i]) != 0);
        FrameInvalidateRect(m_frameId);
    }

    // The server sends the combo state: one without an image hides it.
    void Combo(uint32_t state) {
        FrameId combo = FrameGetChild(m_frameId, CHILD_COMBO);
        // States 1 to 3 show images 0 to 2. The test also guards the subtraction below, which
        // would wrap for state 0.
        bool shown = state && state < CHAR_COMBO_STATES;
        if (shown) CtlImageListSetImage(combo, s_comboImageList, state - 1);
        FrameShow(combo, shown);
        FrameInvalidateRect(m_frameId);
    }

    AgentId m_agentId = 0;
};

} // namespace

unsigned GmAgentStatusDotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_TEXT(!s_dotImageList && !s_comboImageList, "!s_dotImageList");
        s_dotImageList = LoadArt(DOT_ART, DOTS);
        s_comboImageList = LoadArt(COMBO_ART, CHAR_COMBO_STATES - 1);
        break;
    case FRAME_MSG_CLASS_TERM:
        ASSERT_TEXT(s_dotImageList && s_comboImageList, "s_dotImageList");
        HandleClose(s_dotImageList);
        HandleClose(s_comboImageList);
        // Cleared so that the assertion passes if the class is initialised again.
        s_dotImageList = s_comboImageList = nullptr;
        break;
    case FRAME_MSG_EX:
        // The agent id travels in the pointer value itself, so data must not be dereferenced here.
        static_cast<CGmAgentStatusDot*>(UiCtlInstanceGet(*hdr))->ShowAgent((AgentId)(uintptr_t)data);
        return 0;
    case UI_MSG_AGENT_STATE_FLAGS:
    case UI_MSG_AGENT_CONDITION:
        static_cast<CGmAgentStatusDot*>(UiCtlInstanceGet(*hdr))->OnUiMsg(hdr->msgId, (const uint32_t*)data);
        return FrameDefProc(hdr, data, result);
    }
    // Class init and term leave the switch by break and so get here too.
    return UiCtlInstanceProc<CGmAgentStatusDot>(hdr, data, result);
}
