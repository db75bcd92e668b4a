// The view's notices: hints in their queue (one of each id, the text and picture for the input device, the picture's
// side, the reading time), unlock blurbs (display times, chat lines, unknown ids) and the completion display (its
// texts, chat lines, models and timers, and what the server may send that it cannot show).
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Array.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgSend.h"
#include "Cinematic/CineAsm.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Const/ConstChar.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFixtureChunks.h"
#include "GameState/GameMsgFeed.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Support/ArchiveTga.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmHint.h"
#include "Ui/UiFrameQueue.h"

namespace gm_notice_test {

constexpr unsigned HINT_QUEUE = 106, BLURB_QUEUE = 108, COMPLETION = 8;
constexpr unsigned HINT_TEXT = 0, HINT_PICTURE = 1, HINT_SKILL = 2;
constexpr unsigned BLURB_DESCRIPTION = 6, COMPLETION_NOTES = 0, COMPLETION_REWARDS = 1;
constexpr SkillId BLURB_SKILL = 2;
constexpr TextStringId TEXT_40 = 61300, TEXT_100 = 61301, TEXT_SKILL_WITH_TYPE = 876, TEXT_SKILL_WITHOUT_TYPE = 877;

// The chat log's lines as their coded texts, and the highlights hints asked for.
std::vector<std::u16string> s_chat;
std::vector<uint32_t> s_highlights;
unsigned ListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_LOG_TEXT) s_chat.emplace_back(((const CharChatText*)data)->text);
    if (hdr->msgId == UI_MSG_HINT_SKILL_HIGHLIGHT) s_highlights.push_back((uint32_t)(uintptr_t)data);
    return FrameDefProc(hdr, data, result);
}

class GmNoticeTest : public GmTestWorld {
    // Texts of 40 and 100 characters; a skill's description reads as its body alone, 100 characters for the blurb's
    // skill.
    static std::map<TextStringId, std::u16string> Texts() {
        const SkillData& skill = *ConstSkillGetData(BLURB_SKILL);
        return {{TEXT_40, std::u16string(40, u'a')},     {TEXT_100, std::u16string(100, u'b')},
                {TEXT_SKILL_WITH_TYPE, u"%str2%"},       {TEXT_SKILL_WITHOUT_TYPE, u"%str1%"},
                {skill.desc, std::u16string(100, u'c')}, {skill.descConcise, std::u16string(100, u'c')}};
    }

protected:
    explicit GmNoticeTest(Device device = RECORDER) : GmTestWorld(device, GM_TEST_FORMS, Texts()) {
        s_chat.clear();
        s_highlights.clear();
    }
    ~GmNoticeTest() override {
        Inside([&] {
            m_kit.reset();
            FrameGamepadSetActive(0, 0);
            GcPlatformSetSteamDeckForTest(false);
        });
    }
    // The player's character, controlled, with the skills on its bar.
    void Control(std::vector<SkillId> skills) {
        StandControlled(&m_kit, PLAYER, AGENT);
        Steps(3);
        Inside([&] {
            std::vector<uint32_t> copies(skills.size());
            CharCliOnHotKeyBar(AGENT, (unsigned)skills.size(), skills.data(), copies.data(), true);
        });
    }
    void Listen() {
        Inside([] {
            FrameId listener = FrameCreate(0, 0, 0, ListenProc, 0, nullptr);
            FrameRegisterMsg(listener, UI_MSG_CHAT_LOG_TEXT);
            FrameRegisterMsg(listener, UI_MSG_HINT_SKILL_HIGHLIGHT);
        });
    }
    static std::u16string Coded(const CodedString* text) { return text; }
    // The coded text of an id, made on the interface's thread.
    std::u16string Id(TextStringId id) {
        std::u16string coded;
        Inside([&] { coded = TextEncodeId(id); });
        return coded;
    }
    FrameId Child(FrameId parent, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(parent, code); });
        return child;
    }
    FrameId First(FrameId queue) {
        FrameId first = 0;
        Inside([&] { first = FrameGetRelative(queue, FRAME_REL_CHILD_FIRST, 0); });
        return first;
    }
    std::u16string CodedOf(FrameId text) {
        std::u16string coded;
        Inside([&] {
            TArray<char16_t> buffer;
            CtlTextMlGetCodedText(text, &buffer);
            if (buffer.Count()) coded = buffer.Ptr();
        });
        return coded;
    }
    // Timers and fades move on in steps of 50 ms, as rendered frames would move them.
    void Advance(float seconds) {
        Inside([&] {
            for (float passed = 0; passed < seconds - 0.001f; passed += 0.05f) {
                FrameRunTimers(0.05f);
                FrameContentUpdate(0.05f);
            }
        });
    }
    float Opacity(FrameId frame) {
        float opacity = -1;
        Inside([&] {
            if (FrameIsValid(frame)) opacity = FrameGetOpacity(frame);
        });
        return opacity;
    }
    bool Valid(FrameId frame) {
        bool valid = false;
        Inside([&] { valid = FrameIsValid(frame); });
        return valid;
    }
    void Hint(UiMsgHint hint) {
        Inside([&] { FrameBroadcastMsg(UI_MSG_HINT, &hint, nullptr); });
    }
    static constexpr uint32_t PLAYER = 5;
    static constexpr AgentId AGENT = 40;
    std::optional<AgTestKit> m_kit;
    // The log's lines that hold the text; the lines are taken from the log.
    size_t LogCount(const std::string& text) { return Count(LogLines(), text); }
    static size_t Count(const std::vector<std::string>& lines, const std::string& text) {
        size_t count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos;
        return count;
    }
};

// A hint is queued once per id while it waits or shows, and cleared by its id. Without a duration it stays for its
// reading time (a 40-character text: 4 s) after its 1-second fade-in, and asks the skill bar for its highlight.
TEST_F(GmNoticeTest, HintsQueueOncePerIdAndStayToBeRead) {
    MakeView();
    Listen();
    FrameId queue = Child(m_view, HINT_QUEUE);
    ASSERT_NE(queue, 0u);
    const std::u16string text = Id(TEXT_40);
    UiMsgHint hint = {};
    hint.id = 5;
    hint.text = text.c_str();
    hint.highlight = 3;
    Hint(hint);
    Hint(hint);
    EXPECT_EQ(Children(queue).size(), 1u);
    FrameId box = First(queue);
    Steps(3); // the text decodes, and the shown hint starts
    EXPECT_EQ(s_highlights, std::vector<uint32_t>{3});
    Advance(4.9f);
    EXPECT_EQ(Opacity(box), 1.0f);
    Advance(0.2f);
    EXPECT_LT(Opacity(box), 1.0f);
    Advance(1.0f);
    EXPECT_FALSE(Valid(box));

    hint.id = 6;
    hint.durationMs = 60000;
    Hint(hint);
    FrameId second = First(queue);
    ASSERT_NE(second, 0u);
    Inside([&] {
        const uint32_t id = 6;
        FrameBroadcastMsg(UI_MSG_HINT_CLEAR, &id, nullptr);
    });
    Advance(1.1f);
    EXPECT_FALSE(Valid(second));
}

// The text for the input device: the gamepad's when it is active and has one, else the Steam Deck's on a Steam Deck,
// else the plain one.
TEST_F(GmNoticeTest, HintTextFollowsTheDevice) {
    MakeView();
    const std::u16string plainText = Id(11), deckText = Id(12), padText = Id(13);
    const CodedString *plain = plainText.c_str(), *deck = deckText.c_str(), *pad = padText.c_str(), *none = u"";
    const struct {
        bool gamepad, steamDeck;
        const CodedString *deckText, *padText, *shown;
    } cases[] = {
        {true, false, deck, none, plain}, {true, false, deck, pad, pad}, {false, true, deck, pad, deck},
        {true, true, deck, none, deck},   {true, true, deck, pad, pad},
    };
    uint32_t id = 20;
    for (const auto& c : cases) {
        Inside([&] {
            FrameGamepadSetActive(c.gamepad ? 1 : 0, 0);
            GcPlatformSetSteamDeckForTest(c.steamDeck);
        });
        UiMsgHint hint = {};
        hint.id = ++id;
        hint.text = plain;
        hint.steamDeckText = c.deckText;
        hint.gamepadText = c.padText;
        FrameId box = 0;
        Inside([&] { box = FrameCreate(0, 0, 0, GmHintProc, (uintptr_t)&hint, nullptr); });
        EXPECT_EQ(CodedOf(Child(box, HINT_TEXT)), Coded(c.shown)) << id;
        Inside([&] { FrameDestroy(box); });
    }
}

// The picture goes to the side of the screen the hint lies on; a highlight of a skill-bar slot without a skill (here
// no controlled character) shows neither the skill nor the picture.
TEST_F(GmNoticeTest, HintPictureSideAndEmptySlot) {
    MakeView();
    const std::u16string text = Id(TEXT_40);
    UiMsgHint hint = {};
    hint.id = 1;
    hint.text = text.c_str();
    hint.image = 0x7B0001;
    std::vector<float> pictureX, textX;
    Vec2 client = {};
    for (float x : {50.0f, 700.0f}) {
        FrameId box = 0;
        Inside([&] {
            box = FrameCreate(0, 0, 0, GmHintProc, (uintptr_t)&hint, nullptr);
            FrameSetRect(box, {x, 300}, {300, 120});
        });
        Steps(2);
        Inside([&] {
            Vec2 at = {};
            FrameGetRect(FrameGetChild(box, HINT_PICTURE), &at, nullptr, &client, nullptr);
            pictureX.push_back(at.x);
            FrameGetRect(FrameGetChild(box, HINT_TEXT), &at, nullptr, nullptr, nullptr);
            textX.push_back(at.x);
            FrameDestroy(box);
        });
    }
    EXPECT_EQ(pictureX[0], 0);
    EXPECT_EQ(textX[0], 96 + 4);
    EXPECT_EQ(textX[1], 0);
    EXPECT_EQ(pictureX[1], client.x - 96);

    hint.highlight = 6;
    FrameId box = 0;
    Inside([&] { box = FrameCreate(0, 0, 0, GmHintProc, (uintptr_t)&hint, nullptr); });
    EXPECT_EQ(Child(box, HINT_PICTURE), 0u);
    EXPECT_EQ(Child(box, HINT_SKILL), 0u);
}

// A hint that highlights a filled skill-bar slot shows the slot's skill in place of its picture.
TEST_F(GmNoticeTest, HintOfAFilledSlotShowsItsSkill) {
    ASSERT_TRUE(EnterMap());
    Control({0, 3});
    const std::u16string text = Id(TEXT_40);
    UiMsgHint hint = {};
    hint.id = 1;
    hint.text = text.c_str();
    hint.image = 0x7B0001;
    hint.highlight = 7; // the second slot
    FrameId box = 0;
    Inside([&] {
        box = FrameCreate(0, 0, 0, GmHintProc, (uintptr_t)&hint, nullptr);
        FrameSetRect(box, {50, 300}, {300, 120});
    });
    Steps(2);
    EXPECT_EQ(Child(box, HINT_PICTURE), 0u);
    FrameId skill = Child(box, HINT_SKILL);
    ASSERT_NE(skill, 0u);
    Inside([&] {
        Vec2 at = {}, size = {};
        FrameGetRect(skill, &at, &size, nullptr, nullptr);
        EXPECT_EQ(size.x, 64);
        FrameGetRect(FrameGetChild(box, HINT_TEXT), &at, nullptr, nullptr, nullptr);
        EXPECT_EQ(at.x, 64 + 4);
    });
    Inside([&] { FrameDestroy(box); });
}

// A blurb stays for its description's reading time, at least 6 s, after its 1-second fade-in; one without a
// description for 6 s. Its chat line names what was unlocked. A second waits for the first.
TEST_F(GmNoticeTest, UnlockBlurbTimesAndChatLines) {
    MakeView();
    Listen();
    const struct {
        TextStringId description; // 0: empty
        float fadeAfter;
    } cases[] = {{0, 7.0f}, {TEXT_40, 7.0f}, {TEXT_100, 9.5f}};
    for (const auto& c : cases) {
        s_chat.clear();
        Inside([&] {
            const AccountPvpUnlockMsg unlock = {1, TextEncodeId(42001),
                                                c.description ? TextEncodeId(c.description) : u"", 5001};
            FrameBroadcastMsg(UI_MSG_PVP_ITEM_UNLOCKED, &unlock, nullptr);
        });
        FrameId queue = Child(m_view, BLURB_QUEUE);
        ASSERT_NE(queue, 0u);
        FrameId blurb = First(queue);
        Steps(3);
        Advance(c.fadeAfter - 0.1f);
        EXPECT_EQ(Opacity(blurb), 1.0f) << c.description;
        Advance(0.2f);
        EXPECT_LT(Opacity(blurb), 1.0f) << c.description;
        Advance(1.0f);
        EXPECT_FALSE(Valid(blurb));
        ASSERT_EQ(s_chat.size(), 1u);
        Inside([&] { EXPECT_EQ(s_chat[0], Coded(TextEncode(1157, 10, TextEncodeId(42001), 0))); });
    }

    s_chat.clear();
    Inside([] {
        const uint32_t hero[4] = {1, 0, 0, 0}, skill[2] = {1, 0};
        FrameBroadcastMsg(UI_MSG_ACCOUNT_UNLOCK_NOTICE, hero, nullptr);
        FrameBroadcastMsg(UI_MSG_SKILL_UNLOCKED, skill, nullptr);
    });
    FrameId queue = Child(m_view, BLURB_QUEUE);
    EXPECT_EQ(Children(queue).size(), 2u);
    Steps(3);
    ASSERT_EQ(s_chat.size(), 1u);
    Inside(
        [&] { EXPECT_EQ(s_chat[0], Coded(TextEncode(55786, 10, TextEncodeId(ConstHeroGetClientData(1)->name), 0))); });
}

// A skill unlock with a description of 100 characters shows 8.5 s after its fade-in: it starts fading at 9.5 s.
TEST_F(GmNoticeTest, SkillUnlockOfALongDescription) {
    MakeView();
    Inside([] {
        const uint32_t skill[2] = {BLURB_SKILL, 0};
        FrameBroadcastMsg(UI_MSG_SKILL_UNLOCKED, skill, nullptr);
    });
    FrameId blurb = First(Child(m_view, BLURB_QUEUE));
    Steps(3);
    Inside([&] {
        TArray<char16_t> decoded;
        CtlTextMlGetDecodedText(FrameGetChild(blurb, BLURB_DESCRIPTION), &decoded);
        EXPECT_EQ(std::u16string(decoded.Ptr()), std::u16string(100, u'c'));
    });
    Advance(9.4f);
    EXPECT_EQ(Opacity(blurb), 1.0f);
    Advance(0.2f);
    EXPECT_LT(Opacity(blurb), 1.0f);
}

// Unlocks of ids no table holds are dropped with one log line each; a click dismisses a blurb at once.
TEST_F(GmNoticeTest, UnlockBlurbRefusalsAndClick) {
    MakeView();
    Inside([] {
        const uint32_t hero[4] = {CHAR_HEROES, 0, 0, 0}, skill[2] = {SKILLS, 0}, map[2] = {MISSIONS, 1},
                       locked[2] = {3, 0};
        FrameBroadcastMsg(UI_MSG_ACCOUNT_UNLOCK_NOTICE, hero, nullptr);
        FrameBroadcastMsg(UI_MSG_SKILL_UNLOCKED, skill, nullptr);
        FrameBroadcastMsg(UI_MSG_UNLOCK_BIT_SET, map, nullptr);
        FrameBroadcastMsg(UI_MSG_UNLOCK_BIT_SET, locked, nullptr); // a bit cleared unlocks nothing
    });
    EXPECT_EQ(Child(m_view, BLURB_QUEUE), 0u);
    EXPECT_EQ(LogCount("names the unknown id"), 3u);

    Inside([] {
        const uint32_t map[2] = {3, 1};
        FrameBroadcastMsg(UI_MSG_UNLOCK_BIT_SET, map, nullptr);
    });
    FrameId blurb = First(Child(m_view, BLURB_QUEUE));
    Steps(3);
    Inside([&] {
        FrameMouseMsg press = {FRAME_MOUSE_LEFT, 0, 10, 10, 0, FRAME_MOUSE_LEFT, 0};
        IFrame::SendTop(IFrame::Lookup(blurb), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    });
    EXPECT_FALSE(Valid(blurb));
}

// The completion display. Its celebration models are written as the test needs them: one sequence of a chosen length
// (ticks of 100,000 a second).
class GmCompletionTest : public GmNoticeTest {
protected:
    explicit GmCompletionTest(Device device = RECORDER) : GmNoticeTest(device) {}
    void WriteModel(uint32_t fileId, std::vector<std::pair<uint32_t, float>> sequences) {
        FixtureModel model;
        model.geometry.layered = {FixtureLayeredMtl{}};
        model.geometry.layered[0].shaders.clear();
        model.geometry.geosets = {FixtureFlatSquare()};
        model.skeleton.sequences.clear();
        std::sort(sequences.begin(), sequences.end());
        for (const auto& [id, seconds] : sequences) {
            FixtureSequence sequence;
            sequence.id = id;
            sequence.end = (int32_t)(seconds * 100000);
            model.skeleton.sequences.push_back(sequence);
        }
        Inside([&] {
            HFile file = FileOpenArchive(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
            FixtureBytes bytes = FixtureExpandedMain(model);
            FileWrite(file, bytes.data(), (unsigned)bytes.size());
            HandleClose(file);
        });
    }
    FrameId Complete(unsigned msgId, const CharQuestCompleteMsg& msg) {
        Inside([&] { FrameBroadcastMsg(msgId, &msg, nullptr); });
        return Child(m_view, COMPLETION);
    }
    // How long the display lives, in whole seconds (it checks once a second), up to a limit.
    unsigned Lifetime(FrameId display, unsigned limit = 20) {
        unsigned seconds = 0;
        while (Valid(display) && seconds < limit) {
            Advance(1);
            ++seconds;
        }
        return seconds;
    }
};

// A quest completion without rewards shows its notes alone and writes only them to the chat log; its model plays its
// sequence once, and the display goes when nothing is left. The quest bonus's simple reward of value1 and value3
// reads text 64899 and goes to the chat log too.
TEST_F(GmCompletionTest, NotesRewardsAndChatLines) {
    WriteModel(301094, {{0x35E6AE29, 12.5f}});
    WriteModel(301107, {{0x35E6AE29, 1}});
    ASSERT_TRUE(EnterMap(2));
    Listen();
    const std::u16string notes = Id(5);
    const CharQuestCompleteMsg quest = {notes.c_str(), 0, nullptr, 0, 0};
    FrameId display = Complete(UI_MSG_QUEST_COMPLETE, quest);
    ASSERT_NE(display, 0u);
    Inside([&] { EXPECT_EQ(IFrame::Lookup(display)->relation.layer, 6); });
    EXPECT_NE(Child(display, COMPLETION_NOTES), 0u);
    EXPECT_EQ(Child(display, COMPLETION_REWARDS), 0u);
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0], notes);
    EXPECT_EQ(Lifetime(display), 13u); // the model outlives the notes

    s_chat.clear();
    const uint32_t reward[4] = {4, 10, 0, 30};
    const CharQuestCompleteMsg bonus = {nullptr, 1, reward, 0, 0};
    display = Complete(UI_MSG_QUEST_COMPLETE_BONUS, bonus);
    std::u16string expected;
    Inside([&] { expected = TextEncode(64899, 1, 10u, 2, 30u, 0); });
    EXPECT_EQ(CodedOf(Child(display, COMPLETION_REWARDS)), expected);
    EXPECT_EQ(s_chat, std::vector<std::u16string>{expected});
    EXPECT_EQ(Lifetime(display), 9u); // the rewards: 7 s and a 1-second fade
}

// A second completion replaces model and texts and starts their timers again.
TEST_F(GmCompletionTest, SecondCompletionReplacesTheFirst) {
    WriteModel(301094, {{0x35E6AE29, 1}});
    ASSERT_TRUE(EnterMap(2));
    const std::u16string five = Id(5), six = Id(6);
    const CharQuestCompleteMsg first = {five.c_str(), 0, nullptr, 0, 0};
    FrameId display = Complete(UI_MSG_QUEST_COMPLETE, first);
    FrameId notes = Child(display, COMPLETION_NOTES);
    Advance(5);
    const CharQuestCompleteMsg second = {six.c_str(), 0, nullptr, 0, 0};
    EXPECT_EQ(Complete(UI_MSG_QUEST_COMPLETE, second), display);
    EXPECT_FALSE(Valid(notes));
    notes = Child(display, COMPLETION_NOTES);
    EXPECT_EQ(CodedOf(notes), six);
    Advance(6.9f);
    EXPECT_EQ(Opacity(notes), 1.0f);
    Advance(0.2f);
    EXPECT_LT(Opacity(notes), 1.0f);
}

// A mission completed without a medal, both flags gained at once and the party mode off: the primary's sequence,
// the one for after the secondary when that was held already; both chat lines 1235 and 1236.
TEST_F(GmCompletionTest, MissionWithoutMedalPicksItsSequence) {
    WriteModel(9179, {{0xEED59343, 1.5f}, {0xCB8A2E7F, 4.5f}});
    ASSERT_TRUE(EnterMap(1)); // a mission of type 0
    Listen();
    const struct {
        uint32_t held;
        unsigned lifetime;
    } cases[] = {{0, 2}, {CharQuestCompleteMsg::FLAG_SECONDARY, 5}};
    for (const auto& c : cases) {
        s_chat.clear();
        const CharQuestCompleteMsg msg = {nullptr, 0, nullptr, c.held,
                                          CharQuestCompleteMsg::FLAG_PRIMARY | CharQuestCompleteMsg::FLAG_SECONDARY};
        FrameId display = Complete(UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL, msg);
        EXPECT_EQ(Lifetime(display), c.lifetime) << c.held;
        EXPECT_EQ(s_chat, (std::vector<std::u16string>{Id(1235), Id(1236)}));
    }
}

// What no celebration exists for is logged once and dropped: a medal of 4, a reward of kind 5, a medal in a mission
// of a type that has none, notes that are no coded text. The display stays usable.
TEST_F(GmCompletionTest, ServerValuesItCannotShow) {
    WriteModel(175190, {{0x31E4DA33, 1}});
    ASSERT_TRUE(EnterMap(2));
    const uint32_t medal[4] = {1, 1, 2, 3}, kind5[4] = {5, 1, 2, 3};
    const char16_t broken[] = {0x1, 0};
    Complete(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, {nullptr, 1, medal, 4, 0});
    Complete(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, {nullptr, 1, kind5, 1, 0});
    Complete(UI_MSG_QUEST_COMPLETE_BONUS, {broken, 0, nullptr, 0, 0});
    EXPECT_EQ(LogCount("GmQuestComplete"), 3u);
    FrameId display = Complete(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, {nullptr, 1, medal, 1, 0});
    EXPECT_NE(Child(display, COMPLETION_REWARDS), 0u);
    EXPECT_EQ(Lifetime(display), 9u);
}

TEST_F(GmCompletionTest, MedalInAMissionOfAnotherType) {
    ASSERT_TRUE(EnterMap(1)); // type 0: no medals
    const uint32_t medal[4] = {1, 1, 2, 3};
    const std::u16string notes = Id(5);
    FrameId display = Complete(UI_MSG_QUEST_COMPLETE_MISSION_MEDAL, {notes.c_str(), 1, medal, 1, 0});
    EXPECT_EQ(LogCount("no celebration for mission type 0"), 1u);
    EXPECT_EQ(Child(display, COMPLETION_NOTES), 0u);
    EXPECT_LE(Lifetime(display), 1u);
}

// The game server's side: its messages reach the display through the real connection. The feed waits for the
// client's quest request (message 18), sent once the view is made, then sends its script.
class GmNoticeServerTest : public GmCompletionTest {
protected:
    void Feed(uint32_t mission, std::vector<PeerStep> steps, unsigned mapKind = MISSION_MAP_GAME) {
        steps.insert(steps.begin(), PeerExpect(18));
        CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
        ASSERT_TRUE(feed.Start(steps));
        ASSERT_TRUE(EnterMap(mission, mapKind));
        Inside([] { CharMsgSendQuestRequestAgain(1); });
        ASSERT_TRUE(feed.WaitSteps(steps.size() + 2)) << feed.Error();
        ASSERT_TRUE(feed.Finish()) << feed.Error();
    }
    static PeerStep Medal(uint32_t medal, const std::u16string& notes = u"") {
        return PeerSend(150, {PeerWord(medal), PeerText(notes)});
    }
    static PeerStep Reward(uint32_t kind) { return PeerSend(151, PeerWords({kind, 1, 2, 3})); }
};

// A completion the display cannot show, then a sound one: the first is logged (the connection logs one line of a
// message id) and dropped, and the second shows its rewards for 7 s and their 1-second fade. The notice's empty text
// is no notes.
TEST_F(GmNoticeServerTest, CompletionsItCannotShow) {
    WriteModel(175190, {{0x31E4DA33, 1}});
    const struct {
        std::vector<PeerStep> steps;
        const char* logged;
    } cases[] = {{{Medal(4)}, "a medal out of range"}, {{Reward(5), Medal(1)}, "a reward of an unknown kind"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        std::vector<PeerStep> steps = c.steps;
        steps.push_back(Reward(1));
        steps.push_back(Medal(1));
        Feed(2, steps);
        const std::vector<std::string> log = LogLines();
        EXPECT_EQ(Count(log, "GmQuestComplete"), 1u);
        EXPECT_EQ(Count(log, std::string("GmQuestComplete (message 0x10000155): ") + c.logged), 1u);
        FrameId display = Child(m_view, COMPLETION);
        ASSERT_NE(display, 0u);
        EXPECT_EQ(Child(display, COMPLETION_NOTES), 0u);
        FrameId rewards = Child(display, COMPLETION_REWARDS);
        ASSERT_NE(rewards, 0u);
        Advance(6.9f);
        EXPECT_EQ(Opacity(rewards), 1.0f);
        Advance(0.2f);
        EXPECT_LT(Opacity(rewards), 1.0f);
        Inside([&] { FrameDestroy(display); });
    }
}

// Unlocks of a hero, a skill and a map no table holds are logged once each and show no blurb. A label from the
// server carries no duration and stays 4 s.
TEST_F(GmNoticeServerTest, UnlocksOfUnknownIdsAndALabel) {
    const std::u16string title = Id(5);
    Feed(2, {PeerSend(23, PeerWords({CHAR_HEROES, 0, 0, 0, 0})), PeerSend(28, PeerWords({SKILLS, 0})),
             PeerSend(152, PeerWords({MISSIONS, 1})),
             PeerSend(60, {PeerText(title), PeerText(u""), PeerWord(0), PeerWord(0)})});
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(Count(log, "names the unknown id"), 2u);
    EXPECT_EQ(Count(log, "AccountCliSkillUnlock: skill " + std::to_string(SKILLS)), 1u);
    EXPECT_EQ(Child(m_view, BLURB_QUEUE), 0u);

    FrameId label = 0; // the view's newest child
    std::u16string shown;
    Inside([&] {
        label = FrameGetRelative(m_view, FRAME_REL_CHILD_LAST, 0);
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(label, 0), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
        if (coded.Count()) shown = coded.Ptr();
    });
    EXPECT_EQ(shown, title);
    Advance(3.9f);
    EXPECT_EQ(Opacity(label), 1.0f);
    Advance(0.3f);
    EXPECT_LT(Opacity(label), 1.0f);
}

// A cinematic's speaker line carries the label's time in milliseconds: 0 ms shows the default 4 s, 30,000 ms keep
// 30 s, and 400 ms keep no whole second, so that label fades out at once. Each case has a speaker of its own: the
// label of the one before is still fading out beside it. A line whose texts are no coded texts (a damaged script) is
// logged once and shows nothing.
TEST_F(GmNoticeServerTest, SpeechLabelsFromTheServer) {
    constexpr unsigned EFFECTS = 1, LABEL = 4;
    const std::u16string line = Id(6);
    // The script's statements at 0 ms run at its first step, as the view's camera steps it.
    auto play = [&](const std::u16string& who, const std::u16string& what, uint32_t ms) {
        const std::vector<uint8_t> script = CineAsm().Add(76, 1, 0, {who, what, ms}).Bytes();
        Feed(2, {PeerSend(259, {PeerWord((uint32_t)script.size()), PeerBytes(script)}),
                 PeerSend(259, {PeerWord(0), PeerBytes({})}), PeerSend(258, {}), PeerSend(255, {PeerWord(1)})});
        Inside([] {
            Vec3 position, target;
            float fov;
            uint32_t flags;
            CinematicCliUpdate(0.05f, &position, &target, &fov, &flags);
        });
        // The label whose title is the speaker's (a cinematic that starts with word 0 shows a title label too).
        FrameId found = 0;
        Inside([&] {
            FrameId effects = FrameGetChild(m_view, EFFECTS);
            for (FrameId child = FrameGetRelative(effects, FRAME_REL_CHILD_FIRST, 0); child && !found;
                 child = FrameGetRelative(effects, FRAME_REL_CHILD_NEXT, child)) {
                TArray<char16_t> coded;
                if (FrameGetChildCode(child) == LABEL)
                    FrameSendMsg(FrameGetChild(child, 0), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
                if (coded.Count() && coded.Ptr() == who) found = child;
            }
        });
        return found;
    };
    auto end = [&] {
        Inside([] {
            CinematicCliReset();
            FrameBroadcastMsg(UI_MSG_CINEMATIC_END, nullptr, nullptr);
        });
    };
    const struct {
        TextStringId speaker;
        uint32_t ms;
        float fullFor; // seconds at full opacity before the fade
    } cases[] = {{11, 0, 4}, {12, 30000, 30}, {13, 400, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        FrameId label = play(Id(c.speaker), line, c.ms);
        ASSERT_NE(label, 0u);
        Advance(c.fullFor - 0.1f);
        EXPECT_EQ(Opacity(label), 1.0f);
        Advance(0.3f);
        EXPECT_GT(Opacity(label), 0.0f);
        EXPECT_LT(Opacity(label), 1.0f);
        end();
    }

    LogLines();
    EXPECT_EQ(play(u"Ann", line, 2000), 0u);
    EXPECT_EQ(LogCount("Cinematic: a text of statement 76 is no coded text; refused"), 1u);
    Inside([] { CinematicCliReset(); });
}

// A medal on a map whose mission type has no medals is logged and shows nothing.
TEST_F(GmNoticeServerTest, MedalInAMissionOfAnotherType) {
    Feed(1, {Reward(1), Medal(1, Id(5))});
    EXPECT_EQ(LogCount("no celebration for mission type 0"), 1u);
    FrameId display = Child(m_view, COMPLETION);
    EXPECT_EQ(Child(display, COMPLETION_NOTES), 0u);
    EXPECT_LE(Lifetime(display), 1u);
}

// The outpost's label is made with the view; the server's map entry (365) that follows leaves it the only one.
TEST_F(GmNoticeServerTest, MapEntryLabelAfterTheServersEntry) {
    Feed(1, {PeerSend(365, PeerWords({0}))}, MISSION_MAP_OUTPOST);
    std::vector<unsigned> codes = Children(m_view);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0u), 1);
    std::u16string title, name;
    Inside([&] {
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(FrameGetChild(m_view, 0), 0), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
        if (coded.Count()) title = coded.Ptr();
        name = TextEncodeId(ConstMissionGetClientData(1)->name);
    });
    EXPECT_EQ(title, name);
}

// A guild hall's label waits for the player's guild: stored, its hall named and joined through the connection, the
// label names the hall and, below, the guild's name and tag.
TEST_F(GmNoticeServerTest, GuildHallNamesTheGuild) {
    constexpr uint32_t HALL = 3, GUILD = 4, STATUS_WITH_HALL = 40;
    std::vector<PeerValue> store = {PeerWord(GUILD), PeerBytes(std::vector<uint8_t>(16, 2)), PeerText(u"Guild"),
                                    PeerText(u"GT"), PeerWord(STATUS_WITH_HALL)};
    for (uint32_t word : {1, 2, 3, 4, 5, 6, 7, 2, 300, 0}) // cape, faction and standing, store flags
        store.push_back(PeerWord(word));
    Feed(HALL,
         {PeerSend(287, store), PeerSend(301, PeerWords({HALL})),
          PeerSend(279, {PeerWord(GUILD), PeerBytes(std::vector<uint8_t>(16, 2)), PeerWord(5)})},
         MISSION_MAP_OUTPOST);
    std::u16string title, subText, name, guild;
    Inside([&] {
        FrameId label = FrameGetChild(m_view, 0);
        ASSERT_NE(label, 0u);
        TArray<char16_t> coded;
        FrameSendMsg(FrameGetChild(label, 0), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
        if (coded.Count()) title = coded.Ptr();
        FrameSendMsg(FrameGetChild(label, 1), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
        if (coded.Count()) subText = coded.Ptr();
        name = TextEncodeId(ConstMissionGetClientData(HALL)->name);
        guild = TextEncode(510, 7, u"Guild", 8, u"GT", 0u);
    });
    EXPECT_EQ(title, name);
    EXPECT_EQ(subText, guild);
}

// The pictures: the test fonts draw no glyphs, so the texts show as the space they take.
class GmNoticePictureTest : public GmNoticeTest {
protected:
    GmNoticePictureTest() : GmNoticeTest(GLES) {}
};

// A hint in its queue: its panel (flat art), its picture (a square in two halves) left of the text, faded in.
TEST_F(GmNoticePictureTest, HintWithPicture) {
    Inside([] {
        ArchiveWriteTga(151817, {32, 32}, [](unsigned, unsigned) { return 0xFF605030u; });
        ArchiveWriteTga(0x7B0001, {64, 64}, [](unsigned x, unsigned) { return x < 32 ? 0xFF40A040u : 0xFFA04040u; });
    });
    ASSERT_TRUE(EnterMap());
    const std::u16string text = Id(TEXT_100);
    UiMsgHint hint = {};
    hint.id = 1;
    hint.text = text.c_str();
    hint.image = 0x7B0001;
    hint.durationMs = 600000;
    Hint(hint);
    Steps(3);
    Advance(1.5f);
    ExpectPicture("GmHintBox");
}

// A map's unlock blurb in its queue, faded in, on its tip panel (flat art); the map's picture is art the test lacks.
TEST_F(GmNoticePictureTest, UnlockBlurbOfAMap) {
    Inside([] { ArchiveWriteTga(143005, {32, 32}, [](unsigned, unsigned) { return 0xFF506070u; }); });
    ASSERT_TRUE(EnterMap());
    Inside([] {
        const uint32_t map[2] = {3, 1};
        FrameBroadcastMsg(UI_MSG_UNLOCK_BIT_SET, map, nullptr);
    });
    Steps(3);
    Advance(1.5f);
    ExpectPicture("GmUnlockBlurb");
}

// A skill's unlock blurb on its tip panel: the skill's icon (a square in two halves) left of the texts.
TEST_F(GmNoticePictureTest, UnlockBlurbOfASkill) {
    Inside([] {
        ArchiveWriteTga(143005, {32, 32}, [](unsigned, unsigned) { return 0xFF506070u; });
        ArchiveWriteTga(ConstSkillGetData(BLURB_SKILL)->icon, {64, 64},
                        [](unsigned, unsigned y) { return y < 32 ? 0xFFC0A040u : 0xFF4060C0u; });
        ArchiveWriteTga(265556, {256, 256}, [](unsigned, unsigned) { return 0u; }); // frames that leave the icon bare
    });
    ASSERT_TRUE(EnterMap());
    Inside([] {
        const uint32_t skill[2] = {BLURB_SKILL, 0};
        FrameBroadcastMsg(UI_MSG_SKILL_UNLOCKED, skill, nullptr);
    });
    Steps(3);
    Advance(1.5f);
    ExpectPicture("GmUnlockBlurbSkill");
}

// The label of an outpost just entered, both lines faded in. The glyphs are content the test lacks: the lines'
// places are checked instead, centred on the screen.
TEST_F(GmNoticePictureTest, MapEntryLabel) {
    ASSERT_TRUE(EnterMap(1, MISSION_MAP_OUTPOST));
    Advance(7); // both lines faded in; the fade-out starts at 9 s
    ExpectPicture("GmMapEntryLabel");
    FrameId label = Child(m_view, 0);
    ASSERT_NE(label, 0u);
    Inside([&] {
        for (unsigned line : {0u, 1u}) {
            Vec2 at = {}, size = {};
            FrameGetRect(FrameGetChild(label, line), &at, &size, nullptr, nullptr);
            EXPECT_GT(size.x, 0) << line;
            EXPECT_NEAR(at.x + size.x / 2, WINDOW_WIDTH / 2, 0.5f) << line;
            EXPECT_EQ(FrameGetOpacity(FrameGetChild(label, line)), 1.0f) << line;
        }
    });
}

class GmCompletionPictureTest : public GmCompletionTest {
protected:
    GmCompletionPictureTest() : GmCompletionTest(GLES) {}
};

// A quest bonus with notes and a reward line, its celebration model playing a long sequence.
TEST_F(GmCompletionPictureTest, QuestBonus) {
    WriteModel(301107, {{0x35E6AE29, 60}});
    ASSERT_TRUE(EnterMap(2));
    const std::u16string notes = Id(TEXT_100);
    const uint32_t reward[4] = {4, 10, 0, 30};
    Complete(UI_MSG_QUEST_COMPLETE_BONUS, {notes.c_str(), 1, reward, 0, 0});
    Steps(3);
    Advance(1.5f);
    ExpectPicture("GmQuestComplete");
}

} // namespace gm_notice_test
