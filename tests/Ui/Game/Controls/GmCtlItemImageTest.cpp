#include "Ui/Game/Controls/GmCtlItemImage.h"

#include <gtest/gtest.h>

TEST(GmCtlItemImage, Placeholder) {
    unsigned digits[4];
    EXPECT_EQ(GmCtlItemImageDigits(12345, digits), 4u);
}
