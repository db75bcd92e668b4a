// Character selection drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the real
// network client logged in to the loopback peer's realm with three characters, the screen made as the pregame makes
// it, laid out by the interface's form: the cards of the three characters and the empty slot with their names, the
// current character's card selected and raised, its info panel over its backdrop, the buttons, the sort box, the slot
// count, and the strips of art along the bottom: the screen's and the band under the cards. The card art is in solid
// colours, so the selected card's scrolling highlight looks the same at every frame. The host dresses the figures
// as the pregame's scene does; the archive holds no composite data, so each is the model core's solid white
// stand-in, which the character cards' portraits show over their region's picture (the empty slot has none).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <span>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Peer/PeerAuth.h"
#include "Net/Peer/PeerPortal.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiForms.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTexts.h"

namespace ui_ch_select_x11_test {

constexpr unsigned WIDTH = 792, HEIGHT = 536;                  // the least layout size
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 11; // ids below 90112
constexpr char16_t ACCOUNT[] = u"player@example.org";
constexpr uint32_t MAP = 8, LEVEL = 20;
constexpr float FIGURE_SIDE = 40;

CStringFiles* s_strings;
std::u16string s_forms;
FrameId s_host;

// The buttons', drop lists' and cards' art in colours of their own.
void WriteContent() {
    WindowProbeWriteArt(134733, {128, 16}, {16, 16}, {0xFFC04040, 0xFFE06060, 0xFF802020, 0xFF4040C0});
    WindowProbeWriteArt(134699, {128, 32}, {21, 21}, {0xFFE0E0E0, 0xFFFFFFFF, 0xFF40A0E0, 0xFF60C0FF, 0xFF808080});
    for (uint32_t back : {134696u, 134697u, 134698u})
        WindowProbeWriteArt(back, {32, 32}, {32, 32}, {0xFF203040});
    WindowProbeWriteArt(198422, {64, 64}, {64, 64}, {0xFF6080A0});      // the card picture
    WindowProbeWriteArt(1200070 + 9, {64, 64}, {64, 64}, {0xFF6080A0}); // behind the portraits: map 8's region 9
    // The screen's strip, the band under the cards and the info panel's backdrop, striped where the strip and
    // band keep their ends and stretch their middles.
    WindowProbeWriteArt(1200019, {1024, 256}, {128, 256}, {0xFF302818, 0xFF403828});
    WindowProbeWriteArt(1200060, {512, 256}, {64, 256}, {0xC0284030, 0xC0385040});
    WindowProbeWriteArt(1200061, {128, 128}, {128, 128}, {0xE0403050});
    WindowProbeWriteArt(164307, {64, 64}, {64, 64}, {0xFFA08040}); // the card frame
    WindowProbeWriteArt(164397, {64, 64}, {64, 64}, {0xFFF0E080}); // the selected card's highlight
}

std::vector<UiChModel*> s_figures;

// The pregame's place: painted; it dresses and advances the figures the screen hands it.
unsigned HostProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(hdr->frameId, FRAME_MSG_PREPARE);
    if (hdr->msgId == FRAME_MSG_PREPARE)
        for (UiChModel* figure : s_figures)
            figure->Update(0, nullptr);
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        const PregameCharacter* added = (const PregameCharacter*)notify.data;
        if (notify.notifyId == PREGAME_SELECT_NOTIFY_ADD && added->model) {
            added->model->AddRef();
            added->model->SetAppearance(0);
            added->model->SetStarterItems(1, 0);
            // Beside the portrait's centre, so the portrait shows both the figure and the picture behind it.
            added->model->SetPlacement({FIGURE_SIDE, 0, 0}, {0, 1, 0});
            s_figures.push_back(added->model);
        }
    }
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
    s_host = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, HostProc, 0, nullptr);
}

void Run(const std::string& display) {
    alarm(240);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_CHAR_SELECT});
    // The info panel's map, chapter and profession names are the constant tables' strings.
    strings.Set(ConstMissionGetClientData(MAP)->name, u"Harbour");
    strings.Set(ConstChapterGetShortName(1), u"Chapter one");
    strings.WriteAll();
    s_strings = &strings;
    CTempDir folder;
    std::ofstream(folder.File("forms.txt")) << UI_FORM_CHAR_SELECT;
    s_forms = folder.FileW("forms.txt");

    auto realm = std::make_shared<CPeerRealm>();
    realm->SetSummaries(MAP, 0, LEVEL);
    realm->AddAccount(ACCOUNT, u"secret", {u"Hero", u"Ayla", u"Cato"});
    CPeer peer;
    CPeerPortal portal;
    peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(realm));
    peer.SetRole(PEER_PROTOCOL_GAME, PeerGameRole(realm));
    realm->SetGameServer(peer.Port());
    portal.SetHandler(PeerRealmPortal(realm));
    ParamSetString(PARAM_PORTAL, u"127.0.0.1");
    IParam::SetValueForTest(PARAM_PORTAL_PORT, portal.Port());

    CharCliRegister();
    MissionCliRegisterContext();
    EventContext* context = EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::StepUntil([] { return s_host != 0; });
    CGcTestClient client(peer.Port(), context, FrameInput::TEST_WORKER);
    client.Run([] { NetGameClientPortalLogin(ACCOUNT, u"secret", u"Hero"); });
    if (!client.PumpUntil([] { return !GcTestResults(NET_EVENT_LOGIN).empty(); })) _exit(4);
    client.Run([] {
        FrameId screen = FrameCreate(s_host, FRAME_STYLE_FILL_PARENT, PREGAME_CHILD_SELECT, UiChSelectProc, 0, nullptr);
        FrameShow(screen, 1);
    });
    // The cards fade in one after the other and rise as they do.
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    // The info panel and the sort box across the top; the cards and the buttons along the bottom.
    const WindowProbeX11::Shot shots[] = {{"CharSelectPanels", 0, HEIGHT - 200, WIDTH, 200},
                                          {"CharSelectCards", 0, 0, WIDTH, 200}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

} // namespace ui_ch_select_x11_test

TEST(UiChSelectX11, ThreeCharactersUnderXvfb) {
    XvfbRunChild("VANDREL_CH_SELECT_XVFB", ui_ch_select_x11_test::Run);
}
