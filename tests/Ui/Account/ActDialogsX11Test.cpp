// The account dialogs drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures, one after the
// other in one window: the concise skill text offer, the portal's security code and account choice, the
// re-authentication dialog in the error boxes' wrapper, the matrix card, the platform-native login dialog on its
// existing-account page and the platform account link. Each dialog takes a rectangle of its own at the window's
// bottom left and its picture is that rectangle; the skins' art is in solid colours and the forms and texts are the
// interface's own.
// The X window is small, so the frame system shows its least layout at half size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <span>

#include "Base/Rtl/Random.h"
#include "Char/Cli/CharCli.h"
#include "Download/Download.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Gr/GrTexture.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiBox.h"
#include "Ui/UiForms.h"
#include "Ui/UiTexts.h"

namespace act_dialogs_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 13; // ids below 106496
constexpr uint32_t REAUTH_ERROR = 14;
constexpr unsigned EDGE_PIXELS = 24;

CStringFiles* s_strings;
std::u16string s_forms;
FrameId s_host;

// The dialog skin's borders and title bar, the buttons, check boxes and edit boxes, the list's highlight, the
// matrix card's cells and the platform's icon, in colours of their own.
void WriteContent() {
    for (uint32_t border : {134710u, 134712u, 293020u, 293021u, 134711u})
        WindowProbeWriteArt(border, {128, 128}, {128, 128}, {0xFF304050});
    WindowProbeWriteArt(134731, {128, 32}, {128, 32}, {0xFF506070});
    WindowProbeWriteArt(134733, {128, 16}, {16, 16}, {0xFFC04040, 0xFFE06060, 0xFF802020, 0xFF4040C0});
    WindowProbeWriteArt(134700, {32, 32}, {32, 32}, {0x40FFFFFF});
    WindowProbeWriteArt(134703, {32, 32}, {32, 32}, {0xFF505050});
    WindowProbeWriteArt(134704, {32, 32}, {32, 32}, {0xFF806020});
    WindowProbeWriteArt(134705, {32, 32}, {32, 32}, {0xFF605030});
    WindowProbeWriteArt(134702, {32, 32}, {32, 32}, {0xFF407040}); // the Enter key's button
    WindowProbeWriteArt(134699, {128, 32}, {21, 21}, {0xFFE0E0E0, 0xFFFFFFFF, 0xFF40A0E0, 0xFF60C0FF, 0xFF808080});
    WindowProbeWriteArt(134716, {32, 16}, {32, 16}, {0xFF40A040});
    WindowProbeWriteArt(134717, {32, 16}, {32, 16}, {0xFFC0A020});
    for (uint32_t back : {134696u, 134697u, 134698u})
        WindowProbeWriteArt(back, {32, 32}, {32, 32}, {0xFF203040});
    WindowProbeWriteArt(282827, {64, 64}, {64, 64}, {0x40FFFFFF});
    WindowProbeWriteArt(382142, {128, 32}, {128, 32}, {0xFF8040A0});
    WindowProbeWriteArt(382144, {128, 32}, {128, 32}, {0xFF20A0C0});
}

// The dialogs' parent over the whole window, painted, so that a closed dialog leaves nothing behind.
unsigned HostProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_BUILD_LAYERS) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) {
            const uint32_t color = 0xFF182028;
            HGrMaterial solid = GrMaterialCreateColor(&color);
            FrameAddMaterial(hdr->frameId, &build.client, solid, {1, 1}, {0, 0}, 0, nullptr);
            HandleClose(solid);
        }
    }
    return FrameDefProc(hdr, data, result);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    PrefInitialize();
    FrameLoadForms(s_forms.c_str());
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
    s_host = FrameCreate(0, 0, 1, HostProc, 0, nullptr);
    FrameSetRect(s_host, {0, 0}, {2 * WIDTH, 2 * HEIGHT});
}

// Runs code on the interactive context's thread between its steps.
template <typename Fn> void OnUi(EventContext* context, Fn fn) {
    PropContextSet(IEvt::ContextFind(context)->property);
    fn();
    PropContextSet(nullptr);
}

struct Dialog {
    const char* golden;
    float width, height; // in layout units
    FrameId (*open)(FrameId host);
    bool wrapped = false;  // the picture is the wrapper's child 0, the wrapper filling the window
    bool shuffles = false; // the keypad draws its keys' places anew at every layout
};

const uint32_t kChallenge[ACT_MATRIX_CHALLENGE_CELLS] = {0, 40, 80};

const Dialog kDialogs[] = {
    {"AccountConciseOffer", 480, 400,
     [](FrameId host) { return FrameCreate(host, 0, 7, ActDlgConciseSkillTextOfferProc, 0, nullptr); }},
    {"AccountSecurityCode", 440, 260,
     [](FrameId host) { return FrameCreate(host, 0, 16, ActDlgSecurityCodeProc, 4, nullptr); }},
    // Before any portal login the list is empty and Choose disabled.
    {"AccountChoice", 440, 300,
     [](FrameId host) { return FrameCreate(host, 0, 15, ActDlgChooseAcctProc, 0, nullptr); }},
    // The dialog in its wrapper takes its form's size.
    {"AccountReauth", 440, 300, [](FrameId host) { return UiErrorBoxCreateForCode(host, 5, REAUTH_ERROR); }, true},
    {"AccountMatrixCard", 560, 420,
     [](FrameId host) { return FrameCreate(host, 0, 12, ActMatrixCardProc, (uintptr_t)kChallenge, nullptr); }, false,
     true},
    // After a password login the dialog opens on the existing-account page and asks the platform nothing.
    {"AccountPlatformLogin", 440, 360,
     [](FrameId host) {
         PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 1);
         return FrameCreate(host, 0, ACT_LOGIN_CHILD_DIALOG, ActDlgLoginPlatformNativeProc, 0, nullptr);
     }},
    {"AccountPlatformLink", 440, 300,
     [](FrameId host) { return FrameCreate(host, 0, 17, ActDlgPlatformAccountLinkProc, 0, nullptr); }},
};

void Run(const std::string& display) {
    alarm(240);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_LOGIN, UI_TEXTS_ACCOUNT_DIALOGS});
    strings.WriteAll();
    s_strings = &strings;
    CTempDir folder;
    std::ofstream(folder.File("forms.txt")) << UI_FORMS; // the interface's own
    s_forms = folder.FileW("forms.txt");
    DownloadSetEnabled(false);
    CharCliRegister(); // the dialogs read the account and the player
    MissionCliRegisterContext();
    EventContext* context = EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::StepUntil([] { return s_host != 0; });
    for (const Dialog& d : kDialogs) {
        FrameId dialog = 0;
        OnUi(context, [&] {
            dialog = d.open(s_host);
            FrameSetRect(dialog, {0, 0}, {d.width, d.height});
        });
        WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(), 2);
        if (d.shuffles) {
            // How many layouts the late texts caused varies with the machine's load: the picture is that of one
            // more layout from a known seed.
            OnUi(context, [&] {
                RandSeed(1, 2);
                FrameInvalidateRect(FrameGetChild(dialog, ACT_MATRIX_CHILD_KEYPAD));
            });
            picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(), 2);
        }
        // The picture is the dialog's rectangle where it settled (a dialog skin centres its dialog).
        Vec2 position, size;
        OnUi(context,
             [&] { FrameGetRect(d.wrapped ? FrameGetChild(dialog, 0) : dialog, &position, &size, nullptr, nullptr); });
        const unsigned x = (unsigned)(position.x / 2), y = (unsigned)(position.y / 2);
        const unsigned w = std::min((unsigned)(size.x / 2), WIDTH - x),
                       h = std::min((unsigned)(size.y / 2), HEIGHT - y);
        const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
        const int parts = result.total_part_count();
        // On a busy machine a button's edge may fall a pixel column apart.
        GrTestExpectGolden(UI_GOLDEN_DIR, d.golden, picture.Crop(x, y, w, h), w, h, EDGE_PIXELS);
        // The child's failures reach no listener: its stderr is what the death test shows.
        for (int part = parts; part < result.total_part_count(); ++part)
            fprintf(stderr, "%s\n", result.GetTestPartResult(part).message());
        OnUi(context, [&] {
            if (FrameIsValid(dialog)) FrameDestroy(dialog);
        });
    }
    _exit(testing::Test::HasFailure() ? 5 : 0);
}

} // namespace act_dialogs_x11_test

TEST(ActDialogsX11, AccountDialogsUnderXvfb) {
    XvfbRunChild("VANDREL_ACCOUNT_DIALOGS_XVFB", act_dialogs_x11_test::Run);
}
