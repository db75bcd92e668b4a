#include <gtest/gtest.h>

#include "Base/Rtl/Lend.h"

namespace {

class IAbove {
public:
    virtual int Answer() = 0;

protected:
    ~IAbove() = default;
};

class CAbove final : public IAbove {
    int Answer() override { return 42; }
};

TLend<IAbove> s_above("IAbove");

} // namespace

// The start-up's check names the interface that nobody lent, and passes once it is lent.
TEST(LendDeathTest, AnInterfaceNotLentIsFatalByName) {
    s_above.Set(nullptr);
    EXPECT_DEATH(LendCheck(), "Assertion: IAbove is lent\n");
    CAbove above;
    s_above.Set(&above);
    LendCheck();
    EXPECT_EQ(s_above->Answer(), 42);
    s_above.Set(nullptr);
}
