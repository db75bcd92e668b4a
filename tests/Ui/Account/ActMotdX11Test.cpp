// The message of the day drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the
// server's announcements file as the login screen shows it once the real network client's session with the loopback
// peer reported the server's territory, the first entry open, a header with mark-up shown as written, its parts placed
// by the interface's own form. The built-in entries after the file's follow the calendar, so the picture compares the
// part above them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <span>

#include "Base/Rtl/File.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Account/Act.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiForms.h"
#include "Ui/UiTexts.h"

namespace act_motd_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;
constexpr unsigned TOP = 96;                                   // the heading and the file's entries
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 11; // ids below 90112

CStringFiles* s_strings;
std::u16string s_forms;

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    FrameLoadForms(s_forms.c_str());
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
}

void WriteFile(uint32_t fileId, const std::string& text) {
    HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    if (!file) _exit(3);
    FileWrite(file, text.data(), (unsigned)text.size());
    HandleClose(file);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    // The frame's border.
    WindowProbeWriteArt(192406, {128, 128}, {128, 128}, {0xFF304860});
    WriteFile(10, "[Welcome]\nheader=Welcome back\ntext=The servers restart at noon.\n"
                  "[Festival]\nheader=<b>Festival</b> week\ntext=Lanterns in every town.\n"
                  "[Elsewhere]\nexact=LocEurope\nheader=Not for this region\n");
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_LOGIN});
    strings.WriteAll();
    s_strings = &strings;
    CTempDir folder;
    std::ofstream(folder.File("forms.txt")) << UI_FORMS_LOGIN;
    s_forms = folder.FileW("forms.txt");

    auto realm = std::make_shared<CPeerRealm>();
    CPeer peer;
    peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(realm));
    MissionCliRegisterContext();
    EventContext* context = EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::StepUntil([] { return true; }); // the context's first frame starts its clock
    CGcTestClient client(peer.Port(), context, FrameInput::TEST_WORKER);
    if (!client.PumpUntil([&] {
            unsigned territory = 0;
            return client.Run([&] { return NetGameClientGetServerTerritory(&territory) == 0; });
        }))
        _exit(4);
    client.Run([] {
        FrameId motd = FrameCreate(0, 0, 4, ActMotdProc, 0, nullptr);
        FrameSetRect(motd, {0, 0}, {2 * WIDTH, 2 * HEIGHT});
    });
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(), 2);
    const WindowProbeX11::Shot shots[] = {{"LoginMotd", 0, HEIGHT - TOP, WIDTH, TOP}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

} // namespace act_motd_x11_test

TEST(ActMotdX11, AnnouncementsUnderXvfb) {
    XvfbRunChild("VANDREL_MOTD_XVFB", act_motd_x11_test::Run);
}
