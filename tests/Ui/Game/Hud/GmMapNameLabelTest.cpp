// The label of the map just entered: which maps get one, what its second line says by the map's tag kind, and its
// timing; and the map tag kind itself, which the world map's tags share.
#include <gtest/gtest.h>

#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/CodedTree.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmLabel.h"

namespace gm_map_name_label_test {

constexpr unsigned LABEL = 0, TITLE = 0, SUB_TEXT = 1;

class GmMapNameLabelTest : public GmTestWorld {
protected:
    // The label the view shows for the mission on the map kind; 0 when it shows none.
    FrameId Show(MissionId mission, unsigned mapKind) {
        FrameId label = 0;
        Inside([&] {
            MissionCliContextGet()->missionId = mission;
            MissionCliContextGet()->mapKind = mapKind;
            GmLabelClearAll();
            FrameContentUpdate(1.1f); // faded out
            FrameContentUpdate(0);    // and gone
            GmLabelShowMapName(m_view);
            label = FrameGetChild(m_view, LABEL);
        });
        return label;
    }
    std::string Text(FrameId label, unsigned child) {
        std::string tree;
        Inside([&] {
            TArray<char16_t> coded;
            FrameSendMsg(FrameGetChild(label, child), CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
            tree = coded.Count() ? CodedTree(coded.Ptr()) : "";
        });
        return tree;
    }
    std::string TextOf(TextStringId id) {
        std::string tree;
        Inside([&] { tree = CodedTree(TextEncodeId(id)); });
        return tree;
    }
    float Opacity(FrameId frame) {
        float opacity = -1;
        Inside([&] {
            if (FrameIsValid(frame)) opacity = FrameGetOpacity(frame);
        });
        return opacity;
    }
    void Advance(float seconds) {
        Inside([&] {
            for (float passed = 0; passed < seconds - 0.001f; passed += 0.05f) {
                FrameRunTimers(0.05f);
                FrameContentUpdate(0.05f);
            }
        });
    }
};

// Outposts and areas (kinds 2, 14, 18) get a label naming the map and its kind; other game maps and map 646 none.
TEST_F(GmMapNameLabelTest, WhichMapsAndTheirKind) {
    MakeView();
    const struct {
        MissionId mission;
        unsigned mapKind;
        TextStringId subText; // 0: no label
    } cases[] = {
        {1, MISSION_MAP_OUTPOST, 819},    // kind 0
        {23, MISSION_MAP_GAME, 23681},    // kind 2, an area
        {20, MISSION_MAP_GAME, 0},        // kind 0 on a game map
        {646, MISSION_MAP_OUTPOST, 0},    // never
        {32, MISSION_MAP_OUTPOST, 31435}, // kind 5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mission);
        FrameId label = Show(c.mission, c.mapKind);
        ASSERT_EQ(label != 0, c.subText != 0);
        if (!label) continue;
        Inside([&] {
            EXPECT_EQ(Text(label, TITLE), TextOf(ConstMissionGetClientData(c.mission)->name));
            EXPECT_EQ(Text(label, SUB_TEXT), TextOf(c.subText));
        });
    }
}

// The title fades in after 3 s and the second line a second later; the label fades out at 9 s and is gone at 11 s.
TEST_F(GmMapNameLabelTest, Timing) {
    MakeView();
    FrameId label = Show(1, MISSION_MAP_OUTPOST);
    FrameId title = 0, subText = 0;
    Inside([&] {
        title = FrameGetChild(label, TITLE);
        subText = FrameGetChild(label, SUB_TEXT);
    });
    Advance(2.9f);
    EXPECT_EQ(Opacity(title), 0.0f);
    Advance(0.2f);
    EXPECT_GT(Opacity(title), 0.0f);
    EXPECT_EQ(Opacity(subText), 0.0f);
    Advance(1.0f);
    EXPECT_GT(Opacity(subText), 0.0f);
    Advance(4.8f); // 8.9 s
    EXPECT_EQ(Opacity(label), 1.0f);
    Advance(0.2f);
    EXPECT_LT(Opacity(label), 1.0f);
    Advance(2.0f);
    EXPECT_EQ(Opacity(label), -1.0f) << "gone";
}

// A guild hall's label waits for the guild's data: the first guild update or reset shows it, later ones do not.
TEST_F(GmMapNameLabelTest, GuildHallWaitsForTheGuild) {
    Inside([] {
        MissionCliContextGet()->missionId = 3; // a guild hall
        MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
    });
    MakeView();
    auto label = [&] {
        FrameId found = 0;
        Inside([&] { found = FrameGetChild(m_view, LABEL); });
        return found;
    };
    EXPECT_EQ(label(), 0u);
    for (unsigned msg : {UI_MSG_GUILD_RESET, UI_MSG_GUILD_UPDATE}) {
        SCOPED_TRACE(msg);
        Inside([&] {
            FrameBroadcastMsg(msg, nullptr, nullptr);
            FrameContentUpdate(0);
        });
        const bool first = msg == UI_MSG_GUILD_RESET;
        ASSERT_EQ(label() != 0, first);
        if (first) {
            EXPECT_EQ(Text(label(), TITLE), TextOf(10405));
        }
        Inside([] {
            GmLabelClearAll();
            FrameContentUpdate(1.1f);
            FrameContentUpdate(0);
        });
    }
}

// The map tag kind is the record's own, except for a map of worlds 4 and 5 that needs unlocking and is not yet
// unlocked, and map 38, which three bits of the first or third mission bit arrays decide.
TEST_F(GmMapNameLabelTest, MapTagKind) {
    Inside([] {
        EXPECT_EQ(GmMissionGetMapTag(23), 2u);
        EXPECT_EQ(GmMissionGetMapTag(32), 5u);
        EXPECT_EQ(GmMissionGetMapTag(38), GM_MAP_TAG_NONE);
        CharCliOnMissionBit(116, 1);
        CharCliOnMissionBit(117, 5); // the third array
        CharCliOnMissionBit(118, 1);
        EXPECT_EQ(GmMissionGetMapTag(38), 5u);
    });
}

} // namespace gm_map_name_label_test
