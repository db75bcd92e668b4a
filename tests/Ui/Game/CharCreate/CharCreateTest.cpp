// Character creation on the window probe, which plays the "Game" frame that creates it and the pregame that shows
// the figure; the game server's answers (the created character, refusals, preview items) arrive through the real
// connection and the mission and item clients' own handlers, and the requests go out on the wire. For the frame's
// own tests the chapter and name pages are test procedures (no request at the start; a fixed name); the pages'
// tests use the real ones.
#include "Ui/Game/CharCreate/CharCreate.h"

#include <cmath>
#include <map>

#include "Base/Rtl/Random.h"
#include "Char/CharData.h"
#include "Composite/Composite.h"
#include "Composite/CompositeContent.h"
#include "Download/Download.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Sound/Snd.h"
#include "Item/Cli/ItemCli.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrAppearanceDoll.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiPregame.h"

namespace char_create_test {

using Lines = std::vector<std::string>;

enum : unsigned {
    APPEARANCE = 0,
    BODY_SCALE = 1,
    CAMERA_HELP = 2,
    CHAPTER = 3,
    DOLL = 4,
    ITEM_COLOR = 5,
    NAME = 6,
    PROFESSION = 7,
    SEX = 8,
    CANCEL = 10,
    CREATE = 11,
    NEXT = 12,
    PREV = 13,
    NET_WAIT = 16,
    REPLY_BOX = 17,
    SELECT_ERROR = 18,
};
constexpr unsigned SCREEN = 3;
constexpr unsigned CREATED_SLOT = 2;
constexpr uint32_t MSG_PROFESSION = 96, MSG_DYE = 132, MSG_CREATE = 139;

std::vector<unsigned> s_cameras;
std::map<unsigned, uint32_t> s_equipment; // the item the figure wears, by equipment slot
float s_extent[2];                        // the figure's lowest and highest screen y
CrContext* s_context;

// The pregame: the new character stands on slot 2; the cameras asked for and the equipment put on are kept.
unsigned PregameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == PREGAME_MSG_GET_CREATED_SLOT) *(unsigned*)result = CREATED_SLOT;
    if (hdr->msgId == PREGAME_MSG_SET_CAMERA_MODE) s_cameras.push_back((unsigned)(uintptr_t)data);
    if (hdr->msgId == PREGAME_MSG_GET_CREATED_EXTENT) MemCopy(result, s_extent, sizeof s_extent);
    if (hdr->msgId == PREGAME_MSG_SET_EQUIPMENT) {
        const PregameEquipment& equipment = *(const PregameEquipment*)data;
        s_equipment[equipment.index] = equipment.item;
    }
    return FrameDefProc(hdr, data, result);
}

// The doll, made with the screen, and the chapter page keep the context.
unsigned ContextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) s_context = (CrContext*)*(const uintptr_t*)data;
    return FrameDefProc(hdr, data, result);
}

// The name page: "Nova", a valid name.
unsigned NameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) ((CrContext*)*(const uintptr_t*)data)->SetNameValid(true);
    if (hdr->msgId == CR_NAME_MSG_GET) StrCopy((char16_t*)result, u"Nova", (unsigned)(uintptr_t)data);
    return FrameDefProc(hdr, data, result);
}

class CharCreateTest : public WindowProbe {
protected:
    CharCreateTest() {
        UsePrefs();
        s_cameras.clear();
        s_equipment.clear();
        s_extent[0] = s_extent[1] = 0;
        s_context = nullptr;
        CharCreateSetChildProcForTest(DOLL, ContextProc);
        CharCreateSetChildProcForTest(NAME, NameProc);
        CharCreateSetChildProcForTest(CHAPTER, ContextProc);
        NoteWords(CHAR_CREATE_NOTIFY_PLAY, 16);
    }
    ~CharCreateTest() override {
        Inside([&] {
            IGc::machine.running = false;
            FrameDestroyChildren(m_owner);
        });
        CharCreateSetChildProcForTest(DOLL, nullptr);
        CharCreateSetChildProcForTest(NAME, nullptr);
        CharCreateSetChildProcForTest(CHAPTER, nullptr);
    }

    FrameId Open(bool pvp = false) {
        Inside([&] { m_pregame = FrameCreate(m_owner, 0, 5, PregameProc, 0, nullptr); });
        const CharCreateParam param = {pvp, m_pregame};
        return WindowProbe::Open(CharCreateProc, (uintptr_t)&param, {0, 0}, {1000, 500}, SCREEN);
    }
    void Notify(FrameId screen, unsigned child, unsigned notifyId) {
        Inside([&] { FrameNotify(FrameGetChild(screen, child), notifyId, nullptr, nullptr); });
        Step();
    }
    unsigned CurrentStep() {
        unsigned step = CREATE_STATES;
        Inside([&] { step = s_context ? s_context->GetState() : CREATE_STATES; });
        return step;
    }
    // The network client's select stays queued until the test ends it: without an authentication server it would
    // fail on its own, at a moment the lookup decides.
    void HoldTransactions() {
        Inside([] { IGc::machine.running = true; });
    }
    // The held select ends with the error, and the network client posts its result.
    void SelectResult(uint32_t error) {
        Inside([&] {
            GcTrans* select = IGc::machine.queue.Head();
            while (select && (select->m_code ^ NET_TRANS_CHARACTER_SELECT) & GC_TRANS_TYPE_MASK)
                select = IGc::machine.queue.Next(select);
            ASSERT_TRUE(select);
            select->m_state = GC_TRANS_DONE;
            select->m_error = error;
            IGc::machine.running = false;
            GcTransRun();
        });
        Step();
    }
    static PeerStep CreatedMsg(std::vector<uint8_t> summary, uint32_t map = 7) {
        uint32_t bytes = (uint32_t)summary.size();
        return PeerSend(391, {PeerBytes(std::vector<uint8_t>(16, 9)), PeerText(u"Nova"), PeerWord(map), PeerWord(bytes),
                              PeerBytes(std::move(summary))});
    }
    void Steps(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            Step();
    }
    // The server's created character as the mission client broadcasts it.
    void Created(std::vector<uint8_t> summary) {
        MissionCliCharCreated created = {{9}, u"Nova", 7, (uint32_t)summary.size(), summary.data()};
        Inside([&] { FrameBroadcastMsg(UI_MSG_CHAR_CREATE_OPTIONS, &created, nullptr); });
        Step();
    }
    uint32_t Query(unsigned msgId) {
        uint32_t answer = 0;
        Inside([&] { FrameBroadcastMsg(msgId, nullptr, &answer); });
        return answer;
    }

    FrameId m_pregame = 0;
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Next and Previous walk the steps (only the sound at either end); the body and colour pages are kept hidden
// while away; the camera is the figure's until the appearance was reached; the camera help shows in the name step.
TEST_F(CharCreateTest, StepsShowTheirChildrenAndCameras) {
    FrameId screen = Open();
    EXPECT_EQ(CurrentStep(), (unsigned)CREATE_STATE_CHAPTER);
    EXPECT_FALSE(Child(screen, PREV).id);
    for (unsigned step = 1; step <= CREATE_STATE_NAME; ++step) {
        Notify(screen, NEXT, FRAME_NOTIFY_EX);
        EXPECT_EQ(CurrentStep(), step);
        if (step == CREATE_STATE_BODY) {
            EXPECT_TRUE(Child(screen, BODY_SCALE).shown);
            EXPECT_TRUE(Child(screen, ITEM_COLOR).shown);
        }
    }
    Notify(screen, NEXT, FRAME_NOTIFY_EX);
    EXPECT_EQ(CurrentStep(), (unsigned)CREATE_STATE_NAME);
    EXPECT_FALSE(Child(screen, BODY_SCALE).shown);
    EXPECT_FALSE(Child(screen, ITEM_COLOR).shown);
    EXPECT_TRUE(Child(screen, BODY_SCALE).id);
    EXPECT_TRUE(Child(screen, CAMERA_HELP).shown);
    Notify(screen, PREV, FRAME_NOTIFY_EX);
    EXPECT_TRUE(Child(screen, BODY_SCALE).shown);
    EXPECT_TRUE(Child(screen, ITEM_COLOR).shown);
    for (unsigned step = CREATE_STATE_BODY; step-- > 0;)
        Notify(screen, PREV, FRAME_NOTIFY_EX);
    EXPECT_EQ(CurrentStep(), (unsigned)CREATE_STATE_CHAPTER);
    EXPECT_EQ(s_cameras, (std::vector<unsigned>{0, 0, 0, 2, 1, 3, 1, 2, 3, 3, 3}));
    Notify(screen, CANCEL, FRAME_NOTIFY_EX);
    EXPECT_EQ(Notes(), Lines{"3 8"});
    EXPECT_EQ(Query(UI_MSG_CHAR_CREATE_QUERY_BUSY), 1u);
}

TEST_F(CharCreateTest, OnASteamDeckTheCameraHelpNeverShows) {
    GcPlatformSetSteamDeckForTest(true);
    FrameId screen = Open();
    Inside([&] { s_context->SetState(CREATE_STATE_NAME); });
    Step();
    EXPECT_FALSE(Child(screen, CAMERA_HELP).id);
    GcPlatformSetSteamDeckForTest(false);
}

// The name goes out; the slot order becomes the created slot's byte; code 104's retry sends again; refusals
// re-enable the screen; created, the select fails (no authentication server): its error box shows and its closing
// ends creation.
TEST_F(CharCreateTest, TheCreateDialogueWithTheServer) {
    ASSERT_TRUE(m_world.Start({{{}, {MSG_CREATE}},
                               {{PeerSend(394, PeerWords({104}))}, {MSG_CREATE}},
                               {{PeerSend(394, PeerWords({77777}))}, {}},
                               {{CreatedMsg({1, 2, 3})}, {}}}))
        << m_world.Error();
    FrameId screen = Open();
    Inside([&] { s_context->SetState(CREATE_STATE_NAME); });
    Step();
    EXPECT_TRUE(Child(screen, CREATE).enabled);
    Notify(screen, CREATE, FRAME_NOTIFY_EX);
    Inside([&] { EXPECT_EQ(PrefGetString(PREF_STRING_SLOT_ORDER), std::u16string(1, char16_t(CREATED_SLOT + 1))); });
    EXPECT_FALSE(Child(screen, CREATE).enabled); // the screen waits for the server

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ASSERT_TRUE(Child(screen, REPLY_BOX).id);
    Notify(screen, REPLY_BOX, 8);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ASSERT_TRUE(Child(screen, REPLY_BOX).id); // a code without a text of its own
    EXPECT_TRUE(Child(screen, CREATE).enabled);
    Notify(screen, REPLY_BOX, 7);

    HoldTransactions();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Inside([&] { EXPECT_EQ(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME), std::u16string(u"Nova")); });
    SelectResult(NET_ERROR_AUTH_UNREACHABLE);
    EXPECT_FALSE(Child(screen, CREATE).enabled);
    EXPECT_FALSE(Child(screen, NET_WAIT).id);
    ASSERT_TRUE(Child(screen, SELECT_ERROR).id);
    Notify(screen, SELECT_ERROR, 7);
    EXPECT_EQ(Notes(), Lines{"3 7"});

    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].wire, sent[1].wire);
    ASSERT_FALSE(sent[0].fields.empty());
    EXPECT_EQ(sent[0].fields[0].text, u"Nova");
    std::vector<std::u16string> errors = ErrorLines({u"CharCreate"});
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], u"CharCreate: the server refused the character (code 104)");
}

// The select waits for its result: success plays the character from its start map with its summary.
TEST_F(CharCreateTest, ASelectedCharacterIsPlayed) {
    FrameId screen = Open();
    HoldTransactions();
    Created({1, 2, 3});
    EXPECT_TRUE(Child(screen, NET_WAIT).id);
    EXPECT_EQ(Query(UI_MSG_CHAR_CREATE_QUERY_STATE), 1u);
    SelectResult(0);
    EXPECT_FALSE(Child(screen, NET_WAIT).id);
    EXPECT_EQ(Query(UI_MSG_CHAR_CREATE_QUERY_STATE), 0u);
    Lines notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].substr(0, 4), "3 9 ");
    EXPECT_EQ(notes[0].substr(notes[0].size() - 4), " 7 3") << notes[0]; // start map 7, three summary bytes
}

// A summary longer than the play request holds is dropped and logged, the character still selected; a cancelled
// select ends creation with 7, not 9.
TEST_F(CharCreateTest, ALongSummaryIsDroppedAndACancelledSelectEndsCreation) {
    FrameId screen = Open();
    HoldTransactions();
    Created(std::vector<uint8_t>(100, 5));
    EXPECT_EQ(ErrorLines({u"CharCreate"}), std::vector<std::u16string>{u"CharCreate: a summary of 100 bytes dropped"});
    EXPECT_TRUE(Child(screen, NET_WAIT).id);
    SelectResult(1);
    EXPECT_EQ(Notes(), Lines{"3 7"});
}

// The server's answers that come after the screen is gone find no screen: nothing is played, shown or sent.
TEST_F(CharCreateTest, AnswersAfterTheScreenIsGoneChangeNothing) {
    ASSERT_TRUE(m_world.Start({{{}, {}}, {{PeerSend(394, PeerWords({104})), CreatedMsg({1, 2, 3})}, {}}}))
        << m_world.Error();
    FrameId screen = Open();
    Inside([&] { FrameDestroy(screen); });
    Step();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Steps(4);
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(m_world.Finish().empty());
    EXPECT_EQ(m_world.Error(), "");
}

// A colour sent makes a profession wait for the answer and 50 ms after it was asked for; a queued profession goes
// before a queued colour; nothing can be created meanwhile; after the creation nothing is sent any more.
TEST_F(CharCreateTest, RequestsWaitForTheirAnswersAndSpacing) {
    const std::vector<uint32_t> professionAndDyes = {MSG_PROFESSION, MSG_DYE, MSG_DYE, MSG_DYE,
                                                     MSG_DYE,        MSG_DYE, MSG_DYE, MSG_DYE};
    ASSERT_TRUE(m_world.Start({{{}, {MSG_DYE}},
                               {{PeerSend(348, PeerWords({55, 0}))}, professionAndDyes},
                               {{PeerSend(348, PeerWords({56, 0}))}, {MSG_DYE}},
                               {{PeerSend(348, PeerWords({57, 0}))}, {}}}))
        << m_world.Error();
    Open();
    Inside([&] { s_context->SetNameValid(true); });
    Steps(40);
    auto other = [](unsigned slot, unsigned a, unsigned b) { return s_context->GetSlotColor(slot) == a ? b : a; };
    bool canCreate = true;
    Inside([&] { s_context->SetSlotColor(0, other(0, 2, 3)); });
    Steps(40);
    // Asked for while the colour is out: both wait, and no time passes while the server's answer is handled.
    Inside([&] {
        s_context->RequestProfession(5);
        s_context->SetSlotColor(1, other(1, 4, 5));
        canCreate = s_context->CanCreate();
    });
    EXPECT_FALSE(canCreate);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Steps(40);                                                   // the profession goes before the waiting colour
    Inside([&] { s_context->SetSlotColor(1, other(1, 6, 7)); }); // waits again, for its own 500 ms
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Steps(40);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] {
        canCreate = s_context->CanCreate();
        s_context->SetCreated();
        s_context->SetSlotColor(2, other(2, 8, 9));
        s_context->RequestProfession(6);
    });
    EXPECT_TRUE(canCreate);
    Steps(40);
    std::vector<PeerMsg> sent = m_world.Finish();
    EXPECT_EQ(sent.size(), 10u) << m_world.Error();
    // The unknown preview items fit no slot, and still end their requests.
    EXPECT_FALSE(ErrorLines({u"CrContext: item 55 fits no slot"}).empty());
}

// Faces and hair styles of both sexes for chapter index 0 and profession 1 only; the test tables give hair colours
// to professions 1 to 6 and skin colours to 1 to 10, the first of each a starting colour.
void WriteChoices() {
    std::vector<CompositeFileList> lists;
    for (unsigned type = 10; type <= 13; ++type)
        lists.push_back({0, 1, type, {1, 2, 3}});
    std::vector<uint8_t> data = CompositeDataBytes(1, lists, {});
    HFile file = FileOpenArchive(nullptr, CPS_DATA_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(file, data.data(), (unsigned)data.size());
    HandleClose(file);
    CompositeInit();
}

// Seeded, a new context's looks repeat; a profession without a starting hair colour, or without faces, has the word
// 0; every slot starts with one creation colour; the profession step plays the profession's music.
TEST_F(CharCreateTest, DefaultsAreSeeded) {
    Inside([&] {
        WriteChoices();
        RandSeed(7, 11);
        CrContext first(0);
        RandSeed(7, 11);
        CrContext second(0);
        uint32_t word = first.GetAppearanceForSex(0);
        // The chapter index, profession and sex stand in the word as created.
        for (unsigned sex = 0; sex < 2; ++sex) {
            SCOPED_TRACE(sex);
            EXPECT_EQ(first.GetAppearanceForSex(sex), second.GetAppearanceForSex(sex));
        }
        EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, word), 1u);
        EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_RACE, word), 0u);
        EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_GENDER, word), 0u);
        EXPECT_LT(CharCliAppearanceDecode(CHAR_APPEARANCE_FACE, word), 3u);
        EXPECT_EQ(CharCliAppearanceDecode(CHAR_APPEARANCE_HAIR_COLOR, word), 0u); // the only candidate
        EXPECT_EQ(CrAppearanceMakeDefault(0, 7, 0), 0u);                          // no hair colour for profession 7
        EXPECT_EQ(CrAppearanceMakeDefault(1, 1, 0), 0u);                          // no faces in chapter index 1
        unsigned color = first.GetSlotColor(0);
        EXPECT_NE(color, 0u);
        for (unsigned slot = 1; slot < EQUIPMENT_SLOTS; ++slot)
            EXPECT_EQ(first.GetSlotColor(slot), color) << slot;
        first.SetState(CREATE_STATE_PROFESSION);
        EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE), 4u);
        EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE2), 0xBD8403A2u);
        CompositeShutdown();
    });
}

// The new character's slot byte goes at its name's place among the account's characters: last after every name,
// the stored bytes kept around it; with more characters than a byte can count nothing is written.
TEST_F(CharCreateTest, TheSlotOrderTakesTheNewSlotInNameOrder) {
    struct Case {
        std::vector<std::u16string> names;
        std::u16string stored, expected;
    };
    const Case cases[] = {
        {{}, u"", {char16_t(CREATED_SLOT + 1)}},
        {{u"Anna", u"Bert"}, {0x0201}, {0x0201, char16_t(CREATED_SLOT + 1)}},
        {{u"Zora", u"Anna"}, {0x0201}, {char16_t(0x0300 | 1), 2}},
        {{u"Zora"}, u"", {char16_t(CREATED_SLOT + 1)}}, // a missing stored byte counts as 0
    };
    FrameId screen = Open();
    Inside([&] { s_context->SetState(CREATE_STATE_NAME); });
    Step();
    for (const Case& c : cases) {
        Inside([&] {
            IGc::account.characters.Free();
            for (const std::u16string& name : c.names) {
                NetCharacter character = {};
                StrCopy(character.name, name.c_str(), NET_CHARACTER_NAME_CHARS);
                IGc::account.characters.Add(character);
            }
            PrefSetString(PREF_STRING_SLOT_ORDER, c.stored.c_str());
        });
        Notify(screen, CREATE, FRAME_NOTIFY_EX);
        Inside([&] {
            EXPECT_EQ(PrefGetString(PREF_STRING_SLOT_ORDER), c.expected);
            FrameEnable(screen, 1);
        });
        Inside([&] { FrameBroadcastMsg(UI_MSG_CHAR_CREATE_REPLY, std::vector<uint32_t>{1}.data(), nullptr); });
        Step();
    }
    Inside([&] {
        NetCharacter character = {};
        StrCopy(character.name, u"Anna", NET_CHARACTER_NAME_CHARS);
        for (unsigned i = 0; i < 255; ++i)
            IGc::account.characters.Add(character);
        PrefSetString(PREF_STRING_SLOT_ORDER, u"x");
    });
    Notify(screen, CREATE, FRAME_NOTIFY_EX);
    Inside([&] {
        EXPECT_EQ(PrefGetString(PREF_STRING_SLOT_ORDER), std::u16string(u"x"));
        IGc::account.characters.Free();
    });
}

// The profession, sex and chapter of the word change only through their own requests.
using CharCreateDeathTest = CharCreateTest;
TEST_F(CharCreateDeathTest, OnlyChoiceKindsAreSetAsChoices) {
    Open();
    const std::pair<unsigned, const char*> kinds[] = {{CHAR_APPEARANCE_PROFESSION, "CHAR_APPEARANCE_PROFESSION"},
                                                      {CHAR_APPEARANCE_RACE, "CHAR_APPEARANCE_RACE"},
                                                      {CHAR_APPEARANCE_GENDER, "CHAR_APPEARANCE_SEX"}};
    for (const auto& entry : kinds) {
        unsigned kind = entry.first;
        EXPECT_DEATH(Inside([&] { s_context->SetAppearanceChoice(kind, 0); }), entry.second);
    }
}

// The appearance pickers over the written choices: three faces and hair styles, the test tables' hair and skin
// colours.
class CrPickersTest : public CharCreateTest {
protected:
    enum : unsigned { HAIR_STYLE = 0, HAIR_COLOR = 1, FACE = 2, SKIN_COLOR = 3 };
    FrameId OpenAppearance() {
        Inside([&] { WriteChoices(); });
        m_screen = Open();
        Inside([&] { s_context->SetState(CREATE_STATE_APPEARANCE); });
        Step();
        m_group = Child(m_screen, APPEARANCE).id;
        return m_group;
    }
    ~CrPickersTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
        Inside([] { CompositeShutdown(); });
    }
    FrameId Picker(unsigned code) { return Child(m_group, code).id; }
    unsigned Value(unsigned kind) {
        unsigned value = 0;
        Inside([&] { value = s_context->GetAppearanceValue(kind); });
        return value;
    }
    void Key(unsigned picker, unsigned action) {
        FrameId frame = Picker(picker);
        const FrameMsgKey key = {action, 0, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_KEY_DOWN, (void*)&key, nullptr); });
    }
    void Hover(FrameId frame) {
        const FrameId over[2] = {frame, 0};
        Inside([&] { IFrame::Broadcast(FRAME_MSG_MOUSE_OVER_CHANGED, over, nullptr); });
    }
    float Opacity(FrameId frame) {
        float opacity = -1;
        Inside([&] { opacity = FrameGetOpacity(frame); });
        return opacity;
    }
    unsigned Count(unsigned kind) {
        unsigned n = 0;
        Inside([&] { n = CrAppearanceGetChoiceCount(0, s_context->GetSex(), 1, kind); });
        return n;
    }
    // How many watched cells were given a figure since the last call.
    unsigned Filled() {
        unsigned filled = 0;
        for (const std::string& line : Watched())
            filled += line.find(" " + std::to_string(GM_DOLL_MSG_SET_APPEARANCE) + " ") != std::string::npos;
        return filled;
    }
    void ToggleSkin() {
        Inside([&] {
            int index = s_context->GetAppearanceValue(CHAR_APPEARANCE_SKIN_COLOR) == 0 ? 1 : 0;
            s_context->SetAppearanceChoice(CHAR_APPEARANCE_SKIN_COLOR, index);
        });
    }
    void WatchCells(unsigned picker) {
        for (unsigned i = 0; i < 16; ++i)
            if (FrameId cell = Child(Picker(picker), CR_PICK_CHILD_FIRST_CELL + i).id)
                Watch(cell, {GM_DOLL_MSG_SET_APPEARANCE});
    }

    FrameId m_screen = 0, m_group = 0;
};

// A picker is as high as its rows of four; the arrow keys wrap at either end, also from a stored value the choices
// do not list; only the picker under the mouse is active, the others fade their background to 0.1.
TEST_F(CrPickersTest, PickersWrapAndFollowTheMouse) {
    OpenAppearance();
    ASSERT_TRUE(m_group);
    for (unsigned code : {HAIR_STYLE, HAIR_COLOR, FACE, SKIN_COLOR}) {
        unsigned kinds[] = {CHAR_APPEARANCE_HAIRSTYLE, CHAR_APPEARANCE_HAIR_COLOR, CHAR_APPEARANCE_FACE,
                            CHAR_APPEARANCE_SKIN_COLOR};
        unsigned n = Count(kinds[code]);
        EXPECT_EQ(Child(m_group, code).size.y, (float)((n + 3) / 4 * 73 + 27)) << code;
        EXPECT_EQ(Child(m_group, code).size.x, 308.f);
    }
    ASSERT_EQ(Count(CHAR_APPEARANCE_HAIRSTYLE), 3u);
    struct Case {
        int from;
        unsigned action, to;
    };
    const Case cases[] = {{2, 30, 0}, {0, 29, 2}, {1, 28, 1}, {1, 31, 1}, {9, 30, 0}, {9, 29, 1}};
    for (const Case& c : cases) {
        Inside([&] { s_context->SetAppearanceChoice(CHAR_APPEARANCE_HAIRSTYLE, c.from); });
        Key(HAIR_STYLE, c.action);
        EXPECT_EQ(Value(CHAR_APPEARANCE_HAIRSTYLE), c.to) << c.from << " " << c.action;
    }

    Hover(Child(Picker(HAIR_COLOR), CR_PICK_CHILD_FIRST_CELL).id);
    Steps(60);
    EXPECT_NEAR(Opacity(Child(Picker(HAIR_STYLE), CR_PICK_CHILD_BACKGROUND).id), 0.1f, 1e-4f);
    EXPECT_NEAR(Opacity(Child(Picker(HAIR_COLOR), CR_PICK_CHILD_BACKGROUND).id), 1.f, 1e-4f);
    unsigned before = Value(CHAR_APPEARANCE_HAIRSTYLE);
    Key(HAIR_STYLE, 30); // inactive: the keys are the hair colour's
    EXPECT_EQ(Value(CHAR_APPEARANCE_HAIRSTYLE), before);
    Hover(0); // over nothing: no change
    Steps(2);
    EXPECT_NEAR(Opacity(Child(Picker(HAIR_COLOR), CR_PICK_CHILD_BACKGROUND).id), 1.f, 1e-4f);
}

// The active picker fills one cell per 1/32 s after another kind changed, a second change restarting the fill; a
// sex change reaches an inactive picker's cells only when it is activated.
TEST_F(CrPickersTest, CellsFillOneAtATime) {
    OpenAppearance();
    Steps(5);
    WatchCells(HAIR_STYLE);
    WatchCells(FACE);
    ToggleSkin();
    EXPECT_EQ(Filled(), 1u); // the first at once, and only the active picker's
    Step();
    EXPECT_EQ(Filled(), 0u); // 1/32 s has not passed
    ToggleSkin();
    unsigned filled = Filled();
    for (unsigned i = 0; i < 30; ++i) {
        Step();
        unsigned now = Filled();
        EXPECT_LE(now, 1u) << i;
        filled += now;
    }
    EXPECT_EQ(filled, 3u); // the restarted fill alone

    Inside([&] { s_context->SetSex(1 - s_context->GetSex()); });
    Steps(5);
    EXPECT_EQ(Filled(), 3u); // the active hair style's cells alone; the inactive face's wait
    Hover(Picker(FACE));
    EXPECT_EQ(Filled(), 3u + 1u); // the face's stale cells, and the first of its deferred fill
}
// The colour rows: a head colour also shows the head item; the row at full opacity follows the profession, the
// chest for profession 6 and the head for every other, profession 9 included.
TEST_F(CharCreateTest, ColourRows) {
    FrameId screen = Open();
    Inside([&] { s_context->SetState(CREATE_STATE_BODY); });
    Step();
    FrameId page = Child(screen, ITEM_COLOR).id;
    ASSERT_TRUE(page);
    FrameId colors = Named(Child(page, 0).id, u"Colors").id;
    ASSERT_TRUE(colors);
    uint32_t flags = 0, color = 0;
    Inside([&] {
        FrameNotify(colors, GM_CTL_COLOR_PICK_NOTIFY_SELECT, (void*)3, nullptr);
        flags = s_context->TestFlags(CR_FLAG_SHOW_HEAD);
        color = s_context->GetSlotColor(0);
    });
    EXPECT_EQ(flags, (uint32_t)CR_FLAG_SHOW_HEAD);
    EXPECT_EQ(color, 4u); // the fourth creation colour
    for (unsigned profession : {6u, 9u, 1u}) {
        Inside([&] { s_context->OnProfessionChanged(profession); });
        Steps(30);
        for (unsigned row = 0; row < 5; ++row) {
            float opacity = 0;
            FrameId rowFrame = Child(page, row).id;
            Inside([&] { opacity = FrameGetOpacity(rowFrame); });
            EXPECT_FLOAT_EQ(opacity, row == (profession == 6 ? 1u : 0u) ? 1.f : 0.1f) << profession << " " << row;
        }
    }
}

// The preview doll over the creation agent's equipment from the server, each item drawn from its own model file.
class CrDollTest : public CharCreateTest {
protected:
    enum : uint32_t { INV = 1, EQUIP = 6, HELM = 20, CHEST = 21, LEGS = 22, SWORD = 23 };
    static constexpr uint32_t HELMLESS = 6; // a profession that wears no helm
    static constexpr AgentId AGENT = 12;
    CrDollTest() {
        CharCreateSetChildProcForTest(DOLL, nullptr);
        s_requested.clear();
        DownloadSetRequestObserverForTest([](uint32_t fileId) { ++s_requested[fileId]; });
    }
    ~CrDollTest() override { DownloadSetRequestObserverForTest(nullptr); }
    static inline std::map<uint32_t, unsigned> s_requested; // the files asked for, by id
    static uint32_t Model(uint32_t item) { return 0x200 + item; }
    PeerStep Item(uint32_t item, unsigned type) {
        std::vector<PeerValue> values =
            PeerWords({item, Model(item), type, 0, 0, ITEM_FORMULA_NONE + 1, 0, 0, 10, item + 1000, 1});
        std::u16string name;
        Inside([&] { name = TextEncodeId(500); });
        values.push_back(PeerText(name)); // a coded name: the item's detail is known
        values.push_back(PeerWord(0));
        return PeerSend(352, values);
    }
    static void WriteFile(uint32_t fileId) {
        HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
        const uint8_t bytes[4] = {1, 2, 3, 4};
        FileWrite(file, bytes, sizeof bytes);
        HandleClose(file);
    }
    // The icon of an equipment slot waiting for its files: its x, or -1 without one.
    float IconX(FrameId download, unsigned slot) {
        ChildState icon = Child(download, slot + 1);
        return icon.id ? icon.position.x : -1;
    }
};

// Items whose files are present go on at once; the others wait with an icon each, 28 apart after the label, the
// weapons without one; a ready item goes on and the icons after it slide left. Weapons show only in the body step,
// the head item only there with show-head on; a helm of a profession that wears none takes no colour. Each file is
// asked for once, however long it keeps the doll waiting.
TEST_F(CrDollTest, ItemsWaitForTheirFiles) {
    std::vector<PeerStep> world = m_world.Player(AGENT);
    for (PeerStep step : {GameWorld::Inventory(INV), GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, 9),
                          Item(HELM, 7), PeerSend(345, PeerWords({HELM, HELMLESS})), Item(CHEST, 7), Item(LEGS, 7),
                          Item(SWORD, 2), GameWorld::Put(INV, HELM, EQUIP, 4), GameWorld::Put(INV, CHEST, EQUIP, 2),
                          GameWorld::Put(INV, LEGS, EQUIP, 3), GameWorld::Put(INV, SWORD, EQUIP, 0)})
        world.push_back(step);
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    Inside([&] {
        WriteFile(Model(LEGS));
        WriteFile(Model(SWORD));
    });
    FrameId screen = Open();
    Steps(2);
    FrameId download = Child(Child(screen, DOLL).id, 0).id;
    ASSERT_TRUE(download);
    EXPECT_EQ(s_equipment[3], (uint32_t)LEGS);
    EXPECT_EQ(s_equipment[0], 0u); // not in this step
    float label = 0;
    Inside([&] { label = FrameGetPreferredSize(FrameGetChild(download, 0)).x; });
    EXPECT_FLOAT_EQ(IconX(download, 4), label + 4); // the helm, context slot 0, first
    EXPECT_FLOAT_EQ(IconX(download, 2), label + 32);
    EXPECT_EQ(IconX(download, 0), -1.f);
    EXPECT_EQ(IconX(download, 3), -1.f);
    // The two waiting items' files are asked after once a frame each, never more.
    unsigned polls = 0;
    Inside([&] { polls = CrDollFilePollsForTest(); });
    Steps(5);
    Inside([&] { EXPECT_EQ(CrDollFilePollsForTest() - polls, 10u); });

    Inside([&] { WriteFile(Model(HELM)); });
    Steps(3);
    EXPECT_GT(IconX(download, 2), label + 4); // on its way
    // The slide follows the frames' own clock, which a loaded machine slows down; the label's width may settle by a
    // fraction of a unit once its text decodes.
    for (unsigned i = 0; i < 2000 && std::fabs(IconX(download, 2) - (label + 4)) > 0.1f; ++i)
        Step();
    EXPECT_NEAR(IconX(download, 2), label + 4, 0.1f);
    EXPECT_EQ(s_equipment[4], 0u); // ready, but the head shows only in the body step with show-head on
    Inside([] {
        for (uint32_t item : {HELM, CHEST, LEGS})
            EXPECT_EQ(s_requested[Model(item)], 1u) << item;
    });

    Inside([&] { s_context->SetState(CREATE_STATE_BODY); });
    Step();
    EXPECT_EQ(s_equipment[0], (uint32_t)SWORD);
    EXPECT_EQ(s_equipment[4], 0u);
    Inside([&] { s_context->SetFlags(CR_FLAG_SHOW_HEAD); });
    Step();
    EXPECT_EQ(s_equipment[4], (uint32_t)HELM);
    // The colour rows show the slots' items until the pregame is left.
    auto rowItem = [&](unsigned row) {
        uint32_t item = 0;
        FrameId icon = Named(Child(Child(screen, ITEM_COLOR).id, row).id, u"ItemIcon").id;
        Inside([&] { FrameSendMsg(icon, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr, &item); });
        return item;
    };
    EXPECT_EQ(rowItem(0), (uint32_t)HELM);
    EXPECT_EQ(rowItem(1), (uint32_t)CHEST);
    // The helm is of a profession that wears none, so its row offers no colours; the chest's row does.
    auto colorsShown = [&](unsigned row) {
        ChildState colors = Named(Child(Child(screen, ITEM_COLOR).id, row).id, u"Colors");
        return colors.id && colors.shown;
    };
    EXPECT_FALSE(colorsShown(0));
    EXPECT_TRUE(colorsShown(1));
    Broadcast(UI_MSG_RETURN_TO_PREGAME, {0});
    for (unsigned row = 0; row < 5; ++row)
        EXPECT_EQ(rowItem(row), 0u) << row;
    Inside([&] { s_context->SetState(CREATE_STATE_NAME); });
    Step();
    EXPECT_EQ(s_equipment[0], 0u);
    EXPECT_EQ(s_equipment[4], 0u);
    m_world.Finish();
}

// The body scale: the slider's ends store height fields 8 and 7; the slider is hidden while the figure has no
// extent on the screen, and follows its top only past a tenth of its height.
TEST_F(CharCreateTest, BodyScaleFollowsTheFigure) {
    FrameId screen = Open();
    Inside([&] { s_context->SetState(CREATE_STATE_BODY); });
    Steps(2);
    FrameId page = Child(screen, BODY_SCALE).id;
    FrameId slider = Named(page, u"ScaleSlider").id;
    ASSERT_TRUE(slider);
    for (int value : {-8, 7, 0}) {
        Inside([&] { FrameNotify(slider, 8, (void*)(intptr_t)value, nullptr); });
        unsigned field = 0;
        Inside([&] { field = s_context->GetAppearanceValue(CHAR_APPEARANCE_HEIGHT); });
        EXPECT_EQ(field, (unsigned)value & 15) << value;
    }
    auto opacity = [&] {
        float value = 0;
        Inside([&] { value = FrameGetOpacity(slider); });
        return value;
    };
    auto bottomAt = [&](float b) {
        float y = 0;
        Inside([&] { y = FrameNormalizedToLocal(screen, {0, b}).y; });
        return y - 48;
    };
    Steps(150);
    EXPECT_FLOAT_EQ(opacity(), 0); // no figure yet
    s_extent[0] = -0.5f, s_extent[1] = 0.5f;
    Steps(150);
    EXPECT_FLOAT_EQ(opacity(), 1);
    EXPECT_FLOAT_EQ(Child(page, 1).position.y, bottomAt(-0.5f));
    s_extent[0] = -0.45f, s_extent[1] = 0.52f; // within the dead band
    Steps(2);
    EXPECT_FLOAT_EQ(Child(page, 1).position.y, bottomAt(-0.5f));
    s_extent[0] = -0.4f, s_extent[1] = 0.6f;
    Steps(2);
    EXPECT_FLOAT_EQ(Child(page, 1).position.y, bottomAt(-0.4f));
    s_extent[1] = 1.5f; // off the screen
    Steps(150);
    EXPECT_FLOAT_EQ(opacity(), 0);
}

// The real chapter, profession, sex and name pages. The server confirms a profession with the professions message
// of the creation agent, which ends the request.
class CrPagesTest : public CharCreateTest {
protected:
    CrPagesTest() {
        CharCreateSetChildProcForTest(CHAPTER, nullptr);
        CharCreateSetChildProcForTest(NAME, nullptr);
    }
    void Confirm(unsigned profession) {
        Inside([&] {
            const uint32_t words[4] = {CharCliGetOwnAgent(), profession, 0, 0};
            FrameBroadcastMsg(UI_MSG_PROFESSIONS_CHANGED, words, nullptr);
        });
        Step();
    }
    FrameId Cards(FrameId screen, unsigned page) {
        FrameId cards = 0;
        Inside([&] { cards = FrameGetChild(FrameGetChild(screen, page), 0); });
        return cards;
    }
    void Pick(FrameId screen, unsigned page, unsigned index, bool accepted) {
        UiCardNotify card = {accepted, index};
        FrameId cards = Cards(screen, page);
        Inside([&] { FrameNotify(cards, UI_CARD_NOTIFY_SELECTED, &card, nullptr); });
        Step();
    }
    unsigned Selected(FrameId screen, unsigned page) {
        unsigned index = (unsigned)-1;
        FrameId cards = Cards(screen, page);
        Inside([&] { FrameSendMsg(cards, UI_CARD_MSG_GET_SELECTED, nullptr, &index); });
        return index;
    }
    template <class T> T Ask(T (CrContext::*get)() const) {
        T value{};
        Inside([&] { value = (s_context->*get)(); });
        return value;
    }
};

// The chapter page offers chapter 3 first; an accepted card goes on to the professions, whose cards are those the
// chapter allows (chapter 2: 1 to 8; chapter 3: 1 to 6, 9 and 10) and start on profession 1's; a picked card asks
// the server for its profession in the chosen chapter; a sex change rebuilds the cards; the profession's name shows
// only in the text languages whose titles do not give it.
TEST_F(CrPagesTest, ChapterAndProfessionCardsAskForTheProfession) {
    const std::vector<uint32_t> professionAndDyes = {MSG_PROFESSION, MSG_DYE, MSG_DYE, MSG_DYE,
                                                     MSG_DYE,        MSG_DYE, MSG_DYE, MSG_DYE};
    ASSERT_TRUE(m_world.Start({{{}, professionAndDyes},
                               {{}, professionAndDyes},
                               {{}, professionAndDyes},
                               {{}, professionAndDyes},
                               {{}, professionAndDyes}}))
        << m_world.Error();
    FrameId screen = Open();
    EXPECT_EQ(Ask(&CrContext::GetChapter), 3u);
    EXPECT_EQ(Selected(screen, CHAPTER), 2u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Confirm(1);

    Pick(screen, CHAPTER, 1, true);
    EXPECT_EQ(Ask(&CrContext::GetChapter), 2u);
    EXPECT_EQ(CurrentStep(), (unsigned)CREATE_STATE_PROFESSION);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Confirm(1);
    EXPECT_EQ(Selected(screen, PROFESSION), 0u);
    Steps(10);
    Pick(screen, PROFESSION, 7, false);
    EXPECT_EQ(CurrentStep(), (unsigned)CREATE_STATE_PROFESSION);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Confirm(8);
    FrameId cards = Cards(screen, PROFESSION);
    Inside([&] {
        FrameSendMsg(cards, UI_CARD_MSG_SELECT, (void*)7, nullptr);
        s_context->SetSex(1 - s_context->GetSex());
    });
    Step();
    EXPECT_EQ(Selected(screen, PROFESSION), 0u);

    FrameId profession = Child(screen, PROFESSION).id;
    for (uint32_t language : {0u, 1u, 5u, 6u, 7u, 8u}) {
        Inside([&] { FrameSetLanguage(language, 1); });
        EXPECT_EQ(Named(profession, u"Name").shown, language == 1 || language >= 6) << language;
    }
    Inside([&] { FrameSetLanguage(0, 1); });

    Notify(screen, PREV, FRAME_NOTIFY_EX);
    Pick(screen, CHAPTER, 2, false); // profession 8 is not chapter 3's: back to 1
    EXPECT_EQ(CurrentStep(), (unsigned)CREATE_STATE_CHAPTER);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Confirm(1);
    Notify(screen, NEXT, FRAME_NOTIFY_EX);
    Steps(10);
    Pick(screen, PROFESSION, 7, true);
    EXPECT_EQ(CurrentStep(), (unsigned)CREATE_STATE_SEX);
    Confirm(10);
    EXPECT_EQ(Ask(&CrContext::GetProfession), 10u);

    std::vector<PeerMsg> sent = m_world.Finish();
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    for (const PeerMsg& msg : sent)
        if (msg.id == MSG_PROFESSION && msg.fields.size() >= 2)
            asked.push_back({msg.fields[0].word, msg.fields[1].word});
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 1}, {2, 1}, {2, 8}, {3, 1}, {3, 10}}));
}

// The sex cards set the sex and go on when accepted; the name page tells the context at each key whether the name
// is valid, so an invalid name disables the create button at once, and hands its name to the create request.
TEST_F(CrPagesTest, SexAndNamePages) {
    FrameId screen = Open();
    Inside([&] { s_context->SetState(CREATE_STATE_SEX); });
    Step();
    unsigned sex = Ask(&CrContext::GetSex);
    EXPECT_EQ(Selected(screen, SEX), sex);
    Pick(screen, SEX, 1 - sex, false);
    EXPECT_EQ(Ask(&CrContext::GetSex), 1 - sex);
    EXPECT_EQ(CurrentStep(), (unsigned)CREATE_STATE_SEX);
    Pick(screen, SEX, sex, true);
    EXPECT_EQ(Ask(&CrContext::GetSex), sex);
    EXPECT_EQ(CurrentStep(), (unsigned)CREATE_STATE_APPEARANCE);

    Confirm(1); // the chapter's request is answered: only the name keeps the button disabled
    Inside([&] {
        IGc::account.homeTerritory = 2;
        s_context->SetState(CREATE_STATE_NAME);
    });
    Step();
    FrameId entry = Child(Child(screen, NAME).id, 1).id;
    ASSERT_TRUE(entry);
    auto type = [&](const char16_t* text) {
        Inside([&] {
            FrameId edit = FrameGetChild(entry, UI_NAME_CREATOR_CHILD_EDIT);
            CtlEditSetText(edit, text);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
        return Child(screen, CREATE).enabled;
    };
    EXPECT_TRUE(type(u"Ayla Vale"));
    EXPECT_FALSE(type(u"Ayla V4le"));
    EXPECT_TRUE(type(u"Ayla Vale"));
    char16_t name[20] = {};
    Inside([&] { FrameSendMsg(Child(screen, NAME).id, CR_NAME_MSG_GET, (void*)(uintptr_t)20, name); });
    EXPECT_EQ(std::u16string(name), u"Ayla Vale");
}

} // namespace char_create_test
