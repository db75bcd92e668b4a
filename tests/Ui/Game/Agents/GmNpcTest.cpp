// The NPC interaction window on the window bench: the conversation sent by the game server through the real
// connection (the character's and the gadget's messages), opened as the in-game view opens it; the rows and their
// icons, the bottom button, the links of the text, the one answer on the wire, and a hostile server's texts.
#include "Ui/Game/Agents/GmNpc.h"

#include <fstream>

#include "Base/Rtl/Array.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Support/TempDir.h"
#include "Ui/Game/Windows/WindowBench.h"

namespace gm_npc_test {

constexpr uint32_t CMSG_NPC_ANSWER = 59, CMSG_GADGET_ANSWER = 83;
constexpr unsigned WINDOW = 60;

class GmNpcTest : public WindowBench {
protected:
    GmNpcTest() {
        s_test = this;
        Sites("wiki=https://wiki.test\n");
        Inside([&] {
            FrameId opener = FrameCreate(m_owner, 0, 61, OpenerProc, 0, nullptr);
            FrameRegisterMsg(opener, UI_MSG_NPC_INTERACT_OPEN);
            FrameRegisterMsg(opener, UI_MSG_OPEN_URL);
        });
    }
    ~GmNpcTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
        s_test = nullptr;
        Sites("wiki=\n");
    }
    // The deployment's sites, which the addresses of links need.
    void Sites(const char* text) {
        std::ofstream(m_sites.File("Sites.ini")) << text;
        Inside([&] { UrlLoadSites(m_sites.FileW("Sites.ini").c_str()); });
    }
    // The server's NPC text in pieces, then the NPC's interaction.
    std::vector<PeerStep> Talk(AgentId agent, TextStringId text) {
        return {PeerSend(127, {PeerText(Coded(text))}), PeerSend(128, PeerWords({agent}))};
    }
    static PeerStep Answer(uint32_t icon, const std::u16string& text, uint32_t answer, uint32_t extra = 0) {
        return PeerSend(125, {PeerWord(icon), PeerText(text), PeerWord(answer), PeerWord(extra)});
    }
    std::u16string Coded(TextStringId id) {
        std::u16string coded;
        Inside([&] { coded = TextEncodeId(id); });
        return coded;
    }
    FrameId Window() { return Child(m_owner, WINDOW).id; }
    FrameId Panel() {
        FrameId view = Child(Window(), NPC_CHILD_VIEW).id, panel = 0;
        Inside([&] { panel = CtlViewGetContent(view); });
        return panel;
    }
    // The panel's rows of the code, in the order they were made.
    std::vector<FrameId> Rows(unsigned code) {
        FrameId panel = Panel();
        std::vector<FrameId> rows;
        Inside([&] {
            TArray<FrameId> children;
            FrameGetChildren(panel, &children);
            for (unsigned i = 0; i < children.Count(); ++i)
                if (FrameGetChildCode(children[i]) == code) rows.push_back(children[i]);
        });
        return rows;
    }
    // The row's icon image, -1 without one.
    int Icon(FrameId row) {
        int image = -1;
        Inside([&] {
            if (FrameId icon = FrameGetChild(row, NPC_ROW_CHILD_ICON)) image = (int)CtlImageListGetIndex(icon);
        });
        return image;
    }
    // A row made by a message just handled is laid out first.
    void ClickRow(FrameId row) {
        Step();
        Press(row, {5, 5});
        Release(row, {5, 5});
    }
    void UrlOpened() {
        Inside([] { FrameBroadcastMsg(UI_MSG_URL_OPENED, "http://x", nullptr); });
        Step();
    }

    CTempDir m_sites;
    std::vector<std::string> m_opened; // the addresses asked to open

private:
    // The in-game view's part: the window opens with the interaction as its create parameter.
    static unsigned OpenerProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == UI_MSG_OPEN_URL && s_test) s_test->m_opened.push_back((const char*)data);
        if (hdr->msgId == UI_MSG_NPC_INTERACT_OPEN && s_test) {
            if (FrameId old = FrameGetChild(s_test->m_owner, WINDOW)) FrameDestroy(old);
            FrameId window = FrameCreate(s_test->m_owner, 0, WINDOW, NPCInteractProc, (uintptr_t)data, nullptr);
            FrameSetRect(window, {20, 20}, {320, 340});
        }
        return FrameDefProc(hdr, data, result);
    }
    static inline GmNpcTest* s_test;
};

// Rows by icon type (an unknown type without icon), the bottom button of type 12; a link row waits for the
// address's opening to answer, and no click after the first answer sends.
TEST_F(GmNpcTest, CharacterAnswersAndLinks) {
    std::vector<PeerStep> steps = Characters();
    for (PeerStep step : Talk(PLAYER, 5))
        steps.push_back(step);
    for (PeerStep step : {Answer(0, Coded(6), 7), Answer(28, Coded(7), 9, 5), Answer(12, Coded(8), 11),
                          Answer(99, Coded(9), 13), Answer(11, Coded(10), 15)})
        steps.push_back(step);
    ASSERT_TRUE(m_world.Start({{steps, {CMSG_NPC_ANSWER}}})) << m_world.Error();
    ASSERT_TRUE(Window());
    EXPECT_TRUE(Child(Window(), NPC_CHILD_NAME).id);
    EXPECT_TRUE(Child(Window(), NPC_CHILD_BUTTON).id);
    std::vector<FrameId> rows = Rows(NPC_PANEL_CHILD_ANSWER);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Icon(rows[0]), 20);
    EXPECT_EQ(Icon(rows[2]), -1);
    EXPECT_EQ(Icon(rows[3]), 0);
    Inside([&] {
        EXPECT_EQ(GmNpcIconOfType(11).list, 1);
        EXPECT_EQ(GmNpcIconOfType(28).image, 16u);
        EXPECT_EQ(GmNpcIconOfType(12).list, -1);
    });

    // Links 127, 128 and 9 of the text get icons 26, 15 and 11.
    const CtlTextMlLink links[3] = {{127, (char16_t*)u"a"}, {128, (char16_t*)u"b"}, {9, (char16_t*)u"c"}};
    const CtlTextMlLinks list = {links, 3};
    FrameId text = Child(Panel(), NPC_PANEL_CHILD_TEXT).id;
    Inside([&] { FrameNotify(text, CTL_TEXTML_NOTIFY_LINKS, (void*)&list, nullptr); });
    Step();
    std::vector<FrameId> linkRows = Rows(NPC_PANEL_CHILD_LINK);
    ASSERT_EQ(linkRows.size(), 3u);
    Inside([&] {
        EXPECT_EQ(GmNpcIconOfType(26).image, 14u);
        EXPECT_EQ(GmNpcIconOfType(15).image, 2u);
    });
    EXPECT_EQ(Icon(linkRows[0]), 14);
    EXPECT_EQ(Icon(linkRows[1]), 2);
    EXPECT_EQ(Icon(linkRows[2]), 0);
    uint32_t count = 0;
    FrameId panel = Panel();
    Inside([&] { FrameSendMsg(panel, NPC_PANEL_MSG_ROWS, nullptr, &count); });
    EXPECT_EQ(count, 7u);

    ClickRow(rows[1]);
    EXPECT_EQ(m_opened, std::vector<std::string>{"https://wiki.test/wiki/Category:Guides"});
    UrlOpened();
    ClickRow(rows[0]);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields[0].word, 9u);
}

// A gadget's conversation answers with message 83; answer 128 (a closing link) closes without sending.
TEST_F(GmNpcTest, GadgetAnswersAndClosingLink) {
    std::vector<PeerStep> steps = Characters();
    for (PeerStep step : {PeerSend(266, {PeerText(Coded(5))}), PeerSend(267, PeerWords({77})),
                          PeerSend(265, {PeerWord(0), PeerText(Coded(6)), PeerWord(21), PeerWord(0)})})
        steps.push_back(step);
    ASSERT_TRUE(m_world.Start({{steps, {CMSG_GADGET_ANSWER}}})) << m_world.Error();
    ASSERT_TRUE(Window());
    EXPECT_FALSE(Child(Window(), NPC_CHILD_NAME).id); // agent 77 is no gadget here
    std::vector<FrameId> rows = Rows(NPC_PANEL_CHILD_ANSWER);
    ASSERT_EQ(rows.size(), 1u);
    ClickRow(rows[0]);

    const CtlTextMlLink links[1] = {{128, (char16_t*)u"bye"}};
    const CtlTextMlLinks list = {links, 1};
    FrameId text = Child(Panel(), NPC_PANEL_CHILD_TEXT).id;
    Inside([&] { FrameNotify(text, CTL_TEXTML_NOTIFY_LINKS, (void*)&list, nullptr); });
    Step();
    ClickRow(Rows(NPC_PANEL_CHILD_LINK).at(0));
    EXPECT_FALSE(Window());
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields[0].word, 21u);
}

// Another kind sends nothing, by row or by the bottom button; an empty NPC text leaves an empty panel.
TEST_F(GmNpcTest, OtherKindAndEmptyText) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    Inside([&] {
        const CharNpcInteract open = {2, HERO, u""};
        FrameBroadcastMsg(UI_MSG_NPC_INTERACT_OPEN, &open, nullptr);
        const CharNpcDialog row = {3, TextEncodeId(6), 31, 0}, button = {12, TextEncodeId(8), 32, 0};
        FrameBroadcastMsg(UI_MSG_NPC_DIALOG, &row, nullptr);
        FrameBroadcastMsg(UI_MSG_NPC_DIALOG, &button, nullptr);
    });
    Step();
    ASSERT_TRUE(Window());
    EXPECT_EQ(CodedText(Child(Panel(), NPC_PANEL_CHILD_TEXT).id, CTL_TEXTML_MSG_GET_CODED), "");
    ClickRow(Rows(NPC_PANEL_CHILD_ANSWER).at(0));
    FrameId button = Child(Window(), NPC_CHILD_BUTTON).id;
    Inside([&] { CtlBtnClick(button); });
    Step();
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A text decoded after the window's layout lays the window out again: the rows and their texts end where a layout
// with every text present puts them, whichever text comes last. (The rows have no coded text, so nothing but the
// test's answers decodes.)
TEST_F(GmNpcTest, TextsDecodedLateLayOutAsTextsPresentAtOnce) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    const char16_t* texts[] = {u"I would like to trade.",
                               u"An answer without an icon, long enough to wrap over two or three of the row's lines.",
                               u"Goodbye."};
    enum Arrival { AT_ONCE, LATE, LATE_REVERSED };
    auto layout = [&](Arrival arrival) {
        Inside([&] {
            const CharNpcInteract open = {1, PLAYER, u""};
            FrameBroadcastMsg(UI_MSG_NPC_INTERACT_OPEN, &open, nullptr);
            for (uint32_t kind : {0u, 99u, 11u}) {
                const CharNpcDialog row = {kind, nullptr, kind + 1, 0};
                FrameBroadcastMsg(UI_MSG_NPC_DIALOG, &row, nullptr);
            }
        });
        std::vector<FrameId> rows = Rows(NPC_PANEL_CHILD_ANSWER);
        EXPECT_EQ(rows.size(), 3u);
        auto decode = [&](unsigned i) {
            FrameId text = Child(rows[i], NPC_ROW_CHILD_TEXT).id;
            FrameMsgTextDecoded decoded = {0, texts[i]};
            Inside([&] { IFrame::SendTop(IFrame::Lookup(text), FRAME_MSG_TEXT_DECODED, &decoded, nullptr); });
        };
        if (arrival != AT_ONCE) Step();
        for (unsigned n = 0; n < rows.size(); ++n) {
            decode(arrival == LATE_REVERSED ? (unsigned)rows.size() - 1 - n : n);
            if (arrival != AT_ONCE) Step();
        }
        Step();
        std::vector<float> rects; // each row's, then its text's: x, y, width, height
        Inside([&] {
            for (FrameId row : rows) {
                for (FrameId frame : {row, FrameGetChild(row, NPC_ROW_CHILD_TEXT)}) {
                    Vec2 position, size;
                    FrameGetRect(frame, &position, &size, nullptr, nullptr);
                    rects.insert(rects.end(), {position.x, position.y, size.x, size.y});
                }
            }
        });
        FrameId window = Window();
        Inside([&] { FrameDestroy(window); });
        return rects;
    };
    const std::vector<float> atOnce = layout(AT_ONCE);
    ASSERT_EQ(atOnce.size(), 24u);
    EXPECT_GT(atOnce[8 + 7], 2 * atOnce[16 + 7]); // the long answer wraps: its text is taller than two short ones
    EXPECT_EQ(layout(LATE), atOnce);
    EXPECT_EQ(layout(LATE_REVERSED), atOnce);
}

} // namespace gm_npc_test
