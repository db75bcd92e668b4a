// The battle guide drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the guide of a
// battle outpost over four battles of the own formed party, one selected. The X window is small, so the frame system
// shows its least layout at half size and the picture stays small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace pt_battle_guide_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 26; // ids below 106496
constexpr uint32_t BATTLE_OUTPOST = 16, ME = 5, PARTY = 9;
constexpr AgentId MY_AGENT = 30;

const WindowProbeX11::Shot kGuide[] = {{"PtBattleGuide", 0, 0, WIDTH, HEIGHT}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;

// A server message to the party client as its handler gets the record.
void Party(const void* record) {
    unsigned count = PartyCliMsgRows()->handlerCount;
    const MsgHandlerEntry* handlers = PartyCliMsgRows()->handlers;
    for (unsigned i = 0; i < count; ++i)
        if (handlers[i].msg[0] == *(const uint32_t*)record) handlers[i].dispatch(record, nullptr);
}
void Party(std::initializer_list<uint32_t> record) {
    std::vector<uint32_t> words = record;
    Party(words.data());
}

// A battle (434): index, type, name, two values, tournament.
void Battle(uint32_t index, uint32_t type, const char16_t* name) {
    struct {
        uint32_t msgId, battleIndex, battleType;
        char16_t name[32];
        uint32_t value1, value2, tournamentKey;
    } battle = {434, index, type, {}, 0, 0, 0};
    StrCopy(battle.name, name, 32);
    Party(&battle);
}

void Guide() {
    MissionCliContext* c = MissionCliContextGet();
    c->missionId = BATTLE_OUTPOST;
    c->mapKind = MISSION_MAP_OUTPOST;
    c->playerId = ME;
    GmContextCreate();
    WindowProbeX11::ControlledPlayer(&s_kit, ME, MY_AGENT, u"Aria");
    Party({465, PARTY});
    Party({458, PARTY, ME, 1});
    Party({466, PARTY});
    Party({433, PARTY, 1});
    Party({440});
    Battle(1, 4, u"Random arena");
    Battle(2, 5, u"Team arena");
    Battle(3, 0, u"Codex");
    Battle(4, 3, u"Named");
    FrameId guide = FrameCreate(0, 0, 1, PartyBattleProc, 0, nullptr);
    FrameSetRect(guide, {4, 4}, {780, 520});
    CtlFrameListSelectItem(CtlViewGetContent(FrameGetChild(guide, PT_BATTLE_CHILD_VIEW)), 2);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    Guide();
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_BATTLE_GUIDE});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Agreed(picture, 10);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kGuide);
}

} // namespace pt_battle_guide_x11_test

TEST(PtBattleGuideX11, BattlesUnderXvfb) {
    XvfbRunChild("VANDREL_PT_BATTLE_GUIDE_XVFB", pt_battle_guide_x11_test::Run);
}
