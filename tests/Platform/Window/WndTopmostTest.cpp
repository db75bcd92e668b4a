#include <gtest/gtest.h>

#include "Base/Rtl/Mem.h"
#include "Platform/Window/WndLocal.h"

// A fatal path's box must not stay behind the client's full-screen window: the foreground window that covers its
// monitor above the others leaves the top band and hides where it is; a framed window stays as it was.
TEST(WndTopmost, AFatalPathHidesOnlyTheFullScreenWindowAboveTheOthers) {
    WndUseHeadless();
    const uint32_t framed =
        WndCreate(u"framed", WND_STYLE_OVERLAPPEDWINDOW | WND_STYLE_VISIBLE, 10, 20, 640, 480, WndDefProc, 0);
    const uint32_t full = WndCreate(u"full", WND_STYLE_VISIBLE, 0, 0, 640, 480, WndDefProc, 0);
    WndSetStyle(full, WND_STYLE_POPUP | WND_STYLE_VISIBLE, true);
    const IWnd::Record before = *IWnd::Find(full);

    WndHeadlessActivate(framed);
    ExeHideTopmostWindow();
    EXPECT_FALSE(IWnd::Find(framed)->hidden);
    EXPECT_FALSE(IWnd::Find(full)->hidden);
    EXPECT_TRUE(IWnd::Find(full)->topmost);

    WndHeadlessActivate(full);
    ExeHideTopmostWindow();
    const IWnd::Record* after = IWnd::Find(full);
    EXPECT_TRUE(after->hidden);
    EXPECT_FALSE(after->topmost);
    EXPECT_EQ(after->style, before.style);
    EXPECT_EQ(after->x, before.x);
    EXPECT_EQ(after->y, before.y);
    EXPECT_EQ(after->width, before.width);
    EXPECT_EQ(after->height, before.height);
    EXPECT_FALSE(IWnd::Find(framed)->hidden);

    WndDestroy(full);
    WndDestroy(framed);
}
