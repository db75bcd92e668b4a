/*
 * Compares what the system information calls report with what the test reads itself from CPUID,
 * sysconf, sysinfo, uname and the password database. The record's layout is pinned byte by byte.
 * Graphics and sound details are not detected but handed over by setters, which have to run before
 * the record is filled. The locale tests rewrite environment variables from a table and rely on a
 * fixture to put them back.
 */
#include <cpuid.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

namespace os_sys_info_test {

namespace {

// Text that needs more than 511 bytes is cut at a whole character.
std::string Narrow(const char16_t* text) {
    char buffer[512];
    StrUnicodeToAnsi(buffer, text, sizeof buffer);
    return buffer;
}

} // namespace

// The offsets fix the record as raw bytes, so adding, moving or widening a field breaks this test.
// The last field starts at 176 and takes 4 bytes, which gives the 180 that the size field must
// report.
TEST(OsSysInfo, RecordLayout) {
    EXPECT_EQ(offsetof(OsSystemInfo, cpuVendor), 12u);
    EXPECT_EQ(offsetof(OsSystemInfo, osMinor), 25u);
    EXPECT_EQ(offsetof(OsSystemInfo, osBuild), 28u); // two pad bytes before
    EXPECT_EQ(offsetof(OsSystemInfo, directXLevel), 36u);
    EXPECT_EQ(offsetof(OsSystemInfo, adapterValue2), 40u); // two pad bytes before
    EXPECT_EQ(offsetof(OsSystemInfo, adapterDescription), 52u);
    EXPECT_EQ(offsetof(OsSystemInfo, soundWord), 176u);
}

TEST(OsSysInfo, DescribesThisMachine) {
    OsGraphicsInfo graphics = {};
    graphics.value1 = 0x10DE;
    graphics.value2 = 0x2204;
    graphics.videoMemoryMb = 8192;
    // The record must cut this to its own field and add the terminator, which leaves 63 letters.
    std::memset(graphics.description, 'D', sizeof graphics.description); // unterminated
    std::strcpy(graphics.text, "31.0.15");
    OsSetGraphicsInfo(&graphics);
    OsSetSoundInfo("A sound device name longer than its field", "Speakers", 1, 2, 3);

    OsSystemInfo info;
    // The fill exposes bytes that the call leaves alone, padding included, because the whole
    // record is compared with memcmp at the end.
    std::memset(&info, 0xAB, sizeof info);
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.reserved, 0);
    EXPECT_EQ(info.size, 180);
    EXPECT_EQ(info.processors, (uint16_t)sysconf(_SC_NPROCESSORS_ONLN));

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0 returns the vendor text in EBX, EDX, ECX, in that order, and without a terminator,
    // hence the explicit length of 12.
    __get_cpuid(0, &eax, &ebx, &ecx, &edx);
    char vendor[12];
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    EXPECT_EQ(std::string(info.cpuVendor, 12), std::string(vendor, 12));
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    // The low 12 bits hold the stepping, model and base family; the extended fields above them are
    // left out.
    EXPECT_EQ(info.cpuSignature, eax & 0xFFF);
    // The x86-64 baseline.
    unsigned baseline =
        OS_CPU_FEATURE_CMOV | OS_CPU_FEATURE_MMX | OS_CPU_FEATURE_SSE | OS_CPU_FEATURE_SSE2 | OS_CPU_FEATURE_TSC;
    EXPECT_EQ(info.cpuFeatures & baseline, baseline);
    EXPECT_EQ((info.cpuFeatures & OS_CPU_FEATURE_SSE3) != 0, (ecx & 1) != 0);
    EXPECT_GT(info.cpuClockMhz, 100);

    EXPECT_EQ(info.osMajor, 10);
    EXPECT_EQ(info.osMinor, 0);
    EXPECT_EQ(info.osBuild, 0u);
    struct sysinfo memory;
    sysinfo(&memory);
    // totalram counts blocks of mem_unit bytes, and the shift by 20 turns bytes into MiB: 8 GiB
    // gives 8192.
    EXPECT_EQ(info.memoryMb, (uint32_t)(((uint64_t)memory.totalram * memory.mem_unit) >> 20));
    EXPECT_EQ(info.directXLevel, 0x9020);

    EXPECT_EQ(info.adapterValue1, 0x10DEu);
    EXPECT_EQ(info.adapterValue2, 0x2204u);
    EXPECT_EQ(info.videoMemoryMb, 8192u);
    EXPECT_EQ(std::string(info.adapterDescription), std::string(63, 'D'));
    EXPECT_STREQ(info.adapterText2, "31.0.15");
    // The name is cut to 23 characters, which with the terminator fill 24 bytes.
    EXPECT_STREQ(info.soundDeviceName, "A sound device name lon");
    EXPECT_STREQ(info.soundOutputName, "Speakers");
    // The three numbers given to the setter are packed into one word: 1 | 2 << 12 is 0x2001,
    // shifted by 4 it is 0x20010, and with 3 in the low bits 0x20013.
    EXPECT_EQ(info.soundWord, 3u | ((1u | 2u << 12) << 4));

    OsSystemInfo quick;
    OsGetSystemInfoNoClock(&quick);
    EXPECT_EQ(quick.cpuClockMhz, 0);
    // With the clock copied over, the two records must match in every byte, so padding has to be
    // written the same way by both calls.
    quick.cpuClockMhz = info.cpuClockMhz;
    EXPECT_EQ(std::memcmp(&quick, &info, sizeof info), 0);
}

TEST(OsSysInfo, Identity) {
    char host[256] = "";
    gethostname(host, sizeof host);
    char16_t name[300];
    OsGetComputerName(arrsize(name), name);
    EXPECT_EQ(Narrow(name), host);

    passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    OsGetUserName(arrsize(name), name);
    EXPECT_EQ(Narrow(name), user->pw_name);
    OsGetUserName(3, name);
    // A capacity of 3 holds two units and the terminator; the minimum allows for a user name of a
    // single letter.
    EXPECT_EQ(StrLen(name), std::min<size_t>(2, std::strlen(user->pw_name)));

    utsname system;
    uname(&system);
    char release[65];
    OsGetKernelRelease(release, sizeof release);
    EXPECT_STREQ(release, system.release);

    // The descriptions are never empty and carry no padding of the processor's brand string.
    char text[8];
    OsGetCpuBrand(text, sizeof text);
    // Expects a brand of at least seven characters, cut to fit with its terminator.
    EXPECT_EQ(strlen(text), 7u);
    char brand[64];
    OsGetCpuBrand(brand, sizeof brand);
    EXPECT_NE(brand[0], ' ');
    // The index needs a brand that is not empty, which the check on the short buffer has shown.
    EXPECT_NE(brand[strlen(brand) - 1], ' ');
    char osName[256];
    OsGetOsName(osName, sizeof osName);
    EXPECT_NE(osName[0], 0);
    EXPECT_EQ(strchr(osName, '"'), nullptr);

    uint8_t a[16];
    uint8_t b[16];
    ASSERT_TRUE(OsCreateGuid(a));
    ASSERT_TRUE(OsCreateGuid(b));
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    // The version sits in the high half of byte 7, not 6, because the third GUID field is stored
    // little-endian. The top two bits of byte 8 are the variant, binary 10.
    EXPECT_EQ(a[7] >> 4, 4); // a random GUID
    EXPECT_EQ(a[8] & 0xC0, 0x80);
}

namespace {

// A null variable is unset for the case, which differs from an empty one. The last three fields
// are the expected results.
struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    unsigned userLanguage;
    unsigned codePageLanguage;
    int region;
};
// LC_ALL comes before LC_MESSAGES and that before LANG, so "C" in LC_ALL gives English although
// LANG is German. The results are independent of each other: fr_CA has the language of French but
// the region of en_US, and uk_UA shares its code page language with Russian but not its user
// language.
const LocaleCase kLocaleCases[] = {
    {nullptr, nullptr, nullptr, 0, 1, 0}, // nothing set: English
    {"C", nullptr, "de_DE.UTF-8", 0, 1, 0},
    {"C.UTF-8", nullptr, nullptr, 0, 1, 0},
    {nullptr, nullptr, "en_US.UTF-8", 0, 1, 0},
    {nullptr, nullptr, "en_CA", 0, 1, 0},
    {nullptr, nullptr, "en_GB.UTF-8", 0, 1, -1}, // country code 44
    {"ko_KR.UTF-8", nullptr, nullptr, 1, 2, 1},
    {nullptr, nullptr, "fr_FR.UTF-8", 2, 1, -1},
    {nullptr, nullptr, "de_DE@euro", 3, 1, -1},
    {nullptr, nullptr, "it_IT", 4, 1, -1},
    {nullptr, nullptr, "es_ES.UTF-8", 5, 1, -1},
    {nullptr, nullptr, "ca_ES.UTF-8", 5, 1, -1},
    {nullptr, nullptr, "eu_ES", 5, 1, -1},
    {nullptr, nullptr, "gl_ES", 5, 1, -1},
    {nullptr, nullptr, "zh_TW.UTF-8", 6, 3, -1},
    {nullptr, nullptr, "zh_HK.UTF-8", 6, 3, -1},
    {nullptr, nullptr, "zh_CN.UTF-8", 7, 4, -1},
    {nullptr, nullptr, "zh_SG", 7, 4, -1},
    {nullptr, nullptr, "zh", 0, 0, -1},
    {nullptr, nullptr, "ja_JP.UTF-8", 8, 5, -1},
    {nullptr, nullptr, "pl_PL.UTF-8", 9, 6, -1},
    {nullptr, nullptr, "ru_RU.UTF-8", 10, 7, -1},
    {nullptr, nullptr, "uk_UA.UTF-8", 0, 7, -1},
    {nullptr, nullptr, "cs_CZ.UTF-8", 0, 6, -1},
    {nullptr, nullptr, "tr_TR.UTF-8", 0, 0, -1},
    {nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", 2, 1, 0}, // LC_MESSAGES before LANG
    {"", "", "ko_KR", 1, 2, 1},                       // empty variables are skipped
};

// The environment belongs to the whole process, so values left behind would change the results of
// later tests.
class OsLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const char* value = std::getenv(kNames[i]);
            // The value is copied because a later setenv may invalidate the pointer from getenv.
            // Whether it existed is kept apart, so that an unset variable is not restored as an
            // empty one.
            m_saved[i] = value ? value : "";
            m_had[i] = value != nullptr;
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i)
            Set(kNames[i], m_had[i] ? m_saved[i].c_str() : nullptr);
    }
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string m_saved[3];
    bool m_had[3] = {};
};

} // namespace

TEST_F(OsLocaleTest, LanguageCodePageAndRegion) {
    for (const LocaleCase& c : kLocaleCases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        // All three are set or removed for each case, so nothing carries over from the case
        // before. The getters must read the environment anew; a result kept from an earlier call
        // would fail here.
        Set("LC_ALL", c.lcAll);
        Set("LC_MESSAGES", c.lcMessages);
        Set("LANG", c.lang);
        EXPECT_EQ(OsGetUserLanguage(), c.userLanguage);
        EXPECT_EQ(OsGetCodePageLanguage(), c.codePageLanguage);
        EXPECT_EQ(OsGetRegionCode(), c.region);
    }
}

} // namespace os_sys_info_test
