/*
 * Feeds made-up argument lists through the start-up's own calls and checks what the switches read
 * back as, by id. The parameters and the kept command line are process-wide, so a helper object
 * resets the parameters, installs its arguments and parses them, and resets the parameters again
 * when it goes; the tests query in between. The password tests also look at the argument strings
 * themselves, which are overwritten in place, and at the kept command line after the wipe. One
 * test starts this program again as a child, because there the hiding has to happen before the
 * entry point.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/OsCmd.h"
#include "Base/Rtl/Cmd.h"
#include "Base/Rtl/Mem.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Support/TempDir.h"

namespace {

// Runs the start-up's parse over these arguments, as the process's own.
struct CommandLine {
    // Owns the characters that argv points into, so it must stay unchanged once argv is filled.
    std::vector<std::string> storage;
    // Writable pointers, as a process gets them: the password is overwritten through them, and the
    // tests read the result here. Index 0 is the program, so the first argument given is argv[1].
    std::vector<char*> argv;

    explicit CommandLine(std::vector<std::string> args) : storage(std::move(args)) {
        // The program's name goes in before any pointer is taken. An insertion moves the strings,
        // and a short string keeps its characters inside the object, so earlier pointers would
        // dangle.
        storage.insert(storage.begin(), "/usr/games/vandrel");
        for (std::string& arg : storage)
            argv.push_back(arg.data());
        // A parse after the first one does nothing until the state is reset, so without this a
        // test would read the values of the one before it.
        IParam::ResetForTest();
        OsSetCommandLine((int)argv.size(), argv.data());
        ParamSetArgv((int)argv.size(), argv.data());
        ParamParseCommandLine();
    }
    ~CommandLine() { IParam::ResetForTest(); }
};

// Turns each byte into one UTF-16 unit, which is right for ASCII text alone.
std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace

// Puts all the switches on one command line, so it also shows that none of them swallows or
// disturbs its neighbour.
TEST(Param, EverySwitchByItsId) {
    struct Case {
        const char* arg;
        unsigned id;
        unsigned value;         // flags and values
        // Null for a flag or a value; the checking loop picks the getter by this first, then by
        // the id's range.
        const char16_t* string; // strings
    };
    const Case cases[] = {
        {"-authsrv=auth.example", PARAM_AUTHSRV, 0, u"auth.example"},
        {"-autologin", PARAM_AUTOLOGIN, 1, nullptr},
        {"-bmp", PARAM_BMP, 1, nullptr},
        {"-character=Some One", PARAM_CHARACTER, 0, u"Some One"},
        {"-diag", PARAM_DIAG, 1, nullptr},
        {"-dsound", PARAM_DSOUND, 1, nullptr},
        {"-email=a@b.c", PARAM_EMAIL, 0, u"a@b.c"},
        {"-exit", PARAM_EXIT, 1, nullptr},
        {"-fps=30", PARAM_FPS, 30, nullptr},
        {"-fqdn", PARAM_FQDN, 1, nullptr},
        {"-lodfull", PARAM_LODFULL, 1, nullptr},
        {"-image", PARAM_IMAGE, 1, nullptr},
        {"-log", PARAM_LOG, 1, nullptr},
        {"-map=Ascalon", PARAM_MAP, 0, u"Ascalon"},
        {"-mce", PARAM_MCE, 1, nullptr},
        {"-mute", PARAM_MUTE, 1, nullptr},
        {"-nofqdn", PARAM_NOFQDN, 1, nullptr},
        {"-nopatchui", PARAM_NOPATCHUI, 1, nullptr},
        {"-noshaders", PARAM_NOSHADERS, 1, nullptr},
        {"-nosound", PARAM_NOSOUND, 1, nullptr},
        {"-noui", PARAM_NOUI, 1, nullptr},
        {"-oldfov", PARAM_OLDFOV, 1, nullptr},
        {"-sme", PARAM_SME, 1, nullptr},
        {"-password=pw", PARAM_PASSWORD, 0, u"pw"},
        {"-perf", PARAM_PERF, 1, nullptr},
        {"-port=6112", PARAM_PORT, 6112, nullptr},
        {"-portal=portal.example", PARAM_PORTAL, 0, u"portal.example"},
        {"-portaldll=x.so", PARAM_PORTALDLL, 0, u"x.so"},
        {"-prefresetlocal", PARAM_PREFRESETLOCAL, 1, nullptr},
        {"-repair", PARAM_REPAIR, 1, nullptr},
        {"-resetmap", PARAM_RESETMAP, 1, nullptr},
        {"-sndasio", PARAM_SNDASIO, 1, nullptr},
        {"-sndfastbuf", PARAM_SNDFASTBUF, 1, nullptr},
        {"-sndwinmm", PARAM_SNDWINMM, 1, nullptr},
        {"-sai=3", PARAM_SAI, 3, nullptr},
        {"-stress=500", PARAM_STRESS, 500, nullptr},
        {"-uisizenormal", PARAM_UISIZENORMAL, 1, nullptr},
        {"-uninstall", PARAM_UNINSTALL, 1, nullptr},
        {"-update", PARAM_UPDATE, 1, nullptr},
        {"-windowed", PARAM_WINDOWED, 1, nullptr},
        {"-record=run.rec", PARAM_RECORD, 0, u"run.rec"},
        {"-playback=old.rec", PARAM_PLAYBACK, 0, u"old.rec"},
    };
    // Guards the table against a row lost or added by accident.
    ASSERT_EQ(sizeof cases / sizeof cases[0], 42u);

    std::vector<std::string> all;
    for (const Case& c : cases)
        all.push_back(c.arg);
    CommandLine commandLine(all);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        if (c.string) {
            EXPECT_EQ(std::u16string(ParamGetString(c.id)), c.string);
        } else if (c.id >= PARAM_VALUE_FIRST) {
            // Ids from PARAM_VALUE_FIRST on that have no string are numbers; those below it are
            // flags.
            EXPECT_EQ(ParamGetValue(c.id), c.value);
        } else {
            EXPECT_EQ(ParamGetFlag(c.id), c.value);
        }
    }
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FIRST), 0u); // reserved ids stay 0 or empty
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_FIRST)), u"");
}

TEST(Param, AbsentSwitchesKeepTheirDefaults) {
    CommandLine commandLine({});
    EXPECT_EQ(ParamGetFlag(PARAM_LOG), 0u);
    // An absent string reads as empty, not null. The assertion stops the test here, since building
    // a string from null on the next line would be undefined.
    ASSERT_NE(ParamGetString(PARAM_MAP), nullptr);
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_MAP)), u"");
    EXPECT_EQ(ParamGetValue(PARAM_FPS), 0u);
}

TEST(Param, Spellings) {
    struct Case {
        std::vector<std::string> args;
        unsigned log, fps, windowed;
    };
    // Case does not matter, a slash works like a dash, and a trailing minus or plus turns a flag
    // off or on. Numbers follow the C prefixes: 0x3c is 3 * 16 + 12 = 60, and 074 is octal, 7 * 8
    // + 4 = 60. A value may follow an equals sign, a colon or come as the next argument.
    const Case cases[] = {
        {{"-LoG"}, 1, 0, 0},
        {{"-log-"}, 0, 0, 0},
        {{"/LOG+"}, 1, 0, 0},
        {{"-fps", "0x3c"}, 0, 60, 0},
        {{"-fps:074"}, 0, 60, 0},
        {{"-logwindowed"}, 1, 0, 1},               // flags run together
        {{"-typo", "-windowed"}, 0, 0, 1},         // an unknown switch is skipped, not the rest
        {{"stray", "-windowed", "-log"}, 1, 0, 1}, // so is a stray word
        {{"-fps=abc", "-windowed"}, 0, 0, 1},      // and a malformed value
        {{"-log=maybe", "-fps", "25"}, 0, 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        CommandLine commandLine(c.args);
        EXPECT_EQ(ParamGetFlag(PARAM_LOG), c.log);
        EXPECT_EQ(ParamGetValue(PARAM_FPS), c.fps);
        EXPECT_EQ(ParamGetFlag(PARAM_WINDOWED), c.windowed);
    }
}

TEST(Param, SoundSwitchesAreReadTogether) {
    CommandLine commandLine({"-nosound", "-sme"});
    EXPECT_EQ(ParamGetFlag(PARAM_NOSOUND), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_SME), 1u);
}

// Of 300 characters 259 are kept, whether the string comes from the parse or from ParamSetString.
TEST(Param, LongStringsAreCut) {
    std::string map(300, 'm');
    CommandLine commandLine({"-map=" + map});
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_MAP)), Widen(map.substr(0, 259)));
    ParamSetString(PARAM_CHARACTER, Widen(map).c_str());
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_CHARACTER)).size(), 259u);
}

TEST(Param, ParsedOnce) {
    CommandLine commandLine({"-fqdn", "-fps=10"});
    // Cleared by hand because both command lines hold -fqdn: a second parse that took effect would
    // set it to 1 again, and the frame rate would turn from 10 to 99.
    EXPECT_TRUE(ParamSetFlag(PARAM_FQDN, 0));
    const char* other[] = {"vandrel", "-fps=99", "-fqdn"};
    OsSetCommandLine(3, other);
    ParamParseCommandLine();
    EXPECT_EQ(ParamGetFlag(PARAM_FQDN), 0u);
    EXPECT_EQ(ParamGetValue(PARAM_FPS), 10u);
}

TEST(Param, ResponseFile) {
    CTempDir dir;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // parse opens it. The lines end in CR LF, and the exact match of the address below shows that
    // no CR sticks to a value.
    std::ofstream(dir.File("switches.txt")) << "-windowed\r\n-email=me@example.com\r\n";
    CommandLine commandLine({"@" + dir.File("switches.txt"), "-log"});
    EXPECT_EQ(ParamGetFlag(PARAM_WINDOWED), 1u);
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_EMAIL)), u"me@example.com");
    EXPECT_EQ(ParamGetFlag(PARAM_LOG), 1u);
}

TEST(Param, PasswordIsHiddenAndWiped) {
    CommandLine commandLine({"-windowed", "-password", "s3cret", "-email=me@x", "-PASSWORD:s3cret"});
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"s3cret");
    // Other users read the arguments through the process table: the value is gone from them at once.
    EXPECT_EQ(std::string(commandLine.argv[2]), "-password");
    // One asterisk for each of the six characters, so the argument keeps its length.
    EXPECT_EQ(std::string(commandLine.argv[3]), "******");
    EXPECT_EQ(std::string(commandLine.argv[4]), "-email=me@x");
    EXPECT_EQ(std::string(commandLine.argv[5]), "-PASSWORD:******");

    ParamWipePassword();
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"");
    // The wipe takes the switch out of the kept line along with its value, in both spellings given
    // above.
    std::u16string kept = OsGetCommandLine();
    EXPECT_EQ(kept.find(u"s3cret"), std::u16string::npos);
    EXPECT_EQ(kept.find(u"-password"), std::u16string::npos);

    // A relaunch from the kept command line goes on without the password and with everything else.
    const CmdArgDef defs[] = {
        {CMD_TYPE_FLAG, u"windowed", 1}, {CMD_TYPE_STRING, u"email", 2}, {CMD_TYPE_STRING, u"password", 3}};
    // No text is passed to the parse, so it reads the process's kept command line. The ids 1 to 3
    // are the ones given in the definitions.
    HCmdParser parser = CmdParserCreate(defs, 3);
    EXPECT_TRUE(CmdParse(parser, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(CmdGetValue(parser, 1), 1u);
    // A string's value comes back as an integer that holds a pointer; it is copied here, before
    // the parser is closed.
    EXPECT_EQ(std::u16string((const char16_t*)CmdGetValue(parser, 2)), u"me@x");
    EXPECT_EQ(std::u16string((const char16_t*)CmdGetValue(parser, 3)), u"");
    HandleClose(parser);
}

TEST(Param, PasswordOnTheCommandLineWarnsOnStandardError) {
    // Capturing has to begin before the object is built, because the warning is written during its
    // construction.
    testing::internal::CaptureStderr();
    CommandLine commandLine({"-password=pw"});
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("a password on the command line can be read by other users"), std::string::npos) << said;
    ParamWipePassword();
}

// Run as a child by the test below: what other users read in the process table, and the kept command line.
TEST(ParamStartup, ShowArguments) {
    // In an ordinary run of the whole suite the variable is not set and this test has nothing to
    // show.
    if (!getenv("VD_PARAM_SHOW_ARGS")) GTEST_SKIP() << "runs as the child of PasswordIsHiddenBeforeTheEntryPoint";
    std::ifstream table("/proc/self/cmdline", std::ios::binary);
    // The process table separates the arguments with zero bytes, so each read up to a zero gives
    // one argument.
    for (std::string arg; std::getline(table, arg, '\0');)
        printf("arg:%s\n", arg.c_str());
    std::u16string kept = OsGetCommandLine();
    // Prints 1 or 0 for the parent to compare.
    printf("kept holds the password:%d\n", kept.find(u"-password=s3cret") != std::u16string::npos);
}

TEST(ParamStartup, PasswordIsHiddenBeforeTheEntryPoint) {
    // The path uses this process's own id, put in before the shell starts: /proc/self would mean
    // the shell there. Standard error is dropped, which keeps the password warning out of the
    // test's output.
    std::string command = "VD_PARAM_SHOW_ARGS=1 /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=ParamStartup.ShowArguments -log -password=s3cret -PASSWORD tw0 "
                          "xs3cretx 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_TRUE(child);
    std::vector<std::string> args;
    bool keptHoldsIt = false;
    char line[512];
    while (fgets(line, sizeof line, child)) {
        std::string text(line);
        // Cuts the four characters of the prefix and the line's end: "arg:-log\n" has 9
        // characters, and 4 from the fifth on give "-log". The child's test-framework output has
        // no such prefix and is passed over.
        if (text.starts_with("arg:")) args.push_back(text.substr(4, text.size() - 5));
        keptHoldsIt |= text == "kept holds the password:1\n";
    }
    EXPECT_EQ(pclose(child), 0);
    // Must stop the test when it fails, since the comparison below skips the first two entries.
    ASSERT_EQ(args.size(), 7u); // the program and the test filter first
    // Both passwords are masked at their own length, and the text of the first is masked even
    // inside the unrelated word xs3cretx.
    const std::vector<std::string> hidden = {"-log", "-password=******", "-PASSWORD", "***", "x******x"};
    EXPECT_EQ(std::vector<std::string>(args.begin() + 2, args.end()), hidden);
    // The parse reads the command line kept before the arguments were hidden.
    EXPECT_TRUE(keptHoldsIt);
}

TEST(Param, PasswordInOtherSpellings) {
    // Run together with a flag, and quoted with blanks: the value itself is still hidden.
    CommandLine commandLine({"-log-password=a b", "-mute"});
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"a b");
    // The blank counts as part of the value, so three characters become three asterisks.
    EXPECT_EQ(std::string(commandLine.argv[1]), "-log-password=***");
    EXPECT_EQ(ParamGetFlag(PARAM_MUTE), 1u);
    ParamWipePassword();
    EXPECT_EQ(std::u16string(OsGetCommandLine()).find(u"a b"), std::u16string::npos);
    EXPECT_NE(std::u16string(OsGetCommandLine()).find(u"-mute"), std::u16string::npos);
}

TEST(Param, PasswordLeavesNoTraceInTheKeptCommandLine) {
    struct Case {
        std::vector<std::string> args;
        const char16_t* password;
    };
    // In the row with the quote, the argument holds one backslash and a quote. Quoted for the kept
    // line, these become three backslashes and a quote, so the password reads as q and three
    // backslashes.
    const Case cases[] = {
        {{"-log-password", "pw1", "-windowed"}, u"pw1"},  // run together, the value in the next argument
        {{"-email=password@x", "-password=pw2"}, u"pw2"}, // another switch's value keeps its word
        {{"-PassWord=", "-windowed"}, u""},               // an empty value takes no next argument
        // The kept line escapes the quote, which the parser does not know: it reads up to the quote.
        {{"-password=q\\\"x y", "-windowed"}, u"q\\\\\\"},
        {{"/password:tab\tx", "-windowed"}, u"tab\tx"}, // a quoted tab stays in the value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        CommandLine commandLine(c.args);
        EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), c.password);
        ParamWipePassword();
        EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"");

        // Split by the rules a relaunch uses: only the password's arguments are gone.
        unsigned argc = 0;
        char** argv = OsCommandLineToArgv(OsGetCommandLine(), &argc);
        // Copied before the array is freed, without the program's name.
        std::vector<std::string> left(argv + 1, argv + argc);
        MemFree(argv);
        std::vector<std::string> expected;
        // What should survive is picked from the original arguments. For the first row that is
        // -windowed alone: -log goes too, as it shares an argument with the password switch, and
        // so does the separate pw1.
        for (const std::string& arg : c.args) {
            if (arg == "-windowed" || arg.starts_with("-email")) expected.push_back(arg);
        }
        EXPECT_EQ(left, expected);
    }
}

// The range check is a single comparison against an unsigned size, so an id below the first of its
// kind wraps to a huge number and fails like one that is too high. The expected texts are regular
// expressions, hence the escaped brackets, and each call dies in a child process, which leaves
// this one running.
TEST(ParamDeathTest, IdsOutsideTheirRange) {
    EXPECT_DEATH(ParamGetFlag(PARAM_STRING_FIRST),
                 "flag - PARAM_FLAG_FIRST < \\(sizeof\\(s_flags\\) / sizeof\\(\\(s_flags\\)\\[0\\]\\)\\)");
    EXPECT_DEATH(ParamSetFlag(100, 1), "flag - PARAM_FLAG_FIRST");
    EXPECT_DEATH(ParamGetString(PARAM_VALUE_FIRST),
                 "string - PARAM_STRING_FIRST < \\(sizeof\\(s_strings\\) / sizeof\\(\\(s_strings\\)\\[0\\]\\)\\)");
    EXPECT_DEATH(ParamGetString(PARAM_UISIZENORMAL), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamSetString(PARAM_FPS, u"x"), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamGetValue(62),
                 "value - PARAM_VALUE_FIRST < \\(sizeof\\(s_values\\) / sizeof\\(\\(s_values\\)\\[0\\]\\)\\)");
    EXPECT_DEATH(ParamGetValue(PARAM_PORTAL), "value - PARAM_VALUE_FIRST");
}
