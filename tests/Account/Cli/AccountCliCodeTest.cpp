// Template codes: the bit layouts as players exchange them, and decoders that take any text.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "Account/Cli/AccountCli.h"
#include "Account/Cli/TemplateCodeBits.h"
#include "Const/ConstChar.h"

namespace AccountCliCodeTest {

std::u16string EncodeSkill(const AccountTemplateDataSkill& data) {
    char16_t text[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeSkill(data, text);
    return text;
}

std::u16string EncodeEquip(const AccountTemplateDataEquip& data) {
    char16_t text[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeEquip(data, text);
    return text;
}

// Packs (value, bit width) pairs in order, so that a test can choose the field widths itself.
std::u16string Code(std::initializer_list<std::pair<unsigned, unsigned>> fields) {
    return TemplateCodeBits(fields);
}

// The profession's first attribute that is (or is not) its primary one.
unsigned Attrib(unsigned profession, bool primary) {
    // The enumerator keeps its place in position and ends by returning a value of CHAR_ATTRIBS or
    // more; reaching that end fails the test, and the 0 returned is only a filler.
    unsigned position = 0;
    for (unsigned a = ConstAttribEnumByProfession(profession, &position); a < CHAR_ATTRIBS;
         a = ConstAttribEnumByProfession(profession, &position))
        if (ConstAttribIsPrimary(a) == primary) return a;
    ADD_FAILURE() << "profession " << profession << " has no such attribute";
    return 0;
}

TEST(AccountCliCode, KnownCodes) {
    AccountTemplateDataSkill empty = {};
    // Type 14 is 'O' in the code's alphabet. The fields before the skills take 30 bits and eight
    // skills of the least width, 8 bits each, 64 more; 94 bits fill 16 characters of 6 bits.
    EXPECT_EQ(EncodeSkill(empty), u"OAAAAAAAAAAAAAAA");
    AccountTemplateDataSkill skill;
    unsigned error = 0;
    EXPECT_FALSE(AccountCliTemplateDecodeSkill(u"OAAAAAAAAAAAAAAA", &skill, &error)); // primary profession 0
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);

    AccountTemplateDataEquip one = {};
    one.itemCount = 1;
    one.item[0] = {0, 5, 0, {}, 0};
    // Read from the low bit of each character up: type 15, version 0, widths 9 and 9, count 1,
    // then a 3-bit 0, the 9-bit item 5, a 2-bit 0 and a 4-bit 0. That is 37 bits, so 7 characters.
    EXPECT_EQ(EncodeEquip(one), u"PkZQBAA");
    AccountTemplateDataEquip equip;
    // Characters outside the alphabet end the code: trailing fill, spaces, or a unit above 0x7F whose low byte
    // is 'A' (U+0141) are never read as code.
    for (const char16_t* code : {u"PkZQBAA", u"PkZQBAA==", u"PkZQBAA  x", u"PkZQBAA\u0141AAA"}) {
        SCOPED_TRACE(std::string(code, code + std::char_traits<char16_t>::length(code)));
        ASSERT_TRUE(AccountCliTemplateDecodeEquip(code, &equip, &error));
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_OK);
        // The whole record is compared, so the decoder must also zero the item places the code
        // does not fill.
        EXPECT_EQ(memcmp(&equip, &one, sizeof one), 0);
        EXPECT_EQ(AccountCliTemplateClassifyCode(code), ACCOUNT_TEMPLATE_CODE_EQUIP);
    }
    // "OAAA" then U+0141: the decoder sees "OAAA" alone, too short for the skill fields.
    EXPECT_FALSE(AccountCliTemplateDecodeSkill(u"OAAA\u0141AAAAAAAAAAAA", &skill, &error));
    // The leading 'O' alone does not make a skill code: the classifier wants the rest to decode
    // too.
    EXPECT_EQ(AccountCliTemplateClassifyCode(u"OAAA\u0141AAAAAAAAAAAA"), ACCOUNT_TEMPLATE_CODE_INVALID);
}

TEST(AccountCliCode, RoundTripsAndTheOtherKindFails) {
    unsigned p1 = Attrib(1, true), s1 = Attrib(1, false), s2 = Attrib(2, false);
    // The records cover a single profession, attributes from both professions, a rank of 0, an
    // attribute without skills, and empty skill slots between filled ones.
    AccountTemplateDataSkill skills[] = {
        {1, 0, 0, {}, {}, {1, 2, 0, 0, 0, 0, 0, 8}},
        {1, 2, 3, {p1, s1, s2}, {12, 0, 7}, {1, 3, 4, 13, 14, 22, 0, 9}},
        {2, 1, 1, {s1}, {5}, {}},
        {10, 0, 0, {}, {}, {18, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const AccountTemplateDataSkill& data : skills) {
        std::u16string code = EncodeSkill(data);
        SCOPED_TRACE(std::string(code.begin(), code.end()));
        EXPECT_EQ(code[0], u'O');
        AccountTemplateDataSkill back;
        unsigned error;
        ASSERT_TRUE(AccountCliTemplateDecodeSkill(code.c_str(), &back, &error));
        EXPECT_EQ(memcmp(&back, &data, sizeof data), 0);
        EXPECT_EQ(AccountCliTemplateClassifyCode(code.c_str()), ACCOUNT_TEMPLATE_CODE_SKILL);
        AccountTemplateDataEquip equip;
        EXPECT_FALSE(AccountCliTemplateDecodeEquip(code.c_str(), &equip, &error));
    }
    // From no items to seven, the most a 3-bit count can express; the second record has a 0 among
    // its three upgrades, which must keep its place.
    AccountTemplateDataEquip equips[] = {
        {0, {}},
        {2, {{7, 339, 3, {389, 0, 200}, 13}, {0, 1, 1, {5}, 2}}},
        {7,
         {{1, 10, 0, {}, 0},
          {2, 20, 0, {}, 3},
          {3, 30, 0, {}, 4},
          {4, 40, 0, {}, 5},
          {5, 50, 2, {1, 2}, 6},
          {6, 60, 0, {}, 7},
          {7, 70, 0, {}, 8}}},
    };
    for (const AccountTemplateDataEquip& data : equips) {
        std::u16string code = EncodeEquip(data);
        SCOPED_TRACE(std::string(code.begin(), code.end()));
        EXPECT_EQ(code[0], u'P');
        AccountTemplateDataEquip back;
        unsigned error;
        ASSERT_TRUE(AccountCliTemplateDecodeEquip(code.c_str(), &back, &error));
        EXPECT_EQ(memcmp(&back, &data, sizeof data), 0);
        AccountTemplateDataSkill skill;
        EXPECT_FALSE(AccountCliTemplateDecodeSkill(code.c_str(), &skill, &error));
    }
}

TEST(AccountCliCode, InvalidRecords) {
    unsigned p2 = Attrib(2, true), s3 = Attrib(3, false);
    // Each record breaks one rule of content while fitting the bit layout, and encoding does not
    // reject it, so the failure comes from the decoder's checks.
    AccountTemplateDataSkill bad[] = {
        {1, 2, 1, {p2}, {5}, {}}, // the secondary profession's primary attribute
        {1, 2, 1, {s3}, {5}, {}}, // a third profession's attribute
        {1, 0, 0, {}, {}, {21}},  // a skill not for templates
        {1, 2, 0, {}, {}, {5}},   // a skill of a third profession
    };
    for (const AccountTemplateDataSkill& data : bad) {
        std::u16string code = EncodeSkill(data);
        AccountTemplateDataSkill back;
        unsigned error = 7;
        EXPECT_FALSE(AccountCliTemplateDecodeSkill(code.c_str(), &back, &error))
            << std::string(code.begin(), code.end());
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
        AccountTemplateDataSkill zero = {};
        // A failed decode leaves a zeroed record, not the fields read before the fault was found.
        EXPECT_EQ(memcmp(&back, &zero, sizeof zero), 0);
    }

    // Version 1 after either type fails all three decoders.
    AccountTemplateDataSkill skill = {1, 0, 0, {}, {}, {1}};
    AccountTemplateDataEquip equip = {1, {{0, 5, 0, {}, 0}}};
    for (std::u16string code : {EncodeSkill(skill), EncodeEquip(equip)}) {
        // 'O' is 14 and 'P' is 15; adding 16 for the lowest version bit gives 30 and 31, which are
        // 'e' and 'f'.
        code[0] = code[0] == u'O' ? u'e' : u'f'; // bit 4 of the first character: version 1
        unsigned error;
        AccountTemplateDataSkill s;
        AccountTemplateDataEquip e;
        EXPECT_FALSE(AccountCliTemplateDecodeSkill(code.c_str(), &s, &error));
        EXPECT_FALSE(AccountCliTemplateDecodeEquip(code.c_str(), &e, &error));
        EXPECT_EQ(AccountCliTemplateClassifyCode(code.c_str()), ACCOUNT_TEMPLATE_CODE_INVALID);
    }
}

TEST(AccountCliCode, AttributeCountsAndWidthsFromTheCode) {
    unsigned s1 = Attrib(1, false);
    AccountTemplateDataSkill skill;
    unsigned error;
    // Count 11 with 15-bit attribute ids and 23-bit skills (width codes 11 and 15): read, and valid.
    std::initializer_list<std::pair<unsigned, unsigned>> eleven = {
        {14, 4}, {0, 4},   {0, 2},  {1, 4},   {0, 4},  {11, 4},  {11, 4}, {s1, 15}, {1, 4},  {s1, 15},
        {2, 4},  {s1, 15}, {3, 4},  {s1, 15}, {4, 4},  {s1, 15}, {5, 4},  {s1, 15}, {6, 4},  {s1, 15},
        {7, 4},  {s1, 15}, {8, 4},  {s1, 15}, {9, 4},  {s1, 15}, {10, 4}, {s1, 15}, {11, 4}, {15, 4},
        {1, 23}, {0, 23},  {0, 23}, {0, 23},  {0, 23}, {0, 23},  {0, 23}, {2, 23}};
    // A width code is an offset from a least width: 11 + 4 = 15 bits for attribute ids and 15 + 8
    // = 23 bits for skills. The same attribute appears eleven times, and repeats are accepted.
    ASSERT_TRUE(AccountCliTemplateDecodeSkill(Code(eleven).c_str(), &skill, &error));
    EXPECT_EQ(skill.attribCount, 11u);
    // The last rank and the last skill come out right only if each field before them was read at
    // its proper width.
    EXPECT_EQ(skill.attribValue[10], 11u);
    EXPECT_EQ(skill.skill[0], 1u);
    EXPECT_EQ(skill.skill[7], 2u);
    std::u16string rank13 = Code({{14, 4}, {0, 4}, {0, 2}, {1, 4}, {0, 4}, {1, 4}, {2, 4}, {s1, 6}, {13, 4}, {0, 4}});
    EXPECT_FALSE(AccountCliTemplateDecodeSkill((rank13 + u"AAAAAAAAAA").c_str(), &skill, &error));
    // Count 12 (and 15): invalid; at most 12 entries are read, so the 12th entry's bits are not taken as skills.
    for (unsigned count : {12u, 15u}) {
        std::u16string code = Code({{14, 4}, {0, 4}, {0, 2}, {1, 4}, {0, 4}, {count, 4}, {0, 4}});
        code += std::u16string(20, u'A');
        EXPECT_FALSE(AccountCliTemplateDecodeSkill(code.c_str(), &skill, &error)) << count;
        EXPECT_EQ(AccountCliTemplateClassifyCode(code.c_str()), ACCOUNT_TEMPLATE_CODE_INVALID);
    }
    // Truncated fields: the reader's error flag makes every prefix of a valid code invalid.
    AccountTemplateDataEquip equip = {2, {{7, 339, 3, {389, 0, 200}, 13}, {0, 1, 1, {5}, 2}}};
    std::u16string full = EncodeEquip(equip);
    AccountTemplateDataEquip back;
    for (size_t n = 0; n + 1 < full.size(); ++n)
        EXPECT_FALSE(AccountCliTemplateDecodeEquip(full.substr(0, n).c_str(), &back, &error)) << n;
    // An older equipment code (type 1, no version) with its own widths.
    std::u16string old = Code({{1, 4}, {12, 4}, {15, 4}, {1, 3}, {3, 3}, {300, 12}, {1, 2}, {0, 4}, {389, 15}});
    ASSERT_TRUE(AccountCliTemplateDecodeEquip(old.c_str(), &back, &error));
    EXPECT_EQ(back.item[0].pvpItem, 300u);
    EXPECT_EQ(back.item[0].upgrade[0], 389u);
    EXPECT_EQ(AccountCliTemplateClassifyCode(old.c_str()), ACCOUNT_TEMPLATE_CODE_EQUIP);
}

TEST(AccountCliCode, AnyTextDecodesSafely) {
    // The fixed seed gives the same 2000 texts on each run, so a failure can be repeated.
    std::mt19937 random(131);
    // A mix of alphabet characters, fill, a space, units above 0x7F that would pass for 'A' if cut
    // to 8 or 7 bits, and a lone surrogate.
    const char16_t pool[] = u"AOPefg/+=9 \u0141\u00C1\xD800";
    for (unsigned round = 0; round < 2000; ++round) {
        std::u16string code(random() % 80, u' ');
        // Three units in four come from the pool, less its terminator; the rest can be anything in
        // 16 bits.
        for (char16_t& c : code)
            c = random() % 4 ? pool[random() % (std::size(pool) - 1)] : (char16_t)(random() % 0x10000);
        // A zero unit would end the C string early and leave the rest of the text untried.
        for (char16_t& c : code)
            if (!c) c = u'A';
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
        unsigned error;
        bool valid = AccountCliTemplateDecodeSkill(code.c_str(), &skill, &error);
        // The variable starts unset, so the decoder must write it on success as well as on
        // failure.
        EXPECT_EQ(error, valid ? ACCOUNT_TEMPLATE_OK : ACCOUNT_TEMPLATE_ERROR_CODE);
        valid = AccountCliTemplateDecodeEquip(code.c_str(), &equip, &error);
        EXPECT_EQ(error, valid ? ACCOUNT_TEMPLATE_OK : ACCOUNT_TEMPLATE_ERROR_CODE);
        EXPECT_LE(AccountCliTemplateClassifyCode(code.c_str()), ACCOUNT_TEMPLATE_CODE_INVALID);
    }
}

} // namespace AccountCliCodeTest
