// The book window on the window probe, the books' items and page texts sent by the game server through the real
// connection and read by the item client: the leaf's spring and turning rules, the context's life with the book
// item, each presentation's art, the table of contents and the page spread, the requests, the model, grid and
// note books, and hostile books.
#include "Ui/Game/Book/Book.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/Book/BkLocal.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/WindowProbe.h"

namespace book_test {

using Lines = std::vector<std::string>;

// The leaf alone: a flipper of a book of pages, the sounds it plays kept.
struct Leaf {
    static inline std::vector<uint32_t> sounds;
    BkFlipper f;
    explicit Leaf(unsigned pageCount, int page = 0) {
        sounds.clear();
        f.pageCount = pageCount;
        f.playSound = [](uint32_t fileId) { sounds.push_back(fileId); };
        BkFlipperTurnTo(&f, page, true);
    }
    // Updates at 60 a second until the chain rests; their number.
    unsigned Settle() {
        unsigned updates = 0;
        while ((f.pageFront != f.pageTarget || f.spring.value != f.spring.target) && updates < 1000) {
            BkFlipperUpdate(&f, 1.0f / 60);
            ++updates;
        }
        return updates;
    }
};

// The spring's step from the right edge towards 0, and the snap that ends a turn once the fold is within a unit.
TEST(BkFlipper, Spring) {
    SmoothDampState spring = {0.1f, 512, 0, 0};
    MathSmoothDamp(&spring, 0.016f);
    EXPECT_NEAR(spring.value, 490.93f, 0.01f);
    EXPECT_NEAR(spring.velocity, -2380.25f, 0.01f);

    Leaf leaf(8);
    BkFlipperTurnTo(&leaf.f, 1, false);
    EXPECT_EQ(leaf.f.spring.value, 512);
    EXPECT_EQ(leaf.f.direction, BK_TURN_FORWARD);
    EXPECT_EQ(leaf.Settle(), 26u);
    EXPECT_EQ(leaf.f.pageFront, 1);
    EXPECT_EQ(leaf.f.pageBack, -1);

    // A chain of two: the second turn starts in the update that ends the first.
    BkFlipperTurnTo(&leaf.f, 3, false);
    for (unsigned i = 0; i < 26; ++i)
        BkFlipperUpdate(&leaf.f, 1.0f / 60);
    EXPECT_EQ(leaf.f.pageFront, 2);
    EXPECT_EQ(leaf.f.pageBack, 3);
    EXPECT_EQ(leaf.f.spring.value, 512);
    EXPECT_EQ(leaf.sounds, (std::vector<uint32_t>{BK_SOUND_TURN, BK_SOUND_TURN, BK_SOUND_TURN}));
}

// Presses that start nothing: during a turn, the right half on the last page, the left half on the contents.
// A completed turn released within a second of the press sounds quick, a later one slow; a release short of the
// threshold lets the leaf fall back.
TEST(BkFlipper, Dragging) {
    Leaf last(3, 2);
    EXPECT_FALSE(BkFlipperPress(&last.f, {400, 200}, 0));
    Leaf toc(3);
    EXPECT_FALSE(BkFlipperPress(&toc.f, {100, 200}, 0));
    BkFlipperTurnTo(&toc.f, 1, false);
    EXPECT_FALSE(BkFlipperPress(&toc.f, {400, 200}, 0)); // still turning

    struct Case {
        Vec2 press, release;
        uint32_t heldMs;
        int target;
        uint32_t sound;
    };
    const Case cases[] = {
        {{400, 200}, {300, 200}, 500, 2, BK_SOUND_TURN},  // past 65 %: forward
        {{400, 200}, {300, 200}, 1500, 2, BK_SOUND_SLOW}, // the same, slowly
        {{400, 200}, {340, 200}, 200, 1, BK_SOUND_SLOW},  // short of it: back
        {{100, 200}, {200, 200}, 200, 0, BK_SOUND_TURN},  // past 35 %: backward
        {{480, 20}, {480, 20}, 100, 2, BK_SOUND_TURN},    // a click on a corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Leaf leaf(4, 1);
        ASSERT_TRUE(BkFlipperPress(&leaf.f, c.press, 1000));
        BkFlipperDrag(&leaf.f, c.release.x);
        BkFlipperRelease(&leaf.f, c.release, 1000 + c.heldMs);
        EXPECT_EQ(leaf.f.pageTarget, c.target);
        EXPECT_EQ(Leaf::sounds, std::vector<uint32_t>{c.sound});
        leaf.Settle();
        EXPECT_EQ(leaf.f.pageFront, c.target);
    }
}

// Page 9 chosen from the contents shows page 6 at once and turns three pages with one riffle; strips fade near the
// spread's edges.
TEST(BkFlipper, GoToAndStrips) {
    Leaf leaf(19);
    BkFlipperGoTo(&leaf.f, 9);
    EXPECT_EQ(leaf.f.pageFront, 6);
    EXPECT_EQ(leaf.f.pageBack, 7);
    EXPECT_EQ(Leaf::sounds, std::vector<uint32_t>{BK_SOUND_RIFFLE});
    leaf.Settle();
    EXPECT_EQ(leaf.f.pageFront, 9);
    EXPECT_EQ(Leaf::sounds.size(), 1u);

    for (auto [pos, opacity] : {std::pair{480.0f, 0.1875f}, {40.0f, 0.3125f}, {20.0f, 0.0f}, {256.0f, 1.0f}})
        EXPECT_FLOAT_EQ(BkStripOpacity(pos), opacity) << pos;
    EXPECT_EQ(BkBookHitTest({511, 449}), 3u);
    EXPECT_EQ(BkBookHitTest({600, 10}), PAGE_ELEMENTS);
    EXPECT_EQ(BkCornerBtnImage(false, true, false), BkCornerBtnImage(true, false, false));
    // A page button of row 5 draws nothing (its image lies past the 15) in every state; row 3 in state 0 is 9.
    for (unsigned state : {0u, 1u, 2u, (unsigned)BK_PAGE_BTN_FOLLOW})
        EXPECT_GE(BkPageBtnImage(state, BK_PAGE_BTN_ROW_NONE, true, true, true), 15u);
    EXPECT_EQ(BkPageBtnImage(0, BK_PAGE_BTN_ROW_PRESENT, true, false, false), 9u);
    EXPECT_EQ(BkPageBtnImage(BK_PAGE_BTN_FOLLOW, BK_PAGE_BTN_ROW_INSERT, false, false, true), 13u);
}

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20, OTHER_ITEM = 30;
constexpr unsigned TYPE_BOOK = 43, TYPE_PAGE = 44;
// Books: book 0 with page 1 missing (its item in the bags) and page 2 present without a picture; book 0 with pages
// 1 and 2 present; 18 pages; the model book; the grid with pages 1 and 4 present; the note; the grid without pages.
constexpr uint32_t BOOK_A = 100, BOOK_B = 101, BOOK_18 = 102, BOOK_MODEL = 103, BOOK_GRID = 104, BOOK_NOTE = 105,
                   BOOK_EMPTY = 106;
// Hostile: no book code, a page mask of eight pages for seven, a row that holds no book, a row past the table.
constexpr uint32_t BOOK_NO_CODE = 110, BOOK_MASK = 111, BOOK_NONE = 112, BOOK_ROW = 113;
// Page items, their definitions 1000 above: book 0's page 1, the model book's page 9, the grid's pages 1 and 2.
constexpr uint32_t PAGE_A1 = 8001, PAGE_MODEL9 = 8209, PAGE_GRID1 = 8301, PAGE_GRID2 = 8302;

class BookTest : public WindowProbe {
protected:
    static uint32_t Mask(uint32_t mask) { return GameWorld::Modifier(ITEM_MOD_BOOK_PAGE, mask >> 8, mask & 0xFF); }
    static uint32_t Book(uint32_t book) { return GameWorld::Modifier(ITEM_MOD_BOOK, book >> 8, book & 0xFF); }

    std::vector<PeerStep> World() {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        steps.push_back(GameWorld::Inventory(INV));
        steps.push_back(m_world.Item(PACK_ITEM, ITEM_TYPE_BAG));
        steps.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 20, PACK_ITEM));
        const std::pair<uint32_t, std::vector<uint32_t>> books[] = {
            {BOOK_A, {Book(0), Mask(0x2)}},
            {BOOK_B, {Book(0), Mask(0x3)}},
            {BOOK_18, {Book(1)}},
            {BOOK_MODEL, {Book(2)}},
            {BOOK_GRID, {Book(3), Mask(0x9)}},
            {BOOK_NOTE, {Book(4), Mask(1)}},
            {BOOK_EMPTY, {Book(5)}},
            {BOOK_NO_CODE, {}},
            {BOOK_MASK, {Book(0), Mask(0xFF)}},
            {BOOK_NONE, {Book(6)}},
            {BOOK_ROW, {Book(4096)}},
        };
        unsigned slot = 0;
        for (const auto& [item, codes] : books) {
            steps.push_back(m_world.Item(item, TYPE_BOOK, 0, codes));
            steps.push_back(GameWorld::Put(INV, item, PACK, slot++));
        }
        for (uint32_t item : {PAGE_A1, PAGE_MODEL9, PAGE_GRID1, PAGE_GRID2, OTHER_ITEM}) {
            steps.push_back(m_world.Item(item, TYPE_PAGE));
            steps.push_back(GameWorld::Put(INV, item, PACK, slot++));
        }
        // Book 0's page 2 has a title and a body; the note's page 1 a body.
        steps.push_back(PageText(0, 1, 600, 601));
        steps.push_back(PageText(4, 0, 0, 602));
        return steps;
    }
    PeerStep PageText(uint32_t book, uint32_t page, TextStringId title, TextStringId body) {
        std::u16string titleText, bodyText;
        Inside([&] {
            titleText = title ? TextEncodeId(title) : u"";
            bodyText = body ? TextEncodeId(body) : u"";
        });
        return PeerSend(311, {PeerWord(book), PeerWord(page), PeerText(titleText), PeerText(u""), PeerText(bodyText),
                              PeerText(u"")});
    }

    FrameId OpenWindow() {
        FrameId window = Open(BookProc, 0, {100, 20}, {700, 470}, 10);
        NoteWords(BK_NOTIFY_TAKE_PAGE, NOTE_WORD);
        return window;
    }
    void OpenBook(FrameId window, uint32_t item, uint32_t sound = 0) {
        BookOpenMsg open = {item, sound};
        Send(window, BOOK_MSG_OPEN, &open);
        Step();
    }
    bool IsOpen(FrameId window) { return Child(m_owner, 10).id == window; }
    bool Has(FrameId frame, FrameProc proc) {
        int has = 0;
        Inside([&] { has = frame && FrameHasClass(frame, proc); });
        return has;
    }
    // The sheet that shows the page at rest, and one of its halves or columns.
    FrameId Front(FrameId window) {
        FrameId book = Child(window, 0).id;
        for (unsigned code : {0u, 1u})
            if (Child(Child(book, code).id, 0).shown || Child(Child(book, code).id, 4).shown)
                return Child(book, code).id;
        return 0;
    }
    FrameId Half(FrameId window, unsigned code) { return Child(Front(window), code).id; }
    void Click(FrameId button) {
        Inside([&] { FrameNotify(button, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); });
        Step();
    }
    // The page numbers a contents column lists.
    std::vector<std::string> Entries(FrameId column) {
        std::vector<std::string> pages;
        for (unsigned code = BK_TOC_ENTRY; FrameId entry = Child(column, code).id; ++code)
            pages.push_back(CodedText(Child(entry, BK_ENTRY_NUMBER).id, CTL_TEXT_MSG_GET_CODED));
        return pages;
    }
    void Settle(unsigned steps = 90) {
        for (unsigned i = 0; i < steps; ++i)
            Step();
    }
    void RefusedOnce(uint32_t item) {
        size_t before = ErrorLines({u"BkBookOpen"}).size();
        FrameId window = OpenWindow();
        OpenBook(window, item);
        EXPECT_FALSE(Child(m_owner, 10).id) << item;
        EXPECT_EQ(ErrorLines({u"BkBookOpen"}).size(), before + 1) << item;
    }
    // A drag of the right half across the spread, released past the threshold at once: the next page.
    void TurnForward(FrameId window) {
        FrameId book = Child(window, 0).id;
        MouseMsg(book, FRAME_MSG_MOUSE_DOWN, {400, 200});
        MouseMsg(book, FRAME_MSG_MOUSE_UP, {100, 200});
        Settle();
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Each book type gets its presentation and loads only its own arts; opening the open book again closes it, a
// change of the book item keeps the presentation and its page, the book leaving the bags closes the window, and
// the server's close plays its sound and closes.
TEST_F(BookTest, Context) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    struct Case {
        uint32_t item;
        FrameProc proc;
        std::vector<unsigned> arts;
    };
    const Case cases[] = {
        {BOOK_A, BkBookProc, {3, 4, 5, 6, 8, 9, 10}},
        {BOOK_MODEL, BkModelBookProc, {0, 1, 2, 6}},
        {BOOK_GRID, BkPageGridProc, {}},
        {BOOK_NOTE, BkNoteProc, {7}},
    };
    FrameId window = OpenWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        OpenBook(window, c.item);
        EXPECT_TRUE(Has(Child(window, 0).id, c.proc));
        std::vector<unsigned> loaded;
        Inside([&] {
            for (unsigned art = 0; art < ART_FILES; ++art)
                if (BkArtIsLoaded(art)) loaded.push_back(art);
        });
        EXPECT_EQ(loaded, c.arts);
    }
    OpenBook(window, BOOK_18);
    FrameId book = Child(window, 0).id;
    TurnForward(window);
    Broadcast(UI_MSG_ITEM_CHANGED, {BOOK_18});
    Step();
    EXPECT_EQ(Child(window, 0).id, book);
    EXPECT_EQ(CodedText(Child(Half(window, 1), BK_RIGHT_NUMBER).id, CTL_TEXT_MSG_GET_CODED), "4(1:1)");
    Broadcast(UI_MSG_BAG_ITEM_REMOVED, {INV, OTHER_ITEM, 0, 0});
    EXPECT_TRUE(IsOpen(window));
    Broadcast(UI_MSG_BAG_ITEM_REMOVED, {INV, BOOK_18, 0, 0});
    Step();
    EXPECT_FALSE(IsOpen(window));

    window = OpenWindow();
    OpenBook(window, BOOK_A);
    OpenBook(window, BOOK_A);
    EXPECT_FALSE(IsOpen(window));
    window = OpenWindow();
    OpenBook(window, BOOK_A);
    Broadcast(UI_MSG_ITEM_BOOK_READY, {0});
    Step();
    EXPECT_FALSE(IsOpen(window));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The contents of 7 pages list 1 to 7 on the left and show the header picture and text on the right; of 18 pages,
// 1 to 9 and 10 to 18. A present page without a picture shows none and the second left background; a missing page
// without its item shows the missing text and the picture frame, no insert button; a portrait picture is 240 x 330
// with texture extent (0.9375, 0.64453125).
TEST_F(BookTest, Pages) {
    WriteArt(7001, {256, 512}, 0xFF804020);
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId window = OpenWindow();
    OpenBook(window, BOOK_18);
    EXPECT_EQ(Entries(Half(window, BK_SHEET_TOC_LEFT)),
              (Lines{"4(1:1)", "4(1:2)", "4(1:3)", "4(1:4)", "4(1:5)", "4(1:6)", "4(1:7)", "4(1:8)", "4(1:9)"}));
    Lines listed = Entries(Half(window, BK_SHEET_TOC_RIGHT));
    EXPECT_EQ(listed.size(), 9u);
    EXPECT_EQ(listed.front(), "4(1:10)");
    EXPECT_FALSE(Child(Half(window, BK_SHEET_TOC_RIGHT), BK_TOC_HEADER).shown);
    EXPECT_TRUE(Child(Child(Half(window, BK_SHEET_TOC_LEFT), BK_TOC_ENTRY).id, BK_ENTRY_DOTS).shown);

    OpenBook(window, BOOK_B);
    FrameId left = Half(window, BK_SHEET_TOC_LEFT), column = Half(window, BK_SHEET_TOC_RIGHT);
    EXPECT_EQ(Entries(left).size(), 7u);
    EXPECT_TRUE(Entries(column).empty());
    EXPECT_TRUE(Child(column, BK_TOC_HEADER).shown);
    EXPECT_EQ(CodedText(Child(column, BK_TOC_TEXT).id, CTL_TEXT_MSG_GET_CODED), "44000");

    // Page 1: its portrait.
    Click(Child(Child(left, BK_TOC_ENTRY).id, BK_ENTRY_TITLE).id);
    Settle();
    FrameId picture = Child(Half(window, BK_SHEET_LEFT), BK_LEFT_PICTURE).id;
    EXPECT_TRUE(Child(Half(window, BK_SHEET_LEFT), BK_LEFT_PICTURE).shown);
    Vec2 size = {};
    Inside([&] { size = FrameGetPreferredSize(picture); });
    EXPECT_EQ(size.x, 240);
    EXPECT_EQ(size.y, 330);
    // ... drawn from the 240 x 330 corner of its 256 x 512 texture (the image control's layer 5).
    Vec2 extent = {};
    Inside([&] {
        const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(FrameGetChild(picture, 0))->content.layers;
        ASSERT_TRUE(layers.Count() > 5 && layers[5].Count() == 1);
        unsigned count;
        const void* vertices;
        uint32_t fvf;
        GrDdiGeosetGetData(IGrModelResolve(layers[5][0])->m_submodel[0].geosetId, &count, &vertices, &fvf);
        for (const float* v = (const float*)vertices; count--; v += 5)
            extent = {std::max(extent.x, v[3]), std::max(extent.y, v[4])};
    });
    EXPECT_EQ(extent.x, 0.9375f);
    EXPECT_EQ(extent.y, 0.64453125f);
    EXPECT_TRUE(Child(Half(window, BK_SHEET_LEFT), BK_LEFT_REMOVE).shown);

    // Page 2: present, no picture file; its title and body from the server.
    Click(Child(Child(window, 0).id, BK_BOOK_CONTENTS).id);
    Settle();
    Click(Child(Child(Half(window, BK_SHEET_TOC_LEFT), BK_TOC_ENTRY + 1).id, BK_ENTRY_TITLE).id);
    Settle();
    EXPECT_FALSE(Child(Half(window, BK_SHEET_LEFT), BK_LEFT_PICTURE).shown);
    EXPECT_EQ(LayerArts(Half(window, BK_SHEET_LEFT), 0), std::vector<uint32_t>{329744});
    FrameId right = Half(window, BK_SHEET_RIGHT);
    EXPECT_EQ(CodedText(Child(right, BK_RIGHT_TITLE).id, CTL_TEXT_MSG_GET_CODED), "600");
    EXPECT_TRUE(Child(right, BK_RIGHT_BODY).shown);
    EXPECT_FALSE(Child(right, BK_RIGHT_MISSING).shown);
    // The body scrolls in a view whose bars are the book's own.
    FrameId body = Child(right, BK_RIGHT_BODY).id;
    FrameProc bars = nullptr;
    Inside([&] { FrameSendMsg(body, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &bars); });
    EXPECT_EQ(bars, BkScrollProc);
    EXPECT_EQ(CodedText(body, CTL_TEXTML_MSG_GET_CODED), "601");

    // Page 3 is missing and no item fills it.
    Click(Child(Child(window, 0).id, BK_BOOK_CONTENTS).id);
    Settle();
    Click(Child(Child(Half(window, BK_SHEET_TOC_LEFT), BK_TOC_ENTRY + 2).id, BK_ENTRY_TITLE).id);
    Settle();
    right = Half(window, BK_SHEET_RIGHT);
    EXPECT_TRUE(Child(right, BK_RIGHT_MISSING).shown);
    EXPECT_EQ(CodedText(Child(right, BK_RIGHT_MISSING).id, CTL_TEXT_MSG_GET_CODED), "69949");
    EXPECT_TRUE(Child(right, BK_RIGHT_FRAME).shown);
    EXPECT_FALSE(Child(right, BK_RIGHT_INSERT).shown);
    EXPECT_FALSE(Child(right, BK_RIGHT_INSERT_TEXT).shown);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Inserting from an entry sends request 102 with the 0-based page; taking a page out 103 with any bag and slot;
// the book action is disabled outside outposts and sends 101 in one.
TEST_F(BookTest, Requests) {
    ASSERT_TRUE(m_world.Start({{World(), {102, 103, 101}}})) << m_world.Error();
    FrameId window = OpenWindow();
    OpenBook(window, BOOK_A);
    FrameId column = Half(window, BK_SHEET_TOC_LEFT);
    EXPECT_FALSE(Child(Child(column, BK_TOC_ENTRY + 2).id, BK_ENTRY_BUTTON).enabled); // no item fills page 3
    ASSERT_TRUE(Child(Child(column, BK_TOC_ENTRY).id, BK_ENTRY_BUTTON).enabled);
    Click(Child(Child(column, BK_TOC_ENTRY).id, BK_ENTRY_BUTTON).id);

    OpenBook(window, BOOK_B); // another book: the same window
    TurnForward(window);
    EXPECT_FALSE(Child(Half(window, BK_SHEET_LEFT), BK_LEFT_ACTION).shown); // book 0 has no book action
    Click(Child(Half(window, BK_SHEET_LEFT), BK_LEFT_REMOVE).id);

    Inside([] { MissionCliContextGet()->mapKind = 1; });
    OpenBook(window, BOOK_18);
    TurnForward(window);
    EXPECT_TRUE(Child(Half(window, BK_SHEET_LEFT), BK_LEFT_ACTION).shown);
    EXPECT_FALSE(Child(Half(window, BK_SHEET_LEFT), BK_LEFT_ACTION).enabled);
    Inside([] { MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST; });
    Broadcast(UI_MSG_ITEM_CHANGED, {BOOK_18});
    Step();
    EXPECT_TRUE(Child(Half(window, BK_SHEET_LEFT), BK_LEFT_ACTION).enabled);
    Click(Child(Half(window, BK_SHEET_LEFT), BK_LEFT_ACTION).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 3u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({BOOK_A, PAGE_A1, 0}));
    EXPECT_EQ(sent[1].fields, PeerWords({BOOK_B, 0, 0, 255})); // the slot travels as a byte: any
    EXPECT_EQ(sent[2].fields, PeerWords({BOOK_18}));
}

// The model book refuses an item that fills no page and ignores the same item dropped again; with nothing dropped
// the cipher page lists nothing and shows page 1 greyed at half opacity; a dropped item lists its page, up to 9, and
// may be dragged out again.
TEST_F(BookTest, ModelBook) {
    ASSERT_TRUE(m_world.Start({{World(), {102}}})) << m_world.Error();
    FrameId window = OpenWindow();
    OpenBook(window, BOOK_MODEL);
    FrameId book = Child(window, 0).id, cipher = Child(book, 2).id;
    EXPECT_EQ(DragQuery(book, DRAG_TYPE_ITEM, (const void*)(uintptr_t)OTHER_ITEM), 0u);
    EXPECT_EQ(DragQuery(book, DRAG_TYPE_ITEM, (const void*)(uintptr_t)PAGE_MODEL9), DROP_EFFECT_PLACE);
    EXPECT_FALSE(Child(cipher, 16).id);
    float opacity = 0;
    Inside([&] { opacity = FrameGetOpacity(FrameGetChild(Child(cipher, 2).id, 0)); });
    EXPECT_EQ(opacity, 0.5f);
    Drop(book, DRAG_TYPE_ITEM, (const void*)(uintptr_t)PAGE_MODEL9, DROP_EFFECT_PLACE);
    EXPECT_EQ(DragQuery(book, DRAG_TYPE_ITEM, (const void*)(uintptr_t)PAGE_MODEL9), 0u);
    Drop(book, DRAG_TYPE_ITEM, (const void*)(uintptr_t)PAGE_MODEL9, DROP_EFFECT_PLACE);
    FrameId entry = Child(cipher, 16).id;
    ASSERT_TRUE(entry);
    EXPECT_FALSE(Child(cipher, 17).id);
    EXPECT_FALSE(Child(entry, BK_ENTRY_NUMBER).shown); // no page numbers or leader dots in a model book
    EXPECT_FALSE(Child(entry, BK_ENTRY_DOTS).shown);
    // Dragged out of the cipher picture and placed elsewhere, the item is no longer the book's.
    FrameId picture = Child(cipher, 2).id;
    MouseMsg(picture, FRAME_MSG_MOUSE_DOWN, {30, 30});
    MouseMsg(picture, FRAME_MSG_MOUSE_MOVE, {34, 34});
    int dragging = 0;
    Inside([&] { dragging = FrameIsDragging(); });
    EXPECT_TRUE(dragging);
    FrameDragMsg end = {};
    end.dragWord = DRAG_TYPE_ITEM;
    end.accept = DROP_EFFECT_PLACE;
    Inside([&] {
        FrameDragSourceCancel();
        IFrame::SendTop(IFrame::Lookup(picture), FRAME_MSG_DRAG_END, &end, nullptr);
    });
    EXPECT_EQ(DragQuery(book, DRAG_TYPE_ITEM, (const void*)(uintptr_t)PAGE_MODEL9), DROP_EFFECT_PLACE);
    Drop(book, DRAG_TYPE_ITEM, (const void*)(uintptr_t)PAGE_MODEL9, DROP_EFFECT_PLACE);
    entry = Child(cipher, 16).id;
    // The one entry is page 9: inserting it sends the 0-based 8.
    Click(Child(entry, BK_ENTRY_BUTTON).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({BOOK_MODEL, PAGE_MODEL9, 8}));
}

// Seven pages make grid rows of 3, 3 and 1 from the top; a slot's tooltip names its page item while there is one;
// a present page without flag bit 2 is not dragged out, one with it is; the grid accepts only a page item of a missing
// page. A note shows page 1; a grid without pages an empty grid.
TEST_F(BookTest, GridAndNote) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId window = OpenWindow();
    OpenBook(window, BOOK_GRID);
    FrameId dialog = Child(window, 0).id, grid = Child(dialog, 1).id;
    float top = Child(dialog, 1).size.y;
    EXPECT_EQ(top, 192);
    for (unsigned page = 1; page <= 7; ++page) {
        SCOPED_TRACE(page);
        Vec2 at = Child(grid, page).position;
        EXPECT_EQ(at.x, (float)((page - 1) % 3) * 64);
        EXPECT_EQ(at.y, top - (float)((page - 1) / 3 + 1) * 64);
    }
    EXPECT_EQ(DragQuery(dialog, DRAG_TYPE_ITEM, (const void*)(uintptr_t)PAGE_GRID1), 0u);
    EXPECT_EQ(DragQuery(dialog, DRAG_TYPE_ITEM, (const void*)(uintptr_t)PAGE_GRID2), DROP_EFFECT_PLACE);
    auto drags = [&](unsigned page) {
        FrameId slot = Child(grid, page).id;
        MouseMsg(slot, FRAME_MSG_MOUSE_DOWN, {10, 10});
        MouseMsg(slot, FRAME_MSG_MOUSE_MOVE, {20, 20});
        int dragging = 0;
        Inside([&] {
            dragging = FrameIsDragging();
            if (dragging) FrameDragSourceCancel();
        });
        MouseMsg(slot, FRAME_MSG_MOUSE_UP, {20, 20});
        return dragging != 0;
    };
    // Tooltips: a present page without a title and a missing one shows its item; a missing page without one, none.
    for (auto [page, tip] : {std::pair{1u, true}, {2u, true}, {3u, false}}) {
        FrameId slot = Child(grid, page).id;
        bool has = false;
        Inside([&] { has = FrameHasTip(slot); });
        EXPECT_EQ(has, tip) << page;
    }
    // Page 7's record has no picture file: its slot is an empty frame where page 6 shows its picture.
    auto drawn = [&](unsigned page) {
        bool picture = false;
        Inside([&] {
            FrameId image = FrameGetChild(FrameGetChild(Child(grid, page).id, 3), 0); // the slot's picture's image
            const TArray<TArray<HGrModel>>& layers = IFrame::Lookup(image)->content.layers;
            picture = layers.Count() > 5 && layers[5].Count() > 0;
        });
        return picture;
    };
    EXPECT_TRUE(drawn(6));
    EXPECT_FALSE(drawn(7));
    EXPECT_TRUE(drags(1));
    EXPECT_FALSE(drags(4)); // present, not removable
    EXPECT_FALSE(drags(2)); // missing

    OpenBook(window, BOOK_NOTE);
    FrameId sheet = Child(Child(window, 0).id, 1).id;
    EXPECT_EQ(CodedText(Child(sheet, 1).id, CTL_TEXTML_MSG_GET_CODED), "602");
    OpenBook(window, BOOK_EMPTY);
    grid = Child(Child(window, 0).id, 1).id;
    EXPECT_FALSE(Child(grid, 1).id);
    EXPECT_EQ(Child(Child(window, 0).id, 1).size.y, 0);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Books the window cannot show are refused once each, never fatally, and no window stays.
TEST_F(BookTest, HostileBooks) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    for (uint32_t item : {BOOK_NO_CODE, BOOK_MASK, BOOK_NONE, BOOK_ROW})
        RefusedOnce(item);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace book_test
