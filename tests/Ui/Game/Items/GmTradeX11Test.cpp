// The trade window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden
// pictures: the partner's invitation, an offer of gold typed but not yet submitted against the partner's offer of gems
// and gold, the same offer submitted, accepted by the player, locked by the partner's acceptance, and back to submitted
// after the partner withdrew the offer the player had accepted. The trade client is
// driven through its own handlers of the server's messages; the X window is small, so the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Trade/Cli/TradeCliLocal.h"
#include "Ui/Game/Items/GmGoldLocal.h"
#include "Ui/Game/Items/GmTrade.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_trade_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr uint32_t INV = 1, ICON_FILE = 0x100, PARTNER = 9;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t PARTNER_GEM = 31;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 26; // ids below 106496

std::optional<AgTestKit> s_kit;
CStringFiles* s_strings;
std::atomic<unsigned> s_filesRead;
// One text of each string file the window reads: on a fast machine ten settled pictures come before a file read late.
constexpr TextStringId kFileTexts[] = {9, 40466, 73528, 75295, 100298};

// A server message through the trade client's own handler: its id, then a word per field.
void Server(std::vector<uint32_t> record) {
    unsigned count = TradeCliMsgRows()->handlerCount;
    const MsgHandlerEntry* rows = TradeCliMsgRows()->handlers;
    for (unsigned i = 0; i < count; ++i)
        if (rows[i].msg[0] == record[0]) rows[i].dispatch(record.data(), nullptr);
}

void Click(FrameId window, unsigned code) {
    FrameNotify(FrameGetChild(window, code), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
}

void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, 5, PLAYER_AGENT, u"Hero");
    ItemCliInventoryCreate(INV, false);
    WindowProbeX11::Item(PARTNER_GEM, 11, ICON_FILE, 0, 10, 3);
    ItemCliAddGold(ItemCliInventoryFind(INV), 5000);
}

// The offer: 1200 gold (submitted unless only typed), the partner's three gems and 300 gold shown. (The carts' lines
// of item names decode at a time of their own, so the pictures leave the own cart empty.)
FrameId Offer(Vec2 position, bool submitted) {
    const uint32_t open[2] = {0, PARTNER};
    FrameId window = FrameCreate(0, 0, 2, DlgTradeProc, (uintptr_t)open, nullptr);
    FrameSetRect(window, position, {380, 330});
    FrameSendMsg(FrameGetChild(window, GM_TRADE_CHILD_GOLD_PLAYER), GM_GOLD_EDIT_MSG_SET_VALUE, (void*)1200, nullptr);
    if (submitted) {
        Click(window, GM_TRADE_CHILD_MODIFY);
        Server({1, 0});
    }
    Server({4, PARTNER_GEM, 3});
    Server({3, 300});
    return window;
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
    for (TextStringId id : kFileTexts)
        TextDecode(
            TextEncodeId(id), [](void*, const char16_t*) { ++s_filesRead; }, nullptr);
    PrefInitialize();
    MakeWorld();
    Server({5, PARTNER});
    const std::string state = getenv("GM_TRADE_X11_STATE") ? getenv("GM_TRADE_X11_STATE") : "";
    FrameId window = Offer({4, 130}, state != "offer");
    if (state == "locked") Server({1, 3});
    if (state == "accepted") {
        Click(window, GM_TRADE_CHILD_ACCEPT);
        Server({1, 0});
    }
    if (state == "withdrawn") {
        Click(window, GM_TRADE_CHILD_ACCEPT);
        Server({1, 0});
        Server({8});
    }
    const uint32_t invited[2] = {1, PARTNER};
    FrameId prompt = FrameCreate(0, 0, 3, DlgTradeProc, (uintptr_t)invited, nullptr);
    FrameSetRect(prompt, {400, 400}, {360, 100});
}

void Run(const std::string& display, std::span<const WindowProbeX11::Shot> parts) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WindowProbeX11::WriteItemArt(ICON_FILE);
    WindowProbeWriteArt(GM_GOLD_COIN_ART, {64, 32}, {32, 32}, {0xFFD0D0E0, 0xFFE0B030});
    WindowProbeWriteArt(0x1023875, {128, 64}, {64, 64}, {0xFF405060, 0xFFE0C070});
    WindowProbeWriteArt(0x10231B7, {128, 128}, {24, 24}, {0xFFF0F0F0, 0xFF303030});
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_TRADE});
    strings.Set(500, u"Gem"); // the item's name in the test tables
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::StepUntil([] { return s_filesRead == std::size(kFileTexts); });
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(), 10);
    // The back buffer keeps what earlier layouts drew (a coin placed before its digits were measured): the last
    // pictures start from a black window.
    picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, parts);
}

const WindowProbeX11::Shot kSubmitted[] = {
    {"GmTradeSubmitted", 0, 64, 196, 168},
    {"GmTradePrompt", 198, 200, 182, 52},
};
const WindowProbeX11::Shot kLocked[] = {
    {"GmTradeLocked", 0, 64, 196, 168},
};
const WindowProbeX11::Shot kOffer[] = {
    {"GmTradeOffer", 0, 64, 196, 168},
};
const WindowProbeX11::Shot kAccepted[] = {
    {"GmTradeAccepted", 0, 64, 196, 168},
};
const WindowProbeX11::Shot kWithdrawn[] = {
    {"GmTradeWithdrawn", 0, 64, 196, 168},
};

// The window in one state, set by the server's messages after the offer.
void RunState(const std::string& display, const char* state, std::span<const WindowProbeX11::Shot> parts) {
    setenv("GM_TRADE_X11_STATE", state, 1);
    Run(display, parts);
}

} // namespace gm_trade_x11_test

TEST(GmTradeX11, SubmittedAndPromptUnderXvfb) {
    XvfbRunChild("VANDREL_GM_TRADE_XVFB",
                 [](const std::string& display) { gm_trade_x11_test::Run(display, gm_trade_x11_test::kSubmitted); });
}

TEST(GmTradeX11, LockedUnderXvfb) {
    XvfbRunChild("VANDREL_GM_TRADE_LOCKED_XVFB", [](const std::string& display) {
        gm_trade_x11_test::RunState(display, "locked", gm_trade_x11_test::kLocked);
    });
}

TEST(GmTradeX11, OfferAcceptedAndWithdrawnUnderXvfb) {
    XvfbRunChild("VANDREL_GM_TRADE_OFFER_XVFB", [](const std::string& display) {
        gm_trade_x11_test::RunState(display, "offer", gm_trade_x11_test::kOffer);
    });
    XvfbRunChild("VANDREL_GM_TRADE_ACCEPTED_XVFB", [](const std::string& display) {
        gm_trade_x11_test::RunState(display, "accepted", gm_trade_x11_test::kAccepted);
    });
    XvfbRunChild("VANDREL_GM_TRADE_WITHDRAWN_XVFB", [](const std::string& display) {
        gm_trade_x11_test::RunState(display, "withdrawn", gm_trade_x11_test::kWithdrawn);
    });
}
