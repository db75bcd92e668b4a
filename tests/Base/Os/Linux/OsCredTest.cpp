/*
 * Checks saving, reading and deleting the product's login, and the secure wipe of memory. The
 * fixture points the credential store at a temporary folder, so each test starts with nothing
 * saved and can inspect or damage the file directly. Reads deliver their login to a callback,
 * which copies it into a ReadResult for the test to judge. Writes and deletes return their result,
 * or hand it to a callback when one is given.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsCred.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Platform/Credentials/Cred.h"
#include "Support/TempDir.h"

namespace {

class OsCredTest : public ::testing::Test {
protected:
    void SetUp() override { CredSetFolderForTest(m_dir.PathW()); }
    void TearDown() override { CredSetFolderForTest(nullptr); }
    std::string File() const { return m_dir.File("credentials/Vandrel"); }

    CTempDir m_dir;
};

struct ReadResult {
    bool called = false;
    bool found = false;
    std::u16string userName;
    std::u16string password;
    // Keeps the bare address beyond the callback, only so that the memory can be inspected later;
    // it must not be dereferenced.
    const char16_t* passwordCopy = nullptr;
};

void OnRead(const OsCredLogin* login, void* userData) {
    ReadResult* result = (ReadResult*)userData;
    result->called = true;
    // Null means that no usable login was found; called is already set, which tells this apart
    // from a callback that never ran.
    if (!login) return;
    result->found = true;
    result->userName = login->userName;
    result->password = login->password;
    result->passwordCopy = login->password;
}

void OnResult(unsigned result, void* userData) {
    *(unsigned*)userData = result;
}

TEST_F(OsCredTest, RoundTripInAFileOnlyItsOwnerReads) {
    LogQueue* log = LogQueueCreate(0);
    EXPECT_EQ(OsCredWrite(u"alice", u"s3cret\u00e9", nullptr, nullptr), 1u);

    ReadResult result;
    OsCredRead(OnRead, &result);
    ASSERT_TRUE(result.found);
    EXPECT_EQ(result.userName, u"alice");
    EXPECT_EQ(result.password, u"s3cret\u00e9");
    // The copy handed to the callback is wiped once it returns.
    char16_t after[7] = {};
    // The copy may be freed by now, so the kernel reads it: a bad address then fails the call
    // instead of crashing the test.
    iovec local = {after, sizeof after};
    iovec remote = {(void*)result.passwordCopy, sizeof after};
    ASSERT_EQ(process_vm_readv(getpid(), &local, 1, &remote, 1, 0), (ssize_t)sizeof after);
    EXPECT_NE(std::u16string(after, 6), u"s3cret");

    struct stat st;
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(m_dir.File("credentials").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // u16 name length, name, u32 blob bytes, the password without terminator.
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    // The five letters of the name take 10 bytes and the seven of the password 14, 30 in all.
    EXPECT_EQ(st.st_size, 2 + 10 + 4 + 14);

    // The password never reaches the log.
    unsigned type;
    while (const char16_t* line = LogQueueGet(log, &type))
        EXPECT_EQ(std::u16string(line).find(u"s3cret"), std::u16string::npos);
    LogQueueDestroy(log);

    // With a callback the return value is 0 and the callback gets the 1. Starting at 2 shows that
    // it really ran before the call returned.
    unsigned written = 2;
    EXPECT_EQ(OsCredWrite(u"bob", u"other", OnResult, &written), 0u);
    EXPECT_EQ(written, 1u);
    ReadResult replaced;
    OsCredRead(OnRead, &replaced);
    EXPECT_EQ(replaced.userName, u"bob");
    EXPECT_EQ(replaced.password, u"other");
    OsCredRead(nullptr, nullptr); // only reads
}

TEST_F(OsCredTest, UnusableLoginsReachTheCallbackAsNull) {
    ReadResult missing;
    OsCredRead(OnRead, &missing);
    EXPECT_TRUE(missing.called);
    EXPECT_FALSE(missing.found);

    // Not a whole UTF-16 text.
    ASSERT_EQ(CredWrite(ProductGetName(), u"alice", "abc", 3), 0u);
    ReadResult odd;
    OsCredRead(OnRead, &odd);
    EXPECT_TRUE(odd.called);
    EXPECT_FALSE(odd.found);

    // The lower-level CredWrite reports success as 0, unlike OsCredWrite. An empty password is
    // stored but does not count as a login.
    ASSERT_EQ(CredWrite(ProductGetName(), u"alice", "", 0), 0u);
    ReadResult empty;
    OsCredRead(OnRead, &empty);
    EXPECT_FALSE(empty.found);

    // A damaged file: cut inside the blob.
    EXPECT_EQ(OsCredWrite(u"alice", u"pass", nullptr, nullptr), 1u);
    // Leaves three of the eight password bytes that the length field promises.
    ASSERT_EQ(truncate(File().c_str(), 2 + 10 + 4 + 3), 0);
    ReadResult damaged;
    OsCredRead(OnRead, &damaged);
    EXPECT_TRUE(damaged.called);
    EXPECT_FALSE(damaged.found);
}

TEST_F(OsCredTest, Delete) {
    EXPECT_EQ(OsCredWrite(u"alice", u"pass", nullptr, nullptr), 1u);
    EXPECT_EQ(OsCredDelete(nullptr, nullptr), 1u);
    ReadResult gone;
    OsCredRead(OnRead, &gone);
    EXPECT_FALSE(gone.found);
    // With nothing saved a delete still succeeds.
    unsigned result = 2;
    EXPECT_EQ(OsCredDelete(OnResult, &result), 0u);
    EXPECT_EQ(result, 1u);
}

TEST(OsZeroSecure, ClearsEveryByte) {
    char buffer[33];
    memset(buffer, 0x5A, sizeof buffer);
    // An odd start and an odd length, with one guard byte on either side that must survive.
    OsZeroSecure(buffer + 1, 31);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(buffer[32], 0x5A);
    for (unsigned i = 1; i < 32; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
}

} // namespace
