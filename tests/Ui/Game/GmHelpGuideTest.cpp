// The help guide: its recent maps and skills (newest first, limits, broadcasts, bad ids), the window's groups (only
// available links show, a group without one is hidden), the search and the shared open state of the groups.
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Services/Url.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/GmHelpGuide.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/GmView.h"

namespace gm_help_guide_test {

std::vector<unsigned> s_broadcasts;
std::vector<std::string> s_urls;
unsigned ListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_HELP_GUIDE_MISSIONS_CHANGED || hdr->msgId == UI_MSG_HELP_GUIDE_SKILLS_CHANGED ||
        hdr->msgId == UI_MSG_ACCOUNT_UNLOCK_NOTICE)
        s_broadcasts.push_back(hdr->msgId);
    if (hdr->msgId == UI_MSG_OPEN_URL) s_urls.emplace_back((const char*)data);
    return FrameDefProc(hdr, data, result);
}

class GmHelpGuideTest : public GmTestWorld {
protected:
    GmHelpGuideTest() {
        s_broadcasts.clear();
        s_urls.clear();
        Inside([] {
            FrameId listener = FrameCreate(0, 0, 0, ListenProc, 0, nullptr);
            for (unsigned msg : {UI_MSG_HELP_GUIDE_MISSIONS_CHANGED, UI_MSG_HELP_GUIDE_SKILLS_CHANGED,
                                 UI_MSG_ACCOUNT_UNLOCK_NOTICE, UI_MSG_OPEN_URL})
                FrameRegisterMsg(listener, msg);
        });
    }
    std::vector<uint32_t> Maps() {
        std::vector<uint32_t> missions;
        Inside([&] {
            TArray<GmHelpGuideRecentMap> maps;
            TArray<uint32_t> skills;
            GmHelpGuideGetRecentForTest(&maps, &skills);
            for (unsigned i = 0; i < maps.Count(); ++i)
                missions.push_back(maps[i].missionId);
        });
        return missions;
    }
    std::vector<uint32_t> Skills() {
        std::vector<uint32_t> list;
        Inside([&] {
            TArray<GmHelpGuideRecentMap> maps;
            TArray<uint32_t> skills;
            GmHelpGuideGetRecentForTest(&maps, &skills);
            for (unsigned i = 0; i < skills.Count(); ++i)
                list.push_back(skills[i]);
        });
        return list;
    }
    // The log lines since the last call that hold the text (reading the log empties it).
    static size_t Count(const std::vector<std::string>& lines, const std::string& text) {
        size_t count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos;
        return count;
    }
};

// Maps A, B, A: two broadcasts for the first two, one for moving A to the front, none for A again; a sixth distinct
// map drops the oldest. The 19th distinct skill drops the oldest. The two codes are the help guide's alone: no
// account unlock notice hears them.
TEST_F(GmHelpGuideTest, RecentMapsAndSkillsNewestFirst) {
    Inside([] {
        GmHelpGuideEntryForMission(1, 1);
        GmHelpGuideEntryForMission(2, 0);
        GmHelpGuideEntryForMission(1, 1);
        GmHelpGuideEntryForMission(1, 1);
    });
    EXPECT_EQ(Maps(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(s_broadcasts, std::vector<unsigned>(3, UI_MSG_HELP_GUIDE_MISSIONS_CHANGED));
    Inside([] {
        for (uint32_t mission = 3; mission <= 6; ++mission)
            GmHelpGuideEntryForMission(mission, 1);
    });
    EXPECT_EQ(Maps(), (std::vector<uint32_t>{6, 5, 4, 3, 1}));

    s_broadcasts.clear();
    Inside([] {
        for (uint32_t skill = 1; skill <= 19; ++skill)
            GmHelpGuideEntryForSkill(skill);
    });
    const std::vector<uint32_t> skills = Skills();
    ASSERT_EQ(skills.size(), 18u);
    EXPECT_EQ(skills.front(), 19u);
    EXPECT_EQ(skills.back(), 2u);
    EXPECT_EQ(s_broadcasts, std::vector<unsigned>(19, UI_MSG_HELP_GUIDE_SKILLS_CHANGED));
}

// Ids out of the tables are refused with one error line each and change nothing.
TEST_F(GmHelpGuideTest, BadIdsAreRefused) {
    Inside([] {
        GmHelpGuideEntryForMission(MISSIONS, 1);
        GmHelpGuideEntryForMission(MISSIONS + 100, 0);
        GmHelpGuideEntryForSkill(SKILLS);
    });
    EXPECT_TRUE(Maps().empty());
    EXPECT_TRUE(Skills().empty());
    EXPECT_TRUE(s_broadcasts.empty());
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(Count(log, "is no mission"), 2u);
    EXPECT_EQ(Count(log, "is no skill"), 1u);
}

// Without a URL configuration every link is unavailable: each group hides, and an empty search opens nothing (the
// error is logged). The entered map lists as recent.
TEST_F(GmHelpGuideTest, WithoutAddressesEveryGroupHides) {
    ASSERT_TRUE(EnterMap(1));
    EXPECT_EQ(Maps(), std::vector<uint32_t>{1});
    FrameId window = 0;
    Inside([&] {
        window = FrameCreate(0, 0, 0, HelpGuideProc, 0, nullptr);
        FrameSetRect(window, {100, 100}, {300, 400});
    });
    Steps(3);
    Inside([&] {
        FrameId content = CtlViewGetContent(FrameGetChild(window, HELP_GUIDE_CHILD_VIEW));
        ASSERT_NE(content, 0u);
        for (unsigned list : {0u, 1u}) {
            FrameId groups = FrameGetChild(content, list);
            FrameId item = 0;
            unsigned code = 0;
            CtlFrameListGetRelatedItem(groups, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            ASSERT_NE(item, 0u);
            for (; item; CtlFrameListGetRelatedItem(groups, CTL_FRAME_LIST_NEXT, code, &item, &code))
                EXPECT_FALSE(CtlFrameListIsItemShown(groups, code)) << list << " " << code;
        }
        CtlBtnClick(FrameGetChild(window, HELP_GUIDE_CHILD_SEARCH));
    });
    EXPECT_TRUE(s_urls.empty());
    EXPECT_EQ(Count(LogLines(), "no wiki address"), 1u);

    // The chat's help command asks the view for the window.
    Inside([] { FrameBroadcastMsg(UI_MSG_OPEN_HELP_GUIDE, nullptr, nullptr); });
    Steps(1);
    EXPECT_TRUE(Shown(GM_VIEW_DIALOG_CODE + 16));
}

} // namespace gm_help_guide_test
