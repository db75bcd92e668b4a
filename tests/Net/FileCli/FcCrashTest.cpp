// The client killed between any two archive changes of a landing: a child process runs the file client against
// its own peer and ends itself with SIGKILL before change N; the archive it leaves must hold each file landed,
// absent or parked, never a base id that names missing data, and the next run must complete the landing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Net/FileCli/FcClient.h"
#include "Net/FileCli/FcForTest.h"

extern char** environ;

namespace fc_crash_test {

namespace {

constexpr char kArchiveVar[] = "VD_FC_CRASH_ARCHIVE";
constexpr char kKillVar[] = "VD_FC_CRASH_AT";
constexpr uint32_t kTableFileId = 0x11001;
constexpr uint32_t kProgramFileId = 0x15001;
constexpr uint32_t kOldFileId = 0x12050; // the version stored before the landing

struct Landing {
    uint32_t fileId;
    uint32_t baseId;
    std::vector<uint8_t> content;
};

// A file with an older version stored (a delta), a plain one, a map (written before its expansion, on the
// client context), and the dependency table, fetched from the server.
const std::vector<uint8_t>& OldVersion() {
    static const std::vector<uint8_t> old = FcContent(1500, 21);
    return old;
}

const std::vector<Landing>& Landings() {
    static const std::vector<Landing> landings = [] {
        std::vector<uint8_t> delta = OldVersion();
        delta.insert(delta.begin() + 100, {'d', 'e', 'l', 't', 'a'});
        return std::vector<Landing>{
            {0x12100, 0x2100, delta}, {0x12101, 0x2101, FcContent(700, 22)}, {0x12102, 0x2102, FcStrippedMap()}};
    }();
    return landings;
}

PeerFileServer Server() {
    PeerFileServer server;
    server.depTableFileId = kTableFileId;
    server.programFileId = kProgramFileId;
    std::vector<DepTableRecord> records;
    for (const Landing& landing : Landings()) {
        records.push_back({landing.fileId, landing.baseId, {}});
        server.files[landing.fileId] = FcServed(landing.content, landing.fileId, landing.baseId,
                                                landing.baseId == 0x2100 ? &OldVersion() : nullptr, kOldFileId);
    }
    server.files[kTableFileId] = FcServed(DepTableBytes(records), kTableFileId, FC_BASE_ID_DEP_TABLE);
    return server;
}

std::vector<uint32_t> BaseIds() {
    std::vector<uint32_t> ids;
    for (const Landing& landing : Landings())
        ids.push_back(landing.baseId);
    return ids;
}

// The archive as the run before left it: the older version of the first file under its id and its base.
void Prepare(const std::u16string& path) {
    unsigned error = 0;
    ExeFileArchive* store = ExeFileOpenArchive(path.c_str(), FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(store) << error;
    unsigned opened = 0;
    ASSERT_TRUE(ExeFileOpen(store, kOldFileId, 0, FILE_OPEN_WRITE, &opened));
    ExeFileWrite(store, kOldFileId, 0, OldVersion().data(), (unsigned)OldVersion().size(), 0, &opened);
    ExeFileClose(store, kOldFileId, 0, &opened);
    ASSERT_TRUE(ExeFileLink(store, 0x2100, kOldFileId));
    CloseArchiveIdle(store);
}

unsigned s_killAt;

void KillAt(unsigned index) {
    if (index == s_killAt) kill(getpid(), SIGKILL);
}

// The child's part: only with the archive named by its parent.
TEST(FcCrashTest, Child) {
    const char* path = getenv(kArchiveVar);
    const char* killAt = getenv(kKillVar);
    if (!path || !killAt) GTEST_SKIP() << "run by FcCrashTest.KilledAtEachChange";
    s_killAt = (unsigned)strtoul(killAt, nullptr, 10);
    CFcClient client(std::u16string(path, path + strlen(path)));
    FcArchiveSetHookForTest(KillAt);
    client.Start(Server());
    ASSERT_TRUE(client.WaitTask(client.Request(BaseIds())));
    // Past the last change: the landing finished unkilled.
    FcArchiveSetHookForTest(nullptr);
}

// 0 when the child finished, 1 when it was killed, 2 on any other end.
int RunChild(const std::string& archive, unsigned killAt) {
    std::vector<std::string> vars;
    for (char** var = environ; *var; ++var)
        vars.push_back(*var);
    vars.push_back(std::string(kArchiveVar) + "=" + archive);
    vars.push_back(std::string(kKillVar) + "=" + std::to_string(killAt));
    std::vector<char*> envp;
    for (std::string& var : vars)
        envp.push_back(var.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=FcCrashTest.Child";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int error = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error) return 2;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return 2;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return 1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 2;
}

// Each file landed, absent, or parked; a base id present names data that one of the file's versions holds.
void ExpectConsistent(ExeFileArchive* store) {
    for (const Landing& landing : Landings()) {
        SCOPED_TRACE(landing.baseId);
        uint32_t lowest, highest;
        if (ExeFileGetLinkRange(store, landing.baseId, &lowest, &highest)) {
            ASSERT_TRUE(ExeFileExists(store, landing.baseId, 0));
            std::vector<uint8_t> stored = FcStored(store, landing.baseId);
            EXPECT_TRUE(stored == landing.content || (landing.baseId == 0x2100 && stored == OldVersion()));
            if (stored == landing.content) {
                EXPECT_TRUE(FcLanded(store, landing.fileId, landing.baseId));
            }
        }
        if (ExeFileExists(store, landing.fileId, 0) && !ExeFileExists(store, landing.fileId, 255) &&
            landing.baseId != 0x2102) {
            // A plain file's stream 0 is whole once written; a map's comes before its expansion.
            EXPECT_EQ(FcStored(store, landing.fileId), landing.content);
        }
    }
}

TEST(FcCrashTest, KilledAtEachChange) {
    unsigned killed = 0;
    for (unsigned at = 0; at < 100; ++at) {
        SCOPED_TRACE(at);
        CTempDir dir;
        std::u16string path = dir.FileW("content.dat");
        Prepare(path);
        int end = RunChild(dir.File("content.dat"), at);
        ASSERT_NE(end, 2);
        CFcClient client(path);
        ExpectConsistent(client.Store());
        client.Start(Server());
        ASSERT_TRUE(client.WaitTask(client.Request(BaseIds()))) << client.Result().Error();
        for (const Landing& landing : Landings()) {
            EXPECT_TRUE(FcLanded(client.Store(), landing.fileId, landing.baseId)) << landing.baseId;
            EXPECT_EQ(FcStored(client.Store(), landing.baseId), landing.content) << landing.baseId;
        }
        EXPECT_TRUE(FcLanded(client.Store(), kTableFileId, FC_BASE_ID_DEP_TABLE));
        if (end == 0) break;
        ++killed;
    }
    // Every change of the landings was a place to die.
    EXPECT_GE(killed, 12u);
}

} // namespace

} // namespace fc_crash_test
