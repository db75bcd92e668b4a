#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/OsSysInfo.h"
#include "Net/DiagLib/Diag.h"
#include "Net/DiagLib/DiagLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

using namespace IDiag;

namespace {

// A loopback socket of the test: listening (connections complete in the backlog, nobody answers), or bound
// and closed again, which leaves a port where nothing listens.
struct Port {
    int fd = -1;
    uint16_t port = 0;

    explicit Port(bool listening) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in = {};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, (sockaddr*)&in, sizeof in), 0);
        socklen_t size = sizeof in;
        getsockname(fd, (sockaddr*)&in, &size);
        port = ntohs(in.sin_port);
        if (listening) {
            EXPECT_EQ(listen(fd, 16), 0);
        } else {
            close(fd);
            fd = -1;
        }
    }
    ~Port() {
        if (fd >= 0) close(fd);
    }
};

// Answers each connection with the same bytes once the request has come, then closes it.
struct WebServer {
    Port listener{true};
    std::string answer;
    std::vector<std::string> requests;
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit WebServer(std::string reply) : answer(std::move(reply)) {
        thread = std::thread([this] {
            while (!stop) {
                pollfd wait = {listener.fd, POLLIN, 0};
                if (poll(&wait, 1, 50) != 1) continue;
                int peer = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
                std::string request;
                char buffer[512];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t got = recv(peer, buffer, sizeof buffer, 0);
                    if (got <= 0) break;
                    request.append(buffer, (size_t)got);
                }
                requests.push_back(request);
                send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
                close(peer);
            }
        });
    }
    ~WebServer() {
        stop = true;
        thread.join();
    }
};

// Holds the texts a setup points to.
struct TestSetup {
    std::vector<std::string> strings;
    IDiag::Setup setup = {};

    TestSetup() {
        for (unsigned row = 0; row < TESTS; ++row)
            setup.tests[row] = {"Quiet row", TEST_RUN, {"true"}, {""}};
        setup.connectPorts[0] = setup.connectPorts[1] = 1;
        setup.stepMs = 10000;
        strings.reserve(64);
    }
    const char* Keep(const std::string& text) { return strings.emplace_back(text).c_str(); }
    void Row(unsigned row, const char* label, unsigned kind, std::vector<std::string> commands,
             std::vector<std::string> hosts) {
        Test test = {label, kind, {}, {}};
        for (unsigned i = 0; i < commands.size(); ++i)
            test.commands[i] = Keep(commands[i]);
        for (unsigned i = 0; i < hosts.size(); ++i)
            test.hosts[i] = Keep(hosts[i]);
        setup.tests[row] = test;
    }
};

class DiagTest : public ::testing::Test {
protected:
    void SetUp() override {
        WndUseHeadless();
        unsetenv("DISPLAY"); // "View results" then only logs the log's path
    }
    void TearDown() override { SetSetupForTest(nullptr); }

    // Runs the diagnostic with the setup and returns the log file's text.
    std::string Run(const TestSetup& setup, int expectedResult) {
        SetSetupForTest(&setup.setup);
        std::u16string path = dir.FileW("NetworkDiag.log");
        EXPECT_EQ(DiagRun(path.c_str()), expectedResult);
        // The log file is written through the queued file layer: wait for its last line.
        std::string text;
        WaitUntil([&] {
            std::ifstream file(dir.File("NetworkDiag.log"), std::ios::binary);
            std::stringstream read;
            read << file.rdbuf();
            text = read.str();
            return text.ends_with("<EOF>\r\n");
        });
        return text;
    }

    CTempDir dir;
};

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The text that follows a line, up to the end of the next line.
std::string LineAfter(const std::string& text, const std::string& line) {
    size_t at = text.find(line + "\r\n");
    if (at == std::string::npos) return "(no line " + line + ")";
    at += line.size() + 2;
    return text.substr(at, text.find("\r\n", at) - at);
}

// Every line ends in CR LF, and no zero byte or lone CR is left.
void ExpectLogFileForm(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        ASSERT_NE(text[i], 0) << i;
        if (text[i] == '\n') {
            ASSERT_TRUE(i && text[i - 1] == '\r') << i;
        }
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << i;
        }
    }
}

// The real tools against servers on this machine: every row, in order, as the log shows it.
TEST_F(DiagTest, RunsEveryRowAgainstLocalServers) {
    WebServer web("HTTP/1.1 200 OK\r\n\r\n<html><body>Current IP Address: 127.0.0.1</body></html>");
    Port listener(true);
    Port closed(false);
    TestSetup setup;
    const IDiag::Setup& program = GetSetup();
    for (unsigned row = 0; row < TESTS; ++row)
        setup.setup.tests[row] = program.tests[row];
    setup.Row(2, program.tests[2].label, TEST_WEB, {},
              {"127.0.0.1:" + std::to_string(web.listener.port), "no..such.host"});
    setup.Row(3, program.tests[3].label, TEST_CONNECT, {}, {"127.0.0.1", "no..such.host"});
    setup.Row(4, program.tests[4].label, TEST_ROUTE, {"tracepath -n"}, {"127.0.0.1"});
    setup.setup.connectPorts[0] = listener.port;
    setup.setup.connectPorts[1] = closed.port;

    std::string log = Run(setup, 1);
    ExpectLogFileForm(log);
    char kernel[256];
    OsGetKernelRelease(kernel, sizeof kernel);
    EXPECT_EQ(log.find("Quillmere diagnostic utility ["), 0u);
    EXPECT_NE(log.find(std::string("Windows version: 10.0\r\nBuild 0\r\n") + kernel + "\r\n\r\n"), std::string::npos);
    std::string separator(78, '=');
    size_t last = 0;
    for (unsigned row = 0; row < TESTS; ++row) {
        size_t at = log.find(separator + "\r\n= " + program.tests[row].label + "\r\n" + separator + "\r\n");
        ASSERT_NE(at, std::string::npos) << row;
        EXPECT_GT(at, last) << row;
        last = at;
    }
    EXPECT_EQ(Count(log, "Completed in "), TESTS);
    EXPECT_TRUE(log.ends_with("\r\nTest complete\r\n<EOF>\r\n"));

    // Each command's output follows its own line.
    EXPECT_EQ(LineAfter(log, "*--> ip address show  <--*").substr(0, 6), "1: lo:");
    EXPECT_NE(LineAfter(log, "*--> ip route show  <--*").substr(0, 4), "*-->");
    EXPECT_EQ(LineAfter(log, "*--> ss -tan  <--*").substr(0, 5), "State");
    std::string trace = LineAfter(log, "*--> tracepath -n 127.0.0.1 <--*");
    EXPECT_NE(trace.find("127.0.0.1"), std::string::npos) << trace;

    ASSERT_EQ(web.requests.size(), 1u);
    EXPECT_EQ(web.requests[0],
              "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.listener.port) + "\r\n\r\n");
    EXPECT_NE(log.find("\r\nCurrent IP Address: 127.0.0.1\r\n\r\n"), std::string::npos);
    EXPECT_EQ(Count(log, "no..such.host - address lookup failed\r\n"), 2u);

    std::string succeeded = "127.0.0.1:" + std::to_string(listener.port);
    std::string failed = "127.0.0.1:" + std::to_string(closed.port);
    EXPECT_NE(log.find("\r\n127.0.0.1\r\n"), std::string::npos);
    EXPECT_NE(log.find(std::string(20 - succeeded.size(), ' ') + succeeded + " - connect succeeded\r\n"),
              std::string::npos);
    EXPECT_NE(log.find(std::string(20 - failed.size(), ' ') + failed + " - connect failed\r\n"), std::string::npos);

    for (const char* line : {"Operating system: ", "Kernel: ", "Processor: ", "Memory: ", "GL renderer: "})
        EXPECT_NE(log.find(std::string("\r\n") + line), std::string::npos) << line;
}

// The connectivity row checks the file and authentication servers under the very names the client looks up
// (the file client's first name and the authentication server's).
TEST(Diag, ConnectRowChecksTheClientsServers) {
    const char* const* hosts = GetSetup().tests[3].hosts;
    EXPECT_STREQ(hosts[1], "File1.vandrel.example");
    EXPECT_STREQ(hosts[2], "Auth1.vandrel.example");
}

TEST_F(DiagTest, CommandOutputAndFailures) {
    TestSetup setup;
    setup.Row(0, "Commands", TEST_RUN, {"printf abc", "sh -c \"echo out; echo err 1>&2; exit 3\""}, {""});
    // A tool that asks for input gets none at once instead of waiting for ever.
    setup.Row(1, "Missing", TEST_RUN, {"no-such-tool-of-vandrel", "sh -c \"read line; echo read $?\""}, {""});
    std::string log = Run(setup, 1);
    ExpectLogFileForm(log);
    // Output without a final line feed still arrives, whole.
    EXPECT_EQ(LineAfter(log, "*--> printf abc  <--*").substr(0, 3), "abc");
    std::string shell = "sh -c \"echo out; echo err 1>&2; exit 3\" ";
    size_t marker = log.find("*--> " + shell + " <--*");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_NE(log.find("out\r\n", marker), std::string::npos);
    EXPECT_NE(log.find("err\r\n", marker), std::string::npos);
    EXPECT_NE(log.find("'" + shell + "' exit code 3\r\n", marker), std::string::npos);
    EXPECT_NE(log.find("Exec() failed 2\r\nNo such file or directory\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nread 1\r\n"), std::string::npos);
}

TEST_F(DiagTest, WebAnswersThatAreNotPages) {
    WebServer noBody("HTTP/1.1 200 OK\r\n\r\n<html>no body here</html>");
    WebServer noEnd("HTTP/1.1 200 OK\r\n\r\n<body>never closed");
    Port silent(true); // accepts and says nothing: hung up on after the step's time
    Port closed(false);
    TestSetup setup;
    auto host = [](uint16_t port) { return "127.0.0.1:" + std::to_string(port); };
    setup.Row(2, "Web", TEST_WEB, {},
              {host(noBody.listener.port), host(noEnd.listener.port), host(silent.port), host(closed.port)});
    setup.setup.stepMs = 2000; // long enough for a loaded machine; the silent port costs one step
    std::string log = Run(setup, 1);
    EXPECT_EQ(Count(log, "Invalid http response\r\n"), 3u);
    EXPECT_EQ(Count(log, "Connect failed\r\n"), 1u);
}

// The processes started by this one, and theirs, by name.
bool DescendantNamed(const std::string& name) {
    std::map<int, std::pair<int, std::string>> processes; // pid: parent, name
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        int parent = 0;
        std::istringstream(line.substr(close + 4)) >> parent;
        processes[std::stoi(line)] = {parent, line.substr(open + 1, close - open - 1)};
    }
    for (const auto& [pid, process] : processes) {
        if (process.second != name) continue;
        for (int up = process.first; up > 1 && processes.count(up); up = processes[up].first)
            if (up == getpid()) return true;
    }
    return false;
}

// A cancel during a command ends it (a command that ignores SIGTERM gets SIGKILL) and the log ends as
// cancelled, with no further row.
TEST_F(DiagTest, CancelDuringACommand) {
    const char* kCommands[] = {"sleep 600", "sh -c \"trap '' TERM; sleep 600; echo late\""};
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        TestSetup setup;
        setup.Row(0, "Slow", TEST_RUN, {command}, {""});
        std::thread canceller([] {
            EXPECT_TRUE(WaitUntil([] { return DescendantNamed("sleep"); }));
            HDlg dialog = DlgGetActive();
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(DlgPost(dialog, WM_COMMAND, DLG_ID_CANCEL, 0));
        });
        std::string log = Run(setup, 0);
        canceller.join();
        ExpectLogFileForm(log);
        EXPECT_TRUE(log.ends_with("\r\nTest canceled\r\n<EOF>\r\n")) << log;
        EXPECT_EQ(Count(log, "Completed in "), 1u);
        EXPECT_EQ(log.find("exit code"), std::string::npos);
        EXPECT_EQ(log.find("\nlate"), std::string::npos);
        EXPECT_FALSE(DescendantNamed("sleep"));
    }
}

} // namespace
