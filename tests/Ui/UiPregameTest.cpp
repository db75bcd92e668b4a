// The pregame: the camera of each screen (turning at the login, dragged and zoomed within its limits, framing the
// character), the scene's bloom, and the screens and character slots as selection and the choice drive them:
// figures added, highlighted, hidden with their screen, replaced by a new character's, and dressed in starter
// items until their composite files are in the archive.
#include "Ui/UiPregameLocal.h"

#include <cmath>

#include "Base/Rtl/File.h"
#include "Composite/CompositeContent.h"
#include "Composite/CompositeLocal.h"
#include "Composite/Data/CpsData.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/DdiRecord.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "Engine/Services/PostProc/PostProcInt.h"
#include "Net/Cli/GcTrans.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/Store/Store.h"
#include "Ui/UiReconnect.h"

namespace ui_pregame_test {

using namespace IUiPregame;

constexpr unsigned PREGAME = 5, GAME_CHAR_CREATE = 3, PREGAME_NOTIFY_STORE = 11;
constexpr unsigned HELD_MIDDLE = 0x2, HELD_RIGHT = 0x4;
constexpr float PI = 3.14159265f;
constexpr uint32_t ITEM = 1, ITEM_FILE = 0x5000; // a composite item whose part is not downloaded yet
constexpr uint32_t STARTER = 2;                  // the starter item of chapter 1 and profession 0
constexpr unsigned ITEM_COMPONENT = 6, STARTER_COMPONENT = 3;
constexpr unsigned TIMER_DEFERRED = 1;

// Figures stand as the placeholder shape of a model file the archive lacks.
HModel Placeholder(uint32_t, uint32_t, uint32_t, float* scale) {
    *scale = 1;
    return ModelCreate(ModelFixtureWriter::Name(0x7777).c_str(), {0, 0, 0}, 0, nullptr);
}

class UiPregameTest : public UiHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        Inside([&] {
            CompositeSetModelSourceForTest(Placeholder);
            m_pregame = FrameGetChild(Find(u"Game"), PREGAME);
        });
        ASSERT_TRUE(m_pregame);
    }
    void TearDown() override {
        Inside([&] {
            for (UiChModel* figure : m_figures)
                figure->Release();
            CompositeSetModelSourceForTest(nullptr);
            if (FileExistsId(nullptr, CPS_DATA_FILE_ID, 0)) {
                FileDeleteId(nullptr, CPS_DATA_FILE_ID);
                CompositeInit(); // the catalogue empties for the tests that follow
            }
        });
    }
    CPregameScene& Scene() { return *s_scene; }

    // A pregame of its own, with no login parameter. The account has no characters, so selection went on to the
    // choice before creation at once: back from it, the tests hand over the characters themselves.
    void Reopen() {
        Inside([&] {
            NetGameClientLogout(); // no account: no characters
            FrameId game = FrameGetParent(m_pregame);
            FrameDestroy(m_pregame);
            m_pregame = FrameCreate(game, 0x80, PREGAME, UiPregameProc, 0, nullptr);
        });
        Notify(PREGAME_CHILD_CHOICE, UI_PVP_CHOICE_BACK, nullptr);
        Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_CLEAR, nullptr);
    }
    unsigned Send(unsigned msgId, uintptr_t data = 0, void* result = nullptr) {
        unsigned answer = 0;
        Inside([&] { answer = FrameSendMsg(m_pregame, msgId, (void*)data, result); });
        return answer;
    }
    // The mouse messages as the frame system sends them; the wheel's amount rides in the button word.
    void Mouse(unsigned msgId, float x, float y, unsigned held, uint32_t button = 0) {
        Inside([&] {
            FrameMouseMsg msg = {button, 0, x, y, 0, held, 0};
            FrameMsgHdr hdr = {m_pregame, msgId, nullptr, 0, 0, 0};
            UiPregameProc(&hdr, &msg, nullptr);
        });
    }
    // One frame's update of that many seconds.
    void Prepare(float seconds) {
        Inside([&] {
            FrameMsgPrepare prepare = {seconds};
            FrameMsgHdr hdr = {m_pregame, FRAME_MSG_PREPARE, nullptr, 0, 0, 0};
            UiPregameProc(&hdr, &prepare, nullptr);
        });
    }
    void Wheel(float amount) {
        uint32_t word;
        std::memcpy(&word, &amount, sizeof word);
        Mouse(FRAME_MSG_MOUSE_WHEEL, 0, 0, 0, word);
    }
    FrameId Child(unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(m_pregame, code); });
        return child;
    }
    void Notify(unsigned code, unsigned notifyId, const void* data) {
        Inside([&] { FrameNotify(FrameGetChild(m_pregame, code), notifyId, (void*)data, nullptr); });
    }
    // Selection hands over a character and the figure it made for it (null: an empty slot).
    UiChModel* Add(const char16_t* name, const std::vector<uint8_t>& summary = {0, 0, 0, 0, 0, 0, 0, 0}) {
        UiChModel* figure = nullptr;
        NetCharacter character = {};
        if (name) {
            std::u16string(name).copy(character.name, NET_CHARACTER_NAME_CHARS - 1);
            character.summaryBytes = (uint32_t)summary.size();
            std::copy(summary.begin(), summary.end(), character.summary);
            Inside([&] {
                figure = new (__FILE__, __LINE__) UiChModel;
                figure->AddRef();
            });
            m_figures.push_back(figure);
        }
        PregameCharacter added = {name ? &character : nullptr, figure};
        Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_ADD, &added);
        return figure;
    }
    unsigned State() {
        unsigned state = 0;
        Inside([&] { state = UiGetState(); });
        return state;
    }
    bool TimerSet(unsigned code) {
        bool set = false;
        Inside([&] {
            for (IFrame::TimerNode* node = IFrame::Lookup(m_pregame)->timers.nodes.Head(); node;
                 node = IFrame::Lookup(m_pregame)->timers.nodes.Next(node))
                set |= node->code == code;
        });
        return set;
    }

    FrameId m_pregame = 0;
    std::vector<UiChModel*> m_figures; // the selection's references
};

TEST_F(UiPregameTest, LoginCameraTurnsAndIgnoresTheWheel) {
    EXPECT_EQ(State(), (unsigned)UI_STATE_PREGAME_LOGIN);
    EXPECT_EQ(Scene().mode, 0u);
    EXPECT_FLOAT_EQ(Scene().look.target[0], -50);
    EXPECT_FLOAT_EQ(Scene().look.target[1], 75);
    float yaw = Scene().yaw.value;
    Prepare(0.5f);
    EXPECT_NEAR(Scene().yaw.value - yaw, 0.005f, 1e-6f);
    EXPECT_EQ(Scene().yaw.target, Scene().yaw.value);
    Wheel(120);
    Mouse(FRAME_MSG_MOUSE_MOVE_RELATIVE, 1000, 1000, HELD_RIGHT);
    EXPECT_FLOAT_EQ(Scene().distance.target, 100);
    EXPECT_FLOAT_EQ(Scene().pitch.target, 0);
    // A frame draws the scene over its own clear colour.
    m_recorder.Clear();
    Step();
    std::vector<DdiRecord> clears = m_recorder.Records(DDI_CMD_CLEAR);
    EXPECT_TRUE(std::any_of(clears.begin(), clears.end(),
                            [](const DdiRecord& clear) { return clear.Read<DdiCmdClear>().color == 0xFF111523; }));
    // The scene's bloom rests at half, added smoothly.
    EXPECT_FLOAT_EQ(IPostProc::g_state.bloomBase, 0.5f);
    EXPECT_TRUE(IPostProc::g_state.bloomAddSmooth);
}

// The music waits for its file, looked for again each second.
TEST_F(UiPregameTest, MusicWaitsForItsFile) {
    constexpr unsigned TIMER_MUSIC = 2;
    constexpr uint32_t MUSIC = 134812;
    EXPECT_TRUE(TimerSet(TIMER_MUSIC));
    RunTimers(1.0f);
    EXPECT_TRUE(TimerSet(TIMER_MUSIC));
    WriteFile(MUSIC, {0, 1, 2, 3});
    RunTimers(1.0f);
    EXPECT_FALSE(TimerSet(TIMER_MUSIC));
}

TEST_F(UiPregameTest, DragAndZoomStayInTheirLimits) {
    Send(PREGAME_MSG_SET_CAMERA_MODE, 3);
    EXPECT_FLOAT_EQ(Scene().fov.target, 1.3089970f);
    EXPECT_FLOAT_EQ(Scene().pitch.target, 0.0190058f);
    Scene().yaw.value = 0;
    Mouse(FRAME_MSG_MOUSE_MOVE_RELATIVE, 1000, 0, HELD_RIGHT);
    EXPECT_FLOAT_EQ(Scene().yaw.value, 1.3962634f);
    EXPECT_FLOAT_EQ(Scene().yaw.target, 1.3962634f);
    Scene().yaw.value = 3;
    Mouse(FRAME_MSG_MOUSE_MOVE_RELATIVE, 1000, 0, HELD_RIGHT);
    EXPECT_NEAR(Scene().yaw.value, 3 + 1.3962634f - 2 * PI, 1e-5f);
    Mouse(FRAME_MSG_MOUSE_MOVE_RELATIVE, 0, -1000, HELD_RIGHT);
    EXPECT_FLOAT_EQ(Scene().pitch.value, 0.9424779f);
    Mouse(FRAME_MSG_MOUSE_MOVE_RELATIVE, 0, 2000, HELD_RIGHT);
    EXPECT_FLOAT_EQ(Scene().pitch.value, -0.24504423f);
    Scene().distance.value = 100;
    Wheel(120);
    EXPECT_FLOAT_EQ(Scene().distance.value, 86.25f);
    Wheel(120);
    EXPECT_FLOAT_EQ(Scene().distance.value, 85);
    Mouse(FRAME_MSG_MOUSE_MOVE_RELATIVE, 0, -1, HELD_MIDDLE);
    EXPECT_FLOAT_EQ(Scene().distance.target, 250);
    float extent[2] = {1, 1};
    Send(PREGAME_MSG_GET_CREATED_EXTENT, 0, extent);
    EXPECT_EQ(extent[0], 0);
    EXPECT_EQ(extent[1], 0);
}

TEST_F(UiPregameTest, SelectionWithoutLoginHighlightsAndHides) {
    Reopen();
    EXPECT_EQ(State(), (unsigned)UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_EQ(Scene().mode, 3u);
    EXPECT_TRUE(Child(PREGAME_CHILD_STATUS));
    UiChModel* ayla = Add(u"Ayla");
    Add(u"Bren");
    ASSERT_EQ(Scene().m_charSlots.Count(), 2u);
    EXPECT_EQ(ayla->GetRefCount(), 2);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_HIGHLIGHT, u"Bren");
    EXPECT_EQ(Scene().highlight, 1u);
    Send(PREGAME_MSG_SHOW_SCREEN, 0);
    Inside([&] { EXPECT_FALSE(FrameIsShown(FrameGetChild(m_pregame, PREGAME_CHILD_SELECT))); });
    EXPECT_EQ(Scene().highlight, NONE);
    Send(PREGAME_MSG_SHOW_SCREEN, 1);
    Inside([&] { EXPECT_TRUE(FrameIsShown(FrameGetChild(m_pregame, PREGAME_CHILD_SELECT))); });
    EXPECT_EQ(Scene().highlight, 1u);
    const PregameRename rename = {u"Bren", u"Brenna"};
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_RENAME, &rename);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_REMOVE, u"Brenna");
    EXPECT_EQ(Scene().highlight, NONE);
    EXPECT_FALSE(Scene().m_charSlots[1].model);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_CLEAR, nullptr);
    EXPECT_EQ(Scene().m_charSlots.Count(), 0u);
    EXPECT_EQ(ayla->GetRefCount(), 1);
}

TEST_F(UiPregameTest, CreationTakesAnEmptySlotElseReplacesTheFigure) {
    Reopen();
    UiChModel* ayla = Add(u"Ayla");
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_CREATE, (const void*)0);
    EXPECT_EQ(State(), (unsigned)UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    EXPECT_EQ(Scene().mode, 0u);
    Send(PREGAME_MSG_BEGIN_CREATION);
    // Every slot full: the chosen slot's figure gives way, the selection keeps its own.
    EXPECT_EQ(Scene().m_charCreation, 0u);
    EXPECT_NE(Scene().m_charSlots[0].model, ayla);
    EXPECT_EQ(ayla->GetRefCount(), 1);
    unsigned created = 0;
    Send(PREGAME_MSG_GET_CREATED_SLOT, 0, &created);
    EXPECT_EQ(created, 0u);
    Send(PREGAME_MSG_CANCEL_CREATION);
    EXPECT_EQ(Scene().m_charCreation, NONE);
    EXPECT_FALSE(Scene().m_charSlots[0].model);

    Notify(PREGAME_CHILD_CHOICE, 7, nullptr); // back to selection
    EXPECT_EQ(State(), (unsigned)UI_STATE_PREGAME_CHAR_SELECT);
    Add(u"Bren");
    Add(nullptr);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_CREATE, (const void*)1);
    Send(PREGAME_MSG_BEGIN_CREATION);
    EXPECT_EQ(Scene().m_charCreation, 0u); // the first empty slot: the cancelled one
    // A figure that does not know its heights yet is framed 70 tall.
    Send(PREGAME_MSG_HIGHLIGHT_CREATED, 1);
    Send(PREGAME_MSG_SET_CAMERA_MODE, 3);
    EXPECT_EQ(Scene().height, 70);
    EXPECT_EQ(Scene().heightRange[1], 70);
    EXPECT_FLOAT_EQ(Scene().look.target[1], 35);
    float height = -1;
    Send(PREGAME_MSG_GET_CREATED_HEIGHT, 0, &height);
    EXPECT_EQ(height, 0);
    Send(PREGAME_MSG_SET_APPEARANCE, 0);
    UiChModel* figure = Scene().m_charSlots[0].model;
    ASSERT_TRUE(figure->GetModel());
    const PregameEquipment none = {0, 4};
    Send(PREGAME_MSG_SET_EQUIPMENT, (uintptr_t)&none);
    Inside([&] { EXPECT_EQ(CompositeGetSlotItem(figure->GetComposite(), 4), 0u); });
}

// Creation comes over the pregame with selection and the choice hidden and disabled, so nothing of the pregame can
// ask for the store, whose private messages share creation's codes; a store request that comes anyway is refused.
TEST_F(UiPregameTest, CreationHidesTheScreensThatOpenTheStore) {
    Reopen();
    Add(u"Ayla");
    Add(nullptr);
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_CREATE, (const void*)1);
    Notify(PREGAME_CHILD_CHOICE, UI_PVP_CHOICE_NEXT, nullptr); // the creation request, to the "Game" frame
    Broadcast(UI_MSG_CHAR_CREATE_READY, {});
    FrameId game = 0;
    Inside([&] { game = FrameGetParent(m_pregame); });
    EXPECT_EQ(Children(game), (std::vector<unsigned>{PREGAME, GAME_CHAR_CREATE}));
    EXPECT_EQ(State(), (unsigned)UI_STATE_CHAR_CREATE);
    for (unsigned code : {PREGAME_CHILD_SELECT, PREGAME_CHILD_CHOICE}) {
        Inside([&] {
            EXPECT_FALSE(FrameIsShown(Child(code))) << code;
            EXPECT_FALSE(FrameIsEnabled(Child(code))) << code;
        });
    }
    LogLines();
    StoreCreateParam param = {};
    Inside([&] { FrameNotify(m_pregame, PREGAME_NOTIFY_STORE, &param, nullptr); });
    EXPECT_EQ(Children(game), (std::vector<unsigned>{PREGAME, GAME_CHAR_CREATE}));
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"2:UiGame: the store was asked for during character creation, refused"});
    Inside([] { GcTransDestroyAll(); }); // the creation map's request, which no network client answers
}

// A character whose composite item waits for its file stands in starter items and is dressed once it arrives;
// removing the only one waiting stops the retries. Chapters and professions beyond the tables give no starter
// items, and a summary that does not decode is logged; each character still stands.
class UiPregameDeferredTest : public UiPregameTest {
protected:
    void SetUp() override {
        UiPregameTest::SetUp();
        Inside([&] {
            CompositeFileRecord item = {14, 0, {ITEM_FILE}}, starter = {15, 0, {ITEM_FILE + 1}};
            std::vector<uint8_t> data = CompositeDataBytes(1, {}, {{}, item, starter});
            HFile file = FileOpenArchive(nullptr, CPS_DATA_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
            FileWrite(file, data.data(), (unsigned)data.size());
            HandleClose(file);
            CompositeInit();
        });
        Reopen();
        LogLines();
    }
    // The summary of a character wearing the item.
    std::vector<uint8_t> Summary(unsigned chapter, uint32_t appearance = 0) {
        MissionCliCharSummary summary = {};
        summary.v0 = appearance;
        summary.v1 = chapter;
        summary.count = 1;
        summary.compositeIds[0] = ITEM;
        summary.colors[0] = 3;
        std::vector<uint8_t> bytes;
        Inside([&] {
            TArray<uint8_t> packed;
            MissionCliCharSummaryPack(summary, &packed);
            bytes.assign(packed.Ptr(), packed.Term());
        });
        return bytes;
    }
    uint32_t Worn(unsigned slot, unsigned component) {
        uint32_t id = 0;
        Inside([&] {
            UiChModel* figure = Scene().m_charSlots[slot].model;
            id = ICps::Get(figure->GetComposite())->AsPlayer()->m_componentItem[component].m_id;
        });
        return id;
    }
    bool Logged(const std::string& text) {
        std::vector<std::string> lines = LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != line.npos; });
    }
};

TEST_F(UiPregameDeferredTest, StarterItemsUntilTheFilesArrive) {
    Add(u"Ayla", Summary(1));
    EXPECT_EQ(Worn(0, STARTER_COMPONENT), STARTER);
    EXPECT_EQ(Worn(0, ITEM_COMPONENT), 0u);
    EXPECT_TRUE(TimerSet(TIMER_DEFERRED));
    RunTimers(1.0f);
    EXPECT_EQ(Scene().m_listDeferred.Count(), 1u); // still missing: tried again
    EXPECT_TRUE(TimerSet(TIMER_DEFERRED));
    Notify(PREGAME_CHILD_SELECT, PREGAME_SELECT_NOTIFY_REMOVE, u"Ayla");
    EXPECT_EQ(Scene().m_listDeferred.Count(), 0u);
    EXPECT_FALSE(TimerSet(TIMER_DEFERRED));

    Add(u"Bren", Summary(1));
    WriteFile(ITEM_FILE, {1, 2, 3});
    RunTimers(1.0f);
    EXPECT_EQ(Scene().m_listDeferred.Count(), 0u);
    EXPECT_FALSE(TimerSet(TIMER_DEFERRED));
    EXPECT_EQ(Worn(1, STARTER_COMPONENT), 0u);
    EXPECT_EQ(Worn(1, ITEM_COMPONENT), ITEM);
}

TEST_F(UiPregameDeferredTest, BadSummariesAreLoggedAndShown) {
    constexpr uint32_t PROFESSION_11 = 11u << 20;
    Add(u"Ayla", {7, 0, 1}); // too short for a summary
    EXPECT_TRUE(
        Logged("Character summary invalid for 'Ayla'.  Please log in with this character to correct the problem."));
    // A chapter or profession the starter tables lack does not decode.
    Add(u"Bren", Summary(9));
    EXPECT_TRUE(
        Logged("Character summary invalid for 'Bren'.  Please log in with this character to correct the problem."));
    Add(u"Cato", Summary(0, PROFESSION_11));
    EXPECT_TRUE(Logged("Character summary refused: profession 11, chapter 0"));
    ASSERT_EQ(Scene().m_charSlots.Count(), 3u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_TRUE(Scene().m_charSlots[i].model && Scene().m_charSlots[i].model->GetModel());
    EXPECT_EQ(Worn(1, STARTER_COMPONENT), 0u);
}

} // namespace ui_pregame_test
