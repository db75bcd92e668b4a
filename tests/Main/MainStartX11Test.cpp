// A start that fails before the window is up, as a user meets it: the client (as a deployment builds it) in a fresh
// folder whose file servers' names resolve to nothing. Without a display the reason goes to standard error; with one
// it goes there too and the error box shows it until its "OK". Either way the run ends with exit status 1 and leaves
// no temporary copy of the program, no empty archive and no empty user folders behind.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Support/ClientRun.h"
#include "Support/OwnNetwork.h"
#include "Support/TempDir.h"
#include "Support/X11Picture.h"
#include "Support/Xvfb.h"

namespace main_start_x11_test {

namespace {

constexpr auto START_END_TIME = std::chrono::seconds(120); // the sanitizer build under a loaded machine

// The client started in the folder with "-nopatchui", its standard error into the folder's "stderr"; an empty
// display: none.
pid_t Start(const CTempDir& home, const std::string& display) {
    std::filesystem::create_hard_link(VANDREL, home.File("vandrel"));
    std::vector<std::string> env = ClientRunEnvironment(home, display);
    if (display.empty()) std::erase(env, std::string("DISPLAY="));
    env.push_back("XDG_RUNTIME_DIR=" + std::string(home.Path()));
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = home.File("vandrel");
    const std::string err = home.File("stderr");
    const char* argv[] = {program.c_str(), "-nopatchui", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t client = 0;
    int failed = posix_spawn(&client, program.c_str(), &actions, nullptr, (char* const*)argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : client;
}

std::string Said(const CTempDir& home) {
    std::ifstream file(home.File("stderr"));
    return std::string(std::istreambuf_iterator<char>(file), {});
}

template <typename F> bool Within(F done) {
    auto deadline = std::chrono::steady_clock::now() + START_END_TIME;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The reason and the files left behind; "" when both are as they should be.
std::string Check(const CTempDir& home) {
    const std::string said = Said(home);
    for (const char* line : {"Unable To Connect Vandrel is unable to connect",
                             "No address was found for the file servers File1.", "Download failed, shutting down."})
        if (said.find(line) == std::string::npos) return std::string("no \"") + line + "\" on standard error:\n" + said;
    for (const char* left : {"vandrel.tmp", "Vd.dat", "Documents", ".config/Vandrel"})
        if (std::filesystem::exists(home.File(left))) return std::string("left behind: ") + left;
    return "";
}

int RunStart(const std::string& display, std::string* why) {
    OwnNetworkEnter(); // where it can: no name server answers, so the names fail at once
    {
        CTempDir home;
        pid_t client = Start(home, "");
        if (!client) return *why = "the client did not start", 2;
        int status = -1;
        if (!Within([&] { return (status = ClientRunEnded(client)) >= 0; })) {
            kill(client, SIGKILL);
            waitpid(client, nullptr, 0);
            return *why = "without a display the client did not end:\n" + Said(home), 3;
        }
        if (status != 1) return *why = "without a display the exit status was " + std::to_string(status), 4;
        if (!(*why = Check(home)).empty()) return 5;
    }
    CTempDir home;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return *why = "no display", 6;
    // Whatever way the check ends, the client does not outlive it.
    struct Client {
        pid_t pid;
        ~Client() {
            if (pid > 0 && ClientRunEnded(pid) < 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } client{Start(home, display)};
    if (!client.pid) return *why = "the client did not start", 7;
    ::Window box = 0;
    int status = -1;
    if (!Within(
            [&] { return (box = X11FindTitled(x, "Vandrel Ostrel")) || (status = ClientRunEnded(client.pid)) >= 0; }) ||
        !box)
        return *why = "no error box (status " + std::to_string(status) + "):\n" + Said(home), 8;
    // The reason is on standard error while the box still waits for its "OK".
    if (!Within([&] { return Said(home).find("Unable To Connect") != std::string::npos; }) ||
        ClientRunEnded(client.pid) >= 0)
        return *why = "the box is up but standard error says nothing:\n" + Said(home), 9;
    X11SendKey(x, box, XK_Return);
    if (!Within([&] { return (status = ClientRunEnded(client.pid)) >= 0; }))
        return *why = "the box's OK did not end the client", 10;
    client.pid = 0;
    XCloseDisplay(x);
    if (status != 1) return *why = "with a display the exit status was " + std::to_string(status), 11;
    if (!(*why = Check(home)).empty()) return 12;
    return 0;
}

} // namespace

TEST(MainStartX11, AFailedStartSaysWhyWithOrWithoutADisplay) {
    XvfbRunChild("VANDREL_TEST_XVFB_START", [](const std::string& display) {
        alarm(600); // a hang ends the child instead of the test run
        std::string why;
        int code = RunStart(display, &why);
        fprintf(stderr, "%s\n", why.c_str());
        fflush(stderr);
        _exit(code);
    });
}

} // namespace main_start_x11_test
