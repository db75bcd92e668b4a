/*
 * Checks that the EGL display is counted by acquire and release, stays the same while a reference
 * remains, and that an unmatched release or a GL error ends the process.
 */
#include <gtest/gtest.h>

#include "Engine/Gr/Gles3/GlBind.h"
#include "Platform/Window/Wnd.h"
#include "Support/LogCount.h"

// Headless, the display is Mesa's surfaceless one.
TEST(GlBind, TheDisplayLivesWithItsReferences) {
    WndUseHeadless();
    {
        CLogCount errors(LOG_TYPE_ERROR, u"ANGLE initialization exception caught");
        GlBindSetMissingForTest(true);
        EXPECT_FALSE(GlBindAcquire());
        // A failed acquire is released too; an unmatched release would be fatal, as the death test
        // shows.
        GlBindRelease();
        EXPECT_EQ(errors.Count(), 1u);
    }
    GlBindSetMissingForTest(false);
    ASSERT_TRUE(GlBindAcquire());
    EGLDisplay display = GlGetDisplay();
    EXPECT_NE(display, EGL_NO_DISPLAY);
    EXPECT_TRUE(GlGetProc("eglCreateContext"));
    EXPECT_TRUE(GlGetProc("glClear"));
    ASSERT_TRUE(GlBindAcquire());
    GlBindRelease();
    EXPECT_EQ(GlGetDisplay(), display);
    GlBindRelease();
}

TEST(GlBindDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(GlBindRelease(), "m_refCount");
    EXPECT_DEATH(GlCheckError(0x502, "Gl.cpp", 7), "result != GL_NO_ERROR, result = 0x0502");
}
