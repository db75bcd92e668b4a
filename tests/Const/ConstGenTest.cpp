// The table generator, run on the program's data file with a broken data file after it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "Support/FileBytes.h"
#include "Support/TempDir.h"

namespace {

// Runs the table generator as a child process and judges it by its exit status, its printed text
// and the output file. Generate writes the input and output files, builds the command and collects
// both results in a GenRun. Record builds long data lines in which one value matters. The broken
// cases share one folder, which works because Generate rewrites both files before each run.
struct GenRun {
    int status;
    std::string messages;
};

// const_gen with the program's data and then `data` (none when empty); the output goes to the folder's
// "Tables.cpp", which holds an earlier output before.
GenRun Generate(const CTempDir& folder, const std::string& data) {
    // The output path comes first and the data files follow in reading order. The broken file has
    // to come after the program's data, since several cases depend on tables that were declared
    // before it. The shell splits this command, so the paths must not contain spaces.
    std::string command = std::string(CONST_GEN) + " " + folder.File("Tables.cpp") + " " + CONST_DATA;
    if (!data.empty()) {
        // Opening with "wb" empties the file first, so no text of the previous case stays behind.
        FILE* file = fopen(folder.File("broken.txt").c_str(), "wb");
        fwrite(data.data(), 1, data.size(), file);
        fclose(file);
        command += " " + folder.File("broken.txt");
    }
    // Without a file already in place, a missing Tables.cpp after a failed run would only show
    // that nothing was written, not that the old output was removed.
    FILE* earlier = fopen(folder.File("Tables.cpp").c_str(), "wb");
    fputs("// an earlier output\n", earlier);
    fclose(earlier);
    GenRun run = {-1, {}};
    // popen hands over standard output only; 2>&1 puts the error stream into the same pipe, so
    // messages holds the text of both.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[256];
    // A line longer than 255 characters arrives in pieces, which the appending joins again.
    // Reading to the end before pclose lets the generator finish its writing.
    while (fgets(buffer, sizeof buffer, pipe))
        run.messages += buffer;
    int status = pclose(pipe);
    // pclose gives a wait status, not the exit code. A generator ended by a signal has no exit
    // code and becomes -1, which matches neither the 0 nor the 1 the tests expect.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A record of `values` zeros with one value set.
std::string Record(unsigned values, unsigned index, const char* value) {
    // Record(3, 1, "7") gives "{0 7 0}" and a line end. The index counts from 0, and one at or
    // past the number of values leaves a record of zeros only.
    std::string record = "{";
    for (unsigned at = 0; at < values; ++at)
        record += std::string(at ? " " : "") + (at == index ? value : "0");
    return record + "}\n";
}

TEST(ConstGen, ProgramDataGenerates) {
    CTempDir folder;
    GenRun run = Generate(folder, "");
    EXPECT_EQ(run.status, 0) << run.messages;
    // Success has to be silent, so a mere warning would also fail here.
    EXPECT_EQ(run.messages, "");
    std::vector<uint8_t> output = FileBytes(folder.File("Tables.cpp"));
    std::string text(output.begin(), output.end());
    EXPECT_NE(text.find("const unsigned s_skillCount = 0;"), std::string::npos);
    EXPECT_NE(text.find("const unsigned s_attribCount = 51;"), std::string::npos);
}

// Each broken file fails the generator with one message naming the table and record, and leaves no output.
TEST(ConstGen, BrokenDataFailsWithoutOutput) {
    // The text in data becomes the whole of broken.txt. The message starts with the bare file
    // name, and the folder is put before it when the two are compared.
    struct Case {
        const char* what;
        std::string data;
        const char* message;
    };
    const Case cases[] = {
        {"a skill's attribute above 51",
         "table SkillData s_skill 49 3434\n" + Record(49, 0, "0") + Record(49, 11, "52") + "3432*none\n",
         "broken.txt:3: s_skill record 1: attribute is 52, outside 0 to 51\n"},
        {"a skill's last effect", "table SkillData s_skill 49 3434\n" + Record(49, 41, "2078") + "3433*none\n",
         "broken.txt:2: s_skill record 0: effect[5] is 2078, outside 0 to 2077\n"},
        {"a map's world above 9", "table MissionClientData s_missionClientData 31 877\n" + Record(31, 1, "10"),
         "broken.txt:2: s_missionClientData record 0: world is 10, outside 0 to 9\n"},
        {"a table short of records", "table int32_t s_energyTable 1\n18*{0}\n",
         "broken.txt:1: s_energyTable holds 18 records, not 19\n"},
        {"a list in the place of a table", "table int32_t s_energyTable 1 *\n",
         "broken.txt:1: s_energyTable is declared otherwise in an earlier file\n"},
        {"a record of the wrong size", "table uint32_t s_rotation2 1\n{1 2}\n",
         "broken.txt:2: s_rotation2 record 0: 2 values, the table has 1\n"},
        {"a table without a record count", "table uint32_t s_new 1\n{1}\n",
         "broken.txt:1: s_new declares no record count\n"},
        {"a none record out of range", "table uint32_t s_new 1 2\nrange value 0 0 5\nnone {6}\n2*none\n",
         "broken.txt:3: s_new none record: value is 6, outside 0 to 5\n"},
        {"none records of a table without one", "table uint32_t s_rotation1 1\n9*none\n",
         "broken.txt:2: s_rotation1 record 0: the table declares no none record\n"},
        {"a range over a later file's records", "table uint32_t s_rotation1 1\n{1}\nrange value 0 0 5\n",
         "broken.txt:3: s_rotation1: range after the none record or records\n"},
        {"an address without its record", "table uint32_t s_new 1 1\n{@s_other}\n",
         "broken.txt:2: bad address '@s_other'\n"},
        {"an address of an expression", "table uint32_t s_new 1 1\n{@s-other.1}\n",
         "broken.txt:2: bad address '@s-other.1'\n"},
    };
    CTempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenRun run = Generate(folder, c.data);
        EXPECT_EQ(run.status, 1);
        // File puts the folder's path before the text, which turns "broken.txt:3: ..." into the
        // full path the generator prints. Comparing the whole output also rules out a second
        // message.
        EXPECT_EQ(run.messages, folder.File(c.message));
        // access answers 0 for a file that exists, so any other value means the earlier output is
        // gone.
        EXPECT_NE(access(folder.File("Tables.cpp").c_str(), F_OK), 0);
    }
}

} // namespace
