// UiHarness: the interface as the client starts it, for the tests of the shell and of every screen above it.
//
// The constructor prepares what the start-up finds: a scratch content archive (the default archive, where the local
// preferences, art, forms and settings are looked for, written by id with the content writers below), fresh preferences
// read from it, the headless window of the render window system (1024 x 768 unless the subclass gives another size),
// the recording back end (DdiRecorder) behind OpenGL ES, which the device probe picks, the recording sound device
// (SndTestDevice), the injected clock (FakeClock) and the interactive context; content requests are dropped (there is
// no file server); DISPLAY is unset meanwhile, so an address the interface opens is only logged ("Url: no display to
// open <address>"). A test then sets what it needs (preferences inside the context, switches, recorder answers, the
// start-up record `info`, content) and calls Start, which runs the start-up's order in the context: UiInitialize, the
// sound system on the test device, UiCreateRoot. The context runs on the test's thread: Step advances the clock by one
// frame and runs it once; Inside runs code in the context. The destructor quits the context, whose quit runs UiShutdown
// and the sound system's shutdown, and leaves the process as it found it.
//
//     class RootTest : public UiHarness {};
//     TEST_F(RootTest, Exists) {
//         Start();
//         EXPECT_TRUE(Find(u"Root"));
//         Broadcast(UI_MSG_UI_RESET, std::vector<uint32_t>{1, 0});
//     }
//
// Texts: string n of language 0 reads "T<n>" unless `strings` says otherwise; the string files are written into the
// archive as the text system first asks for them, so coded texts decode as the frames ask.
//
// UI broadcasts are recorded with UiMsgRecorder (Support/UiMsgRecorder.h), made and deleted inside the context
// under the root (parent 0); a network result arrives as the network client posts it (Post).
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Sound/TestDevice/SndTestDevice.h"
#include "Support/ContentArchive.h"
#include "Support/FakeClock.h"
#include "Ui/Ui.h"

class UiHarness : public testing::Test {
public:
    static constexpr int WINDOW_WIDTH = 1024;
    static constexpr int WINDOW_HEIGHT = 768;
    static constexpr unsigned WORKER = 1001; // steps the context; above the executive's worker numbers

protected:
    // The headless window's size; the device draws into a back buffer of it.
    explicit UiHarness(int width = WINDOW_WIDTH, int height = WINDOW_HEIGHT);
    ~UiHarness() override;
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // Runs the start-up in the context; false when UiInitialize gave up. Once per test.
    bool Start();
    // One frame of 16 ms: the OS pump and its events, the update and the render.
    void Step();
    void Steps(unsigned count);
    // Time passing in frames as long as the event system lets one be (ten minutes): the context's clock, and with
    // it TimeGetMs and TimeGetMinutes inside, moves by ms.
    void Elapse(unsigned ms);
    // Nests: an Inside within another leaves the context entered.
    template <typename F> void Inside(F run) {
        bool entered = EnterContext();
        run();
        if (entered) LeaveContext();
    }

    // The frame named so (the first found depth first), 0 when none.
    FrameId Find(const char16_t* name);
    // The codes of a frame's children in order; of the root (0) its top frames.
    std::vector<unsigned> Children(FrameId frame);
    // A UI broadcast with a payload of words.
    void Broadcast(unsigned msgId, std::vector<uint32_t> words);
    // A network result as the network client posts it: EVENT_MSG with the message id and the record.
    void Post(unsigned msgId, const void* record, unsigned bytes);
    // The frame system's timers advanced by that much user-interface time, as many rendered frames would.
    void RunTimers(float seconds);

    // A key action's press and release as the key routing delivers them to the frame, with modifier bits
    // (KEY_MOD_), and a button's click notification as its parent hears it.
    void KeyAction(FrameId frame, unsigned action, unsigned modifiers);
    void Click(FrameId button);

    // Content: a file of the archive by id, a profile file of sections and "key=value" lines, and art of a size
    // in one colour (a BMP file).
    void WriteFile(uint32_t fileId, const std::vector<uint8_t>& bytes);
    void WriteProfile(uint32_t fileId, const std::string& text);
    void WriteArt(uint32_t fileId, unsigned width, unsigned height, uint32_t argb);

    // What the log got since the harness started: "<type>:<text>" lines.
    std::vector<std::string> LogLines() const;

    ContentArchive m_content;
    FakeClock m_clock;
    DdiRecorder m_recorder;
    SndTestDevice m_sound;
    MainStartupInfo info = {};
    const int m_width, m_height; // the headless window's
    // The adapter's display modes {width, height, colour bits, refresh rate}: the headless window's.
    std::vector<std::array<uint32_t, 4>> modes = {{1024, 768, 24, 60}, {1280, 720, 24, 60}, {1920, 1080, 24, 60}};
    // The texts that do not read "T<n>"; set before a string of their file is first asked for.
    std::map<TextStringId, std::u16string> strings;
    // The crash reporter's sender as the interface last set it.
    std::u16string bugReportSender;
    bool started = false;  // UiInitialize succeeded
    uint32_t m_window = 0; // the headless window
    EventContext* m_context = nullptr;
    unsigned m_starts = 0;

private:
    static void WriteStringFile(uint32_t fileId);
    bool EnterContext(); // false when already inside
    void LeaveContext();

    std::string m_display; // the DISPLAY the test found
};
