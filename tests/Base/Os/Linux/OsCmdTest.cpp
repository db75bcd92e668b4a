/*
 * Checks both directions between an argument list and a Windows-style command line. A list is
 * joined into one UTF-16 string, read back and split again, and must return unchanged. The split
 * is also tried on handwritten lines, and a fresh process compares the line kept from its start
 * with what the kernel reports.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Os/OsCmd.h"
#include "Base/Rtl/Mem.h"

namespace {

// The strings are copied before the single MemFree, after which argv is gone. The list ends in a
// null that argc leaves out.
std::vector<std::string> Split(const char16_t* commandLine) {
    unsigned argc = 0;
    char** argv = OsCommandLineToArgv(commandLine, &argc);
    std::vector<std::string> args(argv, argv + argc);
    EXPECT_EQ(argv[argc], nullptr);
    MemFree(argv);
    return args;
}

struct JoinCase {
    std::vector<const char*> argv;
    const char16_t* commandLine;
};

} // namespace

// A fresh process (the death test's child, started with arguments of its own) holds the command line that the
// start-up initialiser kept before main: no test code set it.
TEST(OsCmd, StartUpKeepsTheRealCommandLine) {
    // Each argument in the kernel's file ends with a zero byte, and the loop steps from one to the
    // next. A bare program name is not enough to pass.
    EXPECT_EXIT(
        {
            std::ifstream file("/proc/self/cmdline", std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::vector<std::string> args;
            for (size_t at = 0; at < bytes.size(); at = bytes.find('\0', at) + 1)
                args.push_back(bytes.c_str() + at);
            _exit(args.size() > 1 && Split(OsGetCommandLine()) == args ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OsCmd, JoinQuotesAndEscapes) {
    // Backslashes double only in front of a quote: q\"x gets two for its own one and a third to
    // escape the quote. A trailing one doubles only when a closing quote follows it.
    const JoinCase cases[] = {
        {{"/usr/bin/vandrel"}, u"/usr/bin/vandrel"},
        {{"/opt/my games/vandrel", "-windowed"}, u"\"/opt/my games/vandrel\" -windowed"},
        {{"vd", "a b", "", "plain\\path"}, u"vd \"a b\" \"\" plain\\path"},
        {{"vd", "say \"hi\""}, u"vd \"say \\\"hi\\\"\""},
        {{"vd", "tab\there", "end\\"}, u"vd \"tab\there\" end\\"},
        {{"vd", "dir with space\\"}, u"vd \"dir with space\\\\\""},
        {{"vd", "q\\\"x"}, u"vd \"q\\\\\\\"x\""},
        {{"vd", "-email", "\xc3\xa9t\xc3\xa9@x"}, u"vd -email \u00e9t\u00e9@x"},
    };
    for (const JoinCase& c : cases) {
        OsSetCommandLine((int)c.argv.size(), c.argv.data());
        EXPECT_EQ(std::u16string(OsGetCommandLine()), c.commandLine);
        // Splitting gives the arguments back.
        std::vector<std::string> args = Split(OsGetCommandLine());
        EXPECT_EQ(args, std::vector<std::string>(c.argv.begin(), c.argv.end()));
    }
}

TEST(OsCmd, SplitFollowsTheWindowsRules) {
    struct Case {
        const char16_t* commandLine;
        std::vector<std::string> args;
    };
    // The first item ends at its closing quote, so "quoted"next is two items, while a later "c d"e
    // is one.
    const Case cases[] = {
        {u"", {""}},
        {u"prog", {"prog"}},
        {u"\"C:\\a b\\prog\" x", {"C:\\a b\\prog", "x"}},
        {u"prog   a\tb  ", {"prog", "a", "b"}},
        {u"prog a\\\\b \"c d\"e", {"prog", "a\\\\b", "c de"}},
        {u"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
        {u"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {u"prog \"\"", {"prog", ""}},
        {u"prog \"unterminated arg", {"prog", "unterminated arg"}},
        {u"\"quoted\"next", {"quoted", "next"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split(c.commandLine), c.args);
    }
}
