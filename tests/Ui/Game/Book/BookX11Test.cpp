// The book window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: a page-turning
// book of seven pages open on its contents, the right column showing the book's header picture, with the corner art
// and buttons. The art is written in solid colours;
// the X window is small, so the frame system shows its least layout at half size.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Mission/Cli/MissionCli.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Book/BkLocal.h"
#include "Ui/Game/Book/Book.h"
#include "Ui/Game/WindowProbeX11.h"

namespace book_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;
constexpr uint32_t INV = 1, PACK_ITEM = 20, BOOK = 100;

const WindowProbeX11::Shot kShots[] = {
    {"BookContents", 2, 30, 258, 226},
};

// Book 0 of the test tables with pages 1 and 2 present, in the backpack.
void MakeWorld() {
    ItemCliInventoryCreate(INV, false);
    WindowProbeX11::Item(PACK_ITEM, 3, 0x100);
    ItemClient::CBag* pack = WindowProbeX11::Bag(INV, ITEM_BAG_KIND_BASIC, 0, 5, 5, PACK_ITEM);
    WindowProbeX11::Item(BOOK, 43, 0x100);
    const uint32_t codes[] = {(uint32_t)ITEM_MOD_BOOK << 20, (uint32_t)ITEM_MOD_BOOK_PAGE << 20 | 0x3};
    if (!ItemCliItemSetDetail(BOOK, 77, 1, TextEncodeId(500), 2, codes)) _exit(3);
    WindowProbeX11::Put(INV, BOOK, pack, 0);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    MakeWorld();
    FrameId window = FrameCreate(0, FRAME_STYLE_TOPLEVEL, 10, BookProc, 0, nullptr);
    FrameSetRect(window, {4, 60}, {512, 450});
    const BookOpenMsg open = {BOOK, 0};
    FrameSendMsg(window, BOOK_MSG_OPEN, (void*)&open, nullptr);
}

void WriteContent() {
    // The page backgrounds, the picture frame, the strips and the corner; the corner buttons; the page picture.
    WindowProbeWriteArt(329742, {256, 512}, {256, 64}, {0xFFD8C8A0, 0xFFD0C098});
    WindowProbeWriteArt(329744, {256, 512}, {256, 64}, {0xFFC8B890, 0xFFC0B088});
    WindowProbeWriteArt(329746, {256, 512}, {256, 64}, {0xFFE0D0A8, 0xFFD8C8A0});
    WindowProbeWriteArt(329765, {128, 128}, {128, 128}, {0xFF806040});
    WindowProbeWriteArt(332766, {128, 512}, {128, 512}, {0x80000000});
    WindowProbeWriteArt(332768, {128, 512}, {128, 512}, {0x40FFFFFF});
    WindowProbeWriteArt(332770, {64, 64}, {32, 32}, {0xFF604020, 0xFF805030});
    WindowProbeWriteArt(329767, {64, 128}, {64, 36}, {0xFF802020, 0xFFA03030, 0xFF602020});
    WindowProbeWriteArt(332772, {64, 128}, {64, 36}, {0xFF208020, 0xFF30A030, 0xFF206020});
    WindowProbeWriteArt(7000, {256, 512}, {64, 64}, {0xFF3050A0, 0xFF5070C0});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CharCliRegister();
    ItemCliRegisterContext();
    MissionCliRegisterContext();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Steady();
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace book_x11_test

TEST(BookX11, PageSpreadUnderXvfb) {
    XvfbRunChild("VANDREL_BOOK_XVFB", book_x11_test::Run);
}
