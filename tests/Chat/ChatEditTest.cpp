// The chat input line's memory: recalled lines, whisper partners, fragments and the names offered for completion.
#include <gtest/gtest.h>

#include "Chat/ChatRoad.h"
#include "Friend/Friend.h"
#include "Support/UiMsgRecorder.h"

namespace ChatEditTest {

// Calls step the given number of times and narrows each UTF-16 line one unit per char, so only
// ASCII lines compare correctly. A null result becomes "null", which keeps "no line" distinct from
// an empty line.
std::vector<std::string> Recall(const char16_t* (*step)(), unsigned times) {
    std::vector<std::string> lines;
    for (unsigned i = 0; i < times; ++i) {
        const char16_t* line = step();
        lines.push_back(line ? std::string(line, line + StrLen(line)) : "null");
    }
    return lines;
}

std::vector<std::string> Names() {
    TArray<CodedString> list;
    CtChatEditGetNameList(&list);
    std::vector<std::string> names;
    // The names lie back to back in one array, each with its terminator, so the step is the length
    // plus one. An empty list skips the loop.
    for (const CodedString* at = list.Ptr(); at < list.Term(); at += StrLen(at) + 1)
        names.push_back(CodedTree(at));
    return names;
}

class ChatEditTest : public testing::Test {
protected:
    // The edit state lives outside the fixture, so it is cleared on both sides of each test. Both
    // resets run while road exists, since members are built before this body and destroyed after
    // the destructor's.
    ChatEditTest() { CtChatEditReset(); }
    ~ChatEditTest() override { CtChatEditReset(); }

    CChatRoad road;
};

TEST_F(ChatEditTest, HistoryRecallsOlderAndNewer) {
    EXPECT_FALSE(CtChatEditHistoryOlder());
    CtChatEditHistoryReset();
    for (const char16_t* line : {u"A", u"B", u"C"})
        CtChatEditHistoryAdd(line);
    // The fourth step stays on the oldest line, so A repeats. Going newer from A gives B and C,
    // then null once past the newest.
    EXPECT_EQ(Recall(CtChatEditHistoryOlder, 4), (std::vector<std::string>{"C", "B", "A", "A"}));
    EXPECT_EQ(Recall(CtChatEditHistoryNewer, 3), (std::vector<std::string>{"B", "C", "null"}));

    // B recalled and sent unchanged is not stored again; sent anew from a detached cursor it is.
    CtChatEditHistoryReset();
    EXPECT_EQ(Recall(CtChatEditHistoryOlder, 2), (std::vector<std::string>{"C", "B"}));
    CtChatEditHistoryAdd(u"B");
    CtChatEditHistoryReset();
    // C does not come up here: after the unchanged resend, recall resumes at B even though the
    // cursor was reset.
    EXPECT_EQ(Recall(CtChatEditHistoryOlder, 4), (std::vector<std::string>{"B", "A", "A", "A"}));
    CtChatEditHistoryReset();
    CtChatEditHistoryAdd(u"B");
    CtChatEditHistoryReset();
    // C right behind B shows that the history is now A, B, C, B.
    EXPECT_EQ(Recall(CtChatEditHistoryOlder, 2), (std::vector<std::string>{"B", "C"}));

    // The 51st line drops the oldest.
    CtChatEditReset();
    for (unsigned i = 0; i < 51; ++i) {
        char16_t line[8];
        StrPrintf(line, 8, u"%u", i);
        CtChatEditHistoryAdd(line);
    }
    CtChatEditHistoryReset();
    // Index 0 is "50" and index 49 is "1". The two extra steps repeat "1", so "0" is gone.
    std::vector<std::string> all = Recall(CtChatEditHistoryOlder, 52);
    EXPECT_EQ(all.front(), "50");
    EXPECT_EQ(all[49], "1");
    EXPECT_EQ(all.back(), "1");
}

TEST_F(ChatEditTest, WhisperTargetsAndNames) {
    CtChatEditWhisperTargetAdd(u"Ignored"); // disabled: not kept
    EXPECT_FALSE(CtChatEditWhisperTargetGetFirst());
    UiMsgRecorder& recorder = *road.recorder;
    recorder.Listen(UI_MSG_CHAT_NAME_LIST, 0);
    CtChatEditEnable();
    EXPECT_TRUE(recorder.records.empty()); // the empty list did not change
    for (unsigned i = 0; i < 9; ++i) {
        char16_t name[8];
        StrPrintf(name, 8, u"P%u", i);
        CtChatEditWhisperTargetAdd(name);
    }
    // Nine names leave P1 to P8, as eight are kept. P4 is already among them and moves to the
    // front without pushing another out.
    CtChatEditWhisperTargetAdd(u"P4");
    EXPECT_EQ(Names(), (std::vector<std::string>{"8(7:'P4')", "8(7:'P8')", "8(7:'P7')", "8(7:'P6')", "8(7:'P5')",
                                                 "8(7:'P3')", "8(7:'P2')", "8(7:'P1')"}));
    // Nine additions and one move make ten notices.
    EXPECT_EQ(recorder.records.size(), 10u);

    // Friends with a status join through their friend events.
    FriendInit();
    NetFriendResult pal = {};
    pal.value = 1;
    StrCopy(pal.friendName, u"Pal", NET_CHARACTER_NAME_CHARS);
    road.Post(NET_EVENT_FRIEND, pal);
    NetPlayerNotice online = {};
    online.value = 1;
    StrCopy(online.names[0], u"Pal", NET_CHARACTER_NAME_CHARS);
    road.Post(NET_EVENT_PLAYER_NOTICE, online);
    // The friend follows the eight whisper partners, making nine names.
    EXPECT_EQ(Names().back(), "8(7:'Pal')");
    EXPECT_EQ(Names().size(), 9u);
    FriendShutdown();
}

TEST_F(ChatEditTest, FragmentsKeepTheirText) {
    TArray<char16_t> text;
    // Starts true so that the check below proves the getter writes the flag even without a
    // fragment.
    bool hadFocus = true;
    CtChatEditGetMessageFragment(&text, &hadFocus);
    EXPECT_EQ(text.Count(), 1u);
    EXPECT_FALSE(hadFocus);
    CtChatEditSetMessageFragment(u"half a line", true);
    CtChatEditSetWhisperFragment(u"Fox", false);
    CtChatEditGetMessageFragment(&text, &hadFocus);
    EXPECT_EQ(std::u16string(text.Ptr()), u"half a line");
    EXPECT_TRUE(hadFocus);
    // The same array is reused, so the getter must replace its contents, not append. Setting both
    // fragments before reading either shows that they are stored apart.
    CtChatEditGetWhisperFragment(&text, &hadFocus);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Fox");
}

} // namespace ChatEditTest
