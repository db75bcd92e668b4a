// The friends, dye, stylist and mercenary windows reached in the running client's in-game view: the start menu's
// friends item, and the dye request an item slot broadcasts, and the stylist's two requests.
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Agents/GmMercenary.h"
#include "Ui/Game/Character/GmHairStyle.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Items/GmDye.h"
#include "Ui/Game/Social/GmFriendsList.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/View/GmViewLocal.h"

namespace gm_social_view_test {

constexpr unsigned DYE = 11, FRIENDS = 13, HAIR_STYLE = 15, MERCENARY_ROSTER = 24, START_MENU_FRIENDS = 4;

class GmSocialViewTest : public GmTestWorld {
protected:
    FrameId Open(unsigned dialog) {
        FrameId frame = 0;
        Inside([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
};

TEST_F(GmSocialViewTest, TheStartMenuOpensTheFriendsWindow) {
    MakeView();
    Inside([&] { EXPECT_EQ(GmViewOpenStartMenuItem(m_view, START_MENU_FRIENDS), 1u); });
    FrameId friends = Open(FRIENDS);
    ASSERT_TRUE(friends);
    // No authentication session here: the re-authentication prompt stands in for the list.
    Inside([&] { EXPECT_TRUE(FrameGetChild(friends, FRIENDS_CHILD_REAUTH)); });
    Inside([&] { GmViewOpenStartMenuItem(m_view, START_MENU_FRIENDS); });
    EXPECT_EQ(Open(FRIENDS), 0u);
    // Opened again: one instance at a time, made anew.
    Inside([&] { GmViewOpenStartMenuItem(m_view, START_MENU_FRIENDS); });
    EXPECT_NE(Open(FRIENDS), 0u);
}

TEST_F(GmSocialViewTest, TheDyeRequestOpensTheDyeWindow) {
    MakeView();
    const uint32_t request[2] = {0, 0};
    Inside([&] { FrameBroadcastMsg(UI_MSG_OPEN_DYE, request, nullptr); });
    FrameId dye = Open(DYE);
    ASSERT_TRUE(dye);
    Inside([&] {
        for (unsigned code : {DYE_CHILD_APPLY, DYE_CHILD_CANCEL, DYE_CHILD_SLOT_FIRST, DYE_CHILD_PREVIEW})
            EXPECT_TRUE(FrameGetChild(dye, code)) << code;
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dye, DYE_CHILD_APPLY)));
    });
}

// The stylist's two requests and the mercenary roster's, as the server's window notices broadcast them.
TEST_F(GmSocialViewTest, StylistAndMercenaryRequestsOpenTheirWindows) {
    MakeView();
    const struct {
        unsigned request, dialog, child;
    } cases[] = {{UI_MSG_OPEN_HAIR_STYLE, HAIR_STYLE, HAIR_STYLE_CHILD_STYLE_PICKER},
                 {UI_MSG_OPEN_HAIR_STYLE2, HAIR_STYLE, HAIR_STYLE_CHILD_SIZE},
                 {UI_MSG_OPEN_MERCENARY_ROSTER, MERCENARY_ROSTER, MERCENARY_CHILD_PICKER}};
    for (const auto& c : cases) {
        Inside([&] { FrameBroadcastMsg(c.request, nullptr, nullptr); });
        FrameId window = Open(c.dialog);
        ASSERT_TRUE(window) << std::hex << c.request;
        Inside([&] {
            EXPECT_TRUE(FrameGetChild(window, c.child)) << std::hex << c.request;
            FrameDestroy(window);
        });
    }
}

} // namespace gm_social_view_test
