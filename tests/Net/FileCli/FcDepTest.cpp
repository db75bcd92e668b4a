// Dependency tables: each load result from its own small table, expansion order, and a large generated table
// checked by an independent walk.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "Net/FileCli/FcLocal.h"
#include "Net/Peer/PeerFile.h"
#include "Support/LogCount.h"

namespace {

// Loads small hand-made tables and one large generated one, then compares result codes, the list
// of loaded records and the expansion of requested base ids with expected values. Load, ListAll
// and Expand name no table: they work on one set of records shared by the whole process. Those
// records stay until FcDepClear, so a second table that repeats a loaded base id is refused, and a
// test that loads several tables clears between them. TearDown clears as well, so that no test
// sees another's records.
class FcDepTest : public ::testing::Test {
protected:
    void TearDown() override {
        FcDepFreeContext(m_context);
        FcDepClear();
    }
    // The pairs go in with file id 0 and the expansion rewrites the same array: it fills in file
    // ids, adds dependencies and drops what it does not know.
    std::vector<FcDepPair> Expand(std::vector<uint32_t> baseIds, bool noDependencies = false) {
        TArray<FcDepPair> pairs;
        for (uint32_t baseId : baseIds)
            pairs.Add({0, baseId});
        FcDepExpand(&pairs, &m_context, noDependencies);
        return {pairs.Ptr(), pairs.Ptr() + pairs.Count()};
    }
    static std::vector<FcDepPair> ListAll() {
        TArray<FcDepPair> pairs;
        FcDepListAll(&pairs);
        return {pairs.Ptr(), pairs.Ptr() + pairs.Count()};
    }
    static unsigned Load(const std::vector<uint8_t>& table) { return FcDepLoad((unsigned)table.size(), table.data()); }

    // Passed by address to each expansion, so one context serves all expansions of a test. It
    // stays null in a test that never expands, and TearDown then hands that null to
    // FcDepFreeContext.
    FcDepSortContext* m_context = nullptr;
};

std::vector<uint32_t> BaseIds(const std::vector<FcDepPair>& pairs) {
    std::vector<uint32_t> ids;
    for (const FcDepPair& pair : pairs)
        ids.push_back(pair.baseId);
    return ids;
}

// Low byte first whatever the host's byte order: 0x100 becomes 00 01 00 00.
std::vector<uint8_t> Words(std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(word >> (8 * i)));
    }
    return bytes;
}

// The table is raw bytes, not words, so that a case can end in the middle of a word.
struct LoadCase {
    const char* name;
    std::vector<uint8_t> table;
    unsigned result;
};

// A failed load leaves nothing behind, not even the records before the fault.
TEST_F(FcDepTest, EachLoadResult) {
    // Three words less one byte leave 11 bytes, which is no whole number of words.
    std::vector<uint8_t> cut = Words({0, 0x100, 1});
    cut.pop_back();
    // A table is a 0 word, then records of file id, base id, dependency base ids and a closing 0.
    // In the cycle of three, 1 needs 2, 2 needs 3 and 3 needs 1, while 4 only leads into the
    // cycle.
    const LoadCase cases[] = {
        {"empty table", Words({0}), FC_DEP_OK},
        {"three bytes", {0, 0, 0}, FC_DEP_SHORT},
        {"record without base id", Words({0, 0x100, 1, 0, 0x101}), FC_DEP_SHORT},
        {"trailing bytes", cut, FC_DEP_SHORT},
        {"header not 0", Words({1, 0x100, 1, 0}), FC_DEP_HEADER},
        {"file id 0", Words({0, 0x100, 1, 0, 0, 2, 0}), FC_DEP_FILE_ID_ZERO},
        {"base id 0", Words({0, 0x100, 1, 0, 0x101, 0, 0}), FC_DEP_BASE_ID_ZERO},
        {"list runs into the end", Words({0, 0x100, 1, 0, 0x101, 2, 1}), FC_DEP_UNTERMINATED},
        {"repeated base id", Words({0, 0x100, 1, 0, 0x101, 1, 0}), FC_DEP_REPEATED_BASE},
        {"dependency not in the table", Words({0, 0x100, 1, 7, 0}), FC_DEP_MISSING},
        {"needs itself", Words({0, 0x100, 1, 1, 0}), FC_DEP_CYCLE},
        {"cycle of three", Words({0, 0x100, 1, 2, 0, 0x101, 2, 3, 0, 0x102, 3, 1, 0, 0x103, 4, 1, 0}), FC_DEP_CYCLE},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCount errors(LOG_TYPE_ERROR);
        EXPECT_EQ(Load(c.table), c.result);
        EXPECT_EQ(errors.Count(), c.result ? 1u : 0u);
        // Nothing clears between cases, and nearly all of them use base id 1, so records left by
        // one failed load would also upset the next case.
        EXPECT_TRUE(ListAll().empty());
        TArray<FcDepPair> pairs;
        unsigned parsed = FcDepParsePairs((unsigned)c.table.size(), c.table.data(), &pairs);
        // Parsing checks only the form of the table. Repeated, missing and cyclic ids are found by
        // the load alone, so those tables parse as FC_DEP_OK. The comparison relies on the form
        // errors having codes below FC_DEP_REPEATED_BASE.
        EXPECT_EQ(parsed, c.result < FC_DEP_REPEATED_BASE ? c.result : FC_DEP_OK);
        // A failed parse gives no pairs, even when good records came before the fault. The one
        // case that loads is the empty table, so a new case that loads records would need another
        // condition here.
        EXPECT_EQ(pairs.Count() == 0, parsed != FC_DEP_OK || c.result == FC_DEP_OK);
    }
    // A table whose base id was already loaded is refused whole, and the first stays.
    ASSERT_EQ(Load(Words({0, 0x100, 1, 0})), FC_DEP_OK);
    // Base id 2 is new and comes first, yet it must go too when base id 1 turns out to be taken.
    EXPECT_EQ(Load(Words({0, 0x200, 2, 0, 0x101, 1, 0})), FC_DEP_REPEATED_BASE);
    EXPECT_EQ(BaseIds(ListAll()), std::vector<uint32_t>{1});
}

struct ExpandCase {
    const char* name;
    std::vector<DepTableRecord> table;
    std::vector<uint32_t> request;
    bool noDependencies;
    std::vector<uint32_t> expected;
};

TEST_F(FcDepTest, ExpansionOrder) {
    // Dependencies are taken from the last listed to the first, each preceded by its own. In the
    // diamond, 1 lists 2 and 3: 3 goes first and pulls in 4, then 2 finds 4 already out, which
    // gives 4, 3, 2, 1.
    const ExpandCase cases[] = {
        {"shared dependency once", {{0x10, 1, {2, 3}}, {0x20, 2, {}}, {0x30, 3, {2}}}, {1}, false, {2, 3, 1}},
        {"last listed first", {{0x10, 1, {2, 3}}, {0x20, 2, {}}, {0x30, 3, {}}}, {1}, false, {3, 2, 1}},
        {"without dependencies", {{0x10, 1, {2}}, {0x20, 2, {}}, {0x30, 3, {1}}}, {3, 9, 2}, true, {3, 2}},
        {"unknown ids dropped", {{0x10, 1, {}}}, {9, 1, 8}, false, {1}},
        {"request order", {{0x10, 1, {3}}, {0x20, 2, {}}, {0x30, 3, {}}}, {2, 1, 2}, false, {2, 3, 1}},
        {"diamond", {{0x10, 1, {2, 3}}, {0x20, 2, {4}}, {0x30, 3, {4}}, {0x40, 4, {}}}, {1}, false, {4, 3, 2, 1}},
    };
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.name);
        FcDepClear();
        ASSERT_EQ(Load(DepTableBytes(c.table)), FC_DEP_OK);
        std::vector<FcDepPair> pairs = Expand(c.request, c.noDependencies);
        EXPECT_EQ(BaseIds(pairs), c.expected);
        // Each table here pairs base id n with file id n << 4, which shows that the expansion
        // replaced the 0 that Expand put in.
        for (const FcDepPair& pair : pairs)
            EXPECT_EQ(pair.fileId, pair.baseId << 4);
    }
}

// 50,000 records, each needing up to four earlier ones (an acyclic table listed in random order), checked by a
// walk that shares nothing with the expansion.
TEST_F(FcDepTest, LargeTableComesOutInDependencyOrder) {
    constexpr uint32_t kRecords = 50000;
    std::mt19937 random(54);
    std::vector<uint32_t> ids(kRecords);
    // Steps of 3 leave gaps, so the last id plus 1 is sure to be unknown.
    for (uint32_t i = 0; i < kRecords; ++i)
        ids[i] = 0x1000 + i * 3;
    std::vector<DepTableRecord> records;
    std::map<uint32_t, std::vector<uint32_t>> deps;
    for (uint32_t i = 0; i < kRecords; ++i) {
        DepTableRecord record = {ids[i] + 0x10000000, ids[i], {}};
        // The first record has no earlier one to need, and random() % i would divide by zero for
        // it.
        unsigned count = i ? random() % 5 : 0;
        // Picking only from ids before i rules out cycles. The same id can be picked twice, so a
        // record may list a dependency more than once.
        for (unsigned k = 0; k < count; ++k)
            record.deps.push_back(ids[random() % i]);
        deps[ids[i]] = record.deps;
        records.push_back(record);
    }
    // Only the records move: deps is keyed by base id and stays valid. From here on a record may
    // stand before the ones it needs.
    std::shuffle(records.begin(), records.end(), random);
    std::vector<uint8_t> table = DepTableBytes(records);
    ASSERT_EQ(Load(table), FC_DEP_OK);

    std::vector<FcDepPair> all = ListAll();
    ASSERT_EQ(all.size(), kRecords);
    TArray<FcDepPair> parsed;
    ASSERT_EQ(FcDepParsePairs((unsigned)table.size(), table.data(), &parsed), FC_DEP_OK);
    ASSERT_EQ(parsed.Count(), kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
        EXPECT_EQ(parsed[i].fileId, all[i].fileId);
        EXPECT_EQ(parsed[i].baseId, all[i].baseId);
        EXPECT_EQ(all[i].baseId, records[i].baseId); // load order
    }

    std::vector<uint32_t> request;
    for (int i = 0; i < 300; ++i)
        request.push_back(ids[random() % kRecords]);
    request.push_back(ids.back() + 1); // unknown
    std::vector<FcDepPair> out = Expand(request);
    std::map<uint32_t, size_t> position;
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(position.emplace(out[i].baseId, i).second) << "twice: " << out[i].baseId;
        EXPECT_EQ(out[i].fileId, out[i].baseId + 0x10000000);
    }
    // Every file after its dependencies; exactly the closure of the request; the requested ids in order.
    std::set<uint32_t> closure;
    std::vector<uint32_t> work;
    for (uint32_t id : request) {
        if (deps.count(id)) work.push_back(id);
    }
    while (!work.empty()) {
        uint32_t id = work.back();
        work.pop_back();
        // An id already in the closure is not walked again, which covers repeated requests and
        // shared dependencies.
        if (!closure.insert(id).second) continue;
        for (uint32_t dep : deps[id])
            work.push_back(dep);
    }
    // Equal sizes, together with the membership check below, make the two sets the same.
    EXPECT_EQ(position.size(), closure.size());
    for (const auto& [id, at] : position) {
        ASSERT_TRUE(closure.count(id));
        for (uint32_t dep : deps[id])
            EXPECT_LT(position.at(dep), at);
    }
    // A requested id comes after the one requested before it, unless that one already needed it.
    size_t last = 0;
    std::set<uint32_t> earlier;
    for (uint32_t id : request) {
        // An id that an earlier request already pulled in may stand before the last one, so it is
        // skipped.
        if (!deps.count(id) || earlier.count(id)) continue;
        EXPECT_GE(position.at(id), last);
        last = position.at(id);
        std::vector<uint32_t> needs = {id};
        while (!needs.empty()) {
            uint32_t need = needs.back();
            needs.pop_back();
            // The set is kept across requests, so the walk can stop at a known file: its
            // dependencies were added with it.
            if (!earlier.insert(need).second) continue;
            for (uint32_t dep : deps[need])
                needs.push_back(dep);
        }
    }
    // The whole table, reusing the context.
    std::vector<uint32_t> everything(ids.begin(), ids.end());
    // The count falls short if the context still treats files of the first expansion as done, and
    // runs over if a file comes out twice.
    EXPECT_EQ(Expand(everything).size(), kRecords);
}

} // namespace
