/*
 * Checks the building of web addresses, host names and Base64 text, including what happens when
 * the output buffer is too small. The site names and the language are process-wide settings that
 * stay in force from one test to the next, so tests that depend on them set them first, and the
 * test that loads a partial site list puts the full one back. Addresses and host names are cut to
 * the buffer, the URL encoder leaves out an escape that does not fit, and the Base64 functions
 * assert.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Base64.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Url.h"
#include "Support/TempDir.h"

static std::string Path(const char* url) {
    std::string text = url;
    size_t scheme = text.find("://");
    size_t path = text.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return path == std::string::npos ? "" : text.substr(path);
}

// Names every site the way a deployment's sites file does (a trailing '/' and CR-LF lines are tolerated).
static void LoadSites(const char* text) {
    CTempDir dir;
    // The temporary stream is destroyed at the end of this statement, which closes and flushes the
    // file before it is loaded.
    std::ofstream(dir.File("Sites.ini")) << text;
    ASSERT_TRUE(UrlLoadSites(dir.FileW("Sites.ini").c_str()));
}

// The last line has no equals sign and must not make the load fail.
static void LoadAllSites() {
    LoadSites("site=https://www.test\naccount=https://account.test/\r\nhelp=https://help.test\nwiki=https://wiki.test\n"
              "store=https://store.test\nsibling=https://sibling.test\nsupport=https://support.test\nbogus line\n");
}

TEST(Url, BuildsByKind) {
    LoadAllSites();
    UrlSetLanguage(3);
    struct Case {
        unsigned urlId;
        const char* pageName;
        const char* path;
    };
    // Language 3 shows up as "de" in a path or a query, while id 15 keeps "en-us" whatever the
    // language. A page name replaces Main_Page for id 20; ids 11 and 51 leave it out of the
    // address.
    const Case cases[] = {
        {3, "", "/wiki/List_of_fansites"},
        {20, "", "/wiki/Main_Page"},
        {20, "Skills", "/wiki/Skills"},
        {4, "", "/de"},
        {11, "ignored", "/password-reset"},
        {21, "", "/herald/default.php?id=2&lang=de"},
        {51, "any", "/herald/default.php?id=23&lang=de"},
        {39, "", "/hc/de/articles/115015910888-Error-Code-45"},
        {15, "", "/hc/en-us/articles/360001804087"},
        {18, "", "/de/password"},
        {48, "", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urlId);
        char url[256];
        UrlGetPage(c.urlId, c.pageName, sizeof url, url);
        EXPECT_EQ(Path(url), c.path);
    }
    UrlSetLanguage(0);
    char url[256];
    UrlGet(1, sizeof url, url);
    EXPECT_EQ(Path(url), "/hc/en-us/");
    // A URL longer than the buffer is cut.
    char shortBuffer[12];
    UrlGet(3, sizeof shortBuffer, shortBuffer);
    // 12 chars hold 11 of the address and the terminator.
    EXPECT_EQ(std::string(shortBuffer).size(), 11u);
    // The account site was loaded with a trailing '/', and the address must still end in one slash
    // and not two.
    UrlGet(10, sizeof url, url);
    EXPECT_STREQ(url, "https://account.test/");
}

TEST(Url, UnnamedSiteGivesNoAddress) {
    CTempDir dir;
    EXPECT_FALSE(UrlLoadSites(dir.FileW("missing.ini").c_str()));
    // A site named with an empty value counts as not configured, so its addresses come out empty
    // while those of the wiki site still work.
    LoadSites("wiki=https://wiki.test\naccount=\n");
    UrlSetLanguage(0);
    char url[256];
    UrlGet(3, sizeof url, url);
    EXPECT_STREQ(url, "https://wiki.test/wiki/List_of_fansites");
    UrlGet(10, sizeof url, url);
    EXPECT_STREQ(url, "");

    // The queue has to exist before the call, as it is what catches the line logged by UrlOpenId.
    LogQueue* queue = LogQueueCreate(0);
    UrlOpenId(10);
    unsigned type;
    const char16_t* line = LogQueueGet(queue, &type);
    ASSERT_TRUE(line);
    EXPECT_EQ(std::u16string(line), u"Url: address 10 unavailable, its site is not configured");
    LogQueueDestroy(queue);
    LoadAllSites();
}

TEST(Url, OpenWithoutDisplayOnlyLogs) {
    // Copied into a string before unsetenv, because the pointer from getenv may not survive a
    // change to the environment.
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    LogQueue* queue = LogQueueCreate(0);
    UrlOpen("https://wiki.test/wiki/Main_Page");
    unsigned type;
    const char16_t* line = LogQueueGet(queue, &type);
    ASSERT_TRUE(line);
    EXPECT_EQ(std::u16string(line), u"Url: no display to open https://wiki.test/wiki/Main_Page");
    LogQueueDestroy(queue);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

TEST(Url, LanguageOutOfRangeSelectsZero) {
    LoadAllSites();
    char zero[256], other[256];
    UrlSetLanguage(0);
    UrlGet(21, sizeof zero, zero);
    for (int language : {11, -5}) {
        // Language 2 is set first so that a setter that merely ignored a bad value would leave 2
        // in force and fail the comparison.
        UrlSetLanguage(2);
        UrlSetLanguage(language);
        UrlGet(21, sizeof other, other);
        EXPECT_STREQ(other, zero) << language;
    }
}

TEST(Url, EncodeAndSearch) {
    LoadAllSites();
    char buffer[64];
    UrlEncode(buffer, "a b&c", sizeof buffer);
    EXPECT_STREQ(buffer, "a+b%26c");
    // The size is a worst case, not the exact length: 5 characters of up to 3 bytes each plus the
    // terminator make 16, though the result takes 8.
    EXPECT_EQ(UrlEncodeSize("a b&c"), 16u);
    // "ab", "%26" and the terminator would need 6 chars.
    UrlEncode(buffer, "ab&", 5); // "%26" does not fit after "ab": left out whole
    EXPECT_STREQ(buffer, "ab");
    UrlEncode(buffer, "x", 1);
    EXPECT_STREQ(buffer, "");

    char url[256];
    // U+00E9 is the two bytes C3 A9 in UTF-8, and each of them is escaped on its own.
    UrlGetSearch(u"Fire \u00E9", sizeof url, url);
    EXPECT_EQ(Path(url), "/wiki/?search=Fire+%C3%A9");
}

TEST(UrlDeathTest, Misuse) {
    char url[256];
    UrlSetLanguage(0);
    EXPECT_DEATH(UrlGet(URL_ID_NONE, sizeof url, url), "urlId != URL_ID_NONE");
    // Id 51 builds an address above, so 52 is the first id past the table.
    EXPECT_DEATH(UrlGet(52, sizeof url, url), "urlId < arrsize\\(s_urls\\)");
    EXPECT_DEATH(UrlGetPage(3, nullptr, sizeof url, url), "pageName");
    // Id 4 asserts on a page name, unlike id 11, which accepts one and drops it.
    EXPECT_DEATH(UrlGetPage(4, "x", sizeof url, url), "!pageName\\[0\\]");
    EXPECT_DEATH(UrlGetSearch(u"", sizeof url, url), "searchText\\[0\\]");
    EXPECT_DEATH(UrlOpen(""), "url\\[0\\]");
    EXPECT_DEATH(UrlEncode(url, "a", 0), "chars");
}

TEST(DnsName, Build) {
    struct Case {
        unsigned number, index, flags;
        const char16_t* name;
    };
    // Index 1 is left out of the name unless the flag forces it. The suffix limit counts the dot,
    // so index 1234 shrinks to ".12".
    const Case cases[] = {
        {1, 1, 0, u"Auth1.vandrel.example"},       {1, 1, DNS_NAME_FLAG_ROOTED, u"Auth1.vandrel.example."},
        {1, 2, 0, u"Auth1.2.vandrel.example"},     {3, 1, DNS_NAME_FLAG_FORCE_INDEX, u"Auth3.1.vandrel.example"},
        {1, 1234, 0, u"Auth1.12.vandrel.example"}, // the suffix keeps 3 characters
    };
    for (const Case& c : cases) {
        char16_t name[128];
        DnsNameBuild(0, u"Auth", c.number, c.index, 128, name, c.flags);
        EXPECT_EQ(std::u16string(name), c.name);
    }
    char16_t name[128];
    DnsNameBuild(1, u"File", 2, 3, 128, name, 0);
    EXPECT_EQ(std::u16string(name), u"File2.3.quillmere.example");
    // 8 chars hold the 7 of "File2.3" and the terminator, so the domain is lost without an
    // assertion.
    DnsNameBuild(0, u"File", 2, 3, 8, name, 0);
    EXPECT_EQ(std::u16string(name), u"File2.3"); // cut to the buffer
    EXPECT_DEATH(DnsNameBuild(2, u"Auth", 1, 1, 128, name, 0), "dnsBase < arrsize\\(s_dnsBaseNames\\)");
}

struct Base64Case {
    const char* bytes;
    const char* text;
};
constexpr Base64Case kBase64[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"ab", "YWI="}, {"abc", "YWJj"}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodeAndDecode) {
    for (const Base64Case& c : kBase64) {
        SCOPED_TRACE(c.text);
        unsigned bytes = (unsigned)strlen(c.bytes);
        char text[32];
        // The return value counts the terminator: "foo" gives 4 characters and returns 5.
        EXPECT_EQ(Base64Encode(c.bytes, bytes, text, Base64EncodeSize(bytes)), strlen(c.text) + 1);
        EXPECT_STREQ(text, c.text);
        unsigned chars = (unsigned)strlen(c.text);
        char data[32];
        ASSERT_EQ(Base64Decode(c.text, chars, data, Base64DecodeSize(chars)), bytes);
        EXPECT_EQ(std::string(data, bytes), c.bytes);
    }
    // The 24 bits split into the 6-bit values 62, 63, 62 and 63, which covers the two symbols of
    // the alphabet that are not letters or digits.
    const uint8_t all[3] = {0xFB, 0xFF, 0xBF};
    char text[8];
    Base64Encode(all, 3, text, sizeof text);
    EXPECT_STREQ(text, "+/+/");
}

TEST(Base64, LenientDecode) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // In "!!==" the first byte is 127 << 2 cut to 0xFC, combined with 127 >> 4, which is 7, giving
    // 0xFF.
    const Case cases[] = {
        {"YWJjZA", "abc"},  // a trailing partial group is ignored
        {"YW!=YWJj", "a"},  // outside the alphabet in third place ends the data
        {"YWJ!YWJj", "ab"}, // and in fourth place
        {"-w==", "\xFF"},   // '-' reads as '/', as in "/w=="
        {"!!==", "\xFF"},   // first two places: the value 127 enters the bits
        {"YQ==YWJj", "a"},  // padding ends the data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned chars = (unsigned)strlen(c.text);
        char data[32];
        unsigned bytes = Base64Decode(c.text, chars, data, Base64DecodeSize(chars));
        EXPECT_EQ(std::string(data, bytes), c.bytes);
    }
}

// The buffer is checked against the size functions, not against the real result: "abc" encodes to
// 5 chars with its terminator, yet 7 are refused. A null source asserts even for 0 bytes.
TEST(Base64DeathTest, SmallBuffers) {
    char buffer[8];
    EXPECT_DEATH(Base64Encode("abc", 3, buffer, 7), "dstChars >= Base64EncodeSize\\(srcChars\\)");
    EXPECT_DEATH(Base64Decode("YWJj", 4, buffer, 5), "dstChars >= Base64DecodeSize\\(srcChars\\)");
    EXPECT_DEATH(Base64Encode(nullptr, 0, buffer, 8), "srcData");
}
