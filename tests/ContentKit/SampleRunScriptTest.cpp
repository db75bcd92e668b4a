// The run script without a display: one line on standard error says so and what to do, and the world is served and
// the client started all the same. Stand-ins of vdpeer and the client keep it to the script's own work.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Support/TempDir.h"

namespace sample_run_script_test {

void WriteProgram(const std::string& path, const char* body) {
    std::ofstream(path) << "#!/bin/bash\n" << body;
    chmod(path.c_str(), 0755);
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The script's standard error when run with this DISPLAY ("" unset), and its exit status.
std::string RunScript(const CTempDir& dir, const char* display, int* status) {
    const std::string err = dir.File(display[0] ? "err-display" : "err-none");
    std::string command = std::string(display[0] ? "env DISPLAY=" + std::string(display) : "env -u DISPLAY") +
                          " bash " SAMPLE_RUN_SCRIPT " " + dir.File("client") + " " + dir.File("vdpeer") + " " +
                          dir.File("sample") + " " + dir.File("run") + " </dev/null >/dev/null 2>" + err;
    *status = std::system(command.c_str());
    return ReadAll(err);
}

TEST(SampleRunScript, WithoutADisplayItSaysSoInOneLine) {
    CTempDir dir;
    // vdpeer announces its ports and serves until its input ends; the client ends at once.
    WriteProgram(dir.File("vdpeer"), "echo \"vdpeer $2 $3\"\ncat >/dev/null\n");
    WriteProgram(dir.File("client"), "exit 0\n");
    mkdir(dir.File("sample").c_str(), 0755);
    std::ofstream(dir.File("sample/sample.dat")) << "";
    std::ofstream(dir.File("sample/vdpeer.args")) << "-account=a:b:c\n";

    int status = -1;
    std::string said = RunScript(dir, "", &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said.rfind("run-sample.sh: no display (DISPLAY is not set): the client runs without a window", 0), 0u)
        << said;
    EXPECT_NE(said.find("start it from a desktop session"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said; // one line

    EXPECT_EQ(RunScript(dir, ":9", &status), "");
    EXPECT_EQ(status, 0);
}

} // namespace sample_run_script_test
