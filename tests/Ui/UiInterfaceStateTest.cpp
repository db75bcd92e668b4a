// The page graph of multi-page screens: moving along the links and the links each move leaves behind.
#include <gtest/gtest.h>

#include "Ui/UiInterfaceState.h"

namespace ui_interface_state_test {

enum : uint32_t { A, B, C, D, STATES };
constexpr uint32_t NONE = UiInterfaceState::NONE;

TEST(UiInterfaceStateTest, GoToKeepsTheWayForward) {
    UiInterfaceState pages(STATES, A);
    pages.SetNextOf(A, C);
    pages.SetBackOf(A, D);
    EXPECT_EQ(pages.GoTo(A), 0u); // already there: nothing changes
    EXPECT_EQ(pages.GetNext(), C);
    EXPECT_EQ(pages.GetBack(), D);

    EXPECT_EQ(pages.GoTo(B), 1u);
    EXPECT_EQ(pages.GetNext(), C); // B takes A's way forward...
    EXPECT_EQ(pages.GetBack(), NONE);
    EXPECT_EQ(pages.GoNext(), C);
    EXPECT_EQ(pages.GetBack(), B); // ...whose way back now leads to B
    pages.SetState(A);             // A keeps its own links
    EXPECT_EQ(pages.GetNext(), C);
    EXPECT_EQ(pages.GetBack(), D);
}

TEST(UiInterfaceStateTest, GoBackThenGoNextReturns) {
    UiInterfaceState pages(STATES);
    pages.SetState(B);
    pages.SetBack(A);
    EXPECT_EQ(pages.GoBack(), A);
    EXPECT_EQ(pages.GetNext(), B);
    EXPECT_EQ(pages.GoNext(), B);
    EXPECT_EQ(pages.GetBack(), A);
    EXPECT_TRUE(pages.ValidateState(D));
    EXPECT_FALSE(pages.ValidateState(STATES));
    EXPECT_FALSE(pages.ValidateState(NONE));
}

TEST(UiInterfaceStateDeathTest, LogicFaults) {
    EXPECT_DEATH(UiInterfaceState(STATES).GoTo(B), "ValidateState\\(fromState\\)");
    EXPECT_DEATH(UiInterfaceState(STATES, STATES), "ValidateState\\(newState\\)");
    EXPECT_DEATH(UiInterfaceState(STATES, A).SetBack(A), "fromState != toState");
    // Moving to the way forward with GoTo would link that state to itself.
    EXPECT_DEATH(
        {
            UiInterfaceState pages(STATES, A);
            pages.SetNextOf(A, B);
            pages.GoTo(B);
        },
        "fromState != toState");
}

} // namespace ui_interface_state_test
