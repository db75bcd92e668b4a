/*
 * Checks how the language list and the fallback language follow the user's locale, which the tests
 * set through LC_ALL.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Lang/Lang.h"
#include "Lang/LangLocal.h"

namespace {

class LangTest : public ::testing::Test {
protected:
    void SetLocale(const char* locale) {
        // The variable has to be set before FillEnum, which rebuilds the list from it.
        setenv("LC_ALL", locale, 1);
        ILang::FillEnum();
    }
    void TearDown() override {
        // Refills after unsetting, so the next test doesn't inherit this locale's order.
        unsetenv("LC_ALL");
        ILang::FillEnum();
    }
};

TEST_F(LangTest, ValidateFallsBackToASupportedUserLanguage) {
    struct Case {
        const char* locale;
        unsigned language;
        unsigned expected;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 6, 3},  {"ru_RU.UTF-8", 6, 0}, {"de_DE.UTF-8", 7, 7},
        {"fr_FR.UTF-8", 17, 2}, {"ja_JP.UTF-8", 8, 0}, {"en_US.UTF-8", 5, 5},
    };
    for (const Case& c : cases) {
        SetLocale(c.locale);
        EXPECT_EQ(LangValidate(c.language), c.expected) << c.locale << " " << c.language;
    }
}

TEST_F(LangTest, UserLanguageIsListedFirst) {
    SetLocale("ko_KR.UTF-8");
    // An assertion, because reading past the list would end the process.
    ASSERT_EQ(LangGetCount(), 12u);
    EXPECT_EQ(LangGetEnum(0), 1u);
    EXPECT_EQ(LangGetEnum(1), 0u);
    EXPECT_EQ(LangGetEnum(2), 2u);
    EXPECT_EQ(LangGetEnum(11), 17u);

    // A language the list lacks leaves the table order.
    SetLocale("nl_NL.UTF-8");
    // The entries are language ids and not positions, hence the jump from 10 to 17.
    const unsigned order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
    for (unsigned i = 0; i < 12; ++i)
        EXPECT_EQ(LangGetEnum(i), order[i]);
}

TEST(LangDeathTest, IndexPastTheListIsFatal) {
    EXPECT_DEATH(LangGetEnum(12), "index < arrsize\\(s_langEnumLUT\\)");
}

} // namespace
