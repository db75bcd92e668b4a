// The guild registrar's pages drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the
// services page with an owned service chosen beside the registration form, and the faction page beside the tabard
// editor of the player's guild with its doll. The X window is small, so the frame system shows its least layout at
// half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbeX11.h"

namespace vn_guild_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr uint32_t INV = 1, GUILD = 12;

const WindowProbeX11::Shot kServiceShots[] = {
    {"VnGuildServicePage", 2, 2, 190, 264},
    {"VnGuildRegisterPage", 202, 2, 190, 264},
};
const WindowProbeX11::Shot kTabardShots[] = {
    {"VnGuildFactionPage", 2, 2, 150, 264},
    {"VnGuildTabardPage", 152, 2, 242, 264},
};

FrameId Window(unsigned childCode, Vec2 position, Vec2 size, const CharTransactionOpen& open) {
    FrameId window = FrameCreate(0, 0, childCode, VendorProc, 0, nullptr);
    FrameSetRect(window, position, size);
    FrameSendMsg(window, VENDOR_MSG_ADD_PAGE, (void*)&open, nullptr);
    return window;
}
FrameId Page(FrameId window) {
    return FrameGetChild(FrameGetChild(window, VENDOR_CHILD_PAGES), 0);
}

void Start() {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    PrefInitialize();
    ItemCliInventoryCreate(INV, false);
    ItemCliAddGold(ItemCliInventoryFind(INV), 60000);
}

void OnCreateServices(const EventHdr*, const void*) {
    Start();
    CharTransactionOpen services = {};
    services.service = CHAR_TRANSACTION_GUILD_ADD_SERVICE;
    services.a = 0x1006;
    services.b = 0x4;
    FrameId page = Page(Window(74, {4, 4}, {380, 528}, services));
    CtlFrameListSelectItem(CtlViewGetContent(FrameGetChild(page, VN_GUILD_SERVICE_CHILD_LIST)), 2);
    CharTransactionOpen registration = {};
    registration.service = CHAR_TRANSACTION_GUILD_REGISTER;
    registration.value = 500;
    Window(75, {404, 4}, {380, 528}, registration);
}

// The player leads a guild whose cape is {1, 2, 3, 1, 2, 3, 0}.
void OnCreateTabard(const EventHdr*, const void*) {
    Start();
    GuildCliGuild guild = {};
    guild.id = GUILD;
    guild.status = 50;
    StrCopy(guild.name, u"Guild", 32);
    guild.cape = {1, 2, 3, 1, 2, 3, 0};
    GuildCliStore(guild, GUILD_FLAG_COMPLETE, true);
    GuildCliContextGet()->playerGuildId = GUILD;
    GuildCliContextGet()->playerRank = 5;
    CharTransactionOpen faction = {};
    faction.service = CHAR_TRANSACTION_GUILD_ADJUST_FACTION;
    Window(74, {4, 4}, {300, 528}, faction);
    CharTransactionOpen tabard = {};
    tabard.service = CHAR_TRANSACTION_GUILD_TABARD;
    tabard.value = 500;
    Window(75, {304, 4}, {484, 528}, tabard);
}

void Run(const std::string& display, EventHandler onCreate, std::span<const WindowProbeX11::Shot> shots) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    // The service icons, the emblem cells' frame, mark and background, and the arrow buttons.
    WindowProbeWriteArt(175137, {256, 256}, {64, 64}, {0xFF40A0FF, 0xFFFF8040, 0xFF80FF40, 0xFFC040C0});
    WindowProbeWriteArt(61201, {256, 64}, {64, 64}, {0xFF806040, 0xFFFFFF00, 0xFF203040});
    WindowProbeWriteArt(111776, {128, 64}, {21, 21}, {0xFF4060C0, 0xFF80A0FF});
    CharCliRegister();
    GuildCliRegisterContext();
    EventContextCreate(onCreate, 0, nullptr, nullptr);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, WindowProbeX11::Agreed(WindowProbeX11::Steady(), 3), shots);
}

} // namespace vn_guild_x11_test

TEST(VnGuildX11, ServicesAndRegistrationUnderXvfb) {
    XvfbRunChild("VANDREL_VN_GUILD_XVFB", [](const std::string& display) {
        vn_guild_x11_test::Run(display, vn_guild_x11_test::OnCreateServices, vn_guild_x11_test::kServiceShots);
    });
}

TEST(VnGuildX11, FactionAndTabardEditorUnderXvfb) {
    XvfbRunChild("VANDREL_VN_GUILD_XVFB", [](const std::string& display) {
        vn_guild_x11_test::Run(display, vn_guild_x11_test::OnCreateTabard, vn_guild_x11_test::kTabardShots);
    });
}
