// The book in the running client: the game server's answer to the use of a book item opens the book window in the
// in-game view, and its close plays the server's sound where the player stands and closes the window; the view,
// the item client and the connection are the real ones.
#include <optional>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Sound/SndLocal.h"
#include "Ui/Game/Book/Book.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"

namespace book_view_test {

constexpr uint32_t PLAYER = 5, INV = 1, PACK = 5, PACK_ITEM = 20, BOOK = 100;
constexpr AgentId AGENT = 12;
constexpr unsigned TYPE_BOOK = 43, CHILD_BOOK = 10;
constexpr uint32_t CMSG_ITEM_USE = 126, SOUND_OPEN = 0x2A001, SOUND_CLOSE = 0x2A002;

struct Played {
    uint32_t file;
    float position[3];
};
std::vector<Played> s_played;

// Each sound that starts is noted and then plays as usual.
ISnd::CSound* NoteSound(ISnd::CSndCacheImp* entry, ISnd::CSoundHandle* handle, uint32_t flags,
                        const SndPlayInfo* info) {
    s_played.push_back({FileIdFromPath(entry->m_name), {info->position[0], info->position[1], info->position[2]}});
    void* block = ISnd::s_snd.sounds.pool.Alloc(sizeof(ISnd::CSoundImp), "CSoundImp");
    return new (block) ISnd::CSoundImp(entry, handle, flags, info);
}

class BookViewTest : public GmTestWorld {
protected:
    ~BookViewTest() override {
        Inside([&] {
            SndSetSoundCreateForTest(nullptr);
            m_kit.reset();
        });
    }
    FrameId Book() {
        FrameId book = 0;
        Inside([&] { book = FrameGetChild(m_view, CHILD_BOOK); });
        return book;
    }

    std::optional<AgTestKit> m_kit;
};

TEST_F(BookViewTest, ServerOpensAndClosesTheBook) {
    GameWorld world(m_context, WORKER);
    const uint32_t book0 = GameWorld::Modifier(ITEM_MOD_BOOK, 0), pages = GameWorld::Modifier(ITEM_MOD_BOOK_PAGE, 0, 3);
    const std::vector<PeerStep> items = {
        GameWorld::Inventory(INV),
        world.Item(PACK_ITEM, ITEM_TYPE_BAG),
        GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 20, PACK_ITEM),
        world.Item(BOOK, TYPE_BOOK, 0, {book0, pages}),
        GameWorld::Put(INV, BOOK, PACK, 0),
    };
    ASSERT_TRUE(world.Start({{items, {CMSG_ITEM_USE}},
                             {{PeerSend(310, PeerWords({BOOK, SOUND_OPEN}))}, {}},
                             {{PeerSend(309, PeerWords({SOUND_CLOSE}))}, {}}}))
        << world.Error();
    ASSERT_TRUE(EnterMap());
    StandControlled(&m_kit, PLAYER, AGENT);
    Steps(3);
    Inside([] {
        s_played.clear();
        SndSetSoundCreateForTest(NoteSound);
        ItemCliUseItem(BOOK); // as a double click on the book in the bags
    });
    ASSERT_TRUE(world.Next()) << world.Error();
    Step();
    FrameId book = Book();
    ASSERT_NE(book, 0u);
    Inside([&] { EXPECT_TRUE(FrameHasClass(book, BookProc)); });
    ASSERT_EQ(s_played.size(), 1u);
    EXPECT_EQ(s_played[0].file, SOUND_OPEN);

    ASSERT_TRUE(world.Next()) << world.Error();
    Step();
    EXPECT_EQ(Book(), 0u);
    ASSERT_EQ(s_played.size(), 2u);
    EXPECT_EQ(s_played[1].file, SOUND_CLOSE);
    // Where the player stands: the map's middle.
    EXPECT_EQ(s_played[1].position[0], MAP_SIZE / 2);
    EXPECT_EQ(s_played[1].position[1], MAP_SIZE / 2);
    std::vector<PeerMsg> sent = world.Finish();
    ASSERT_EQ(sent.size(), 1u) << world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({BOOK}));
}

} // namespace book_view_test
