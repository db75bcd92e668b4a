/*
 * Parses command lines with switches, values, positional arguments and response files, then checks
 * both the stored values and the reports. A definition table ties each switch name or position to
 * an id, and the tests read the result back by that id. CmdParse hands problems to Collect, which
 * appends them to the vector whose address Parser passed as user data. Table rows build a new
 * Parser each, so nothing set by one row can reach the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/OsCmd.h"
#include "Base/Rtl/Cmd.h"
#include "Support/TempDir.h"

namespace {

enum : unsigned {
    ID_A = 1,
    ID_B,
    ID_XY,
    ID_XZ,
    ID_Z,
    ID_NAME,
    ID_NUM,
    ID_INT,
    ID_FLT,
    ID_OFF,
    ID_CASE,
    ID_PORT,
    ID_PORTAL,
    ID_FIRST,
    ID_SECOND,
    ID_SPARSE = 1000, // past the id map: found by searching
};

// Some names overlap, and tests depend on it: xy and xz share a start for joined flags, and port
// is a prefix of portal for the longest match.
const CmdArgDef kSwitches[] = {
    {CMD_TYPE_FLAG, u"a", ID_A},
    {CMD_TYPE_FLAG, u"b", ID_B},
    {CMD_TYPE_FLAG, u"xy", ID_XY},
    {CMD_TYPE_FLAG, u"xz", ID_XZ},
    {CMD_TYPE_FLAG, u"z", ID_Z},
    {CMD_TYPE_STRING, u"name", ID_NAME},
    {CMD_TYPE_UNSIGNED, u"num", ID_NUM},
    {CMD_TYPE_INT, u"int", ID_INT},
    {CMD_TYPE_FLOAT, u"flt", ID_FLT},
    {CMD_TYPE_FLAG | CMD_FLAG_DEFAULT_ON, u"off", ID_OFF},
    {CMD_TYPE_FLAG | CMD_FLAG_CASE_SENSITIVE, u"Case", ID_CASE},
    {CMD_TYPE_UNSIGNED, u"port", ID_PORT},
    {CMD_TYPE_STRING, u"portal", ID_PORTAL},
    {CMD_TYPE_STRING, u"sparse", ID_SPARSE},
};

// Positional entries have no name; tokens fill them in table order, here a text and then an
// optional number.
const CmdArgDef kPositional[] = {
    {CMD_ARG_REQUIRED | CMD_TYPE_STRING, nullptr, ID_FIRST},
    {CMD_ARG_OPTIONAL | CMD_TYPE_UNSIGNED, nullptr, ID_SECOND},
    {CMD_TYPE_FLAG, u"a", ID_A},
};

// Holds copies of the strings, so reports can be compared after the parse whatever becomes of the
// pointers. The kinds seen below are 0 for an unknown switch, 1 for a file, 2 for a bad value, 3
// for too few and 4 for too many arguments.
struct Report {
    std::u16string message;
    unsigned kind;
    std::u16string argument;
    std::u16string value;
    bool operator==(const Report&) const = default;
};

// Null pointers become empty strings, since a std::u16string must not be built from null.
void Collect(const char16_t* message, unsigned kind, const char16_t* argument, const char16_t* value, void* user) {
    ((std::vector<Report>*)user)->push_back({message, kind, argument ? argument : u"", value ? value : u""});
}

// One parser per test over a definition table; reports are collected.
struct Parser {
    HCmdParser handle;
    std::vector<Report> reports;

    template <unsigned N> explicit Parser(const CmdArgDef (&defs)[N]) : handle(CmdParserCreate(defs, N)) {}
    ~Parser() { HandleClose(handle); }

    // A null text makes CmdParse take the process command line. Reports add up over repeated
    // calls, because nothing empties the vector.
    bool Parse(const char16_t* text, CmdExtraArgProc extra = nullptr) {
        return CmdParse(handle, text, Collect, extra, &reports);
    }
    unsigned Value(unsigned id) { return (unsigned)CmdGetValue(handle, id); }
    // For a string id the stored value is a pointer to the text, so this must not be used with ids
    // of another type.
    std::u16string String(unsigned id) { return (const char16_t*)CmdGetValue(handle, id); }
    // A float is stored as its bit pattern, so the bits are copied rather than converted:
    // 0x3FC00000 becomes 1.5.
    float Float(unsigned id) {
        unsigned bits = Value(id);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

} // namespace

TEST(Cmd, InitialValues) {
    Parser parser(kSwitches);
    EXPECT_EQ(parser.Value(ID_A), 0u);
    EXPECT_EQ(parser.Value(ID_OFF), 1u);
    EXPECT_EQ(parser.String(ID_NAME), u"");
    EXPECT_EQ(parser.String(ID_SPARSE), u"");
    EXPECT_TRUE(parser.Parse(u""));
}

TEST(Cmd, FlagsAloneOrTogether) {
    // A sign sets the value directly, whatever the default: plain -off turns the flag to 0, while
    // -off+ leaves it at 1.
    struct Case {
        const char16_t* text;
        unsigned a, b, xy, xz, z, off;
    };
    // clang-format off
    const Case cases[] = {
        {u"-a -b", 1, 1, 0, 0, 0, 1},
        {u"-ab", 1, 1, 0, 0, 0, 1},
        {u"/a/b", 1, 1, 0, 0, 0, 1},
        {u"-A -B", 1, 1, 0, 0, 0, 1},       // names ignore case
        {u"-a- -b+", 0, 1, 0, 0, 0, 1},
        {u"-a -a-", 0, 0, 0, 0, 0, 1},
        {u"-a-b", 0, 1, 0, 0, 0, 1},        // the minus is a's sign, then b follows
        {u"-a--b", 0, 1, 0, 0, 0, 1},
        {u"-off", 0, 0, 0, 0, 0, 0},        // on by default: giving it turns it off
        {u"-off+", 0, 0, 0, 0, 0, 1},
        {u"-xyz", 0, 0, 1, 1, 0, 1},        // after xy, z is tried as xyz, then xz
        {u"-xy-z", 0, 0, 0, 1, 0, 1},       // xy cleared by its sign; z still shares its start
        {u"-zxy", 0, 0, 1, 0, 1, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The texts are plain ASCII, so narrowing each unit to char loses nothing.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        Parser parser(kSwitches);
        EXPECT_TRUE(parser.Parse(c.text));
        EXPECT_EQ(parser.Value(ID_A), c.a);
        EXPECT_EQ(parser.Value(ID_B), c.b);
        EXPECT_EQ(parser.Value(ID_XY), c.xy);
        EXPECT_EQ(parser.Value(ID_XZ), c.xz);
        EXPECT_EQ(parser.Value(ID_Z), c.z);
        EXPECT_EQ(parser.Value(ID_OFF), c.off);
        EXPECT_TRUE(parser.reports.empty());
    }
}

TEST(Cmd, ValuesArriveAlike) {
    for (const char16_t* text : {u"-name=v w", u"-name:v w", u"-name v w", u"-namev w", u"/NAME \"v\" w"}) {
        Parser parser(kSwitches);
        // The table has no positional entry, so w fails the parse; it also shows that the value
        // ended at the blank or closing quote.
        EXPECT_FALSE(parser.Parse(text)); // the stray w
        EXPECT_EQ(parser.String(ID_NAME), u"v");
    }
    Parser parser(kSwitches);
    // Quotes may enclose the value or the whole switch, and a repeated switch replaces the earlier
    // value.
    EXPECT_TRUE(parser.Parse(u"-name \"with blanks\" -name=again \"-name=x y\""));
    EXPECT_EQ(parser.String(ID_NAME), u"x y");
}

TEST(Cmd, LongestPrefixWins) {
    Parser parser(kSwitches);
    // The name port also matches the start of -portal=host; choosing it would leave al=host as the
    // number.
    EXPECT_TRUE(parser.Parse(u"-portal=host -port=5"));
    EXPECT_EQ(parser.String(ID_PORTAL), u"host");
    EXPECT_EQ(parser.Value(ID_PORT), 5u);
    EXPECT_TRUE(parser.Parse(u"-portalname -port7")); // values right after the names
    EXPECT_EQ(parser.String(ID_PORTAL), u"name");
    EXPECT_EQ(parser.Value(ID_PORT), 7u);
}

TEST(Cmd, Numbers) {
    struct Case {
        const char16_t* text;
        unsigned id;
        unsigned value;
        bool clean;
    };
    // A leading 0x means hexadecimal and a leading 0 octal, so 010 is 8. Trailing junk is
    // reported, but the number before it is kept: 12abc stores 12.
    const Case cases[] = {
        {u"-num 0x3c", ID_NUM, 60, true},          {u"-num=010", ID_NUM, 8, true},
        {u"-num 12abc", ID_NUM, 12, false},        {u"-num x", ID_NUM, 0, false},
        {u"-int -5", ID_INT, (unsigned)-5, true},  {u"-int=0x10", ID_INT, 16, true},
        {u"-flt 1.5", ID_FLT, 0x3FC00000, true},   {u"-flt 2.5e1", ID_FLT, 0x41C80000, true},
        {u"-flt 1.5x", ID_FLT, 0x3FC00000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        Parser parser(kSwitches);
        EXPECT_EQ(parser.Parse(c.text), c.clean);
        EXPECT_EQ(parser.Value(c.id), c.value);
        EXPECT_EQ(parser.reports.size(), c.clean ? 0u : 1u);
    }
    Parser parser(kSwitches);
    parser.Parse(u"-flt 0.25");
    // 0.25 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(parser.Float(ID_FLT), 0.25f);
}

TEST(Cmd, ReportTexts) {
    Parser parser(kSwitches);
    // The closing -name has no value, and that adds no report of its own.
    EXPECT_FALSE(parser.Parse(u"-a=x -q -b -name"));
    EXPECT_EQ(parser.reports, (std::vector<Report>{
                                  {u"Argument a invalid value: x", 2, u"a", u"x"},
                                  {u"Invalid argument: -q", 0, u"-q", u""},
                              }));
    // An unknown switch is skipped, and the switches after it still count.
    EXPECT_EQ(parser.Value(ID_A), 0u);
    EXPECT_EQ(parser.Value(ID_B), 1u);

    Parser positional(kPositional);
    // The missing required argument belongs to no token, so the report carries no argument text.
    EXPECT_FALSE(positional.Parse(u"-a"));
    EXPECT_EQ(positional.reports, (std::vector<Report>{{u"Too few arguments", 3, u"", u""}}));

    Parser tooMany(kPositional);
    // Without a callback for extra tokens, the third one ends the parse before -a is read.
    EXPECT_FALSE(tooMany.Parse(u"one 2 three -a"));
    EXPECT_EQ(tooMany.reports, (std::vector<Report>{{u"Too many arguments: three", 4, u"three", u""}}));
    EXPECT_EQ(tooMany.Value(ID_A), 0u); // the parse ended there

    Parser caseSensitive(kSwitches);
    EXPECT_FALSE(caseSensitive.Parse(u"-case -Case"));
    EXPECT_EQ(caseSensitive.reports, (std::vector<Report>{{u"Invalid argument: -case", 0, u"-case", u""}}));
    EXPECT_EQ(caseSensitive.Value(ID_CASE), 1u);
}

TEST(Cmd, PositionalArguments) {
    Parser parser(kPositional);
    EXPECT_TRUE(parser.Parse(u"\"a b\" 0x10"));
    EXPECT_EQ(parser.String(ID_FIRST), u"a b");
    EXPECT_EQ(parser.Value(ID_SECOND), 16u);

    Parser extra(kPositional);
    std::vector<std::u16string> seen;
    // A lambda that captures nothing can still use a static, so this pointer leads it to the local
    // vector.
    static std::vector<std::u16string>* s_seen;
    s_seen = &seen;
    EXPECT_TRUE(extra.Parse(u"one 2 three four -a", [](const char16_t* token, void*) {
        s_seen->push_back(token);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"three", u"four"}));
    // With the callback taking the extra tokens, the parse goes on and reaches -a.
    EXPECT_EQ(extra.Value(ID_A), 1u);
}

TEST(Cmd, ResponseFiles) {
    CTempDir dir;
    {
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete before any parse. The line break here separates switches as a blank does.
        std::ofstream(dir.File("utf8.txt")) << "-a -name \"from file\"\n-num 7";
        // UTF-16 with its mark, as a Windows editor saves it.
        const char16_t wide[] = u"\xFEFF-b -portal=\x00E9t\x00E9";
        // Binary mode keeps the two-byte units unchanged, and the size leaves out the terminating
        // zero.
        std::ofstream(dir.File("wide.txt"), std::ios::binary).write((const char*)wide, sizeof wide - sizeof(char16_t));
        std::ofstream(dir.File("outer.txt")) << "@" << dir.File("utf8.txt") << " -xy";
        std::ofstream(dir.File("loop.txt")) << "-z @" << dir.File("loop.txt");
    }

    Parser parser(kSwitches);
    // This covers a file inside a file, switches after an inner file, and a switch after both
    // outer files.
    std::u16string text = u"@" + dir.FileW("outer.txt") + u" @" + dir.FileW("wide.txt") + u" -off";
    EXPECT_TRUE(parser.Parse(text.c_str()));
    EXPECT_EQ(parser.Value(ID_A), 1u);
    EXPECT_EQ(parser.String(ID_NAME), u"from file");
    EXPECT_EQ(parser.Value(ID_NUM), 7u);
    EXPECT_EQ(parser.Value(ID_XY), 1u);
    EXPECT_EQ(parser.Value(ID_B), 1u);
    EXPECT_EQ(parser.String(ID_PORTAL), u"\x00E9t\x00E9");
    EXPECT_EQ(parser.Value(ID_OFF), 0u);

    // A file that names itself stops at the depth limit with the file error, never exhausting the stack.
    Parser loop(kSwitches);
    std::u16string loopText = u"@" + dir.FileW("loop.txt") + u" -a";
    EXPECT_FALSE(loop.Parse(loopText.c_str()));
    // The file is entered repeatedly, yet the innermost error ends the outer levels without
    // further reports. The -z ahead of the inclusion has already taken effect.
    ASSERT_EQ(loop.reports.size(), 1u);
    EXPECT_EQ(loop.reports[0].kind, 1u);
    EXPECT_EQ(loop.reports[0].argument, dir.FileW("loop.txt"));
    EXPECT_EQ(loop.Value(ID_Z), 1u);

    Parser missing(kSwitches);
    std::u16string missingText = u"-b @" + dir.FileW("none.txt") + u" -a";
    EXPECT_FALSE(missing.Parse(missingText.c_str()));
    EXPECT_EQ(missing.reports,
              (std::vector<Report>{{u"Invalid file: " + dir.FileW("none.txt"), 1, dir.FileW("none.txt"), u""}}));
    EXPECT_EQ(missing.Value(ID_B), 1u);
    EXPECT_EQ(missing.Value(ID_A), 0u); // the parse ended at the file

    Parser folder(kSwitches);
    // Linux lets a directory be opened for reading but not read, so a successful open alone does
    // not make a usable response file.
    std::u16string folderText = std::u16string(u"@") + dir.PathW();
    EXPECT_FALSE(folder.Parse(folderText.c_str()));
    EXPECT_EQ(folder.reports.size(), 1u);
}

TEST(Cmd, ProcessCommandLine) {
    // The program path contains a blank and starts with a slash. It has to be skipped as a whole,
    // or its parts would be reported; likewise -name=x y must stay one argument.
    const char* argv[] = {"/opt/the game/vandrel", "-a", "-name=x y"};
    OsSetCommandLine(3, argv);
    Parser parser(kSwitches);
    EXPECT_TRUE(parser.Parse(nullptr));
    EXPECT_EQ(parser.Value(ID_A), 1u);
    EXPECT_EQ(parser.String(ID_NAME), u"x y");
}

TEST(CmdDeathTest, DefinitionAndLookupErrors) {
    const CmdArgDef namedPositional[] = {{CMD_ARG_REQUIRED, u"name", 1}};
    EXPECT_DEATH(CmdParserCreate(namedPositional, 1), "Assertion: flagged \\|\\| !def\\[loop\\].name\n");
    const CmdArgDef badType[] = {{0x500, u"name", 1}};
    EXPECT_DEATH(CmdParserCreate(badType, 1), "No valid case for switch variable 'argType'");

    // Created without the Parser wrapper, whose destructor would close the handle a second time
    // after the close below.
    HCmdParser parser = CmdParserCreate(kSwitches, sizeof kSwitches / sizeof kSwitches[0]);
    // The death checks run in a child process, so the parser here survives them and can still be
    // closed.
    EXPECT_DEATH(CmdGetValue(parser, 999), "Assertion: arg\n");
    EXPECT_DEATH(CmdGetValue(nullptr, ID_A), "Assertion: ptr\n");
    HandleClose(parser);
    EXPECT_DEATH(CmdGetValue(parser, ID_A), "Assertion: rec->object\n");
}
