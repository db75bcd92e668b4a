// Link texts: the pages they build, the host their tooltip shows, and what a click opens.
#include "Ui/Game/Controls/UiCtlWebLink.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Services/Url.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Support/LogCapture.h"
#include "Support/StringFile.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"
#include "Ui/Game/Controls/GmCtlHost.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Game/Controls/UiTip.h"

using namespace GmCtlTest;

namespace ui_ctl_web_link_test {

// The deployment's sites under example.org; no display, so an opened address is only logged.
class UiCtlWebLinkSites {
public:
    UiCtlWebLinkSites() {
        const char* display = getenv("DISPLAY");
        m_display = display ? display : "";
        unsetenv("DISPLAY");
        CTempDir dir;
        std::ofstream(dir.File("Sites.ini"))
            << "site=https://www.example.org\naccount=https://account.example.org\nhelp=https://help.example.org\n"
               "wiki=https://wiki.example.org\nstore=https://store.example.org\nsupport=https://support.example.org\n";
        EXPECT_TRUE(UrlLoadSites(dir.FileW("Sites.ini").c_str()));
        UrlSetLanguage(0);
    }
    // The sites are kept for the program: the tests after these find none, as at the start.
    ~UiCtlWebLinkSites() {
        CTempDir dir;
        std::ofstream(dir.File("Sites.ini")) << "site=\naccount=\nhelp=\nwiki=\nstore=\nsibling=\nsupport=\n";
        EXPECT_TRUE(UrlLoadSites(dir.FileW("Sites.ini").c_str()));
        if (!m_display.empty()) setenv("DISPLAY", m_display.c_str(), 1);
    }

private:
    std::string m_display;
};

class UiCtlWebLinkTest : private UiCtlWebLinkSites, public GmCtlHost {
protected:
    std::string Url(unsigned type, uint32_t value, uint32_t value2 = 0, const char16_t* guild = u"") {
        char url[256] = {};
        Inside([&] { UiCtlWebLinkBuildUrl(type, value, value2, guild, url, sizeof url); });
        return url;
    }
};

TEST_F(UiCtlWebLinkTest, PageNames) {
    const std::string wiki = "https://wiki.example.org/wiki/";
    EXPECT_EQ(Url(UI_CTL_WEB_LINK_GUILD, 0, 0, u"A&B C"), wiki + "Guild:A%26B+C");
    EXPECT_EQ(Url(UI_CTL_WEB_LINK_GUILD, 0, 0, u"Ab_9"), wiki + "Guild:Ab_9");
    EXPECT_EQ(Url(UI_CTL_WEB_LINK_MAP, 2, 1), wiki + "Game_link:Explorable_2"); // map 2 is of type 2
    EXPECT_EQ(Url(UI_CTL_WEB_LINK_MAP, 2, 0), wiki + "Game_link:Outpost_2");
    EXPECT_EQ(Url(UI_CTL_WEB_LINK_MAP, 0, 1), wiki + "Game_link:Mission_0");
    EXPECT_EQ(Url(UI_CTL_WEB_LINK_QUEST, 17), wiki + "Game_link:Quest_17");
    EXPECT_EQ(Url(UI_CTL_WEB_LINK_SKILL, 3433), wiki + "Game_link:Skill_3433");
    EXPECT_EQ(Url(UI_CTL_WEB_LINK_PROFESSION, 10), wiki + "Game_link:Skills_for_profession_10");
    EXPECT_EQ(Url(UI_CTL_WEB_LINK_URL, 3), wiki + "List_of_fansites");
}

TEST(UiCtlWebLinkTip, HostOfEncyclopaediaPages) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://wiki.example.org/wiki/List_of_fansites", "wiki.example.org"},
        {"HTTP://wiki.example.org/wiki/Main_Page", "wiki.example.org"},
        {"https://www.example.org/news/today", "www.example.org/news/today"},
        {"wiki.example.org", "wiki.example.org"},
    };
    for (auto [url, tip] : cases) {
        SCOPED_TRACE(url);
        char text[256];
        UiCtlWebLinkTipText(url, text, sizeof text);
        EXPECT_STREQ(text, tip);
    }
}

// The addresses asked to open, as the root frame hears them.
std::vector<std::string> s_opened;
unsigned OpenedProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_OPEN_URL) s_opened.push_back((const char*)data);
    return FrameDefProc(hdr, data, result);
}

// A click asks the root frame to open the link: the URL button by its URL id, the web link by its address.
TEST_F(UiCtlWebLinkTest, ClicksOpenTheirLinks) {
    FrameId parent = Plain("P", Root(), {0, 0}, {900, 450});
    FrameId button = Over("U", parent, {10, 10}, {200, 30}, 0, UiCtlUrlProc, 0);
    FrameId link = Over("W", parent, {10, 60}, {200, 30}, 0, UiCtlWebLinkProc);
    FrameId root = Make(parent, {0, 0}, {0, 0}, 0, OpenedProc);
    Send(link, UI_CTL_WEB_LINK_MSG_SET_URL, (void*)(uintptr_t)3);
    Step();
    FrameId text = 0;
    char url26[256], url17[256];
    UrlGet(26, sizeof url26, url26);
    UrlGet(17, sizeof url17, url17);
    s_opened.clear();
    Inside([&] {
        FrameRegisterMsg(root, UI_MSG_OPEN_URL);
        text = FrameGetChild(link, 0);
        EXPECT_TRUE(FrameHasTip(text));
        CtlBtnClick(button);
        CtlBtnClick(text);
    });
    EXPECT_EQ(s_opened, (std::vector<std::string>{url26, "https://wiki.example.org/wiki/List_of_fansites"}));
    // Link 13 of the table opens URL id 17.
    Send(button, UI_CTL_URL_MSG_SET, (void*)(uintptr_t)13);
    Inside([&] { CtlBtnClick(button); });
    EXPECT_EQ(s_opened.back(), url17);
    uint32_t available = 0;
    Send(link, UI_CTL_WEB_LINK_MSG_GET_AVAILABLE, &available);
    EXPECT_EQ(available, 1u);
}

// Over the link the host shows in the game's text tip.
TEST_F(UiCtlWebLinkTest, TipShowsTheHost) {
    CStringFiles strings(16, 1); // the link's text, so that it has a size
    strings.Set(3, u"link");
    strings.WriteAll();
    Inside([&] {
        TextSetDownloadFunc([](uint32_t) {}, 16);
        TextSetLanguageFiles(0, 1, strings.Names());
    });
    FrameId parent = Plain("P", Root(), {0, 0}, {900, 450});
    FrameId link = Over("W", parent, {10, 60}, {200, 30}, 0, UiCtlWebLinkProc);
    Send(link, UI_CTL_WEB_LINK_MSG_SET_URL, (void*)(uintptr_t)3);
    Step();
    FrameId text = 0;
    Vec2 size = {};
    EXPECT_TRUE(WaitUntil([&] {
        Inside([&] { TextCacheUpdate(0); });
        Step();
        Inside([&] {
            text = FrameGetChild(link, 0);
            FrameGetRect(text, nullptr, &size, nullptr, nullptr);
        });
        return size.x > 0;
    }));
    MouseIn(text, WM_MOUSEMOVE, {size.x / 2, size.y / 2});
    Step();
    Step();
    Inside([&] {
        FrameId tip = FrameGetChild(0, FRAME_TIP_CHILD_CODE);
        ASSERT_TRUE(tip);
        EXPECT_TRUE(FrameHasClass(tip, UiTipTextProc));
        TArray<char16_t> shown;
        CtlTextMlGetCodedText(FrameGetChild(tip, 0), &shown);
        TArray<CodedString> host;
        TextEncodeTo(&host, 8, 7, u"wiki.example.org", 0); // the literal text
        ASSERT_TRUE(shown.Count());
        EXPECT_EQ(std::u16string(shown.Ptr()), std::u16string(host.Ptr()));
    });
}

// An address whose site the deployment did not name opens nothing and says so once: the log-in's "forgot password"
// without an account site.
TEST_F(UiCtlWebLinkTest, AnAddressWithoutItsSiteOpensNothing) {
    FrameId root = Make(Root(), {0, 0}, {0, 0}, 0, OpenedProc);
    CTempDir dir;
    std::ofstream(dir.File("Sites.ini")) << "account=\n";
    ASSERT_TRUE(UrlLoadSites(dir.FileW("Sites.ini").c_str()));
    s_opened.clear();
    CLogCapture log;
    Inside([&] {
        FrameRegisterMsg(root, UI_MSG_OPEN_URL);
        UiOpenUrl(10);
    });
    EXPECT_TRUE(s_opened.empty());
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"2:UiOpenUrl: address 10 has no site"});
}

using UiCtlWebLinkDeathTest = UiCtlWebLinkTest;

TEST_F(UiCtlWebLinkDeathTest, LinkNumberOutOfRange) {
    FrameId parent = Plain("P", Root(), {0, 0}, {900, 450});
    EXPECT_DEATH(Over("U", parent, {10, 10}, {200, 30}, 0, UiCtlUrlProc, 26), "url < arrsize");
}

} // namespace ui_ctl_web_link_test
