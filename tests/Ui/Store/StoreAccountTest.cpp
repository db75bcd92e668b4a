// The store's account forms, reached directly (no transition of the store enters their states): their rules as the
// fields change, the requirement lines and the completeness they tell their parent, the country and state lists,
// the age rule on the injected clock, the account record and hostile input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <string>
#include <tuple>
#include <vector>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/FrameLocal.h"
#include "Ui/Harness/UiHarness.h"
#include "Ui/Store/StoreLocal.h"

namespace {

enum : unsigned {
    NEW_COUNTRY = 1,
    NEW_MONTH = 2,
    NEW_DAY = 3,
    NEW_YEAR = 4,
    NEW_STATE = 5,
    NEW_OPTION = 6,
    NEW_FIRST_NAME = 8,
    NEW_LAST_NAME = 9,
    NEW_ADDRESS_1 = 10,
    NEW_CITY = 12,
    NEW_POSTAL_CODE = 13,
    NEW_STATE_OTHER = 14,
    NEW_PHONE = 15,
    NEW_EMAIL = 16,
    NEW_LABEL_STATE = 22,
    NEW_RULES = 23,
    LOGIN_CHECK = 1,
    LOGIN_NAME = 2,
    LOGIN_PASSWORD = 3,
    LOGIN_REPEAT = 4,
    LOGIN_ANSWER_1 = 5,
    LOGIN_ANSWER_2 = 6,
    LOGIN_RULES = 11,
};
constexpr unsigned NOTIFY_CHANGED = 7;
constexpr unsigned ICON_FAILED = 3, ICON_PASSED = 1;

// What the forms told their parent, last first.
std::vector<uintptr_t> s_told;
unsigned ParentProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == NOTIFY_CHANGED) s_told.insert(s_told.begin(), (uintptr_t)notify.data);
    }
    return FrameDefProc(hdr, data, result);
}

class StoreAccountTest : public UiHarness {
protected:
    void SetUp() override {
        s_told.clear();
        // The local date is the injected clock's in UTC: 1 January 2001.
        if (const char* zone = getenv("TZ")) m_zone = zone;
        setenv("TZ", "UTC0", 1);
        tzset();
        ASSERT_TRUE(Start());
        Inside([&] { m_parent = FrameCreate(0, 0x300, 90, ParentProc, 0, nullptr); });
    }
    void TearDown() override {
        Inside([&] { FrameDestroy(m_parent); });
        if (m_zone.empty())
            unsetenv("TZ");
        else
            setenv("TZ", m_zone.c_str(), 1);
        tzset();
    }
    FrameId Form(FrameProc proc) {
        FrameId form = 0;
        Inside([&] {
            form = FrameCreate(m_parent, 0x300, 0, proc, 0, nullptr);
            FrameSetRect(form, {0, 0}, {600, 700});
        });
        Steps(2);
        return form;
    }
    // Types into a field as the player would: the text, then the field's change notice.
    void Type(FrameId form, unsigned code, const std::u16string& text) {
        Inside([&] {
            FrameId field = FrameGetChild(form, code);
            CtlEditSetText(field, text.c_str());
            FrameNotify(field, NOTIFY_CHANGED, nullptr, nullptr);
        });
    }
    // One code unit typed at the end of a field; a pair's units arrive one at a time.
    void TypeUnit(FrameId form, unsigned code, char16_t unit) {
        Inside([&] {
            FrameMsgKey key = {unit, 0, 0};
            IFrame::SendTop(IFrame::Lookup(FrameGetChild(FrameGetChild(form, code), 0)), FRAME_MSG_CHAR, &key, nullptr);
        });
    }
    std::u16string Text(FrameId form, unsigned code) {
        std::u16string text;
        Inside([&] {
            char16_t buffer[400] = {};
            CtlEditGetText(FrameGetChild(form, code), 400, buffer);
            text = buffer;
        });
        return text;
    }
    // The player's pick of a list entry.
    void Pick(FrameId form, unsigned code, unsigned index) {
        Inside([&] {
            FrameId list = FrameGetChild(form, code);
            FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)index, nullptr);
            FrameNotify(list, NOTIFY_CHANGED, (void*)(uintptr_t)index, nullptr);
        });
    }
    // The list entry whose data names the code.
    unsigned EntryOf(FrameId form, unsigned code, const char16_t* (*name)(unsigned), const char16_t* wanted,
                     unsigned offset) {
        unsigned found = CTL_DROPLIST_INDEX_NULL;
        Inside([&] {
            FrameId list = FrameGetChild(form, code);
            for (unsigned i = 0; i < CtlDropListGetCount(list); ++i) {
                unsigned data = CtlDropListGetItemData(list, i);
                if (data >= offset && std::u16string(name(data - offset)) == wanted) found = i;
            }
        });
        return found;
    }
    // 1 for each rule line that shows its rule passed, from the first line on.
    std::string Rules(FrameId form, unsigned first, unsigned count) {
        std::string rules;
        Inside([&] {
            for (unsigned i = 0; i < count; ++i) {
                unsigned icon = CtlImageListGetIndex(FrameGetChild(FrameGetChild(form, first + i), 0));
                EXPECT_TRUE(icon == ICON_FAILED || icon == ICON_PASSED);
                rules += icon == ICON_PASSED ? '1' : '0';
            }
        });
        return rules;
    }
    bool Shown(FrameId form, unsigned code) {
        bool shown = false;
        Inside([&] { shown = FrameIsShown(FrameGetChild(form, code)); });
        return shown;
    }
    bool Logged(const std::string& what) {
        bool logged = false;
        for (const std::string& line : LogLines())
            logged |= line.find(what) != std::string::npos;
        return logged;
    }
    void FillNew(FrameId form) {
        Type(form, NEW_FIRST_NAME, u"Ada");
        Type(form, NEW_LAST_NAME, u"Lovelace");
        Pick(form, NEW_COUNTRY, EntryOf(form, NEW_COUNTRY, ConstCountryGetCode, u"GB", 1));
        Type(form, NEW_ADDRESS_1, u"12 Some Street");
        Type(form, NEW_CITY, u"London");
        Type(form, NEW_POSTAL_CODE, u"W1 1AA");
        Pick(form, NEW_MONTH, 11);
        Pick(form, NEW_DAY, 9);
        Pick(form, NEW_YEAR, 50);
        Type(form, NEW_PHONE, u"+44 20 1234 5678");
        Type(form, NEW_EMAIL, u"ada@example.org");
    }

    FrameId m_parent = 0;
    std::string m_zone;
};

// The phone field keeps what a number may hold and passes with at least nine digits.
TEST_F(StoreAccountTest, PhoneRule) {
    struct Case {
        std::u16string typed, shown;
        char passed;
    };
    const Case cases[] = {
        {u"(555) 12-34", u"(555) 12-34", '0'},
        {u"abc5551234567", u"5551234567", '1'},
        {u"Q!555 123 4567", u"555 123 4567", '1'}, // two refused in a row
        {u"555x123/4567X\\", u"555x123/4567X\\", '1'},
    };
    FrameId form = Form(StoreCreateNewProc);
    for (const Case& c : cases) {
        Type(form, NEW_PHONE, c.typed);
        EXPECT_EQ(Text(form, NEW_PHONE), c.shown);
        EXPECT_EQ(Rules(form, NEW_RULES, 5)[3], c.passed);
    }
}

// The lists start on "__" and on entry 1; the listed codes lead the country list; "US" reveals the state list,
// the state "Ot" field 14, which the address rule then needs; a language change keeps the chosen codes.
TEST_F(StoreAccountTest, CountryAndStateLists) {
    FrameId form = Form(StoreCreateNewProc);
    Inside([&] {
        FrameId countries = FrameGetChild(form, NEW_COUNTRY);
        EXPECT_EQ(CtlDropListGetCount(countries), 197u);
        EXPECT_EQ(CtlDropListGetSelection(countries), 0u);
        EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(form, NEW_STATE)), 1u);
        std::u16string lead;
        for (unsigned i = 0; i < 8; ++i) {
            unsigned data = CtlDropListGetItemData(countries, i);
            lead += data ? ConstCountryGetCode(data - 1) : u"__";
        }
        EXPECT_EQ(lead, u"__CAFRDEITESGBUS");
    });
    EXPECT_FALSE(Shown(form, NEW_STATE));
    EXPECT_FALSE(Shown(form, NEW_STATE_OTHER));
    Type(form, NEW_ADDRESS_1, u"1 Main St");
    Type(form, NEW_CITY, u"Springfield");
    Type(form, NEW_POSTAL_CODE, u"12345");
    EXPECT_EQ(Rules(form, NEW_RULES, 5)[2], '0'); // no country yet

    Pick(form, NEW_COUNTRY, EntryOf(form, NEW_COUNTRY, ConstCountryGetCode, u"US", 1));
    EXPECT_TRUE(Shown(form, NEW_STATE));
    EXPECT_TRUE(Shown(form, NEW_LABEL_STATE));
    EXPECT_FALSE(Shown(form, NEW_STATE_OTHER));
    EXPECT_EQ(Rules(form, NEW_RULES, 5)[2], '1');
    Pick(form, NEW_STATE, EntryOf(form, NEW_STATE, ConstStateGetCode, u"Ot", 0));
    EXPECT_TRUE(Shown(form, NEW_STATE_OTHER));
    EXPECT_EQ(Rules(form, NEW_RULES, 5)[2], '0');
    Type(form, NEW_STATE_OTHER, u"Elsewhere");
    EXPECT_EQ(Rules(form, NEW_RULES, 5)[2], '1');

    Inside([&] { FrameSetLanguage(0, 1); });
    Steps(2);
    Inside([&] {
        FrameId countries = FrameGetChild(form, NEW_COUNTRY);
        EXPECT_EQ(CtlDropListGetCount(countries), 196u); // no "__" now
        unsigned data = CtlDropListGetItemData(countries, CtlDropListGetSelection(countries));
        EXPECT_EQ(std::u16string(ConstCountryGetCode(data - 1)), u"US");
        FrameId states = FrameGetChild(form, NEW_STATE);
        EXPECT_EQ(std::u16string(ConstStateGetCode(CtlDropListGetItemData(states, CtlDropListGetSelection(states)))),
                  u"Ot");
    });
}

// Born today 13 years ago passes; born tomorrow 13 years ago does not; the year list ends 13 years back.
TEST_F(StoreAccountTest, AgeRule) {
    FrameId form = Form(StoreCreateNewProc);
    OsTimeDesc today = {}, tomorrow = {};
    Inside([&] {
        OsTimeToLocalDesc(TimeGetFileTime(), &today);
        OsTimeToLocalDesc(TimeGetFileTime() + 864000000000ull, &tomorrow);
        EXPECT_EQ(today.year, 2001);
        EXPECT_EQ(CtlDropListGetCount(FrameGetChild(form, NEW_YEAR)), (unsigned)(today.year - 13 - 1900 + 1));
    });
    EXPECT_EQ(Rules(form, NEW_RULES, 5)[1], '0');
    for (auto [date, passed] : {std::pair{today, '1'}, std::pair{tomorrow, '0'}}) {
        Pick(form, NEW_YEAR, (unsigned)(date.year - 13 - 1900));
        Pick(form, NEW_MONTH, (unsigned)(date.month - 1));
        Pick(form, NEW_DAY, (unsigned)(date.day - 1));
        EXPECT_EQ(Rules(form, NEW_RULES, 5)[1], passed);
    }
}

// The login rules as the fields change: the name, the password (characters 2 to its length, not 2 to 16, must hold
// something other than a letter; the repeat compares without case) and the answers; the parent hears 1 once all
// pass, and nothing while the form is disabled.
TEST_F(StoreAccountTest, LoginRules) {
    struct Case {
        unsigned code;
        std::u16string text;
        std::string rules;
    };
    const Case cases[] = {
        {LOGIN_NAME, u"ab1", "000"},          {LOGIN_NAME, u"1abcd", "000"},      {LOGIN_NAME, u"abcd1", "100"},
        {LOGIN_PASSWORD, u"abcdefgh", "100"}, {LOGIN_REPEAT, u"abcdefgh", "100"}, // only letters
        {LOGIN_PASSWORD, u"abcdefg1", "100"}, {LOGIN_REPEAT, u"ABCDEFG1", "110"}, // equal without case
        {LOGIN_PASSWORD, u"1bcdefgh", "100"}, {LOGIN_PASSWORD, u"abcde1", "100"}, {LOGIN_PASSWORD, u"abcdefg1", "110"},
        {LOGIN_ANSWER_1, u"ab", "110"},       {LOGIN_ANSWER_2, u"x", "110"},      {LOGIN_ANSWER_1, u"abc", "111"},
    };
    FrameId form = Form(StoreCreateLoginProc);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        Type(form, c.code, c.text);
        EXPECT_EQ(Rules(form, LOGIN_RULES, 3), c.rules);
        ASSERT_FALSE(s_told.empty());
        EXPECT_EQ(s_told[0], c.rules == "111" ? 1u : 0u);
    }
    s_told.clear();
    Inside([&] { FrameEnable(form, 0); });
    Type(form, LOGIN_ANSWER_2, u"");
    EXPECT_TRUE(s_told.empty());
    EXPECT_EQ(Rules(form, LOGIN_RULES, 3), "111");
}

// Both forms fill one record: the birth date from the lists, "Ot" as the state outside the US, the option and the
// check box; the new-account form tells its parent 1 once every rule passes.
TEST_F(StoreAccountTest, FormsFillTheAccountRecord) {
    FrameId created = Form(StoreCreateNewProc), login = Form(StoreCreateLoginProc);
    FillNew(created);
    EXPECT_EQ(Rules(created, NEW_RULES, 5), "11111");
    ASSERT_FALSE(s_told.empty());
    EXPECT_EQ(s_told[0], 1u);
    Type(login, LOGIN_NAME, u"adalove");
    Type(login, LOGIN_PASSWORD, u"engine42");
    Type(login, LOGIN_ANSWER_1, u"Byron");
    Inside([&] {
        CtlBtnClick(FrameGetChild(created, NEW_OPTION));
        CtlBtnClick(FrameGetChild(login, LOGIN_CHECK));
        StoreAccountRequest request = {};
        FrameSendMsg(created, STORE_ACCOUNT_MSG_COLLECT, &request, nullptr);
        FrameSendMsg(login, STORE_ACCOUNT_MSG_COLLECT, &request, nullptr);
        EXPECT_EQ(request.birthYear, 1950u);
        EXPECT_EQ(request.birthMonth, 12u);
        EXPECT_EQ(request.birthDay, 10u);
        EXPECT_EQ(request.option, 1u);
        EXPECT_EQ(request.loginChecked, 1u);
        EXPECT_EQ(std::u16string(request.firstName), u"Ada");
        EXPECT_EQ(std::u16string(request.countryCode), u"GB");
        EXPECT_EQ(std::u16string(request.stateCode), u"Ot");
        EXPECT_EQ(std::u16string(request.stateOther), u"");
        EXPECT_EQ(std::u16string(request.phone), u"+44 20 1234 5678");
        EXPECT_EQ(std::u16string(request.loginName), u"adalove");
        EXPECT_EQ(std::u16string(request.password), u"engine42");
        EXPECT_EQ(std::u16string(request.answer1), u"Byron");
    });
}

// 10,000 characters keep each field's limit (the 256-character answer reaches the record whole); half a surrogate
// pair typed refuses the field's value with a log line until its second half comes.
TEST_F(StoreAccountTest, HostileInputKeepsLimits) {
    FrameId created = Form(StoreCreateNewProc), login = Form(StoreCreateLoginProc);
    const std::u16string flood(10000, u'a');
    for (auto [form, code, limit] : {std::tuple{created, NEW_FIRST_NAME, 28u}, std::tuple{created, NEW_EMAIL, 50u},
                                     std::tuple{login, LOGIN_NAME, 12u}, std::tuple{login, LOGIN_ANSWER_1, 256u}}) {
        Type(form, code, flood);
        EXPECT_EQ(Text(form, code).size(), limit);
    }
    Inside([&] {
        StoreAccountRequest request = {};
        FrameSendMsg(login, STORE_ACCOUNT_MSG_COLLECT, &request, nullptr);
        EXPECT_EQ(std::u16string(request.answer1), std::u16string(256, u'a'));
    });
    LogLines();
    Type(created, NEW_FIRST_NAME, u"Ada");
    Type(created, NEW_LAST_NAME, u"Lo");
    TypeUnit(created, NEW_LAST_NAME, 0xD83D);
    EXPECT_EQ(Rules(created, NEW_RULES, 5)[0], '0');
    EXPECT_TRUE(Logged("half a surrogate pair"));
    TypeUnit(created, NEW_LAST_NAME, 0xDE00);
    EXPECT_EQ(Rules(created, NEW_RULES, 5)[0], '1');
    Type(login, LOGIN_ANSWER_2, u"x");
    Type(login, LOGIN_ANSWER_1, u"abc");
    EXPECT_EQ(Rules(login, LOGIN_RULES, 3)[2], '1');
    TypeUnit(login, LOGIN_ANSWER_1, 0xD83D);
    EXPECT_EQ(Rules(login, LOGIN_RULES, 3)[2], '0');
}

} // namespace
