// Expansion of received files: classification by the first bytes, files stored as received, the check that an
// expansion keeps the received bytes in front, and hostile content refused as a failed expansion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Download/Bloat/DnBloat.h"
#include "Download/Bloat/DnBloatForTest.h"
#include "Engine/Map/MapForTest.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"

namespace {

std::vector<uint8_t> Chunk(uint8_t type) {
    return {'f', 'f', 'q', 'm', type, 1, 0, 0, 0, 4, 0, 0, 0, 'b', 'o', 'd', 'y'};
}

std::vector<uint8_t> Magic(const char* magic) {
    std::vector<uint8_t> data(magic, magic + 4);
    data.resize(40, 7);
    return data;
}

unsigned ErrorLines(CLogCapture& log, const char* text) {
    unsigned count = 0;
    std::u16string wide(text, text + strlen(text));
    for (const std::u16string& line : log.Lines())
        count += line.find(wide) != std::u16string::npos;
    return count;
}

struct Expansion {
    bool failed = false;
    TArray<uint8_t> output;
};

void Bloat(Expansion* result, uint32_t fileId, const std::vector<uint8_t>& data, DnBloatJob** job = nullptr) {
    DnBloatFile(fileId, (unsigned)data.size(), data.data(), &result->failed, &result->output, job);
}

// The expander a test puts in place of the model's: what it writes follows s_mode.
enum class Mode { APPEND, CHANGE_EARLY_BYTE, SHORTER, FAIL, TWO_CALLS };
Mode s_mode;
unsigned s_calls;

bool TestExpander(uint32_t, unsigned bytes, const void* data, TArray<uint8_t>* output, void** job) {
    ++s_calls;
    if (s_mode == Mode::FAIL) return false;
    if (s_mode == Mode::TWO_CALLS && job && !*job) {
        *job = &s_calls;
        return true;
    }
    if (job) *job = nullptr;
    output->AddBytes(data, s_mode == Mode::SHORTER ? bytes - 1 : bytes);
    if (s_mode == Mode::CHANGE_EARLY_BYTE) (*output)[1] ^= 0xFF;
    static const uint8_t kMore[] = {'m', 'o', 'r', 'e'};
    if (s_mode != Mode::SHORTER) output->AddBytes(kMore, sizeof kMore);
    return true;
}

class DnBloatTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_calls = 0;
        DnBloatSetExpanderForTest(DN_BLOAT_TYPE_MODEL, TestExpander);
        CallLogClear();
    }
    void TearDown() override { DnBloatSetExpanderForTest(DN_BLOAT_TYPE_MODEL, nullptr); }
};

TEST_F(DnBloatTest, TypeAndKindComeFromTheFirstBytes) {
    struct Case {
        std::vector<uint8_t> data;
        DnBloatFileType type;
    };
    const Case cases[] = {
        {{'a', 'b', 'c'}, DN_BLOAT_TYPE_RAW}, {{'f', 'f', 'q'}, DN_BLOAT_TYPE_RAW},
        {Magic("PNG "), DN_BLOAT_TYPE_RAW},   {Magic("ATEX"), DN_BLOAT_TYPE_ATEX},
        {Magic("ATTX"), DN_BLOAT_TYPE_ATTX},  {Chunk(1), DN_BLOAT_TYPE_SERVER_MAP},
        {Chunk(2), DN_BLOAT_TYPE_MODEL},      {Chunk(3), DN_BLOAT_TYPE_MAP},
        {Chunk(5), DN_BLOAT_TYPE_MODEL2},     {Chunk(8), DN_BLOAT_TYPE_CHUNK8},
        {Chunk(0), DN_BLOAT_TYPE_INVALID},    {Chunk(4), DN_BLOAT_TYPE_INVALID},
        {Chunk(6), DN_BLOAT_TYPE_INVALID},    {Chunk(7), DN_BLOAT_TYPE_INVALID},
        {Chunk(9), DN_BLOAT_TYPE_INVALID},    {Chunk(0xFF), DN_BLOAT_TYPE_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data.begin(), c.data.begin() + std::min<size_t>(5, c.data.size())));
        EXPECT_EQ(DnBloatGetFileType((unsigned)c.data.size(), c.data.data()), c.type);
        unsigned kind = DnBloatFileKind((unsigned)c.data.size(), c.data.data());
        EXPECT_EQ(kind, c.type == DN_BLOAT_TYPE_MAP ? DN_BLOAT_KIND_CLIENT_CONTEXT | DN_BLOAT_KIND_HEAVY : 0u);
    }
}

// Three bytes that are no chunk file and a chunk file of type 8 are stored as received: no expander runs.
TEST_F(DnBloatTest, PlainFilesAreStoredAsReceived) {
    CLogCapture log;
    for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{'a', 'b', 'c'}, Chunk(8)}) {
        Expansion result;
        Bloat(&result, 0x1234, data);
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.output.Count(), 0u);
    }
    EXPECT_EQ(s_calls, 0u);
    EXPECT_EQ(CallLogCount(), 0u);
    EXPECT_EQ(ErrorLines(log, "Bloating"), 0u);
}

// An expansion that keeps the received bytes in front logs nothing; one that changes an early byte or drops the
// end is logged and still handed back to be stored; a failing expander sets the flag.
TEST_F(DnBloatTest, ExpansionMustBeginWithTheReceivedBytes) {
    struct Case {
        Mode mode;
        bool failed;
        bool logged;
    };
    const std::vector<uint8_t> model = Chunk(2);
    for (Case c : {Case{Mode::APPEND, false, false}, Case{Mode::CHANGE_EARLY_BYTE, false, true},
                   Case{Mode::SHORTER, false, true}, Case{Mode::FAIL, true, false}}) {
        SCOPED_TRACE((int)c.mode);
        CLogCapture log;
        s_mode = c.mode;
        Expansion result;
        Bloat(&result, 0xABC, model);
        EXPECT_EQ(result.failed, c.failed);
        EXPECT_EQ(ErrorLines(log, "Bloating mismatch 0xabc type 4"), c.logged ? 1u : 0u);
        if (!c.failed) {
            EXPECT_NE(result.output.Count(), 0u);
        }
    }
}

// Hostile content is a failed expansion, logged, never the end of the program.
TEST_F(DnBloatTest, ServerMapsAndUnknownChunkTypesFail) {
    for (uint8_t type : {1, 4, 6, 7, 9}) {
        SCOPED_TRACE(type);
        CLogCapture log;
        Expansion result;
        Bloat(&result, 0x77, Chunk(type));
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(ErrorLines(log, type == 1 ? "Server map" : "Invalid riff type"), 1u);
    }
    EXPECT_EQ(s_calls, 0u);
}

// With a job slot an expander may stop early: the slot holds its state until the call that finishes.
TEST_F(DnBloatTest, ExpansionSpreadOverCallsKeepsItsJob) {
    s_mode = Mode::TWO_CALLS;
    const std::vector<uint8_t> model = Chunk(2);
    DnBloatJob* job = nullptr;
    Expansion first;
    Bloat(&first, 0x10, model, &job);
    EXPECT_FALSE(first.failed);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(first.output.Count(), 0u);
    Expansion second;
    Bloat(&second, 0x10, model, &job);
    EXPECT_EQ(job, nullptr);
    EXPECT_FALSE(second.failed);
    EXPECT_EQ(second.output.Count(), model.size() + 4);
    // Without a slot the same expander finishes in one call.
    Expansion whole;
    Bloat(&whole, 0x10, model);
    EXPECT_EQ(whole.output.Count(), model.size() + 4);
    EXPECT_EQ(s_calls, 3u);
}

// The map and the terrain texture go to their owners' expanders; the map's bytes are stored as received, and a
// map the map core cannot expand fails.
TEST_F(DnBloatTest, MapsAndTerrainTexturesReachTheirExpanders) {
    CLogCapture log;
    Expansion map;
    Bloat(&map, 0x3003, Chunk(3));
    EXPECT_TRUE(map.failed);
    EXPECT_EQ(map.output.Count(), 0u);
    EXPECT_EQ(ErrorLines(log, "Map '0x003003' missing chunk 'Header Stripped Data'"), 1u);
    // The terrain texture reaches the terrain's expander, whatever that writes.
    struct Terrain : CMapAbsentModules {
        std::vector<unsigned> sizes;
        bool TrnBloatTexture(unsigned bytes, const void*, TArray<uint8_t>*) override {
            sizes.push_back(bytes);
            return true;
        }
    } terrain;
    MapModules modules = {};
    modules.terrain = &terrain;
    MapModulesSetForTest(&modules);
    Expansion attx;
    Bloat(&attx, 0x6006, Magic("ATTX"));
    MapModulesSetForTest(nullptr);
    EXPECT_FALSE(attx.failed);
    EXPECT_EQ(attx.output.Count(), 0u);
    EXPECT_EQ(terrain.sizes, std::vector<unsigned>{40});
}

} // namespace
