// The quest log and the task tracker on the window probe, with the character's quests and the mission's objectives
// sent by the game server through the real connection: the steps text, filing and sorting the quests, the first
// selection, abandoning, the tracker's lines, icon and visibility, and hostile input.
#include "Ui/Game/Quest/Quest.h"

#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/StringFile.h"
#include "Support/WaitUntil.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace quest_test {

using Lines = std::vector<std::string>;

constexpr unsigned WINDOW = 59; // the floating window of row 40
constexpr uint32_t NO_MISSION = 877;
constexpr uint32_t INF = 0x7F800000; // +infinity's bits
constexpr unsigned MSG_ADD = 79, MSG_ADD_MARKED = 72, MSG_DETAILS = 75, MSG_REMOVE = 81, MSG_OBJECTIVE = 186,
                   MSG_OBJECTIVE_DONE = 187, MSG_MAP_INFO = 408;
constexpr unsigned CMSG_ABANDON = 17, CMSG_DETAILS = 18, CMSG_CLEAR_ACTIVE = 19, CMSG_SET_ACTIVE = 20;
constexpr TextStringId TEXT_LITERAL = 8;

struct Step {
    std::string text;
    bool done;
    bool operator==(const Step&) const = default;
};
std::vector<Step> Parse(const char16_t* text) {
    std::vector<Step> steps;
    TArray<char16_t> step;
    bool done;
    while (QuestStepsParseNext(&text, &step, &done)) {
        std::string ascii;
        for (const char16_t* c = step.Ptr(); *c; ++c)
            ascii += (char)*c;
        steps.push_back({ascii, done});
    }
    return steps;
}

TEST(QuestSteps, Parse) {
    const std::pair<const char16_t*, std::vector<Step>> cases[] = {
        {u"abc{S}def", {{"abc", false}, {"def", false}}},
        {u"x{s}", {{"x", false}}},
        {u"{s}first{sc}second{s}third", {{"first", false}, {"second", true}, {"third", false}}},
        {u"{SC}", {}},
        {u"", {}},
        {u"a{b{s}c", {{"a", false}, {"{b", false}, {"c", false}}},
    };
    for (const auto& [text, steps] : cases)
        EXPECT_EQ(Parse(text), steps) << std::string(text, text + std::char_traits<char16_t>::length(text));
    // 10,000 steps in 100,000 characters, each read once.
    std::u16string many;
    for (unsigned i = 0; i < 10000; ++i)
        many += u"{s}abcdefg";
    const char16_t* cursor = many.c_str();
    TArray<char16_t> step;
    bool done;
    unsigned count = 0;
    while (QuestStepsParseNext(&cursor, &step, &done))
        count += StrCmp(step.Ptr(), u"abcdefg") == 0;
    EXPECT_EQ(count, 10000u);
}

class QuestTest : public WindowProbe {
protected:
    // The literal text decodes as its parameter; the others stay undecoded.
    QuestTest() : m_strings(16, 1) {
        UsePrefs();
        m_strings.Set(TEXT_LITERAL, u"%str1%");
        m_strings.WriteAll();
        Inside([&] {
            TextSetDownloadFunc([](uint32_t) {}, 16);
            TextSetLanguageFiles(0, 1, m_strings.Names());
        });
    }

    // A coded text showing the literal.
    std::u16string Literal(const std::u16string& text) {
        std::u16string coded;
        Inside([&] {
            TArray<CodedString> buffer;
            TextEncodeTo(&buffer, TEXT_LITERAL, 7, text.c_str(), 0);
            coded = buffer.Ptr();
        });
        return coded;
    }

    PeerStep Quest(uint32_t id, uint32_t flags, const std::u16string& area, const std::u16string& name) {
        return PeerSend(MSG_ADD, {PeerWord(id), PeerWord(flags), PeerText(Literal(area)), PeerText(Literal(name)),
                                  PeerText(u""), PeerWord(NO_MISSION)});
    }
    // A quest made the active one, with a marker or without one (at infinity).
    PeerStep ActiveQuest(uint32_t id, bool marker) {
        uint32_t x = marker ? 0x41200000 : INF, y = marker ? 0x41200000 : INF;
        return PeerSend(MSG_ADD_MARKED,
                        {PeerWord(id), PeerWord(x), PeerWord(y), PeerWord(0), PeerWord(NO_MISSION), PeerWord(0),
                         PeerText(Literal(u"R")), PeerText(Literal(u"Q")), PeerText(u""), PeerWord(NO_MISSION)});
    }
    PeerStep Details(uint32_t id, const std::u16string& steps) {
        return PeerSend(MSG_DETAILS, {PeerWord(id), PeerText(Literal(u"About")), PeerText(Literal(steps))});
    }
    PeerStep Objective(uint32_t key, uint32_t flags, const std::u16string& text) {
        return PeerSend(MSG_OBJECTIVE, {PeerWord(key), PeerWord(flags), PeerText(Literal(text))});
    }
    // The map the player is on: an outpost or a game map.
    static PeerStep Map(bool outpost) { return PeerSend(MSG_MAP_INFO, PeerWords({5, 1, outpost ? 0u : 1u, 0, 0, 0})); }

    FrameId Log() {
        FrameId log = 0;
        Inside([&] {
            log = FrameCreate(m_owner, 0, WINDOW, QuestProc, 0, nullptr);
            FrameSetRect(log, {20, 10}, {600, 400});
        });
        Step();
        return log;
    }
    // The groups in order, each its entries' quest ids in order ("m" the mission), "-" after a closed group's.
    std::string Listed(FrameId log) {
        std::string listed;
        Inside([&] {
            FrameId groups = FrameGetChild(CtlViewGetContent(FrameGetChild(log, QUEST_CHILD_LIST)), 0);
            FrameId group = 0, entry = 0;
            unsigned code = 0, entryCode = 0;
            for (CtlFrameListGetRelatedItem(groups, CTL_FRAME_LIST_FIRST, 0, &group, &code); group;
                 CtlFrameListGetRelatedItem(groups, CTL_FRAME_LIST_NEXT, code, &group, &code)) {
                FrameId entries = FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES);
                listed += "[";
                for (CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_FIRST, 0, &entry, &entryCode); entry;
                     CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_NEXT, entryCode, &entry, &entryCode))
                    listed += entryCode ? std::to_string(entryCode - QUEST_ENTRY_CODE_FIRST) + " " : "m ";
                if (!FrameIsShown(entries)) listed += "-";
                listed += "]";
            }
        });
        return listed;
    }
    QuestTag Selected(FrameId log) {
        QuestTag tag = {};
        FrameId list = Child(log, QUEST_CHILD_LIST).id;
        Inside([&] { FrameSendMsg(list, QUEST_LIST_MSG_GET_SELECTED, nullptr, &tag); });
        return tag;
    }
    QuestTag Shown(FrameId log) {
        QuestTag tag = {QUEST_TYPE_NONE, (uint32_t)-1};
        Inside([&] {
            if (FrameId pane = CtlViewGetContent(FrameGetChild(log, QUEST_CHILD_DETAIL)))
                FrameSendMsg(pane, QUEST_DETAIL_MSG_GET_TAG, nullptr, &tag);
        });
        return tag;
    }
    FrameId Pane(FrameId log) {
        FrameId pane = 0;
        Inside([&] { pane = CtlViewGetContent(FrameGetChild(log, QUEST_CHILD_DETAIL)); });
        return pane;
    }
    // Texts decode once their string files are read, which the file system does in its own time; then the lists
    // sort again.
    template <typename Cond> bool Until(Cond cond) {
        return WaitUntil([&] {
            Inside([] { TextCacheUpdate(0); });
            Step();
            return cond();
        });
    }
    std::string RowsOf(FrameId list) {
        std::string rows;
        Inside([&] {
            FrameId row = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &row, &code); row;
                 CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &row, &code)) {
                TArray<char16_t> text;
                CtlTextMlGetDecodedText(FrameGetChild(row, QUEST_TASK_CHILD_TEXT), &text);
                for (const char16_t* c = text.Ptr(); c && *c; ++c)
                    rows += (char)*c;
                rows += " ";
            }
        });
        return rows;
    }

    CStringFiles m_strings;
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Quests of one area share a group titled by the first added, guide quests first and then names by UTF-16 units; a
// closed group stays closed over a new window; a quest sent again with another area is filed there too, and its
// removal takes it out of every group, with the group it alone held.
TEST_F(QuestTest, Filing) {
    std::vector<PeerStep> quests = {Quest(1, 0x40, u"Ru", u"Zeta"), Quest(2, 0, u"Ru", u"ant"),
                                    Quest(3, 0x4, u"Ru", u"bee"), Quest(4, 0x20, u"Ke", u"cat")};
    std::vector<PeerStep> moved = {Quest(2, 0, u"Ke", u"ant")};
    ASSERT_TRUE(m_world.Start(
        {{quests, {}}, {moved, {}, {CMSG_DETAILS, CMSG_SET_ACTIVE}}, {{PeerSend(MSG_REMOVE, PeerWords({2}))}, {}}}))
        << m_world.Error();
    FrameId log = Log();
    EXPECT_TRUE(Until([&] { return Listed(log) == "[4 ][3 1 2 ]"; })) << Listed(log);
    EXPECT_EQ(Selected(log).questType, QUEST_TYPE_NONE);
    EXPECT_FALSE(Child(log, QUEST_CHILD_ABANDON).shown);

    // Closing the group outlives the window.
    std::u16string ruinsName = Literal(u"Ru");
    Inside([&] {
        FrameId groups = FrameGetChild(CtlViewGetContent(FrameGetChild(log, QUEST_CHILD_LIST)), 0);
        FrameId ruins = CtlFrameListGetItemFrameId(groups, StrHash(ruinsName.c_str()));
        CtlBtnClick(FrameGetChild(FrameGetChild(ruins, QUEST_GROUP_CHILD_HEADER), 0));
        FrameDestroy(log);
    });
    log = Log();
    EXPECT_TRUE(Until([&] { return Listed(log) == "[4 ][3 1 2 -]"; })) << Listed(log);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(Until([&] { return Listed(log) == "[4 ][3 1 2 -][2 ]"; })) << Listed(log);
    EXPECT_EQ(Selected(log).challengeCode, 2u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Listed(log), "[4 ][3 1 -]");
    EXPECT_EQ(Selected(log).questType, QUEST_TYPE_NONE);
    EXPECT_EQ(Shown(log).questType, QUEST_TYPE_NONE);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({2}));
    EXPECT_EQ(sent[1].fields, PeerWords({2, 1}));
}

// An entry answers its tag, its names and whether it is a guide quest; the selected entry's highlight shows it
// selected, and the mouse over an entry highlights it.
TEST_F(QuestTest, EntriesAnswerAndShowTheSelection) {
    ASSERT_TRUE(m_world.Start({{{ActiveQuest(7, true), Details(7, u"{s}go"), Quest(8, 0x4, u"R", u"G")}, {}}}))
        << m_world.Error();
    FrameId log = Log();
    ASSERT_TRUE(Until([&] { return Listed(log) == "[8 7 ]"; })) << Listed(log);
    FrameId entries = 0;
    Inside([&] {
        FrameId groups = FrameGetChild(CtlViewGetContent(FrameGetChild(log, QUEST_CHILD_LIST)), 0);
        FrameId group = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(groups, CTL_FRAME_LIST_FIRST, 0, &group, &code);
        entries = FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES);
    });
    const FrameId active = Child(entries, QUEST_ENTRY_CODE_FIRST + 7).id,
                  guide = Child(entries, QUEST_ENTRY_CODE_FIRST + 8).id;
    ASSERT_TRUE(active && guide);
    QuestTag tag = {};
    uint32_t isGuide = 0;
    std::string coded;
    Inside([&] {
        FrameSendMsg(active, QUEST_ENTRY_MSG_GET_TAG, nullptr, &tag);
        FrameSendMsg(guide, QUEST_ENTRY_MSG_IS_GUIDE, nullptr, &isGuide);
        const CodedString* name = nullptr;
        FrameSendMsg(guide, QUEST_ENTRY_MSG_GET_CODED_NAME, nullptr, &name);
        coded = CodedTree(name);
    });
    EXPECT_EQ(tag.questType, QUEST_TYPE_CHALLENGE);
    EXPECT_EQ(tag.challengeCode, 7u);
    EXPECT_EQ(isGuide, 1u);
    EXPECT_EQ(coded, "8(7:'G')");
    EXPECT_EQ(Selected(log).challengeCode, 7u);
    // The names decode in the file system's own time; the entries take their height from them, and the list then
    // lays them out one below the other.
    ASSERT_TRUE(Until([&] {
        const ChildState a = Child(entries, QUEST_ENTRY_CODE_FIRST + 7), g = Child(entries, QUEST_ENTRY_CODE_FIRST + 8);
        return a.size.y > 0 && g.size.y > 0 && std::abs(a.position.y - g.position.y) >= std::min(a.size.y, g.size.y);
    }));
    std::u16string decoded;
    Inside([&] {
        TArray<char16_t> text;
        FrameSendMsg(active, QUEST_ENTRY_MSG_GET_DECODED_NAME, nullptr, &text);
        if (text.Count()) decoded = text.Ptr();
    });
    EXPECT_EQ(decoded, u"Q");
    // The highlight of the entry under the mouse lights; choosing the other entry moves the selection's.
    const FrameId activeMark = Child(active, QUEST_ENTRY_CHILD_SELECTION).id;
    const FrameId guideMark = Child(guide, QUEST_ENTRY_CHILD_SELECTION).id;
    MoveTo(active, {5, 5});
    Watch(guideMark, {GM_CTL_SELECTION_MSG_HIGHLIGHT, GM_CTL_SELECTION_MSG_SELECT});
    // The mouse stays on the guide entry as a player's would, until the frames under it are those laid out last.
    Lines heard;
    ASSERT_TRUE(Until([&] {
        MouseAt(guide, WM_MOUSEMOVE, {5, 5});
        for (const std::string& line : Watched())
            heard.push_back(line);
        return !heard.empty();
    }));
    EXPECT_EQ(heard, Lines{"0 84 1"});
    Watch(activeMark, {GM_CTL_SELECTION_MSG_SELECT});
    const FrameId list = Child(log, QUEST_CHILD_LIST).id;
    Inside([&] {
        const QuestTag tag = {QUEST_TYPE_CHALLENGE, 8};
        FrameSendMsg(list, QUEST_LIST_MSG_SELECT, (void*)&tag, nullptr);
    });
    EXPECT_EQ(Watched(), (Lines{"0 85 0", "0 85 1"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The first selection: a marked active quest; else the objectives when there are any; else the active quest; else
// nothing. Selecting the mission entry clears the active quest; the active quest itself sends nothing.
struct FirstCase {
    bool active, marker, objectives;
    uint32_t type, code;
    std::vector<uint32_t> sent;
};
class QuestFirstTest : public QuestTest, public testing::WithParamInterface<FirstCase> {};

TEST_P(QuestFirstTest, Selects) {
    const FirstCase& c = GetParam();
    std::vector<PeerStep> state = {c.active ? ActiveQuest(7, c.marker) : Quest(7, 0, u"R", u"Q"), Details(7, u"{s}go")};
    if (c.objectives) state.push_back(Objective(1, 1, u"A"));
    ASSERT_TRUE(m_world.Start({{state, c.sent}})) << m_world.Error();
    FrameId log = Log();
    QuestTag selected = Selected(log);
    EXPECT_EQ(selected.questType, c.type);
    EXPECT_EQ(selected.challengeCode, c.code);
    EXPECT_EQ(Shown(log).questType, c.type);
    EXPECT_EQ(Child(log, QUEST_CHILD_ABANDON).shown, c.type == QUEST_TYPE_CHALLENGE);
    EXPECT_EQ(m_world.Finish().size(), c.sent.size()) << m_world.Error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuestFirstTest,
    testing::Values(FirstCase{true, true, true, QUEST_TYPE_CHALLENGE, 7, {}},
                    FirstCase{true, false, true, QUEST_TYPE_MISSION, (uint32_t)-1, {CMSG_CLEAR_ACTIVE}},
                    FirstCase{true, false, false, QUEST_TYPE_CHALLENGE, 7, {}},
                    FirstCase{false, false, true, QUEST_TYPE_MISSION, (uint32_t)-1, {CMSG_CLEAR_ACTIVE}},
                    FirstCase{false, false, false, QUEST_TYPE_NONE, (uint32_t)-1, {}}));

// The detail of a quest: its steps, completed ones greyed; the mission's objectives with theirs.
TEST_F(QuestTest, Details) {
    std::vector<PeerStep> state = {ActiveQuest(7, true), Details(7, u"abc{S}def{sc}old"), Objective(1, 1, u"A"),
                                   Objective(2, 3, u"B")};
    ASSERT_TRUE(m_world.Start({{state, {CMSG_CLEAR_ACTIVE}}})) << m_world.Error();
    FrameId log = Log();
    FrameId steps = Child(Pane(log), QUEST_DETAIL_CHILD_STEPS).id;
    EXPECT_TRUE(Until([&] { return RowsOf(steps) == "abc def old "; })) << RowsOf(steps);
    // The mission entry: a click on it clears the active quest.
    QuestTag mission = {QUEST_TYPE_MISSION, (uint32_t)-1};
    Send(Child(log, QUEST_CHILD_LIST).id, QUEST_LIST_MSG_SELECT, &mission);
    EXPECT_EQ(Shown(log).questType, QUEST_TYPE_MISSION);
    FrameId objectives = 0;
    FrameId missionPane = Pane(log);
    Inside([&] { objectives = CtlViewGetContent(FrameGetChild(missionPane, 0)); });
    EXPECT_TRUE(Until([&] { return RowsOf(objectives) == "A B "; })) << RowsOf(objectives);
    EXPECT_TRUE(Child(Child(objectives, 1).id, QUEST_TASK_CHILD_BULLET).id);
    EXPECT_EQ(m_world.Finish().size(), 1u) << m_world.Error();
}

// The abandon button: disabled with its reason outside an outpost or for a quest that forbids it, hidden for the
// mission's quests; worked out again on a map change. Confirming sends message 17; a removal closes the box; a
// quest the server removed meanwhile sends nothing.
TEST_F(QuestTest, Abandon) {
    std::vector<PeerStep> state = {Quest(1, 0, u"R", u"A"), Quest(2, 0x8, u"R", u"B"), Quest(3, 0x10, u"R", u"C"),
                                   Details(1, u"{s}a"),     Details(2, u"{s}a"),       Details(3, u"{s}a")};
    ASSERT_TRUE(m_world.Start({{state, {CMSG_SET_ACTIVE, CMSG_SET_ACTIVE, CMSG_SET_ACTIVE, CMSG_SET_ACTIVE}},
                               {{Map(true)}, {CMSG_ABANDON}},
                               {{PeerSend(MSG_REMOVE, PeerWords({1}))}, {}}}))
        << m_world.Error();
    FrameId log = Log();
    auto select = [&](uint32_t id) {
        QuestTag tag = {QUEST_TYPE_CHALLENGE, id};
        Send(Child(log, QUEST_CHILD_LIST).id, QUEST_LIST_MSG_SELECT, &tag);
        Step();
    };
    FrameId button = Child(log, QUEST_CHILD_ABANDON).id;
    select(1);
    EXPECT_TRUE(Child(log, QUEST_CHILD_ABANDON).shown);
    EXPECT_FALSE(Child(log, QUEST_CHILD_ABANDON).enabled);
    EXPECT_EQ(Tip(button), "1119");
    // A click that reaches the button off an outpost does nothing.
    Inside([&] { FrameNotify(button, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); });
    EXPECT_FALSE(Child(log, QUEST_CHILD_CONFIRM).id);
    select(2);
    EXPECT_FALSE(Child(log, QUEST_CHILD_ABANDON).enabled);
    EXPECT_EQ(Tip(button), "73947");
    select(3);
    EXPECT_FALSE(Child(log, QUEST_CHILD_ABANDON).shown);
    select(1);

    // Entering an outpost enables the button of the quest still selected.
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Broadcast(UI_MSG_MAP_ENTERED, {});
    EXPECT_TRUE(Child(log, QUEST_CHILD_ABANDON).enabled);
    Inside([&] { FrameNotify(button, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); });
    FrameId box = Child(log, QUEST_CHILD_CONFIRM).id;
    ASSERT_TRUE(box);
    Send(Child(box, DLG_MSG_CHILD_BTN_5).id, FRAME_MSG_EX, nullptr);
    // A box left open closes when the server removes its quest, abandoning nothing.
    Inside([&] { FrameNotify(button, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); });
    ASSERT_TRUE(Child(log, QUEST_CHILD_CONFIRM).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(Child(log, QUEST_CHILD_CONFIRM).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 5u) << m_world.Error();
    EXPECT_EQ(sent[4].id, CMSG_ABANDON);
    EXPECT_EQ(sent[4].fields, PeerWords({1}));
}

// Hostile server: quest ids from 0x7FFFFFFF are not listed, a change for a quest the list does not hold selects
// nothing, and a detail the server still owes is asked for again at most once a second.
TEST_F(QuestTest, HostileServer) {
    std::vector<PeerStep> state = {Quest(0x7FFFFFFF, 0, u"R", u"Bad"), Quest(5, 0, u"R", u"Five")};
    ASSERT_TRUE(m_world.Start({{state, {}}, {{}, {CMSG_DETAILS, CMSG_SET_ACTIVE}}, {{}, {CMSG_DETAILS}}}))
        << m_world.Error();
    FrameId log = Log();
    EXPECT_EQ(Listed(log), "[5 ]");
    Broadcast(UI_MSG_QUEST_CHANGED, {0x7FFFFFFF, 0, 0, 0, 0, NO_MISSION, 0});
    EXPECT_EQ(Selected(log).questType, QUEST_TYPE_NONE);
    EXPECT_EQ(Shown(log).questType, QUEST_TYPE_NONE);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    QuestTag five = {QUEST_TYPE_CHALLENGE, 5};
    Send(Child(log, QUEST_CHILD_LIST).id, QUEST_LIST_MSG_SELECT, &five);
    // The server announces the detail without filling it: asked again once a second has passed.
    Broadcast(UI_MSG_QUEST_TASK_UPDATE, {5, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    FakeClock::Advance(1000);
    Step();
    Broadcast(UI_MSG_QUEST_TASK_UPDATE, {5, 0, 0, 0, 0, 0, 0});
    Broadcast(UI_MSG_QUEST_TASK_UPDATE, {5, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Shown(log).challengeCode, 5u);
    EXPECT_EQ(m_world.Finish().size(), 3u) << m_world.Error();
}

// Quest texts that are not coded strings are kept empty with a log line: the log and the tracker show the quest
// without them.
TEST_F(QuestTest, TextsThatAreNotCoded) {
    std::vector<PeerStep> state = {ActiveQuest(9, true),
                                   PeerSend(MSG_DETAILS, {PeerWord(9), PeerText(u"plain"), PeerText(u"{s}plain")})};
    ASSERT_TRUE(m_world.Start({{state, {}}})) << m_world.Error();
    FrameId log = Log();
    FrameId tracker = Open(QuestTaskTrackerProc, 0, {700, 100}, {275, 356});
    Step();
    EXPECT_EQ(Listed(log), "[9 ]");
    EXPECT_EQ(Shown(log).challengeCode, 9u);
    EXPECT_TRUE(Child(Child(tracker, QUEST_TRACKER_CHILD_ENTRY).id, QUEST_TRACKER_ENTRY_CHILD_ICON).shown);
    Inside([] {
        CharQuestDetails details;
        ASSERT_TRUE(CharCliGetQuestDetails(9, &details));
        EXPECT_FALSE(details.detail1[0] || details.detail2[0]);
    });
    EXPECT_FALSE(ErrorLines({u"Quest: a text that is not a coded string"}).empty());
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The tracker: up to three open objectives under the mission's name with the mission's picture, taking precedence
// over the active quest, and nothing once all are done; the icon on the side of the screen's middle; the
// preferences that hide it.
TEST_F(QuestTest, TrackerObjectives) {
    std::vector<PeerStep> objectives = {Objective(1, 0, u"A"), Objective(2, 2, u"B"), Objective(3, 0, u"C")};
    std::vector<PeerStep> done = {ActiveQuest(7, true), PeerSend(MSG_OBJECTIVE_DONE, PeerWords({1})),
                                  PeerSend(MSG_OBJECTIVE_DONE, PeerWords({3}))};
    ASSERT_TRUE(m_world.Start({{objectives, {}}, {done, {}}})) << m_world.Error();
    FrameId tracker = Open(QuestTaskTrackerProc, 0, {700, 100}, {275, 356});
    FrameId entry = Child(tracker, QUEST_TRACKER_CHILD_ENTRY).id;
    FrameId label = Child(entry, QUEST_TRACKER_ENTRY_CHILD_LABEL).id;
    EXPECT_EQ(CodedText(label, CTL_TEXTML_MSG_GET_CODED), "79593(10:[79592(10:[1],11:[8(7:'A')])],11:[8(7:'C')])");
    EXPECT_TRUE(Child(entry, QUEST_TRACKER_ENTRY_CHILD_ICON).shown);
    // Right of the middle: the icon at the right edge, the label at the left.
    Step();
    EXPECT_EQ(Child(entry, QUEST_TRACKER_ENTRY_CHILD_ICON).position.x, 275 - 32);
    EXPECT_EQ(Child(entry, QUEST_TRACKER_ENTRY_CHILD_LABEL).position.x, 0);
    Inside([&] { FrameSetRect(tracker, {20, 100}, {275, 356}); });
    Step();
    Step();
    EXPECT_EQ(Child(entry, QUEST_TRACKER_ENTRY_CHILD_ICON).position.x, 0);
    EXPECT_EQ(Child(entry, QUEST_TRACKER_ENTRY_CHILD_LABEL).position.x, 42);

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(CodedText(label, CTL_TEXTML_MSG_GET_CODED), "1");
    EXPECT_FALSE(Child(entry, QUEST_TRACKER_ENTRY_CHILD_ICON).shown);

    // Window preference 35 hides the entry; 14 shows the guide only with the gamepad feature.
    for (bool gamepad : {false, true}) {
        static bool s_gamepad;
        s_gamepad = gamepad;
        ClientFeatureSetSwitches([](const char16_t* name, bool) { return s_gamepad || StrCmp(name, u"Gamepad"); });
        Inside([] {
            PrefSetWindowVisible(35, false);
            PrefSetWindowVisible(14, !s_gamepad);
            PrefSetWindowVisible(14, true);
        });
        Step();
        EXPECT_FALSE(Child(tracker, QUEST_TRACKER_CHILD_ENTRY).shown);
        EXPECT_EQ(Child(tracker, QUEST_TRACKER_CHILD_GUIDE).shown, gamepad);
    }
    ClientFeatureSetSwitches(MissionCliGetFeatureValue);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The active quest's name over its first three open steps; completed steps do not count.
TEST_F(QuestTest, TrackerSteps) {
    std::vector<PeerStep> quest = {ActiveQuest(7, true), Details(7, u"{s}1{sc}x{s}2{s}3{s}4{s}5")};
    ASSERT_TRUE(m_world.Start({{quest, {}}})) << m_world.Error();
    FrameId tracker = Open(QuestTaskTrackerProc, 0, {700, 100}, {275, 356});
    FrameId label = Child(Child(tracker, QUEST_TRACKER_CHILD_ENTRY).id, QUEST_TRACKER_ENTRY_CHILD_LABEL).id;
    const std::string lines = "79593(10:[79593(10:[79592(10:[8(7:'Q')],8:'1')],8:'2')],8:'3')";
    EXPECT_TRUE(Until([&] { return CodedText(label, CTL_TEXTML_MSG_GET_CODED) == lines; }))
        << CodedText(label, CTL_TEXTML_MSG_GET_CODED);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace quest_test
