// The mission picture view: which file a mission shows, its children by style, and its square measure.
#include "Ui/UiMissionPicture.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Harness/UiHarness.h"

namespace ui_mission_picture_test {

class UiMissionPictureTest : public UiHarness {};

// Mission 0 stands for the default picture; a picture word of 0 or an unknown mission has none (the magenta square).
TEST_F(UiMissionPictureTest, PictureFile) {
    struct Case {
        MissionId mission;
        uint32_t file;
    };
    for (const Case& c : {Case{0, 164483}, Case{1, 85001}, Case{20, 0}, Case{MISSIONS, 0}, Case{0xFFFFFFFF, 0}})
        EXPECT_EQ(UiMissionPictureFile(c.mission), c.file) << c.mission;
}

TEST_F(UiMissionPictureTest, ChildrenAndMeasure) {
    ASSERT_TRUE(Start());
    Inside([&] {
        FrameId plain = FrameCreate(0, 0, 90, UiMissionPictureProc, 1, nullptr);
        FrameId bare = FrameCreate(0, UI_MISSION_PICTURE_STYLE_NO_BORDER | UI_MISSION_PICTURE_STYLE_NO_CAPTION, 91,
                                   UiMissionPictureProc, MISSIONS, nullptr);
        EXPECT_EQ(Children(plain), (std::vector<unsigned>{0, 1}));
        EXPECT_EQ(Children(bare), (std::vector<unsigned>{0}));
        Vec2 size = FrameGetPreferredSizeWithin(bare, {300, 120});
        EXPECT_EQ(size.x, 120);
        EXPECT_EQ(size.y, 120);
        FrameSendMsg(bare, UI_MISSION_PICTURE_MSG_SHOW, (void*)(uintptr_t)20, nullptr); // magenta, no download
        FrameDestroy(plain);
        FrameDestroy(bare);
    });
}

} // namespace ui_mission_picture_test
