// Link texts: the pages they build, the host their tooltip shows, and what a click opens.
#include "Ui/Game/Controls/UiCtlWebLink.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Services/Url.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Ui/Game/Controls/GmCtlHost.h"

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
    ~UiCtlWebLinkSites() {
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

// The addresses a click opened: with no display each is only logged.
std::vector<std::string> Opened(CLogCapture& log) {
    const std::u16string prefix = u"Url: no display to open ";
    std::vector<std::string> opened;
    for (const std::u16string& line : log.Lines())
        if (size_t at = line.find(prefix); at != std::u16string::npos)
            opened.emplace_back(line.begin() + (long)(at + prefix.size()), line.end());
    return opened;
}

// A click opens the link: the URL button by its URL id, the web link by its address.
TEST_F(UiCtlWebLinkTest, ClicksOpenTheirLinks) {
    FrameId parent = Plain("P", Root(), {0, 0}, {900, 450});
    FrameId button = Over("U", parent, {10, 10}, {200, 30}, 0, UiCtlUrlProc, 0);
    FrameId link = Over("W", parent, {10, 60}, {200, 30}, 0, UiCtlWebLinkProc);
    Send(link, UI_CTL_WEB_LINK_MSG_SET_URL, (void*)(uintptr_t)3);
    Step();
    FrameId text = 0;
    Inside([&] {
        text = FrameGetChild(link, 0);
        EXPECT_TRUE(FrameHasTip(text));
    });
    char url26[256], url17[256];
    UrlGet(26, sizeof url26, url26);
    UrlGet(17, sizeof url17, url17);
    CLogCapture log;
    Inside([&] {
        CtlBtnClick(button);
        CtlBtnClick(text);
    });
    EXPECT_EQ(Opened(log), (std::vector<std::string>{url26, "https://wiki.example.org/wiki/List_of_fansites"}));
    // Link 13 of the table opens URL id 17.
    Send(button, UI_CTL_URL_MSG_SET, (void*)(uintptr_t)13);
    Inside([&] { CtlBtnClick(button); });
    EXPECT_EQ(Opened(log), std::vector<std::string>{url17});
    uint32_t available = 0;
    Send(link, UI_CTL_WEB_LINK_MSG_GET_AVAILABLE, &available);
    EXPECT_EQ(available, 1u);
}

using UiCtlWebLinkDeathTest = UiCtlWebLinkTest;

TEST_F(UiCtlWebLinkDeathTest, LinkNumberOutOfRange) {
    FrameId parent = Plain("P", Root(), {0, 0}, {900, 450});
    EXPECT_DEATH(Over("U", parent, {10, 10}, {200, 30}, 0, UiCtlUrlProc, 26), "url < arrsize");
}

} // namespace ui_ctl_web_link_test
