// The book window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures, one scene a
// child: a page-turning book of seven pages open on its contents, the right column showing the book's header
// picture, with the corner art and buttons; the same book with its leaf held half turned towards page 1; the model
// book with its cipher page and its 3-D book; the page grid with two of its seven pages present; the note. The art is
// written in solid colours and the texts come from the test's string files; the X window is small, so the frame system
// shows its least layout at half size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <span>

#include "Engine/Frame/FrameLocal.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "Mission/Cli/MissionCli.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Book/BkLocal.h"
#include "Ui/Game/Book/Book.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace book_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 19; // ids below 77824
constexpr uint32_t INV = 1, PACK_ITEM = 20, BOOK = 100;

struct Scene {
    const char* name;
    uint32_t book;     // the row of the test tables
    uint32_t pageMask; // the pages present
    bool halfTurned;   // the leaf held at the middle of the spread
};
const Scene kScenes[] = {
    {"BookContents", 0, 0x3, false}, {"BookHalfTurned", 0, 0x3, true}, {"BookModel", 2, 0x1, false},
    {"BookGrid", 3, 0x9, false},     {"BookNote", 4, 0x1, false},
};
const Scene* s_scene;

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::atomic<unsigned> s_filesRead;
// One text of each further string file the scenes show: a text decoded from a file means the rest of it decode at
// once, so the picture waits for all of them rather than catching a late file's texts half drawn.
const TextStringId kFileTexts[] = {9001, 31437, 44000, 69948, 77603};

// The scene's book in the backpack.
void MakeWorld() {
    ItemCliInventoryCreate(INV, false);
    WindowProbeX11::Item(PACK_ITEM, 3, 0x100);
    ItemClient::CBag* pack = WindowProbeX11::Bag(INV, ITEM_BAG_KIND_BASIC, 0, 5, 5, PACK_ITEM);
    WindowProbeX11::Item(BOOK, 43, 0x100);
    const uint32_t codes[] = {(uint32_t)ITEM_MOD_BOOK << 20 | s_scene->book,
                              (uint32_t)ITEM_MOD_BOOK_PAGE << 20 | s_scene->pageMask};
    if (!ItemCliItemSetDetail(BOOK, 77, 1, TextEncodeId(500), 2, codes)) _exit(3);
    WindowProbeX11::Put(INV, BOOK, pack, 0);
    // The server's page texts of the page-turning book: its seven titles (text 9000 + page), page 1's body.
    if (s_scene->book != 0) return;
    for (unsigned page = 1; page <= 7; ++page) {
        std::u16string title = TextEncodeId(9000 + page), body = TextEncodeId(page == 1 ? 9101 : 0);
        const char16_t* texts[4] = {title.c_str(), nullptr, page == 1 ? body.c_str() : nullptr, nullptr};
        if (!ItemCliBookPageSet(s_scene->book, page - 1, texts)) _exit(3);
    }
}

FrameId s_window;

void MouseAt(FrameId frame, unsigned msgId, float x, float y) {
    FrameMouseMsg msg = {FRAME_BUTTON_LEFT, 0, x, y, 1, msgId == FRAME_MSG_MOUSE_UP ? 0u : 1u, 0};
    IFrame::SendTop(IFrame::Lookup(frame), msgId, &msg, nullptr);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    for (TextStringId id : kFileTexts)
        TextDecode(
            TextEncodeId(id), [](void*, const char16_t*) { ++s_filesRead; }, nullptr);
    MakeWorld();
    FrameId window = FrameCreate(0, FRAME_STYLE_TOPLEVEL, 10, BookProc, 0, nullptr);
    FrameSetRect(window, {4, 60}, {512, 450});
    const BookOpenMsg open = {BOOK, 0};
    FrameSendMsg(window, BOOK_MSG_OPEN, (void*)&open, nullptr);
    s_window = window;
}

// Pressed on the right half and dragged to the spine, never released: the fold rests there. Once the book is laid
// out, so that the press lands on the same point of its page however late its texts came.
void HoldHalfTurned() {
    FrameId book = FrameGetChild(s_window, 0);
    MouseAt(book, FRAME_MSG_MOUSE_DOWN, 400, 200);
    MouseAt(book, FRAME_MSG_MOUSE_MOVE, BK_PAGE_W, 200);
}

// A square from (x0, z0) to (x1, z1) at height y in the x-z plane, facing the model view's camera (+y), one
// material, its texture over the whole square.
FixtureGeoset Square(float x0, float z0, float x1, float z1, float y, uint16_t material) {
    FixtureGeoset square;
    square.material = material;
    square.format = MODEL_VERTEX_POSITION | MODEL_VERTEX_GROUP | MODEL_VERTEX_NORMAL | MODEL_VERTEX_TEXCOORD0;
    square.vertexCount = 4;
    square.indices[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (unsigned v = 0; v < 4; ++v) {
        const float words[9] = {corners[v][0], y, corners[v][1], 0, 0, 1, 0, uv[v][0], uv[v][1]};
        const uint8_t* bytes = (const uint8_t*)words;
        square.vertices.insert(square.vertices.end(), bytes, bytes + sizeof words);
    }
    return square;
}

// The model book's 3-D book, as its view's camera sees it from above: an open book, a dark cover under two pages.
void WriteBookModel(ModelFixtureWriter& content) {
    constexpr uint32_t MODEL_FILE = 329762, TEXTURE_FIRST = 0x2B100;
    const uint32_t colors[2] = {0xFF603018, 0xFFF0E6C8};
    FixtureModel model;
    for (uint16_t i = 0; i < 2; ++i) {
        content.WriteTexture(TEXTURE_FIRST + i, colors[i]);
        model.texPaths.push_back(ModelFixtureWriter::Name(TEXTURE_FIRST + i));
        FixtureLayeredMtl material;
        material.shaders[0].path = (uint8_t)i;
        model.geometry.layered.push_back(material);
    }
    model.geometry.geosets = {Square(-5, 3.5f, 5, -3.5f, 0, 0), Square(-4.75f, 3.25f, -0.15f, -3.25f, 0.25f, 1),
                              Square(0.15f, 3.25f, 4.75f, -3.25f, 0.25f, 1)};
    content.WritePacked(MODEL_FILE, model);
    content.WriteExpanded(MODEL_FILE, model);
}

void WriteContent(ModelFixtureWriter& content) {
    WriteBookModel(content);
    // The page-turning book: the page backgrounds, the picture frame, the strips and the corner; the corner
    // buttons; the header picture.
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
    // The model book: its page, side and cipher frame; its first page's picture.
    WindowProbeWriteArt(332762, {256, 512}, {256, 128}, {0xFFB0A080, 0xFFA89878});
    WindowProbeWriteArt(329763, {128, 512}, {128, 512}, {0xFF705030});
    WindowProbeWriteArt(335309, {64, 64}, {16, 16}, {0xFF403020, 0xFF504030});
    WindowProbeWriteArt(7201, {256, 512}, {128, 128}, {0xFF20A0A0, 0xFF40C0C0});
    // The grid: its background and slots; the pictures of pages 1 and 2 (missing) and 4.
    WindowProbeWriteArt(332773, {256, 512}, {256, 256}, {0xFF304030, 0xFF405040});
    WindowProbeWriteArt(332775, {64, 64}, {64, 64}, {0xFF808080});
    WindowProbeWriteArt(7301, {256, 512}, {256, 512}, {0xFFC04040});
    WindowProbeWriteArt(7302, {256, 512}, {256, 512}, {0xFF40C040});
    WindowProbeWriteArt(7304, {256, 512}, {256, 512}, {0xFF4040C0});
    // The note.
    WindowProbeWriteArt(329768, {512, 512}, {512, 128}, {0xFFE8E0C8, 0xFFE0D8C0});
}

void Run(const std::string& display, const Scene& scene) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    s_scene = &scene;
    ModelFixtureWriter content; // the default archive
    WriteContent(content);
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_BOOK});
    // The book's name and header text, and the titles of the pages the scenes show.
    const std::pair<TextStringId, const char16_t*> kTexts[] = {
        {500, u"River Tales"},      {44000, u"Stories of the river towns, told by the ferrymen."},
        {9001, u"The Ford"},        {9002, u"The Mill"},
        {9003, u"The Bridge"},      {9004, u"The Weir"},
        {9005, u"The Lock"},        {9006, u"The Wharf"},
        {9007, u"The Mouth"},       {9101, u"Where the river runs shallow, the ferrymen wade."},
        {9201, u"First Cipher"},    {9301, u"Map of the Ford"},
        {9302, u"Map of the Mill"}, {9304, u"Map of the Bridge"},
    };
    for (auto [id, text] : kTexts)
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    ItemCliRegisterContext();
    MissionCliRegisterContext();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::StepUntil([] { return s_stringsRead && s_filesRead == std::size(kFileTexts); });
    WindowProbeX11::Picture picture = WindowProbeX11::Steady(true);
    if (scene.halfTurned) {
        HoldHalfTurned();
        // Once the leaf rests, from black again: the frames of its way to the spine drew past the book's edge, and
        // which of them left a trace there depended on their timing.
        WindowProbeX11::Steady();
        picture = WindowProbeX11::Steady(true);
    }
    picture = WindowProbeX11::Agreed(picture, 3);
    const WindowProbeX11::Shot shots[] = {{scene.name, 2, 30, 258, 226}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

class BookX11 : public testing::TestWithParam<Scene> {};

TEST_P(BookX11, SceneUnderXvfb) {
    XvfbRunChild("VANDREL_BOOK_XVFB", [](const std::string& display) { book_x11_test::Run(display, GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Books, BookX11, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

} // namespace book_x11_test
