// The task tracker and the score boxes where the in-game view puts them: the tracker as the HUD's child 123 with the
// active quest, the boxes in the mission status frame with the mission client's score records, drawn on Mesa.
// The test fonts draw no glyphs, so the texts show as the space they take.
#include <cstring>
#include <string>
#include <vector>

#include "Char/Cli/CharCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace quest_hud_test {

constexpr unsigned TRACKER = 123;
constexpr uint32_t NO_MISSION = 877, TRACKER_ICON = 164483, SCORE_ICONS = 0x10519EB;
constexpr unsigned MSG_SCORE = 421, SCORE_CHARS = 122;
constexpr TextStringId TEXT_CAPTION = 500, TEXT_VALUE = 501, TEXT_LITERAL = 8;

// The view's forms with a mission status frame wide enough for the boxes' row.
std::string Forms() {
    std::string forms = GM_TEST_FORMS;
    const std::string status = "MissionStatus=824,484,192,80,", wide = "MissionStatus=540,540,466,208,";
    for (size_t at; (at = forms.find(status)) != std::string::npos;)
        forms.replace(at, status.size(), wide);
    return forms;
}

class QuestHudPictureTest : public GmTestWorld {
protected:
    // The literal text decodes as its parameter.
    QuestHudPictureTest() : GmTestWorld(GLES, m_forms.c_str(), {{TEXT_LITERAL, u"%str1%"}}) {}
    static inline const std::string m_forms = Forms();

    // A score record as the mission client's handler reads it: box, flags, clock limit, caption and its colour,
    // value and its colour, icon, team.
    static void Score(uint32_t box, uint32_t icon, uint32_t team) {
        std::vector<uint32_t> words = {MSG_SCORE, box, 0, 0};
        auto text = [&](const std::u16string& coded) {
            std::vector<char16_t> field(SCORE_CHARS);
            std::memcpy(field.data(), coded.data(), coded.size() * sizeof(char16_t));
            const uint32_t* begin = (const uint32_t*)field.data();
            words.insert(words.end(), begin, begin + SCORE_CHARS / 2);
        };
        text(TextEncodeId(TEXT_CAPTION));
        words.push_back(0xFFFFFFFF);
        text(TextEncodeId(TEXT_VALUE));
        words.insert(words.end(), {0xFFF0F0F0, icon, team});
        MissionCliTeamMsg(words.data());
    }
};

TEST_F(QuestHudPictureTest, TrackerAndScoreBoxesInTheView) {
    Inside([] {
        WindowProbeWriteArt(TRACKER_ICON, {64, 64}, {64, 64}, {0xFFC08030});
        WindowProbeWriteArt(SCORE_ICONS, {512, 128}, {52, 52},
                            {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040, 0xFFE040E0, 0xFF40E0E0, 0xFFA0A0A0,
                             0xFF806040, 0xFF408060});
    });
    ASSERT_TRUE(EnterMap());
    Inside([] {
        const CharMapPoint marker = {10, 10, 0, 0};
        const std::u16string area = TextEncodeId(TEXT_CAPTION), name = TextEncodeId(TEXT_VALUE);
        CharCliOnQuestAddWithMarker(2, marker, NO_MISSION, 0, area.c_str(), name.c_str(), u"", NO_MISSION);
        const std::u16string steps = TextEncode(TEXT_LITERAL, 7, u"{s}Find the key{sc}Cross{s}Open the gate", 0);
        CharCliOnQuestDetails(2, name.c_str(), steps.c_str());
        for (uint32_t box = 0; box < 3; ++box)
            Score(box, box * 2, box + 1);
    });
    Steps(5);
    std::vector<float> tracker = Rect(TRACKER);
    ASSERT_EQ(tracker.size(), 4u);
    EXPECT_TRUE(Shown(TRACKER));
    ExpectPicture("QuestViewHud");
}

} // namespace quest_hud_test
