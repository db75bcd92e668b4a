// The in-game windows drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe), for golden pictures: a test runs in a
// death-test child (XvfbRunChild, tests/Support/Xvfb.h) whose event context starts the device at the window's size
// and the frame system (StartFrames) and builds its scene; Steady then waits for a settled picture of the whole
// window (tests/Engine/Frame/FrameShot.h). WriteItemArt writes the item slot's and the item image's art in solid
// colours; Item, Bag and Put make the player's items in the item client directly (the child ends with 3 when it
// refuses one).
#pragma once
#include <unistd.h>

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/FrameShot.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Ui/Game/WindowProbe.h"

namespace WindowProbeX11 {

// The whole window, top row first.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint32_t> pixels;

    // A rectangle of pixels from the window's bottom left, top row first.
    std::vector<uint32_t> Crop(unsigned x, unsigned y, unsigned w, unsigned h) const {
        std::vector<uint32_t> crop;
        for (unsigned row = 0; row < h; ++row) {
            auto from = pixels.begin() + (size_t)(height - y - h + row) * width + x;
            crop.insert(crop.end(), from, from + w);
        }
        return crop;
    }
};

// A part of the picture: its golden picture's name and its rectangle in pixels from the window's bottom left.
struct Shot {
    const char* name;
    unsigned x, y, width, height;
};

// A text laid out over several passes as its words arrive may end a pixel to the side of where a calmer run put
// it: its first column of pixels, a few of them, differs. More than this many in a part is a picture that changed.
constexpr unsigned GOLDEN_PIXELS_APART = 24;

// Compares each part with its golden picture in dir and ends the child: 0 when all agree, 5 when any differs.
// The child's standard error, which the test shows, says which pictures differ and how.
[[noreturn]] inline void ExpectGoldens(const char* dir, const Picture& picture, std::span<const Shot> shots) {
    std::string reports;
    for (const Shot& shot : shots)
        reports += GrTestGoldenReport(dir, shot.name, picture.Crop(shot.x, shot.y, shot.width, shot.height), shot.width,
                                      shot.height, GOLDEN_PIXELS_APART);
    if (!reports.empty()) ChildExit(5, ("a picture differs from its golden one:\n" + reports).c_str());
    _exit(0);
}

// A shown window takes input; the child ends with 3 when no device starts.
inline void StartFrames(unsigned width, unsigned height) {
    FrameShotCreate(width, height, width, height);
}

// The child ends with 4 when the picture never settles. fromClear: from a black window (FrameShotWaitSteady).
inline Picture Steady(bool fromClear = false) {
    if (!FrameShotWaitSteady(fromClear)) ChildExit(4, "the picture never settled");
    return {s_frameShot.width, s_frameShot.height, s_frameShot.pixels};
}

// Decoded texts handed out at every frame, as the UI root does it: without, a text whose file is read after the last
// decode asked for stays pending. On the interactive context, after StartFrames.
inline unsigned TextUpdateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_DONE);
    if (hdr->msgId == FRAME_MSG_RENDER_DONE) TextCacheUpdate(0);
    return FrameDefProc(hdr, data, result);
}
inline void UpdateTextsEachFrame() {
    FrameCreate(0, 0, 0x7FFF, TextUpdateProc, 0, nullptr);
}

// StartFrames with the texts of the test's string files (4096 strings each), handed out at every frame; *read turns
// true once a text of the first file decoded, after which the rest of that file decode at once.
inline void StartFramesWithStrings(unsigned width, unsigned height, unsigned files, const char16_t* const* names,
                                   std::atomic<bool>* read) {
    StartFrames(width, height);
    UpdateTextsEachFrame();
    TextSetDownloadFunc([](uint32_t) {}, 4096);
    TextSetLanguageFiles(0, files, names);
    TextDecode(
        TextEncode(8, 7, u"x", 0), [](void* flag, const char16_t*) { *(std::atomic<bool>*)flag = true; }, read);
}

// Steps the interactive context until the condition holds; the child ends with 4 when it does not in time.
template <typename Cond> void StepUntil(Cond cond) {
    if (!WaitUntil([&] {
            EventScheduler(TimeGetMsReal(), FrameInput::TEST_WORKER);
            return cond();
        }))
        ChildExit(4, "the awaited state never came");
}

// A settled picture once the flag is up (a string file read).
inline Picture SteadyOnce(const std::atomic<bool>& ready) {
    StepUntil([&] { return (bool)ready; });
    return Steady();
}

// Texts decoded late arrive over several frames: the picture once `count` settled pictures in a row agree with
// `picture`, in the given parts only when there are any (a focused edit's caret blinks elsewhere in the window).
// fromClear: each from a black window, for a scene whose late texts move rows over a bare background.
inline Picture Agreed(Picture picture, unsigned count, std::span<const Shot> parts = {}, bool fromClear = false) {
    auto agree = [parts](const Picture& a, const Picture& b) {
        if (parts.empty()) return a.pixels == b.pixels;
        for (const Shot& p : parts)
            if (a.Crop(p.x, p.y, p.width, p.height) != b.Crop(p.x, p.y, p.width, p.height)) return false;
        return true;
    };
    for (unsigned same = 0; same < count;) {
        Picture next = Steady(fromClear);
        same = agree(next, picture) ? same + 1 : 0;
        picture = std::move(next);
    }
    return picture;
}

// The controlled character: the player of the agent, named so, standing at (100, 100), made by the agent engine's
// test kit, which *kit keeps for the child's life. The child ends with 3 when the character client does not take it.
inline void ControlledPlayer(std::optional<AgTestKit>* kit, uint32_t player, AgentId agent, const char16_t* name) {
    kit->emplace(PropContextGet());
    AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
    const CharClassData data = {};
    CharCliPlayerSet(player, agent, data, name);
    CharCliSetLocalPlayerId(player);
    IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, 100, 100);
    fields.defData = 0x30000000 | player;
    if (!(*kit)->Create(fields)) ChildExit(3, "the agent kit refused the player's agent");
    (*kit)->Deliver();
    if (CharCliAgentGetControlled() != agent) ChildExit(3, "the player's agent is not the controlled one");
}

// Slot backgrounds of 20 cells of 52 x 64, each its own colour; the item image's frame and overlay cells (normal,
// highlight, dimmed, third), digits, badges and key labels; the items' icon.
inline void WriteItemArt(uint32_t iconFile) {
    WindowProbeWriteArt(157728, {512, 256}, {52, 64},
                        {0xFF603020, 0xFF306020, 0xFF203060, 0xFF606020, 0xFF602060, 0xFF206060, 0xFF804040,
                         0xFF408040, 0xFF404080, 0xFF808040, 0xFF804080, 0xFF408080, 0xFFA06040, 0xFF40A060,
                         0xFF6040A0, 0xFFA0A060, 0xFFA060A0, 0xFF60A0A0, 0xFFC08060, 0xFF60C080});
    WindowProbeWriteArt(108152, {128, 128}, {52, 64}, {0xFFB0B0B0, 0xFF000000, 0xFF40C0FF, 0xFFFF40C0});
    WindowProbeWriteArt(108154, {128, 128}, {52, 64}, {0x00000000, 0x80FFFF00, 0xA0000000, 0x80FF00FF});
    WindowProbeWriteArt(107278, {128, 64}, {20, 20}, {0xFFFFFFFF, 0xFFFF8000});
    WindowProbeWriteArt(337391, {32, 32}, {32, 32}, {0xFF00FF80});
    WindowProbeWriteArt(143031, {128, 128}, {24, 24}, {0xFFFFFFFF});
    WindowProbeWriteArt(iconFile, {64, 64}, {64, 64}, {0xFFC06000});
}

// A full item named by text 500 with the model file, worth the value each, of the quantity.
inline void Item(uint32_t id, unsigned type, uint32_t modelFile, uint32_t flags = 0, uint32_t value = 10,
                 uint16_t quantity = 1) {
    ItemCliSummary summary = {id, modelFile, (uint8_t)type, 0, 0, 0, 0, flags, value};
    bool existed;
    if (!ItemCliItemSet(summary, &existed) || !ItemCliItemSetDetail(id, 77, quantity, TextEncodeId(500), 0, nullptr))
        ChildExit(3, "the item client refused an item");
}

inline ItemClient::CBag* Bag(uint32_t inventory, unsigned kind, int bagSlot, uint32_t bagId, unsigned size,
                             uint32_t bagItem = 0) {
    ItemClient::CBag* bag = ItemCliBagCreate();
    if (!ItemCliBagInitialize(bag, kind, bagSlot, bagId, size, bagItem ? ItemCliItemFind(bagItem) : nullptr) ||
        !ItemCliAddBag(ItemCliInventoryFind(inventory), bag))
        ChildExit(3, "the item client refused a bag");
    return bag;
}

inline void Put(uint32_t inventory, uint32_t item, ItemClient::CBag* bag, unsigned slot) {
    if (!ItemCliPutItem(ItemCliInventoryFind(inventory), ItemCliItemFind(item), bag, slot))
        ChildExit(3, "the item client refused to put an item");
}

} // namespace WindowProbeX11
