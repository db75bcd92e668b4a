// The category tabs of the store's promotion and category states: two tab buttons that switch the store between
// its two categories. UI thread only.
#include "Base/Rtl/File.h"
#include "Ui/Store/StoreLocal.h"

namespace {

// Shows two exclusive tab buttons over a bar image. A click checks the chosen tab, unchecks the
// other and broadcasts the tab's category; no selection is stored here.
constexpr unsigned TABS = 2, NOTIFY_OK = 7;
constexpr float TAB_GAP = 50;
constexpr uint32_t FILE_BAR = 200548;
// A tab's index in s_tabs is its child code, not its category: code 0 stands for category 1 and
// code 1 for category 0.
struct Tab {
    unsigned category;
    TextStringId text;
    unsigned style;
};
constexpr Tab s_tabs[TABS] = {{1, 32944, 0x10300}, {0, 32943, 0x1300}};

class CCategoryTabs : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        for (unsigned code = 0; code < TABS; ++code)
            FrameCreate(m_frameId, s_tabs[code].style, code, StoreCategoryButtonProc,
                        (uintptr_t)TextEncodeId(s_tabs[code].text), nullptr);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The bound also protects the index into s_tabs below.
        if (notify.notifyId != NOTIFY_OK || notify.childCode >= TABS) return;
        StoreClickSound();
        // Every tab gets the message, with 1 for the clicked one and 0 otherwise, so one stays
        // checked.
        for (unsigned code = 0; code < TABS; ++code)
            FrameSendMsg(FrameGetChild(m_frameId, code), STORE_TAB_MSG_CHECK,
                         (void*)(uintptr_t)(code == notify.childCode), nullptr);
        FrameBroadcastMsg(STORE_MSG_SET_CATEGORY, (const void*)(uintptr_t)s_tabs[notify.childCode].category, nullptr);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        for (unsigned code = 0; code < TABS; ++code) {
            // Tabs stack from the right edge, each after a gap of 50, so code 0 is the rightmost.
            FrameMarginsInset(TAB_GAP, RIGHT, &margins);
            FrameSetMargins(FrameGetChild(m_frameId, code), FILL_V | RIGHT | STACK_H, &margins, nullptr);
        }
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The bar is rebuilt only when bit 0 of the invalid layers is set.
        if (!(build.invalid & 1)) return;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FILE_BAR, path);
        FrameAddArt(m_frameId, &build.frame, path, {256, 64}, {0, 0}, {256, 66}, 4, 18, 1, nullptr);
    }
};

} // namespace

unsigned StoreCategoryTabsProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<CCategoryTabs>(hdr, data, result);
}
