// The friends window and the character action menu on the window probe: the friend table filled by the friend events
// of the authentication connection as the network client posts them, the window's groups, names, add boxes and
// status list read back, and the action menu driven by the mouse.
#include "Ui/Game/Social/GmFriendsList.h"

#include <cstring>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Str.h"
#include "Comm/CommCli.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Friend/Friend.h"
#include "Friend/FriendEvents.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/Common/GmCharAction.h"
#include "Ui/Game/WindowProbe.h"

namespace friends_test {

using Lines = std::vector<std::string>;

NetFriendResult Update(uint32_t category, uint8_t idByte, const char16_t* friendName, const char16_t* charName = u"") {
    return FriendEventUpdate(0, category, idByte, friendName, charName);
}

class FriendsTest : public WindowProbe {
protected:
    FriendsTest() {
        Inside([] { FriendInit(); });
    }
    ~FriendsTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            FriendShutdown();
            // Without an authentication connection the requests stay queued in the network client.
            GcTransDestroyAll();
        });
    }

    // An event of the network client as the authentication connection posts it: the header, then the record.
    void Post(unsigned kind, const void* record, unsigned bytes) {
        std::vector<uint8_t> payload(EVENT_MSG_HEADER_BYTES + bytes);
        uint32_t words[2] = {kind, bytes};
        memcpy(payload.data(), &words[0], 4);
        memcpy(payload.data() + 4 + sizeof(void*), &words[1], 4);
        if (bytes) memcpy(payload.data() + EVENT_MSG_HEADER_BYTES, record, bytes);
        Inside(
            [&] { EventDispatchPost(m_context, EVENT_MSG, (unsigned)payload.size(), payload.data(), false, false); });
        Step();
    }
    template <typename T> void Post(unsigned kind, const T& record) { Post(kind, &record, sizeof record); }
    void ServiceReady(uint32_t ready) { Post(NET_EVENT_SESSION, ready); }

    FrameId OpenWindow() {
        FrameId window = Open(FriendsProc, 0, {0, 0}, {300, 480});
        ServiceReady(1);
        return window;
    }
    FrameId List(FrameId window) {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(FrameGetChild(window, FRIENDS_CHILD_CONTENT), 0)); });
        return list;
    }
    FrameId Group(FrameId window, unsigned group) {
        FrameId frame = 0;
        Inside([&] { frame = CtlFrameListGetItemFrameId(List(window), FRIENDS_ITEM_GROUP_FIRST + group); });
        return frame;
    }
    FrameId GroupItem(FrameId window, unsigned group, unsigned code) {
        FrameId frame = 0;
        Inside([&] {
            frame = CtlFrameListGetItemFrameId(FrameGetChild(Group(window, group), FRIENDS_GROUP_CHILD_ITEMS), code);
        });
        return frame;
    }
    // The friend names listed in a group, in order, and "-" for a hidden group.
    std::string Names(FrameId window, unsigned group) {
        std::string names;
        Inside([&] {
            if (!FrameIsShown(Group(window, group))) {
                names = "-";
                return;
            }
            FrameId entries = GroupItem(window, group, FRIENDS_GROUP_ITEM_ENTRIES);
            FrameId item = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_NEXT, code, &item, &code)) {
                const FriendEntry* entry = FriendGet(code);
                if (!names.empty()) names += ",";
                for (const char16_t* c = entry->friendName; *c; ++c)
                    names += (char)*c;
            }
        });
        return names;
    }
    FrameId EntryFrame(FrameId window, unsigned group, const char16_t* name) {
        FrameId frame = 0;
        Inside([&] {
            const FriendEntry* entry = FriendFindByName(name);
            if (entry)
                frame =
                    CtlFrameListGetItemFrameId(GroupItem(window, group, FRIENDS_GROUP_ITEM_ENTRIES), entry->friendId);
        });
        return frame;
    }
    // The entry's action menu chose Rename: the group shows its rename dialog.
    void ChooseRename(FrameId entry) {
        Inside([&] {
            FrameNotify(FrameGetChild(entry, FRIENDS_ENTRY_CHILD_ACTION), GM_CHAR_ACTION_NOTIFY_CHOSEN,
                        (void*)(uintptr_t)CHAR_ACTION_RENAME, nullptr);
        });
        Step();
    }
    std::string NameText(FrameId entry) {
        FrameId text = 0;
        Inside([&] { text = FrameGetChild(entry, FRIENDS_ENTRY_CHILD_NAME); });
        return CodedText(text, CTL_TEXT_MSG_GET_CODED);
    }
    void Type(FrameId edit, const std::u16string& text) {
        Inside([&] {
            FrameSetFocus(edit);
            for (char16_t c : text) {
                FrameMsgKey key = {c, 0, 0};
                IFrame::SendTop(IFrame::Lookup(edit), FRAME_MSG_CHAR, &key, nullptr);
            }
        });
    }
    void Enter(FrameId edit) {
        Inside([&] {
            FrameSetFocus(edit);
            IFrame::KeysKeyDown(OS_KEY_ENTER, 0, 0);
            IFrame::KeysKeyUp(OS_KEY_ENTER, 0, 0);
        });
        Step();
    }
    bool Enabled(FrameId frame) {
        bool enabled = false;
        Inside([&] { enabled = FrameIsEnabled(frame); });
        return enabled;
    }
    // Pal online (status 2), Buddy offline, Grump ignored.
    void Fill() {
        Post(NET_EVENT_FRIEND, Update(1, 1, u"Pal", u"Pal Char"));
        Post(NET_EVENT_PLAYER_NOTICE, FriendEventNotice(2, 1, u"Pal", u"Pal Char"));
        Post(NET_EVENT_FRIEND, Update(1, 2, u"buddy", u"buddy"));
        Post(NET_EVENT_FRIEND, Update(2, 3, u"Grump", u"Grump"));
    }
};

TEST(FriendsGroupsTest, CategoryAndStatusGiveTheGroup) {
    struct Case {
        uint32_t category, status;
        unsigned group;
    };
    const Case cases[] = {
        {1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 0, 1}, {1, 4, 1}, {2, 1, 2}, {3, 0, 3}, {4, 2, 4}, {0, 1, FRIEND_GROUPS}};
    for (const Case& c : cases) {
        FriendEntry entry = {};
        entry.category = c.category;
        entry.status = c.status;
        EXPECT_EQ(GmFriendsListGroupOf(entry), c.group) << c.category << "/" << c.status;
    }
}

TEST(FriendsGroupsTest, NamesSortWithAsciiLettersFolded) {
    EXPECT_LT(GmFriendsListCompareNames(u"alice", u"Bob"), 0);
    EXPECT_GT(GmFriendsListCompareNames(u"bob", u"Alice"), 0);
    EXPECT_EQ(GmFriendsListCompareNames(u"PAL", u"pal"), 0);
    EXPECT_LT(GmFriendsListCompareNames(u"Pa", u"pal"), 0);
    // Only ASCII letters fold: an accented capital keeps its place after the small letters' range.
    EXPECT_NE(GmFriendsListCompareNames(u"\u00C9mile", u"\u00E9mile"), 0);
    EXPECT_LT(GmFriendsListCompareNames(u"zed", u"\u00C9mile"), 0);
}

TEST_F(FriendsTest, TheTableFillsTheGroupsSortedByName) {
    Fill();
    Post(NET_EVENT_FRIEND, Update(1, 4, u"Alf", u"Alf"));
    FrameId window = OpenWindow();
    EXPECT_EQ(Names(window, 0), "Pal");
    EXPECT_EQ(Names(window, 1), "Alf,buddy");
    EXPECT_EQ(Names(window, 2), "Grump");
    EXPECT_EQ(Names(window, 3), "-");
    EXPECT_EQ(Names(window, 4), "-");

    // A character name of its own shows beside the friend name; an equal one shows the name once.
    EXPECT_EQ(NameText(EntryFrame(window, 0, u"Pal")), "489(7:'Pal',8:'Pal Char')");
    EXPECT_EQ(NameText(EntryFrame(window, 1, u"buddy")), "8(7:'buddy')");

    // Coming online moves the entry to the online friends.
    Post(NET_EVENT_PLAYER_NOTICE, FriendEventNotice(1, 2, u"buddy", u"buddy"));
    EXPECT_EQ(Names(window, 0), "buddy,Pal");
    EXPECT_EQ(Names(window, 1), "Alf");
    // Removed by the server: the entry goes.
    Post(NET_EVENT_FRIEND, Update(0, 4, u"Alf", u"Alf"));
    EXPECT_EQ(Names(window, 1), "-");
}

TEST_F(FriendsTest, WithoutTheFriendsServiceThePromptShows) {
    Fill();
    FrameId window = Open(FriendsProc, 0, {0, 0}, {300, 480});
    EXPECT_TRUE(Child(window, FRIENDS_CHILD_REAUTH).id);
    EXPECT_FALSE(Child(window, FRIENDS_CHILD_CONTENT).id);
    ServiceReady(1);
    EXPECT_FALSE(Child(window, FRIENDS_CHILD_REAUTH).id);
    EXPECT_EQ(Names(window, 0), "Pal");
    ServiceReady(0);
    EXPECT_TRUE(Child(window, FRIENDS_CHILD_REAUTH).id);
}

TEST_F(FriendsTest, TheOpenGroupsOutliveTheWindow) {
    Fill();
    FrameId window = OpenWindow();
    FrameId header = GroupItem(window, 1, FRIENDS_GROUP_ITEM_HEADER);
    ASSERT_TRUE(header);
    Inside([&] { FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_OPEN, (void*)0, nullptr); });
    Inside([&] { FrameNotify(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, (void*)0, nullptr); });
    Step();
    auto entriesShown = [&](FrameId w, unsigned group) {
        bool shown = false;
        Inside([&] {
            shown = CtlFrameListIsItemShown(FrameGetChild(Group(w, group), FRIENDS_GROUP_CHILD_ITEMS),
                                            FRIENDS_GROUP_ITEM_ENTRIES);
        });
        return shown;
    };
    EXPECT_FALSE(entriesShown(window, 1));
    EXPECT_TRUE(entriesShown(window, 0));
    Inside([&] { FrameDestroy(window); });
    window = OpenWindow();
    EXPECT_FALSE(entriesShown(window, 1));
    EXPECT_TRUE(entriesShown(window, 2));
    Inside([&] {
        FrameNotify(GroupItem(window, 1, FRIENDS_GROUP_ITEM_HEADER), UI_CTL_GROUP_HEADER_NOTIFY_OPEN, (void*)1,
                    nullptr);
    });
    EXPECT_TRUE(entriesShown(window, 1));
}

TEST_F(FriendsTest, AddBoxesWaitForTheReply) {
    Fill();
    FrameId window = OpenWindow();
    FrameId ignore = GroupItem(window, 2, FRIENDS_GROUP_ITEM_ADD_IGNORE);
    FrameId add = GroupItem(window, 0, FRIENDS_GROUP_ITEM_ADD_FRIEND);
    ASSERT_TRUE(ignore && add);
    // The name of a listed friend typed into the ignore box asks to move that entry, not to add another.
    Type(ignore, u"  pal ");
    Enter(ignore);
    EXPECT_FALSE(Enabled(ignore));
    Post(NET_EVENT_FRIEND, Update(2, 1, u"Pal", u"Pal Char"));
    EXPECT_TRUE(Enabled(ignore));
    EXPECT_EQ(Names(window, 2), "Grump,Pal");
    EXPECT_EQ(Names(window, 0), "") << "the group stays for its add box";
    Inside([&] { EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND), 1u); });

    // A failed request gives the box back with its text.
    Type(add, u"nobody");
    Enter(add);
    EXPECT_FALSE(Enabled(add));
    Broadcast(UI_MSG_FRIEND_LIST_CHANGED, {});
    EXPECT_TRUE(Enabled(add));
    Inside([&] { EXPECT_EQ(CtlEditGetTextLength(add), 6u); });
}

TEST_F(FriendsTest, TheIgnoreBoxGoesAtItsLimit) {
    FrameId window = OpenWindow();
    for (uint8_t i = 0; i < 20; ++i) {
        char16_t name[8] = {u'I', u'g', char16_t(u'a' + i), 0};
        Post(NET_EVENT_FRIEND, Update(2, uint8_t(i + 1), name, name));
    }
    FrameId ignore = GroupItem(window, 2, FRIENDS_GROUP_ITEM_ADD_IGNORE);
    EXPECT_FALSE(Enabled(ignore));
    Inside([&] {
        EXPECT_FALSE(CtlFrameListIsItemShown(FrameGetChild(Group(window, 2), FRIENDS_GROUP_CHILD_ITEMS),
                                             FRIENDS_GROUP_ITEM_ADD_IGNORE));
    });
    Post(NET_EVENT_FRIEND, Update(0, 1, u"Iga", u"Iga"));
    EXPECT_TRUE(Enabled(ignore));
}

TEST_F(FriendsTest, TheStatusListShowsAndSetsTheOwnStatus) {
    FrameId window = OpenWindow();
    FrameId bar = 0;
    Inside([&] { bar = CtlFrameListGetItemFrameId(List(window), FRIENDS_ITEM_STATUS); });
    FrameId list = Child(bar, FRIENDS_STATUS_CHILD_LIST).id;
    ASSERT_TRUE(list);
    Inside([&] {
        FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)1, nullptr);
        EXPECT_EQ(FriendGetMyStatus(), 3u);
        FriendSetMyStatus(2);
    });
    Inside([&] { FrameDestroy(window); });
    window = OpenWindow();
    Inside([&] {
        bar = CtlFrameListGetItemFrameId(List(window), FRIENDS_ITEM_STATUS);
        EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(bar, FRIENDS_STATUS_CHILD_LIST)), 2u);
    });
}

// The service coming back while the window shows its lists leaves it as a new window would be: the table's entries,
// empty add boxes, no rename dialog, the own status as the service holds it.
TEST_F(FriendsTest, TheServiceBackShowsWhatANewWindowWould) {
    Fill();
    FrameId window = OpenWindow();
    FrameId add = GroupItem(window, 0, FRIENDS_GROUP_ITEM_ADD_FRIEND);
    ASSERT_TRUE(add);
    Type(add, u"half");
    FrameId pal = EntryFrame(window, 0, u"Pal");
    ASSERT_TRUE(pal);
    ChooseRename(pal);
    Inside([&] { FriendSetMyStatus(2); });
    ASSERT_TRUE(Child(Group(window, 0), FRIENDS_GROUP_CHILD_RENAME).id);
    Post(NET_EVENT_PLAYER_NOTICE, FriendEventNotice(1, 2, u"buddy", u"buddy"));
    ServiceReady(1);
    EXPECT_EQ(Names(window, 0), "buddy,Pal");
    EXPECT_EQ(Names(window, 1), "-");
    EXPECT_EQ(Names(window, 2), "Grump");
    EXPECT_EQ(NameText(EntryFrame(window, 0, u"Pal")), "489(7:'Pal',8:'Pal Char')");
    EXPECT_FALSE(Child(Group(window, 0), FRIENDS_GROUP_CHILD_RENAME).id);
    Inside([&] {
        EXPECT_EQ(CtlEditGetTextLength(GroupItem(window, 0, FRIENDS_GROUP_ITEM_ADD_FRIEND)), 0u);
        FrameId bar = CtlFrameListGetItemFrameId(List(window), FRIENDS_ITEM_STATUS);
        EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(bar, FRIENDS_STATUS_CHILD_LIST)), 2u);
    });
}

// A line of the action menu made by itself: its action's text with the name, highlighted by message 84, and
// notification 7 when the player releases the button over it.
TEST_F(FriendsTest, ActionLineStandsAlone) {
    const GmCharActionItemCreate create = {CHAR_ACTION_IGNORE, u"Pal"};
    FrameId line = Open(GmCharActionItemProc, (uintptr_t)&create, {10, 10}, {200, 20}, 5);
    FrameId text = Child(line, 0).id;
    std::string expected;
    Inside([&] { expected = CodedTree(TextEncode(441, 7u, u"Pal", 0u)); });
    EXPECT_EQ(CodedText(text, CTL_TEXT_MSG_GET_CODED), expected);
    auto color = [&] {
        uint32_t value = 0;
        Inside([&] { FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &value); });
        return value;
    };
    EXPECT_EQ(color(), 0xFFF0F0F0u);
    Inside([&] { FrameSendMsg(line, GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, (void*)1, nullptr); });
    EXPECT_EQ(color(), 0xFFFFEAB8u);
    Press(line, {5, 5});
    Release(line, {5, 5});
    EXPECT_EQ(Notes(), std::vector<std::string>{"5 7"});
}

TEST_F(FriendsTest, HostileNamesAreCutToTheirField) {
    NetFriendResult full;
    memset(&full, 0x41, sizeof full);
    full.error = 0;
    full.value = 1;
    Post(NET_EVENT_FRIEND, full);
    FrameId window = OpenWindow();
    EXPECT_EQ(NameText(EntryFrame(window, 1, std::u16string(19, u'\x4141').c_str())),
              "8(7:'" + std::string(19, '?') + "')");
}

TEST_F(FriendsTest, RenameChecksTheNameAndShowsTheServersRefusal) {
    Fill();
    FrameId window = OpenWindow();
    FrameId pal = EntryFrame(window, 0, u"Pal");
    ASSERT_TRUE(pal);
    ChooseRename(pal);
    FrameId dialog = Child(Group(window, 0), FRIENDS_GROUP_CHILD_RENAME).id;
    ASSERT_TRUE(dialog);
    FrameId box = Child(dialog, FRIENDS_RENAME_CHILD_NEW).id;
    EXPECT_FALSE(Child(dialog, FRIENDS_RENAME_CHILD_CONFIRM).enabled);
    // The box holds at most the 19 characters of a friend name.
    Type(box, std::u16string(25, u'x'));
    Inside([&] { EXPECT_EQ(CtlEditGetTextLength(box), 19u); });
    Inside([&] { FrameSendMsg(box, CTL_EDIT_MSG_SET_TEXT, (void*)u"Mate", nullptr); });
    Type(box, u"y");
    Step();
    EXPECT_TRUE(Child(dialog, FRIENDS_RENAME_CHILD_CONFIRM).enabled);
    EXPECT_FALSE(Child(dialog, FRIENDS_RENAME_CHILD_ERROR).shown);

    // A result code the client has no text of shows the general error text with the name; the player may retry.
    const char16_t* name = u"Matey";
    FriendRenameMsg refused = {name, 9999};
    Inside([&] { FrameBroadcastMsg(UI_MSG_FRIEND_RENAME_RESULT, &refused, nullptr); });
    Step();
    EXPECT_TRUE(Child(dialog, FRIENDS_RENAME_CHILD_ERROR).shown);
    EXPECT_TRUE(Child(dialog, FRIENDS_RENAME_CHILD_NEW).enabled);
    std::string error = CodedText(Child(dialog, FRIENDS_RENAME_CHILD_ERROR).id, CTL_TEXT_MSG_GET_CODED);
    Inside([&] { EXPECT_EQ(error, std::to_string(CommCliGetErrorText(9999)) + "(7:'Matey')"); });
    FriendRenameMsg done = {name, 0};
    Inside([&] { FrameBroadcastMsg(UI_MSG_FRIEND_RENAME_RESULT, &done, nullptr); });
    Step();
    EXPECT_FALSE(Child(Group(window, 0), FRIENDS_GROUP_CHILD_RENAME).id);
}

// The action menu alone: a drag onto a line reports it, a jitter does not count, the hit test's edges.
class CharActionTest : public WindowProbe {
protected:
    ~CharActionTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    FrameId Button(uint32_t mask) {
        const GmCharActionCreate create = {mask, u"Pal"};
        NoteWords(GM_CHAR_ACTION_NOTIFY_CHOSEN, NOTE_WORD);
        return Open(GmCharActionProc, (uintptr_t)&create, {100, 100}, {32, 16});
    }
    Lines Chosen() {
        Lines chosen;
        for (const std::string& note : Notes())
            if (note.rfind("0 10 ", 0) == 0) chosen.push_back(note);
        return chosen;
    }
    FrameId Menu(FrameId button) { return Child(button, 0).id; }
    // Line 3's rectangle in the button's units.
    MathRect LineRect(FrameId button, unsigned action) {
        MathRect rect = {};
        Inside([&] {
            FrameId menu = FrameGetChild(button, 0);
            FrameId line = CtlFrameListGetItemFrameId(menu, action);
            Vec2 position, size;
            FrameGetRect(line, &position, &size, nullptr, nullptr);
            Vec2 low = FrameMapPoint(menu, position, button);
            rect = {low.x, low.y, low.x + size.x, low.y + size.y};
        });
        return rect;
    }
};

TEST_F(CharActionTest, AMaskWithoutActionsOpensNothing) {
    FrameId button = Button(0x40);
    MouseMsg(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    Step();
    EXPECT_FALSE(Menu(button));
}

TEST_F(CharActionTest, DragOntoALineReportsIt) {
    FrameId button = Button(0x2D);
    MouseMsg(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    Step();
    ASSERT_TRUE(Menu(button));
    // A jitter of under 4 units is no drag: the release reports nothing and the menu stays.
    MouseMsg(button, FRAME_MSG_MOUSE_MOVE, {7, 7});
    MouseMsg(button, FRAME_MSG_MOUSE_UP, {7, 7});
    Step();
    EXPECT_TRUE(Chosen().empty());
    EXPECT_TRUE(Menu(button));
    // Press again: the menu closes, nothing reported; a third press opens it.
    MouseMsg(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    Step();
    EXPECT_FALSE(Menu(button));
    MouseMsg(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    Step();
    MathRect line = LineRect(button, 3);
    ASSERT_GT(line.x1, line.x0);
    Vec2 middle = {(line.x0 + line.x1) / 2, (line.y0 + line.y1) / 2};
    MouseMsg(button, FRAME_MSG_MOUSE_MOVE, middle);
    MouseMsg(button, FRAME_MSG_MOUSE_UP, middle);
    Step();
    EXPECT_EQ(Chosen(), Lines{"0 10 3"});
}

TEST_F(CharActionTest, HitTestsTakeTheLeftAndTopEdges) {
    FrameId button = Button(0x08); // one line: ignore
    MouseMsg(button, FRAME_MSG_MOUSE_DOWN, {5, 5});
    Step();
    MathRect line = LineRect(button, 3);
    ASSERT_GT(line.y1, line.y0);
    MouseMsg(button, FRAME_MSG_MOUSE_MOVE, {5, 40}); // a drag that starts nowhere
    struct Case {
        Vec2 point;
        bool hit;
    };
    const Case cases[] = {
        {{line.x0, line.y1}, true},  // left and top edges
        {{line.x1, line.y1}, false}, // right edge
        {{line.x0, line.y0}, false}, // bottom edge
        {{line.x1 - 0.5f, line.y0 + 0.5f}, true},
    };
    for (const Case& c : cases) {
        MouseMsg(button, FRAME_MSG_MOUSE_UP, c.point);
        EXPECT_EQ(Chosen().size(), c.hit ? 1u : 0u) << c.point.x << "," << c.point.y;
    }
}

} // namespace friends_test
