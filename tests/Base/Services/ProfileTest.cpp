/*
 * Checks a store of settings read from and written to INI text, in which a section and a key lead
 * to a list of comma-separated values. Loading only queues a file; the first query parses the
 * queue in load order, so later files replace earlier values. The fixture owns one profile handle
 * and a temporary folder, and its helpers work on that handle. Log messages are captured to check
 * which values are reported as bad. Some tests reach through IProfile to see the queue or to feed
 * the parser directly.
 */
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Log.h"
#include "Base/Services/ProfileLocal.h"
#include "Support/FileBytes.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace {

class ProfileTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the profile is closed while its folder
    // still exists.
    ~ProfileTest() override {
        if (m_profile) HandleClose(m_profile);
    }
    // A UTF-16 little-endian file with its byte-order mark.
    std::u16string Write(const char* name, const std::u16string& text) {
        WriteUtf16File(m_dir.File(name), text);
        return m_dir.FileW(name);
    }
    HProfile Load(const std::u16string& text) {
        // Closing the previous profile lets one test load many texts in turn without leaking
        // handles or mixing their keys.
        if (m_profile) HandleClose(m_profile);
        m_profile = ProfileCreate();
        EXPECT_TRUE(ProfileLoadFile(m_profile, Write("load.ini", text).c_str()));
        return m_profile;
    }
    std::u16string Get(const char16_t* section, const char16_t* key, unsigned index) {
        // The default is a text no test file contains, so a missing or empty value can't be
        // mistaken for a stored one.
        return ProfileGetString(m_profile, section, key, u"<default>", index);
    }
    std::vector<std::u16string> Keys(const char16_t* section) {
        std::vector<std::u16string> keys;
        HProfKeyEnum keyEnum = ProfileKeyEnumCreate(m_profile, section);
        // Each name is copied into a string, so the list stays valid after the enumerator is
        // closed.
        while (const char16_t* key = ProfileKeyEnumNext(keyEnum))
            keys.push_back(key);
        HandleClose(keyEnum);
        return keys;
    }

    CTempDir m_dir;
    HProfile m_profile = nullptr;
};

TEST_F(ProfileTest, ParsesLinesKeysValuesAndComments) {
    struct Expect {
        const char16_t* section;
        const char16_t* key;
        unsigned index;
        const char16_t* value; // "<default>" when missing or empty
    };
    struct Case {
        const char16_t* text;
        std::vector<Expect> expects;
    };
    // The rows fix the rules of the format. A semicolon starts a comment only at the start of a
    // line or after a space, so "a;b" is a value and "a ;b" is "a". Quotes protect commas, spaces
    // and line breaks, and a quoted CR LF is stored as a single LF. Section and key names ignore
    // case, a missing closing bracket is accepted, and keys before the first section belong to the
    // section with the empty name.
    const Case cases[] = {
        {u"[Prefs]\r\nVolume = 5 ; loud\r\n", {{u"Prefs", u"Volume", 0, u"5"}, {u"Prefs", u"Volume", 1, u"<default>"}}},
        {u"key=a,,b\r\n", {{u"", u"key", 0, u"a"}, {u"", u"key", 1, u"<default>"}, {u"", u"key", 2, u"b"}}},
        {u"key=a,\r\n", {{u"", u"key", 0, u"a"}, {u"", u"key", 1, u"<default>"}}},
        {u"key=\r\n", {{u"", u"key", 0, u"<default>"}}},
        {u"key= \"x, y\"  \r\n", {{u"", u"key", 0, u"x, y"}}},
        {u"key=\"a\r\nb\"\r\nnext=1\r\n", {{u"", u"key", 0, u"a\nb"}, {u"", u"next", 0, u"1"}}},
        {u"name=a;b\r\n", {{u"", u"name", 0, u"a;b"}}},
        {u"name=a ;b\r\n", {{u"", u"name", 0, u"a"}}},
        {u"[Sound\r\nk=1\r\n", {{u"Sound", u"k", 0, u"1"}}},
        {u"[PREFS]\r\nKey=v\r\n", {{u"prefs", u"KEY", 0, u"v"}}},
        {u";first line\r\nk=v\r\n", {{u"", u"k", 0, u"v"}, {u"", u";first line", 0, u"<default>"}}},
        {u"  k \t = v1 , v2 \r\n[S] x=y", {{u"", u"k", 0, u"v1"}, {u"", u"k", 1, u"v2"}, {u"S", u"x", 0, u"y"}}},
        {u"k=v\nl=w\rm=\"q\"", {{u"", u"k", 0, u"v"}, {u"", u"l", 0, u"w"}, {u"", u"m", 0, u"q"}}},
        {u"k=\"a,b\",c", {{u"", u"k", 0, u"a,b"}, {u"", u"k", 1, u"c"}}},
        {u"\xFEFF[S]\r\nk=v", {{u"S", u"k", 0, u"v"}}}, // a second mark, as a UTF-8 file with one reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        Load(c.text);
        for (const Expect& e : c.expects)
            EXPECT_EQ(Get(e.section, e.key, e.index), e.value) << (char)e.key[0] << e.index;
    }

    Load(u"a=1\r\nempty=\r\nlone ;x\r\n[Only]\r\n[Later]\r\nz=2\r\n");
    // A key without a value, or even without an equals sign, is still listed, and the order is
    // that of the file.
    EXPECT_EQ(Keys(u""), (std::vector<std::u16string>{u"a", u"empty", u"lone"}));
    EXPECT_TRUE(Keys(u"Only").empty());
    EXPECT_TRUE(Keys(u"Missing").empty());
    std::vector<std::u16string> sections;
    HProfSectionEnum sectionEnum = ProfileSectionEnumCreate(m_profile);
    while (const char16_t* name = ProfileSectionEnumNext(sectionEnum))
        sections.push_back(name);
    HandleClose(sectionEnum);
    // The unnamed section exists because keys precede the first header, and a section without keys
    // is listed too.
    EXPECT_EQ(sections, (std::vector<std::u16string>{u"", u"Only", u"Later"}));
}

// Eight-bit text is converted into a buffer of a character per byte: multi-byte characters leave zeros after its
// end, which are no keys.
TEST_F(ProfileTest, EightBitFileEndsAtItsText) {
    FILE* f = fopen(m_dir.File("eight.ini").c_str(), "wb");
    // Written as raw bytes without a mark. The two accented or special characters take 2 and 3
    // bytes, so the converted text is 3 characters shorter than the file's byte count.
    fputs("[S]\r\nname=Ren\xC3\xA9 \xE2\x82\xAC\r\n", f);
    fclose(f);
    m_profile = ProfileCreate();
    ASSERT_TRUE(ProfileLoadFile(m_profile, m_dir.FileW("eight.ini").c_str()));
    EXPECT_EQ(Get(u"S", u"name", 0), u"Ren\xE9 \x20AC");
    EXPECT_EQ(Keys(u"S"), std::vector<std::u16string>{u"name"});
    EXPECT_TRUE(Keys(u"").empty());
}

TEST_F(ProfileTest, NumbersWarnAboutBadText) {
    Load(
        u"[S]\r\nHex=0x10\r\nOct=010\r\nTail=12abc\r\nBad=abc\r\nNeg=-7 \r\nU=42\r\nUBad=x\r\nF=2.5\r\nFTail=1.5e1z\r\n"
        u"FBad=.\r\n");
    CLogCapture log;
    // The prefix chooses the base: 0x10 is 16 and 010 is octal 8.
    EXPECT_EQ(ProfileGetInt(m_profile, u"S", u"Hex", -1, 0), 16);
    EXPECT_EQ(ProfileGetInt(m_profile, u"S", u"Oct", -1, 0), 8);
    EXPECT_EQ(ProfileGetInt(m_profile, u"S", u"Neg", -1, 0), -7);
    // A missing key quietly gives the default; only text that is present but bad is logged.
    EXPECT_EQ(ProfileGetInt(m_profile, u"S", u"Missing", -1, 0), -1);
    EXPECT_TRUE(log.Lines().empty());

    // The leading number is used and the rest only reported, under level 1. Text with no number at
    // all gives the default under level 2.
    EXPECT_EQ(ProfileGetInt(m_profile, u"S", u"Tail", -1, 0), 12);
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{
                               u"1:The profile string [S]:Tail:'12abc' contains trailing non-whitespace characters."});
    EXPECT_EQ(ProfileGetInt(m_profile, u"S", u"Bad", -1, 0), -1);
    // Lines returns only what was logged since the previous call, so the earlier message is gone
    // from this list.
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"2:The profile string [S]:Bad:'abc' is not a valid integer."});
    EXPECT_EQ(Get(u"S", u"Bad", 0), u"abc"); // the stored text stays

    EXPECT_EQ(ProfileGetUnsigned(m_profile, u"S", u"U", 1, 0), 42u);
    EXPECT_EQ(ProfileGetUnsigned(m_profile, u"S", u"UBad", 1, 0), 1u);
    EXPECT_EQ(log.Lines(),
              std::vector<std::u16string>{u"2:The profile string [S]:UBad:'x' is not a valid unsigned integer."});
    EXPECT_EQ(ProfileGetFloat(m_profile, u"S", u"F", 0, 0), 2.5f);
    // The exponent belongs to the number: 1.5e1 is 15, and only the z is left over.
    EXPECT_EQ(ProfileGetFloat(m_profile, u"S", u"FTail", 0, 0), 15.0f);
    EXPECT_EQ(ProfileGetFloat(m_profile, u"S", u"FBad", 3, 0), 3.0f);
    EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{
                               u"1:The profile string [S]:FTail:'1.5e1z' contains trailing non-whitespace characters.",
                               u"2:The profile string [S]:FBad:'.' is not a valid float."}));
}

TEST_F(ProfileTest, LaterFileWinsAndParsingWaitsForAQuery) {
    m_profile = ProfileCreate();
    EXPECT_TRUE(ProfileLoadFile(m_profile, Write("first.ini", u"[S]\r\nboth=1\r\nfirst=a,b\r\n").c_str()));
    EXPECT_TRUE(ProfileLoadFile(m_profile, Write("second.ini", u"[s]\r\nBOTH=2\r\nfirst=,c\r\n").c_str()));
    EXPECT_FALSE(ProfileLoadFile(m_profile, m_dir.FileW("missing.ini").c_str()));
    // The file that failed to load added nothing to the queue, and the other two wait unparsed.
    EXPECT_EQ(IProfile::Get(m_profile)->m_queue.Count(), 2u);
    EXPECT_EQ(Get(u"S", u"both", 0), u"2");
    EXPECT_EQ(IProfile::Get(m_profile)->m_queue.Count(), 0u);
    EXPECT_EQ(Get(u"S", u"first", 0), u"<default>"); // the second file's empty slot replaced "a"
    EXPECT_EQ(Get(u"S", u"first", 1), u"c");
    EXPECT_EQ(Keys(u"S"), (std::vector<std::u16string>{u"both", u"first"}));
}

TEST_F(ProfileTest, SaveWritesMarkSectionsKeysAndBlankLines) {
    m_profile = ProfileCreate();
    ProfileSetString(m_profile, u"", u"loose", u"1", 0);
    ProfileSetUnsigned(m_profile, u"Prefs", u"Volume", 80, 0);
    ProfileSetString(m_profile, u"Prefs", u"List", u"a", 0);
    // Writing index 3 of a list with one value leaves the slots between empty, which is why the
    // saved line has two commas in a row before d.
    ProfileSetString(m_profile, u"Prefs", u"List", u"d", 3);
    // This finds the key "List" despite the case, and the saved file keeps the spelling used
    // first.
    ProfileSetString(m_profile, u"Prefs", u"list", u"b", 1);
    // A long value checks that the writer does not depend on lines being short.
    std::u16string longValue(5000, u'v');
    ProfileSetString(m_profile, u"Long", u"k", longValue.c_str(), 0);
    ASSERT_TRUE(ProfileSave(m_profile, m_dir.FileW("saved.ini").c_str()));

    std::u16string expected =
        u"\xFEFF[]\r\nloose=1\r\n\r\n[Prefs]\r\nVolume=80\r\nList=a,b,,d\r\n\r\n[Long]\r\nk=" + longValue + u"\r\n\r\n";
    // Closing does not wait for the write.
    std::vector<uint8_t> bytes;
    // Each character takes two bytes, so the full size shows that the whole text has arrived.
    EXPECT_TRUE(WaitUntil([&] { return (bytes = FileBytes(m_dir.File("saved.ini"))).size() == 2 * expected.size(); }));
    ASSERT_EQ(bytes.size(), 2 * expected.size());
    std::u16string saved;
    // The low byte comes first in each pair. The size check above ends the test on a wrong length,
    // so bytes[i + 1] stays in range.
    for (size_t i = 0; i < bytes.size(); i += 2)
        saved.push_back((char16_t)(bytes[i] | bytes[i + 1] << 8));
    EXPECT_EQ(saved, expected);

    // Saving again over a longer file leaves exactly the new text.
    ProfileSetString(m_profile, u"Long", u"k", u"short", 0);
    ASSERT_TRUE(ProfileSave(m_profile, m_dir.FileW("saved.ini").c_str()));
    HProfile reloaded = ProfileCreate();
    ASSERT_TRUE(ProfileLoadFile(reloaded, m_dir.FileW("saved.ini").c_str()));
    EXPECT_EQ(std::u16string(ProfileGetString(reloaded, u"Long", u"k", u"", 0)), u"short");
    EXPECT_EQ(std::u16string(ProfileGetString(reloaded, u"Prefs", u"List", u"", 3)), u"d");
    EXPECT_EQ(ProfileGetUnsigned(reloaded, u"Prefs", u"Volume", 0, 0), 80u);
    HandleClose(reloaded);

    // Saving does not create missing folders.
    EXPECT_FALSE(ProfileSave(m_profile, m_dir.FileW("no/such/folder.ini").c_str()));
}

TEST_F(ProfileTest, EnumeratorKeepsProfileAlive) {
    Load(u"[A]\r\n[B]\r\n");
    HProfSectionEnum sectionEnum = ProfileSectionEnumCreate(m_profile);
    HandleClose(m_profile);
    // Cleared so that the destructor does not close the handle a second time.
    m_profile = nullptr;
    // The enumerator holds its own reference, so the names remain readable after the caller has
    // closed the profile.
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sectionEnum)), u"A");
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sectionEnum)), u"B");
    EXPECT_EQ(ProfileSectionEnumNext(sectionEnum), nullptr);
    HandleClose(sectionEnum);
}

TEST_F(ProfileTest, DamagedTextNeverBreaksTheParser) {
    m_profile = ProfileCreate();
    CLogCapture log;
    const char16_t noMark[] = u"[S]\r\nk=v";
    // All 8 characters are passed, but without the mark in front the text is refused and no key is
    // stored.
    IProfile::Parse(IProfile::Get(m_profile), noMark, 8);
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"2:Profile: Invalid unicode file"});
    EXPECT_EQ(Get(u"S", u"k", 0), u"<default>");
    IProfile::Parse(IProfile::Get(m_profile), noMark, 0);

    // Random texts over the characters the parser cares about.
    const char16_t alphabet[] = u"[]=,;\"\r\n \tab\xFEFF\x0000";
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // Every text begins with the mark; without it the parser would reject the text before
        // reaching the random part.
        std::u16string text(1, u'\xFEFF');
        size_t length = random() % 40;
        for (size_t i = 0; i < length; ++i)
            text.push_back(alphabet[random() % (sizeof alphabet / sizeof alphabet[0])]);
        // The rounds share one profile, so each text is merged into whatever the earlier ones
        // left.
        IProfile::Parse(IProfile::Get(m_profile), text.data(), (unsigned)text.size());
    }
    // Saving visits all sections and keys collected from the random texts, which would expose a
    // damaged structure.
    EXPECT_TRUE(ProfileSave(m_profile, m_dir.FileW("fuzz.ini").c_str()));
    log.Lines();
}

TEST(ProfileDeathTest, NullArgumentsAreFatal) {
    EXPECT_DEATH(ProfileGetString(nullptr, u"S", u"k", u"", 0), "profile");
    HProfile profile = ProfileCreate();
    // The failing call happens in a child process, so the parent's profile is unaffected and still
    // has to be closed.
    EXPECT_DEATH(ProfileSetString(profile, u"S", u"k", nullptr, 0), "valuestr");
    EXPECT_DEATH(ProfileGetInt(profile, nullptr, u"k", 0, 0), "sectionStr");
    HandleClose(profile);
}

} // namespace
