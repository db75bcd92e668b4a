// The placement container: the edge or centre its children keep follows where it sits in its parent.
#include "Ui/UiPlacementContainer.h"

#include <vector>

#include "Ui/Controls/UiSkinHost.h"

using namespace UiSkinTest;

namespace ui_placement_container_test {

// An item that wants 20 x 10.
unsigned ItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        float* size = ((FrameMsgMeasure*)data)->size;
        size[0] = 20;
        size[1] = 10;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

class UiPlacementContainerTest : public UiSkinHost {
protected:
    UiPlacementContainerTest() {
        m_parent = Plain("P", Root(), {0, 0}, {1024, 400});
        m_container = Make(m_parent, {0, 0}, {100, 100}, 0, UiPlacementContainerProc);
        Inside([&] { m_item = UiPlacementContainerAddItem(m_container, 0, 5, ItemProc, 0); });
    }
    // The item's place in the container after the container moved there.
    std::vector<float> ItemAfterMove(Vec2 position) {
        Vec2 at = {}, size = {};
        Inside([&] { FrameSetRect(m_container, position, {100, 100}); });
        Step();
        Step();
        Inside([&] { FrameGetRect(m_item, &at, &size, nullptr, nullptr); });
        return {at.x, at.y, size.x, size.y};
    }

    FrameId m_parent = 0, m_container = 0, m_item = 0;
};

TEST_F(UiPlacementContainerTest, ChildrenFollowTheNearestEdge) {
    struct Case {
        Vec2 position;
        float x, y;
    };
    const Case cases[] = {
        {{800, 0}, 80, 0},    // right half: the right edge; the near edge down
        {{462, 150}, 40, 45}, // centred both ways (down, the edges tie and the centre is nearer)
        {{10, 290}, 0, 90},   // the near edge across, the far one down
        {{300, 0}, 40, 0},    // nearer the centre than the left edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position.x) + "," + std::to_string(c.position.y));
        EXPECT_EQ(ItemAfterMove(c.position), (std::vector<float>{c.x, c.y, 20, 10}));
    }
    FrameId found = 0;
    Inside([&] { found = UiPlacementContainerGetItem(m_container, 5); });
    EXPECT_EQ(found, m_item);
    Inside([&] { FrameSendMsg(m_container, UI_PLACEMENT_CONTAINER_MSG_REMOVE_ITEM, (void*)(uintptr_t)5, nullptr); });
    Inside([&] { found = UiPlacementContainerGetItem(m_container, 5); });
    EXPECT_EQ(found, 0u);
}

} // namespace ui_placement_container_test
