/*
 * Checks that an id manager hands out consecutive ids, reuses freed ones before new ones, and
 * asserts on ids that are not in use.
 */
#include <gtest/gtest.h>

#include "Base/Rtl/IdMgr.h"

TEST(IdMgr, FreedIdsComeBackLastFirst) {
    int objects[4] = {};
    TIdMgr<int> ids;
    EXPECT_EQ(ids.Get(0), nullptr); // 0 names no object
    unsigned a = ids.New(&objects[0]);
    unsigned b = ids.New(&objects[1]);
    unsigned c = ids.New(&objects[2]);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    EXPECT_EQ(ids.Get(b), &objects[1]);

    ids.Free(a);
    EXPECT_EQ(ids.New(&objects[3]), a);
    EXPECT_EQ(ids.Get(a), &objects[3]);

    // Freed ids form a stack: a goes in first, c second, so c comes out first, then a, and only
    // then the fresh id c + 1.
    ids.Free(a);
    ids.Free(c);
    EXPECT_EQ(ids.New(&objects[0]), c);
    EXPECT_EQ(ids.New(&objects[0]), a);
    EXPECT_EQ(ids.New(&objects[0]), c + 1);
}

TEST(IdMgrDeathTest, ChecksIds) {
    int object = 0;
    TIdMgr<int> ids;
    unsigned id = ids.New(&object);
    EXPECT_DEATH(ids.New(nullptr), "object");
    EXPECT_DEATH(ids.Get(id + 1), "index < m_refArray.Count\\(\\)");
    EXPECT_DEATH(ids.Free(id + 1), "index < m_refArray.Count\\(\\)");
    // Get(0) gives null, but freeing 0 is fatal.
    EXPECT_DEATH(ids.Free(0), "m_refArray\\[index\\]");
    ids.Free(id);
    EXPECT_DEATH(ids.Get(id), "!index \\|\\| m_refArray\\[index\\]");
    EXPECT_DEATH(ids.Free(id), "m_refArray\\[index\\]");
}
