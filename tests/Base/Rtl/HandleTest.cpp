/*
 * Exercises a handle table whose records refer to reference-counted objects: open, look up by key,
 * duplicate, close, and the assertions on wrong keys and dead handles. TestOpen creates a handle
 * with callbacks that write to two file-level lists, which the tests compare with the calls they
 * made. TestObject counts its living instances, so a test can tell the closing of a handle from
 * the end of its object. The fixture demands an empty table first, since the table is shared by
 * the whole process and the chunk counts depend on it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/HandleLocal.h"

namespace {

DECLARE_HANDLE(HTest);
constexpr uint32_t kTestKey = HandleKey("test");

struct TestObject : HandleObject {
    // Atomic because ThreadsShareTheTable creates and destroys objects in four threads at once.
    static inline std::atomic<int> s_live;
    TestObject() { ++s_live; }
    ~TestObject() override { --s_live; }
};

// Plain vectors without a lock, so the threaded test passes null callbacks instead of the ones
// that fill them.
std::vector<void*> s_closed;
std::vector<std::pair<void*, void*>> s_duplicated;

HTest TestOpen(uint32_t key = kTestKey) {
    HandleCloseProc closeProc = [](void* handle) { s_closed.push_back(handle); };
    HandleDupProc dupProc = [](void* oldHandle, void* newHandle) { s_duplicated.push_back({oldHandle, newHandle}); };
    return (HTest)HandleCreate(new (__FILE__, __LINE__) TestObject, "HTest", key, closeProc, dupProc);
}

struct HandleTest : testing::Test {
    void SetUp() override {
        // Counts below are exact: every test closes what it opens.
        ASSERT_EQ(IHandle::GetLiveCount(), 0u);
        // The lists outlive a test, and DuplicateSharesTheObject expects exactly one entry.
        s_closed.clear();
        s_duplicated.clear();
    }
};
using HandleDeathTest = HandleTest;

} // namespace

TEST_F(HandleTest, KeysSpellTheirCode) {
    EXPECT_EQ(HandleKey("file"), 0x66696C65u);
    EXPECT_EQ(HandleKey("mdl "), 0x6D646C20u);
    HTest test = TestOpen();
    EXPECT_NE(HandleGetObject(test, kTestKey), nullptr);
    // A null handle simply finds no object, whereas HandleClose and HandleDuplicate assert on one.
    EXPECT_EQ(HandleGetObject(nullptr, kTestKey), nullptr);
    HandleClose(test);
}

TEST_F(HandleTest, ChunksGrowBy256AndGoWhenTheLastHandleCloses) {
    std::vector<HTest> handles;
    for (int i = 0; i < 256; ++i)
        handles.push_back(TestOpen());
    EXPECT_EQ(IHandle::GetChunkCount(), 1u);
    // Handle 257 no longer fits into the first chunk of 256.
    handles.push_back(TestOpen());
    EXPECT_EQ(IHandle::GetChunkCount(), 2u);
    EXPECT_EQ(TestObject::s_live, 257);

    for (HTest handle : handles)
        HandleClose(handle);
    EXPECT_EQ(IHandle::GetChunkCount(), 0u);
    EXPECT_EQ(IHandle::GetLiveCount(), 0u);
    EXPECT_EQ(TestObject::s_live, 0);
    EXPECT_EQ(s_closed.size(), 257u);

    // The table starts over with one chunk.
    HTest again = TestOpen();
    EXPECT_EQ(IHandle::GetChunkCount(), 1u);
    HandleClose(again);
}

TEST_F(HandleTest, ClosedRecordWaitsBeforeReuse) {
    HTest keep = TestOpen(); // keeps the table from emptying
    HTest first = TestOpen();
    HandleClose(first);
    HTest second = TestOpen();
    EXPECT_NE(second, first);
    HandleClose(second);
    HandleClose(keep);
}

TEST_F(HandleTest, DuplicateSharesTheObject) {
    HTest original = TestOpen();
    HTest copy = (HTest)HandleDuplicate(original);
    EXPECT_NE(copy, original);
    EXPECT_EQ(HandleGetObject(copy, kTestKey), HandleGetObject(original, kTestKey));
    ASSERT_EQ(s_duplicated.size(), 1u);
    EXPECT_EQ(s_duplicated[0], std::make_pair((void*)original, (void*)copy));

    HandleClose(original);
    // The copy still holds the object. The close callback runs per handle all the same, so
    // s_closed ends with two entries for one object.
    EXPECT_EQ(TestObject::s_live, 1);
    EXPECT_NE(HandleGetObject(copy, kTestKey), nullptr);
    HandleClose(copy);
    EXPECT_EQ(TestObject::s_live, 0);
    EXPECT_EQ(s_closed, (std::vector<void*>{original, copy}));
}

// An owner's reference keeps the object past its last handle; the last release destroys it, one more is fatal.
TEST_F(HandleTest, OwnerReferencesOutliveHandles) {
    HTest handle = TestOpen();
    HandleObject* object = HandleGetObject(handle, kTestKey);
    // Take the reference while the handle is open: the count goes from 1 to 2, HandleClose brings
    // it back to 1, Release to 0. Without it HandleClose would destroy the object and leave the
    // pointer dangling.
    object->AddRef();
    HandleClose(handle);
    EXPECT_EQ(TestObject::s_live, 1);
    object->Release();
    EXPECT_EQ(TestObject::s_live, 0);
    EXPECT_DEATH(
        {
            TestObject* orphan = new (__FILE__, __LINE__) TestObject;
            orphan->Release();
        },
        "prevCount");
}

TEST_F(HandleTest, UncheckedKeyAcceptsAnyKey) {
    HTest unchecked = TestOpen(HANDLE_KEY_UNCHECKED);
    EXPECT_NE(HandleGetObject(unchecked, HandleKey("file")), nullptr);
    HandleCloseSafe(unchecked);
    HandleCloseSafe(nullptr);
}

TEST_F(HandleTest, ThreadsShareTheTable) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                HTest handle =
                    (HTest)HandleCreate(new (__FILE__, __LINE__) TestObject, "HTest", kTestKey, nullptr, nullptr);
                void* copy = HandleDuplicate(handle);
                // Closing in this order leaves the copy as the last holder, so the object must
                // survive the first close.
                HandleClose(handle);
                HandleClose(copy);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(TestObject::s_live, 0);
    EXPECT_EQ(IHandle::GetLiveCount(), 0u);
}

TEST_F(HandleDeathTest, WrongKeyNamesBothKeys) {
    HTest test = TestOpen();
    EXPECT_DEATH(
        HandleGetObject(test, HandleKey("file")),
        "Assertion: accessKey \\(0x66696c65\\) != rec->accessKey \\(0x74657374\\),  recObject \\(0x[0-9a-f]+\\)\n");
    // The assertion ended only the child process that EXPECT_DEATH started; here the handle is
    // still open and would fail the next SetUp.
    HandleClose(test);
}

TEST_F(HandleDeathTest, StaleAndNullHandles) {
    EXPECT_DEATH(HandleClose(nullptr), "Assertion: handle\n");
    EXPECT_DEATH(HandleDuplicate(nullptr), "Assertion: handle\n");

    // While keep is open the table does not empty, so stale is checked first in a table in use,
    // then in an emptied one.
    HTest keep = TestOpen();
    HTest stale = TestOpen();
    HandleClose(stale);
    EXPECT_DEATH(HandleGetObject(stale, kTestKey), "Assertion: rec->object\n");
    EXPECT_DEATH(HandleClose(stale), "Assertion: rec->object\n");
    EXPECT_DEATH(HandleDuplicate(stale), "Assertion: rec->object\n");

    // Closing the last handle empties the table; the stale records still fail their check and, under the
    // address sanitizer, are seen to lie in memory the table still owns.
    HandleClose(keep);
    EXPECT_EQ(IHandle::GetChunkCount(), 0u);
    EXPECT_DEATH(HandleGetObject(stale, kTestKey), "Assertion: rec->object\n");
    EXPECT_DEATH(HandleGetObject(keep, kTestKey), "Assertion: rec->object\n");
}
