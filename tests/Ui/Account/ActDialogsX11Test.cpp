// The account dialogs drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures, one after the
// other in one window: the concise skill text offer, the portal's security code and account choice, the
// re-authentication dialog in the error boxes' wrapper, the matrix card, the platform-native login dialog on its
// existing-account page and the platform account link. Each dialog takes a rectangle of its own at the window's
// bottom left and its picture is that rectangle; the skins' art is in solid colours and the forms are test forms.
// The X window is small, so the frame system shows its least layout at half size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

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

namespace act_dialogs_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 13; // ids below 106496
constexpr uint32_t REAUTH_ERROR = 14;
constexpr unsigned EDGE_PIXELS = 24;

const std::pair<TextStringId, const char16_t*> kTexts[] = {
    {24, u"Cancel"},
    {31, u"Submit"},
    {173, u"Log in"},
    {177, u"Forgot your password?"},
    {343, u"Log in again"},
    {344, u"Log in"},
    {345, u"Cancel"},
    {58760, u"Security card"},
    {58761, u"Type the values of the marked cells"},
    {61655, u"Clear"},
    {79559, u"Log in with the platform"},
    {79561, u"Do not link"},
    {79629, u"Link accounts"},
    {79630, u"Link this account to the platform's"},
    {81865, u"Concise"},
    {81866, u"Full"},
    {81867, u"Skill descriptions can be shorter"},
    {81868, u"%str1%: %str2%"},
    {81869, u"%str1%: %str2%"},
    {88097, u"Choose a game account"},
    {99707, u"Type the code we sent you"},
    {100276, u"Security code"},
    {100277, u"Trust this computer"},
    {100278, u"%str1%"},
    {8, u"%str1%"},
};

// The dialog's forms, each at the size the dialog is given.
constexpr const char* kForms =
    "[ActDlgAuth]\r\nDefSize=440,280\r\nTxtTitle=20,20,400,32,LTR\r\nCtlLogin=20,64,400,140,LTR\r\n"
    "BtnLogin=20,224,180,36,LB\r\nBtnCancel=240,224,180,36,RB\r\n"
    "[ActCtlLogin]\r\nDefSize=400,140\r\nTxtAccount=0,0,400,24,LTR\r\nEditAccount=0,28,400,28,LTR\r\n"
    "BtnRemember=0,58,400,20,LTR\r\nTxtPassword=0,82,400,24,LTR\r\nEditPassword=0,110,400,28,LTR\r\n"
    "[ActDlgLoginPlatformNative]\r\nDefSize=440,360\r\nHeader=20,20,400,32,LTR\r\n"
    "StateContainer=20,64,400,276,LTRB\r\n"
    "[ActDlgLoginPlatformNative-LoginExisting]\r\nDefSize=400,276\r\nLogin=0,0,400,140,LTR\r\n"
    "ButtonForgot=0,150,400,24,LT\r\nUrlSupport=0,180,400,24,LT\r\nButtonCancel=0,236,180,36,LB\r\n"
    "ButtonLogin=220,236,180,36,RB\r\n"
    "[ActDlgPlatformAccountLink]\r\nDefSize=440,300\r\nHeader=20,20,400,32,LTR\r\n"
    "PlatformIcon=156,64,128,32,T\r\nDescription=20,108,400,96,LTR\r\nButtonLink=20,244,180,36,LB\r\n"
    "ButtonDoNotLink=240,244,180,36,RB\r\n";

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
    {"AccountReauth", 440, 280, [](FrameId host) { return UiErrorBoxCreateForCode(host, 5, REAUTH_ERROR); }, true},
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
    for (auto [id, text] : kTexts)
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    CTempDir folder;
    std::ofstream(folder.File("forms.txt")) << kForms;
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
