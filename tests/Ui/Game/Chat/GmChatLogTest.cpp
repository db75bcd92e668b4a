// The chat log: what players wrote kept literal with template codes as links (and hostile lines read within their
// ends), colours by channel, the full log reusing its oldest line, restored lines shown only while expanded, and
// the time in front of every stored line when the preference changes.
#include <gtest/gtest.h>

#include <string>

#include "Account/Cli/AccountCli.h"
#include "Chat/Chat.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/StringFile.h"
#include "Support/WaitUntil.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Chat/GmChatLocal.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_chat_log_test {

constexpr TextStringId TEXT_LITERAL = 8, TEXT_LINE = 1643;

class GmChatLogTest : public WindowProbe {
protected:
    GmChatLogTest() {
        m_strings.Set(1, u"");
        m_strings.Set(TEXT_LITERAL, u"%str1%");
        m_strings.Set(100270, u"[%str2%]");
        m_strings.Set(TEXT_LINE, u"<a=1>%str1%</a>: <quote>%str2%");
        m_strings.WriteAll();
        UsePrefs();
        Inside([&] {
            TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
            TextSetLanguageFiles(0, m_strings.FileCount(), m_strings.Names());
            ChatSetPrefs(PrefLendChat());
            CtChatInit();
            CtChatLogSetReady();
        });
    }
    ~GmChatLogTest() override {
        Inside([] {
            CtChatShutdown();
            CharHandOvers::Install();
        });
    }
    static constexpr unsigned STRINGS_PER_FILE = 4096;
    CStringFiles m_strings{STRINGS_PER_FILE, 25};
    static std::u16string SkillCode() {
        AccountTemplateDataSkill skill = {};
        skill.profPrimary = 1;
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
        AccountCliTemplateEncodeSkill(skill, code);
        return code;
    }
    FrameId List(FrameId log) {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(log, 0)); });
        return list;
    }
    // The list's line frames, oldest first.
    std::vector<FrameId> Lines(FrameId log) {
        std::vector<FrameId> lines;
        Inside([&] {
            FrameId list = CtlViewGetContent(FrameGetChild(log, 0)), item = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            for (; item; CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
                lines.push_back(item);
        });
        return lines;
    }
    void Say(unsigned commType, const char16_t* text) {
        Inside([&] {
            const CharChatText msg = {commType, TextEncode(TEXT_LITERAL, 7u, text, 0u), 0};
            FrameBroadcastMsg(UI_MSG_CHAT_LOG_TEXT, &msg, nullptr);
        });
    }
};

std::u16string Num(size_t n) {
    std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

void NoDisclaimer(void*, unsigned type, TArray<char16_t>* text) {
    const char16_t* note = type ? u"" : u"Skill ";
    for (const char16_t* c = note; *c; ++c)
        text->Add(*c);
    text->Add(0);
}

// Player text behind "<quote>" stays literal; comm type 11 splits paragraph marks up to the first other mark;
// template codes become three links on every comm type but 3 and 12, and a bracket that is no template ends the
// scan. Hostile lines (a lone "<", "[" without ";" or "]") come out as literal text.
TEST_F(GmChatLogTest, RewriteKeepsPlayerTextLiteral) {
    std::u16string code;
    Inside([&] { code = SkillCode(); });
    const std::u16string link = u"<a=2 color=@Quest>[Skill </a><a=2 color=" + std::u16string(u"4292927712") +
                                u"><quote=3>Bar</a><a=2 color=@Quest>]</a>";
    struct Case {
        unsigned commType;
        std::u16string in, out;
        unsigned links;
    };
    const Case cases[] = {
        {0, u"Bob: hello", u"Bob: hello", 0}, // nothing a player wrote
        {0, u"Bob: <quote>hi <b>", u"Bob: <quote=6>hi <b>", 0},
        {0, u"Bob: <quote>", u"Bob: ", 0},
        {11, u"A<quote>one<p>two<x>three<p>", u"A<quote=3>one<quote=14>two<x>three<p>", 0},
        {11, u"A<quote>x [Bar;" + code + u"] y", u"A<quote=2>x " + link + u"<quote=2> y", 1},
        {3, u"A<quote>[Bar;" + code + u"]", u"A<quote=" + Num(6 + code.size()) + u">[Bar;" + code + u"]", 0},
        {12, u"A<quote>[Bar;" + code + u"]", u"A<quote=" + Num(6 + code.size()) + u">[Bar;" + code + u"]", 0},
        {11, u"A<quote>[Bar;" + code + u"][x;zz]", u"A" + link + u"<quote=6>[x;zz]", 1},
        {11, u"A<quote>[x;zz][Bar;" + code + u"]", u"A<quote=" + Num(12 + code.size()) + u">[x;zz][Bar;" + code + u"]",
         0},
        {0, u"<quote>[", u"<quote=1>[", 0},
        {0, u"<quote>[a;", u"<quote=3>[a;", 0},
        {0, u"<quote>[;x]", u"<quote=4>[;x]", 0},
        {0, u"<quote><", u"<quote=1><", 0},
        {11, u"<quote><p", u"<quote=2><p", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
        std::u16string out;
        unsigned links = 0;
        Inside([&] {
            TArray<char16_t> text;
            for (char16_t ch : c.in)
                text.Add(ch);
            text.Add(0);
            GmChatTemplateLinks found;
            GmChatLogRewrite(c.commType, &text, &found, NoDisclaimer, nullptr);
            out = text.Ptr();
            links = found.links.Count();
        });
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(links, c.links);
    }
}

TEST_F(GmChatLogTest, ColoursByCommType) {
    const struct {
        unsigned commType;
        uint32_t text, accent;
    } cases[] = {{9, 0xFFE0E0E0, 0xFF00FF60}, {15, 0xFFCCCCCC, 0xFFCCCCCC}, {3, 0xFFFFFFFF, 0xFFFFFF80}};
    for (const auto& c : cases) {
        const GmChatColors colors = GmChatCommColors(c.commType);
        EXPECT_EQ(colors.text, c.text) << c.commType;
        EXPECT_EQ(colors.accent, c.accent) << c.commType;
    }
}

// The 513th line reuses the oldest line's frame; errors (comm type 7) never reach the log.
TEST_F(GmChatLogTest, FullLogReusesTheOldestLine) {
    FrameId log = Open(GmChatLogProc, 0, {0, 0}, {400, 200});
    Say(7, u"error");
    EXPECT_TRUE(Lines(log).empty());
    for (unsigned i = 0; i < CHAT_LOG_SIZE; ++i)
        Say(3, u"line");
    std::vector<FrameId> lines = Lines(log);
    ASSERT_EQ(lines.size(), CHAT_LOG_SIZE);
    Say(9, u"newest");
    std::vector<FrameId> after = Lines(log);
    ASSERT_EQ(after.size(), CHAT_LOG_SIZE);
    EXPECT_EQ(after.back(), lines.front());
    EXPECT_EQ(after.front(), lines[1]);
}

// A hostile server line, as the character client hands it over: a speaker's name of 300 characters, and words with
// mark-up and a template bracket left open, on a comm type past the colour table. The line shows the whole name and
// the words as literal text once its string file is read (the file system reads in its own time, the text cache
// hands the text on when pumped).
TEST_F(GmChatLogTest, HostileServerLineStaysLiteral) {
    FrameId log = Open(GmChatLogProc, 0, {0, 0}, {400, 200});
    const std::u16string name(300, u'n'), said = u"<b [x; y <";
    Inside([&] {
        const CharChatServerText msg = {20, TextEncode(TEXT_LITERAL, 7u, said.c_str(), 0u), name.c_str(), nullptr};
        FrameBroadcastMsg(UI_MSG_CHAT_LOG_SERVER_TEXT, &msg, nullptr);
    });
    std::vector<FrameId> lines = Lines(log);
    ASSERT_EQ(lines.size(), 1u);
    const std::u16string expected = u"<a=1>" + name + u"</a>: <quote=" + Num(said.size()) + u">" + said;
    std::u16string shown;
    EXPECT_TRUE(WaitUntil([&] {
        Inside([&] {
            TextCacheUpdate(0);
            TArray<char16_t> decoded;
            CtlTextMlGetDecodedText(FrameGetChild(lines[0], 0), &decoded);
            shown = decoded.Count() ? decoded.Ptr() : u"";
        });
        return shown == expected;
    }));
    EXPECT_EQ(shown, expected);
}

// Stored lines come back faded and invisible; expanding shows them at full opacity, collapsing hides them again,
// while a new line shows either way.
TEST_F(GmChatLogTest, RestoredLinesShowOnlyExpanded) {
    Inside([] { CtChatLogAdd(TextEncode(TEXT_LITERAL, 7u, u"old", 0u), 3); });
    FrameId log = Open(GmChatLogProc, 0, {0, 0}, {400, 200});
    Say(3, u"new");
    std::vector<FrameId> lines = Lines(log);
    ASSERT_EQ(lines.size(), 2u);
    auto visible = [&](FrameId line) {
        bool shown = false;
        Inside([&] { shown = FrameIsShown(line) && FrameGetOpacity(line) > 0; });
        return shown;
    };
    EXPECT_FALSE(visible(lines[0]));
    EXPECT_TRUE(visible(lines[1]));
    Inside([&] { FrameSendMsg(log, GM_CHAT_LOG_MSG_EXPAND, (void*)1, nullptr); });
    EXPECT_TRUE(visible(lines[0]));
    Inside([&] { FrameSendMsg(log, GM_CHAT_LOG_MSG_EXPAND, (void*)0, nullptr); });
    EXPECT_FALSE(visible(lines[0]));
    EXPECT_TRUE(visible(lines[1]));
}

// The time-stamp preference gives every stored line the time in front: text 100270 with the colour's decimal text.
TEST_F(GmChatLogTest, TimestampsResendStoredLines) {
    Inside([] { CtChatLogAdd(TextEncode(TEXT_LITERAL, 7u, u"old", 0u), 3); });
    FrameId log = Open(GmChatLogProc, 0, {0, 0}, {400, 200});
    const FrameId line = Lines(log)[0];
    FrameId markup = 0;
    Inside([&] { markup = FrameGetChild(line, 0); });
    EXPECT_EQ(CodedText(markup, CTL_TEXTML_MSG_GET_CODED).find("3372220415"), std::string::npos);
    Inside([] { PrefSetFlag(PREF_FLAG_CHAT_TIMESTAMPS, 1); });
    const std::string stamped = CodedText(markup, CTL_TEXTML_MSG_GET_CODED);
    EXPECT_NE(stamped.find("100270"), std::string::npos) << stamped;
    EXPECT_NE(stamped.find("3372220415"), std::string::npos) << stamped;
    EXPECT_NE(stamped.find("old"), std::string::npos) << stamped;
}

} // namespace gm_chat_log_test
