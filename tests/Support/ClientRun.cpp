/*
 * Prepares a folder, starts the client program in it as a child process and follows that child to
 * its end. Install and the saved port come before the start, because the child is run from the
 * folder's own copy and finds its home there. The start builds on the filtered environment and
 * returns a process id, which the end check then polls. The log is read from the same folder at
 * any time.
 */
#include "Support/ClientRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Support/ArchiveClose.h"

extern char** environ;

void ClientRunInstall(const CTempDir& home, const char* program) {
    std::error_code error;
    std::filesystem::create_hard_link(program, home.File("vandrel"), error);
    // A hard link cannot cross file systems, so a failed link falls back to a copy, which throws
    // if it fails too.
    if (error) std::filesystem::copy_file(program, home.File("vandrel"));
    std::filesystem::create_directories(home.File("Documents/Vandrel"));
    std::ofstream hosts(home.File("Documents/Vandrel/hosts"));
    hosts << "127.0.0.1 Auth1.vandrel.example\n";
    for (int i = 1; i <= 12; ++i)
        hosts << "127.0.0.1 File" << i << ".vandrel.example\n";
}

void ClientRunSaveServerPort(const CTempDir& home, unsigned port) {
    unsigned error = 0;
    HArchive archive = FileOpenArchiveFile(home.FileW("Vd.dat").c_str(), FILE_OPEN_WRITE, &error, nullptr);
    // Made the default only around the save, which names its target by the path of file id 1 and
    // not by an archive handle.
    FileSetDefaultArchive(archive);
    HProfile profile = ProfileCreate();
    ProfileSetUnsigned(profile, u"File", u"ClientPort", port, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(1, path);
    ProfileSave(profile, path);
    HandleClose(profile);
    // The default is cleared before the close, so it never refers to a closed archive.
    FileSetDefaultArchive(nullptr);
    CloseArchiveIdle(archive);
}

std::vector<std::string> ClientRunEnvironment(const CTempDir& home, const std::string& display) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string name(*entry, strcspn(*entry, "="));
        // rfind with position 0 matches only at the start: it gives 0 for "XDG_DATA_HOME", which
        // drops it, and npos for other names, which keeps them.
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "HOME" && name.rfind("XDG_", 0))
            env.push_back(*entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + std::string(home.Path()));
    return env;
}

pid_t ClientRunStart(const CTempDir& home, const std::string& display, const std::string& errorFile) {
    std::vector<std::string> env = ClientRunEnvironment(home, display);
    // The caller's XDG_ entries were filtered out, so these two are the only ones the child sees.
    env.push_back("XDG_RUNTIME_DIR=" + std::string(home.Path()));
    env.push_back("XDG_DOCUMENTS_DIR=" + home.File("Documents"));
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    // envp points into the strings of env, so env must not change from here until the spawn; the
    // null ends the list.
    envp.push_back(nullptr);
    std::string program = home.File("vandrel");
    const char* argv[] = {program.c_str(), "-log", "-nopatchui", "-portal=127.0.0.1", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t client = 0;
    // posix_spawn returns an error number directly, with 0 for success.
    const int failed = posix_spawn(&client, program.c_str(), &actions, nullptr, (char* const*)argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? 0 : client;
}

int ClientRunEnded(pid_t client) {
    int status = 0;
    // waitpid gives 0 while the child runs. The call that sees the end also reaps the child, so
    // its code comes back once and later calls return -1; callers keep the first other value.
    if (waitpid(client, &status, WNOHANG) != client) return -1;
    // A child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ClientRunLog(const CTempDir& home) {
    std::ifstream file(home.File("Vd.log"));
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}
