// The options window as the root opens it: the interface state and the in-game view answered by a small test
// frame, key actions sent to the root, and the window's pages and their classes found by index.
#pragma once
#include <optional>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Sound/Snd.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/UiLocal.h"
#include "Ui/UiRoot.h"

namespace dlg_options_test {

// Each test starts from a running interface in the in-game state; SetUp then creates the frame
// that answers queries, the view with its windows and the broadcast recorder. Tests change s_state
// and call Key, which reaches the root and runs a step, then look up the resulting windows afresh
// by child code. Engine calls go through Inside, so the helpers carry results out in captured
// locals. The state and the view are globals because StateProc is a plain function with no access
// to the fixture.
constexpr unsigned KEY_GAME_MENU = 135, KEY_OPTIONS = 141, KEY_OPTIONS_CUSTOMIZE = 193;
constexpr unsigned CHILD_PAGES = 1;
constexpr unsigned PAGE_SOUND = 2, PAGE_KEYS = 3, PAGE_CUSTOMIZE = 4, PAGE_GAMEPAD = 5;
constexpr unsigned PREF_OPTIONS_GAME = 72, PREF_OPTIONS_PREGAME = 73;

// The in-game view as far as customisation asks it: windows 20 (pref 30) and 21 (pref 31) under it, and 22
// (pref 32) that is not listed.
constexpr unsigned VIEW_FREE_CODE = 40;
// The three arrays run in parallel: index 2 is window 22, with the not-listed flag and preference
// 32. The query reply passes the arrays themselves and a literal count of 3, so a new entry must
// go into all three and raise that count.
inline const uint32_t kViewCodes[] = {20, 21, 22};
inline const uint32_t kViewFlags[] = {0, 0, UI_CUSTOMIZE_NOT_LISTED};
inline const uint32_t kViewPrefs[] = {30, 31, 32};

inline unsigned s_state;
inline FrameId s_view;

// The two queries are answered through different pointers: the state goes into result, the
// customisation data into data. Both return at once, while creation goes on to the default handler
// after registering for them.
inline unsigned StateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameRegisterMsg(hdr->frameId, UI_MSG_GET_STATE);
        FrameRegisterMsg(hdr->frameId, UI_MSG_CUSTOMIZE_QUERY);
        break;
    case UI_MSG_GET_STATE: *(unsigned*)result = s_state; return 0;
    case UI_MSG_CUSTOMIZE_QUERY:
        *(UiCustomizeQuery*)data = {s_view, 3, kViewCodes, kViewFlags, kViewPrefs, VIEW_FREE_CODE};
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

class DlgOptionsTest : public UiHarness {
protected:
    void SetUp() override {
        WriteProfile(IUi::FILE_GAMEPAD_SETTINGS, "GamepadCursorSpeeds=0.5, 1.5, 3\n");
        ASSERT_TRUE(Start());
        // Set anew for each test, since the global would otherwise keep the state a previous test
        // left in it.
        s_state = UI_STATE_GAME;
        Inside([&] {
            FrameCreate(0, 0, 0, StateProc, 0, nullptr);
            s_view = FrameCreate(0, 0, 1, FrameDefProc, 0, nullptr);
            for (uint32_t code : kViewCodes)
                FrameCreate(s_view, 0, code, FrameDefProc, 0, nullptr);
            m_broadcasts.emplace(0, std::initializer_list<std::pair<unsigned, unsigned>>{
                                        {UI_MSG_CUSTOMIZE_MODE, 0}, {UI_MSG_CUSTOMIZE_END, 0}, {UI_MSG_GAME_LEAVE, 2}});
        });
    }
    void TearDown() override {
        // Destroys the recorder within Inside, as it was made; left to the member's own
        // destructor, that would happen outside it.
        Inside([&] { m_broadcasts.reset(); });
    }

    FrameId Root() { return Find(u"Root"); }
    FrameId Child(FrameId parent, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(parent, code); });
        return child;
    }
    FrameId Menu() { return Child(Root(), UI_ROOT_CHILD_GAME_MENU); }
    FrameId Options() { return Child(Root(), UI_ROOT_CHILD_OPTIONS); }
    FrameId Pages() { return Child(Options(), CHILD_PAGES); }
    void Key(unsigned action) {
        KeyAction(Root(), action, 0);
        Step();
    }
    std::vector<bool> TabsEnabled() {
        std::vector<bool> enabled;
        Inside([&] {
            for (int page = 0; page <= (int)PAGE_GAMEPAD; ++page)
                enabled.push_back(CtlPageIsPageEnabled(Pages(), page));
        });
        return enabled;
    }
    int CurrentPage() {
        int page = -1;
        Inside([&] { page = CtlPageGetCurrent(Pages()); });
        return page;
    }
    // A tab's child code is the complement of its page index, so page 4 has its tab at 0xFFFFFFFB.
    void ClickTab(unsigned page) { Click(Child(Pages(), ~page)); }
    std::vector<uint32_t> Modes() {
        std::vector<uint32_t> modes;
        for (const UiMsgRecorder::Record& record : m_broadcasts->Of(UI_MSG_CUSTOMIZE_MODE))
            modes.push_back(record.words[0]);
        // Reading drains the recorder of every message, not just the mode changes, so a call with
        // its result ignored marks a fresh start, and leave or end records must be checked
        // beforehand.
        m_broadcasts->records.clear();
        return modes;
    }
    // The class of a scrolled page sits in a frame list inside the page's scrolling view.
    FrameId ScrolledPage(unsigned index) {
        FrameId page = 0;
        Inside([&] {
            FrameId list = CtlViewGetContent(CtlPageGetPageFrame(Pages(), (int)index));
            page = CtlFrameListGetItemFrameId(list, 0);
        });
        return page;
    }
    PrefWindow Window(unsigned pref) {
        PrefWindow window;
        Inside([&] { PrefGetWindow(pref, &window); });
        return window;
    }

    // Optional because it can be built only once SetUp has started the interface.
    std::optional<UiMsgRecorder> m_broadcasts;
};

} // namespace dlg_options_test
