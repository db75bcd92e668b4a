// The item slot drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe): a row of slots in each visual state
// against a golden picture, and the cursor the X server shows while an item is dragged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Engine/Frame/FrameShot.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/WaitUntil.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/WindowProbeX11.h"
// Xlib's macros (None, Bool) must come after the test framework and the program's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

namespace inv_slot_x11_test {

constexpr unsigned WIDTH = 1024, HEIGHT = 768;
// The picture compared: the bottom left of the window, where the row of half-size slots lies.
constexpr unsigned SHOT_WIDTH = 288, SHOT_HEIGHT = 48;
constexpr Vec2 SLOT_SIZE = {26, 32};
constexpr float SLOT_STEP = 30;
constexpr uint32_t SWORD = 20, ICON_FILE = 0x100;
constexpr uint32_t CURSOR_REFUSED = 8957, CURSOR_SIGN = 89820, CURSOR_ACCEPTED = 9075, CURSOR_PICK_UP = 134684;
constexpr uint32_t RED = 0xFFE02020, BLUE = 0xFF2040E0, GREEN = 0xFF20C040, YELLOW = 0xFFE0E020;

struct Scene {
    FrameId source = 0, target = 0;
} s_scene;

FrameId MakeSlot(float x, uint32_t item, uint32_t flags, unsigned background, Vec2 size = SLOT_SIZE) {
    FrameId slot = FrameCreate(0, 0, 0, InvSlotProc, 0, nullptr);
    FrameSetRect(slot, {x, 8}, size);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_BACKGROUND, (void*)(uintptr_t)background, nullptr);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, (void*)(uintptr_t)flags, nullptr);
    FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, (void*)(uintptr_t)item, nullptr);
    return slot;
}

void OnCreate(const EventHdr*, const void*) {
    FrameShotCreate(WIDTH, HEIGHT, SHOT_WIDTH, SHOT_HEIGHT);
    ItemCliSummary summary = {SWORD, ICON_FILE, 2, 0, 0, 0, 0, 0, 10};
    bool existed;
    if (!ItemCliItemSet(summary, &existed) || !ItemCliItemSetDetail(SWORD, 77, 3, TextEncodeId(500), 0, nullptr))
        _exit(3);
    // The states of the slot's table, left to right.
    float x = 8;
    MakeSlot(x, 0, INV_SLOT_FLAG_DIMMED, 2);
    MakeSlot(x += SLOT_STEP, SWORD, INV_SLOT_FLAG_HIGHLIGHT | INV_SLOT_FLAG_WEAPON_HAND, INV_SLOT_BACKGROUND_SHOWN);
    FrameId traded = MakeSlot(x += SLOT_STEP, SWORD, 0, INV_SLOT_BACKGROUND_BAG_SELECTED);
    FrameSendMsg(traded, INV_SLOT_MSG_SET_TRADED, (void*)1, nullptr);
    MakeSlot(x += SLOT_STEP, 0, 0, 2);
    MakeSlot(x += SLOT_STEP, 0, 0, INV_SLOT_BACKGROUND_NONE);
    MakeSlot(x += SLOT_STEP, SWORD, 0, 2);
    MakeSlot(x += SLOT_STEP, 0, 0, INV_SLOT_BACKGROUND_BAG_SELECTED);
    MakeSlot(x += SLOT_STEP, SWORD, INV_SLOT_FLAG_STACK | INV_SLOT_FLAG_BADGE_A | INV_SLOT_FLAG_BADGE_B, 2);
    FrameId lifted = MakeSlot(x += SLOT_STEP, SWORD, INV_SLOT_FLAG_DIMMED, 2);
    const uint32_t white = 0xFFFFFFFF;
    HGrTexture picture = GrTextureCreateSolid(&white);
    InvSlotUse use = {DRAG_TYPE_USE_ITEM, picture};
    FrameSendMsg(lifted, INV_SLOT_MSG_BEGIN_USE, &use, nullptr);
    HandleClose(picture);
    // Away from the row: an item to drag and an equipment slot that takes it.
    s_scene.source = MakeSlot(800, SWORD, 0, INV_SLOT_BACKGROUND_NONE, {52, 64});
    s_scene.target = MakeSlot(900, 0, 0, 0, {52, 64});
    FrameSendMsg(s_scene.target, INV_SLOT_MSG_SET_EQUIP_MASK, (void*)1, nullptr);
}

void WriteContent() {
    WindowProbeX11::WriteItemArt(ICON_FILE);
    WindowProbeWriteArt(CURSOR_REFUSED, {32, 32}, {32, 32}, {RED});
    // The sign's top half is clear.
    WindowProbeWriteArt(CURSOR_SIGN, {32, 32}, {32, 16}, {0, BLUE});
    WindowProbeWriteArt(CURSOR_ACCEPTED, {32, 32}, {32, 32}, {GREEN});
    WindowProbeWriteArt(CURSOR_PICK_UP, {32, 32}, {32, 32}, {YELLOW});
}

// A 32 x 32 cursor told by the colours of its middle and of its top row's middle, and its hot spot.
std::string Cursor(uint32_t middle, uint32_t top, unsigned hotX, unsigned hotY) {
    char text[64];
    snprintf(text, sizeof text, "%08x %08x %u,%u", middle, top, hotX, hotY);
    return text;
}

std::string ServerCursor(Display* driver) {
    XSync(driver, False);
    XFixesCursorImage* image = XFixesGetCursorImage(driver);
    if (!image) return "none";
    std::string cursor = "not 32 x 32";
    if (image->width == 32 && image->height == 32)
        cursor = Cursor((uint32_t)image->pixels[16 * 32 + 16], (uint32_t)image->pixels[16], image->xhot, image->yhot);
    XFree(image);
    return cursor;
}

void Pointer(Display* driver, int x, int y) {
    if (uint32_t window = WndGetLast()) XWarpPointer(driver, 0, window, 0, 0, 0, 0, x, y);
    XSync(driver, False);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    Display* driver = XOpenDisplay(display.c_str());
    if (!driver) _exit(2);
    ContentArchive archive;
    WriteContent();
    ItemCliRegisterContext();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    // The art arrives over some frames.
    bool steady = FrameShotWaitSteady();
    if (!steady) _exit(4);
    GrTestExpectGolden(UI_GOLDEN_DIR, "InvSlotStates", s_frameShot.pixels, SHOT_WIDTH, SHOT_HEIGHT);
    if (testing::Test::HasFailure()) _exit(5);

    // The item lifted over its own slot is refused: the source takes cursor art 8957 with its hot spot and then file
    // 89820, whose picture is copied whole into the art's, clear pixels included, so the server shows the refusal
    // sign at 8957's hot spot; over the equipment slot that takes the item, art 9075. The pointer is moved until the
    // window has heard it.
    auto shows = [&](int x, int y, const std::string& cursor) {
        bool shown = WaitUntil([&] {
            Pointer(driver, x, y);
            EventScheduler(TimeGetMsReal(), FrameInput::TEST_WORKER);
            return ServerCursor(driver) == cursor;
        });
        if (!shown) fprintf(stderr, "the server shows %s, not %s\n", ServerCursor(driver).c_str(), cursor.c_str());
        return shown;
    };
    // A click on nothing ends the lifted slot's drag.
    Pointer(driver, 600, 100);
    XTestFakeButtonEvent(driver, 1, True, CurrentTime);
    XTestFakeButtonEvent(driver, 1, False, CurrentTime);
    if (!shows(826, HEIGHT - 40, Cursor(YELLOW, YELLOW, 7, 14))) _exit(6);
    XTestFakeButtonEvent(driver, 1, True, CurrentTime);
    if (!shows(826, HEIGHT - 60, Cursor(BLUE, 0, 0, 0))) _exit(7);
    if (!shows(926, HEIGHT - 40, Cursor(GREEN, GREEN, 0, 0))) _exit(8);
    XTestFakeButtonEvent(driver, 1, False, CurrentTime);
    XSync(driver, False);
    _exit(0);
}

} // namespace inv_slot_x11_test

TEST(InvSlotX11, StatesAndDragCursorUnderXvfb) {
    XvfbRunChild("VANDREL_INV_SLOT_XVFB", inv_slot_x11_test::Run);
}
