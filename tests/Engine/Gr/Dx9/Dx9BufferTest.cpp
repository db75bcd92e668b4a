/*
 * Tests the vertex and index memory of the back end, from sharing and streaming buffers to
 * sorting, CPU skinning, failures and vertex formats. Some callbacks of the core are swapped for
 * ones that read the globals below: a test fills s_geosets and s_depths, draws by id, and looks at
 * the resulting allocations, the memory of the simulated buffers and the log of Direct3D calls.
 * CreateScripted has to run before anything is drawn, since it makes the device and installs those
 * callbacks; the fixture's destructor puts the saved ones back.
 */
#include <map>

#include "Engine/Gr/Dx9/Dx9Fixture.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"

namespace {

using Alloc = DdiBufferAlloc;

// The cast checks nothing: the caller must know that this is a vertex allocation and that it still
// has a buffer. Recycled or idle buffers leave alloc->buffer null.
IDirect3DVertexBuffer9* VertexOf(const Alloc* alloc) {
    return reinterpret_cast<IDirect3DVertexBuffer9*>(alloc->buffer->object);
}

IDirect3DIndexBuffer9* IndexOf(const Alloc* alloc) {
    return reinterpret_cast<IDirect3DIndexBuffer9*>(alloc->buffer->object);
}

// The core's geosets by id, as the back end reads them.
struct ScriptGeoset {
    std::vector<uint16_t> indices;
    std::vector<uint8_t> vertices;
    uint32_t fvf = GR_FVF_POSITION;
    unsigned vertexCount = 0;
};
// Global because the callbacks are plain function pointers and can't carry the test object. A map
// also keeps its entries in place when others are added, so pointers handed out stay good.
std::map<unsigned, ScriptGeoset> s_geosets;
// Needs at least as many entries as the drawn geoset has vertices; the callback copies without a
// check.
std::vector<float> s_depths; // per vertex
// Pairs of counter and amount, in the order reported.
std::vector<std::pair<unsigned, uint32_t>> s_counters;
// Pairs of id type and id, in the order registered.
std::vector<std::pair<unsigned, unsigned>> s_registered;

void GeosetGetInfo(unsigned id, unsigned* indexCount, const uint16_t** indices, unsigned* drawVertexCount) {
    // at() throws for an id the test did not set up, where operator[] would quietly add an empty
    // geoset.
    const ScriptGeoset& geoset = s_geosets.at(id);
    *indexCount = (unsigned)geoset.indices.size();
    *indices = geoset.indices.data();
    *drawVertexCount = geoset.vertexCount;
}

void GeosetGetData(unsigned id, unsigned* vertexCount, const void** vertices, uint32_t* fvf) {
    const ScriptGeoset& geoset = s_geosets.at(id);
    *vertexCount = geoset.vertexCount;
    *vertices = geoset.vertices.data();
    *fvf = geoset.fvf;
}

// Positions (x = the vertex number) with the group index of each vertex when groups are given.
ScriptGeoset Geoset(unsigned vertexCount, std::vector<uint16_t> indices = {}, std::vector<uint32_t> groups = {}) {
    ScriptGeoset geoset;
    geoset.fvf = GR_FVF_POSITION | (groups.empty() ? 0u : (uint32_t)GR_FVF_GROUP);
    geoset.vertexCount = vertexCount;
    geoset.indices = std::move(indices);
    // 12 bytes for a position, 16 with a group, which is why the group index goes to byte 12
    // below. When groups are given there must be one per vertex.
    unsigned stride = GrFvfGetStride(geoset.fvf);
    geoset.vertices.resize((size_t)stride * vertexCount);
    for (unsigned i = 0; i < vertexCount; ++i) {
        // Only x is written; y and z keep the zeros that resize put there.
        float x = (float)i;
        memcpy(&geoset.vertices[(size_t)i * stride], &x, 4);
        if (!groups.empty()) memcpy(&geoset.vertices[(size_t)i * stride + 12], &groups[i], 4);
    }
    return geoset;
}

class Dx9BufferTest : public Dx9Fixture {
protected:
    // The globals outlive a test object, so what an earlier test left must go before the next one
    // starts.
    Dx9BufferTest() {
        s_geosets.clear();
        s_depths.clear();
        s_counters.clear();
        s_registered.clear();
    }
    ~Dx9BufferTest() override {
        // Null when the test never called CreateScripted. This body runs before the base
        // destructor, so the base fixture is torn down with the original callbacks back in the
        // table.
        if (m_saved) IDx9::Table()->callbacks = *m_saved;
        delete m_saved;
    }
    void CreateScripted() {
        Create();
        // Saved and replaced only after Create, so the device itself comes up with the original
        // callbacks.
        m_saved = new GrDdiCallbacks(IDx9::Table()->callbacks);
        GrDdiCallbacks& gr = IDx9::Table()->callbacks;
        gr.GrDdiGeosetGetInfo = GeosetGetInfo;
        gr.GrDdiGeosetGetData = GeosetGetData;
        gr.GrDdiComputeVertexDepths = [](float* depths, const void*, uint32_t, unsigned count, const float*) {
            // Depths come straight from the script; positions and transform are ignored, so a test
            // sets the sort keys directly.
            std::copy(s_depths.begin(), s_depths.begin() + count, depths);
        };
        gr.GrDdiFrustumGetModelTransform = [](unsigned, unsigned, unsigned, const float** rows) {
            // Static because the caller keeps the address after the callback has returned. The
            // same holds for the matrices below.
            static const float s_rows[4] = {};
            *rows = s_rows;
        };
        gr.GrDdiModelGetTransform = [](unsigned, unsigned, const GrMatrix** groups) {
            static GrMatrix s_groups[128];
            // With identity in all 128 groups, a transform on the CPU leaves positions as they
            // were.
            for (GrMatrix& m : s_groups)
                GrMatrixSetIdentity(&m);
            *groups = s_groups;
        };
        gr.GrDdiPerfAddCounter = [](unsigned counter, uint32_t amount) { s_counters.push_back({counter, amount}); };
        gr.GrDdiRegisterId = [](unsigned, unsigned type, unsigned id) { s_registered.push_back({type, id}); };
        // The tests read the log by position, such as the first CreateVertexBuffer, so calls made
        // during creation must not be in it.
        D3d9LogClear();
    }
    // A draw item of model 1 in frustum 2.
    static DdiCmdBatchDraw Item(unsigned geometryId, unsigned cmd = DDI_CMD_BATCH_DRAW_GEOSET) {
        DdiCmdBatchDraw item;
        // The item is decoded from a record instead of being set field by field. 13 words follow
        // the 8-byte head, 60 bytes in all. The temporary record lives to the end of the
        // statement, long enough for DdiRead.
        DdiRead(DdiTestRecord(cmd).Word(1).Word(0).Word(geometryId).Word(2).Words(9, 0).bytes.data(), &item);
        return item;
    }
    // A failure shows as a null vertex or index in the result; there is no status to check.
    DdiGeometry Draw(unsigned geosetId, uint32_t shaderFlags = 0) {
        DdiGeometry geometry;
        DdiGeosetBuffers(Context(), Item(geosetId), shaderFlags, &geometry);
        return geometry;
    }
    static std::vector<uint16_t> IndicesOf(const Alloc* alloc) {
        // offset and used are in bytes, and an index takes two of them. The allocation must still
        // have its buffer.
        const uint16_t* first = (const uint16_t*)(IndexOf(alloc)->memory + alloc->offset);
        return std::vector<uint16_t>(first, first + alloc->used / 2);
    }
    GrDdiCallbacks* m_saved = nullptr;
};

} // namespace

TEST_F(Dx9BufferTest, AllocationsShareBuffersOnTheirOwnStride) {
    CreateScripted();
    Alloc* first = DdiBufferAllocate(Context(), true, 12, 3, false);
    Alloc* second = DdiBufferAllocate(Context(), true, 32, 2, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->buffer, second->buffer);
    // The first allocation ends at 3 * 12 = 36. The second must start on a multiple of its own
    // stride, so it moves up to 64.
    EXPECT_EQ(second->offset, 64u);
    // 2 * 32 = 64 bytes of data plus the 28 bytes skipped between 36 and 64.
    EXPECT_EQ(second->reserved, 64u + 28u);
    uint32_t start, count;
    DdiBufferAllocGetRange(second, &start, &count);
    // The range counts in strides: 64 / 32 = 2. This comes out whole only because of the alignment
    // above.
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(count, 2u);
    // Two thirds of a shared buffer and more take a buffer of their own.
    EXPECT_EQ(DdiBufferAllocate(Context(), false, 2, 87381, false)->buffer->capacity, 174762u);
    // 2 * 87381 = 174,762 is two thirds of 262,144 rounded down and got a buffer of exactly its
    // size. One byte less still goes into a shared buffer of 0x40000 = 262,144.
    EXPECT_EQ(DdiBufferAllocate(Context(), false, 1, 174761, false)->buffer->capacity, 0x40000u);
    EXPECT_EQ(D3d9WithoutObject(D3d9LinesOf("CreateVertexBuffer")[0]), "CreateVertexBuffer(262144, 0x208, 0x0, 0)");
    // The large request came first, so the first index buffer in the log is the one of its own.
    EXPECT_EQ(D3d9WithoutObject(D3d9LinesOf("CreateIndexBuffer")[0]), "CreateIndexBuffer(174762, 0x208, INDEX16, 0)");
}

// Data of a frame is written with discard on the first lock of a streaming buffer in the frame, appended after.
TEST_F(Dx9BufferTest, StreamingLocksDiscardOncePerFrame) {
    CreateScripted();
    // Maps once and returns the last argument of the logged Lock. The text after the last space
    // keeps the closing parenthesis, hence the form of the expected values. Clearing the log first
    // makes entry 0 this very lock.
    auto lockFlags = [&](Alloc* alloc) {
        D3d9LogClear();
        EXPECT_TRUE(Dx9BufferMap(Context(), alloc));
        Dx9BufferUnmap(Context(), alloc);
        std::string line = D3d9LinesOf("Lock")[0];
        return line.substr(line.rfind(' ') + 1);
    };
    // 0x2000 is Direct3D's discard flag, 0x1000 its promise not to overwrite data in use; 0x800
    // comes with both.
    EXPECT_EQ(lockFlags(DdiBufferAllocate(Context(), true, 16, 4, true)), "0x2800)");
    EXPECT_EQ(lockFlags(DdiBufferAllocate(Context(), true, 16, 4, true)), "0x1800)");
    // Not a streaming allocation: even the first lock of its buffer must not discard, as that
    // would throw away data other allocations keep there over frames.
    EXPECT_EQ(lockFlags(DdiBufferAllocate(Context(), true, 16, 4, false)), "0x1800)");
    DdiBufferEndFrame(Context());
    Alloc* next = DdiBufferAllocate(Context(), true, 16, 4, true);
    // The end of the frame rewinds the streaming buffer, so the next data starts at 0 and discards
    // again.
    EXPECT_EQ(next->offset, 0u);
    EXPECT_EQ(lockFlags(next), "0x2800)");
    // Set on the live context, so the flag is looked at for each lock and not just at creation.
    // Both hints go.
    Context()->adapter.compatFlags |= COMPAT_NO_LOCK_HINTS;
    EXPECT_EQ(lockFlags(DdiBufferAllocate(Context(), true, 16, 4, true)), "0x0)");
}

TEST_F(Dx9BufferTest, IdleBuffersGoAfter601Frames) {
    CreateScripted();
    Alloc* alloc = DdiBufferAllocate(Context(), true, 12, 1, false);
    Dx9BufferSetStream(Context(), alloc);
    EXPECT_EQ(Device()->stream, VertexOf(alloc));
    // Bound once: binding again costs nothing.
    D3d9LogClear();
    Dx9BufferSetStream(Context(), alloc);
    EXPECT_TRUE(D3d9LinesOf("SetStreamSource").empty());
    // The limit is checked on both sides: after 601 frame ends the buffer is still there, the
    // 602nd releases it.
    for (unsigned frame = 0; frame < 601; ++frame)
        DdiBufferEndFrame(Context());
    ASSERT_TRUE(alloc->buffer);
    DdiBufferEndFrame(Context());
    // The allocation itself stays readable and only loses its buffer. Device and context must both
    // forget the binding, or they would name a released buffer.
    EXPECT_FALSE(alloc->buffer);
    EXPECT_FALSE(Device()->stream);
    EXPECT_FALSE(Context()->streamBuffer);
}

// A static buffer more than three quarters handed out and less than a quarter live starts over; the geosets in
// it are rebuilt on their next draw.
TEST_F(Dx9BufferTest, AMostlyDeadBufferIsRecycledAndItsGeosetsRebuilt) {
    CreateScripted();
    s_geosets[1] = Geoset(12500); // 150,000 bytes
    s_geosets[2] = Geoset(5000);  // 60,000 bytes
    // 150,000 + 60,000 = 210,000 bytes are handed out, above three quarters of 262,144 (196,608).
    // Once geoset 1 is gone, 60,000 are live, below a quarter (65,536).
    DdiGeometry big = Draw(1), small = Draw(2);
    ASSERT_TRUE(big.vertex && small.vertex);
    ASSERT_EQ(big.vertex->buffer, small.vertex->buffer);
    // Registered once each, when their vertices are first written, in the order drawn.
    EXPECT_EQ(s_registered, (std::vector<std::pair<unsigned, unsigned>>{{DDI_ID_GEOSET, 1}, {DDI_ID_GEOSET, 2}}));
    EXPECT_EQ(Context()->geosets[2].vertex, small.vertex);
    // Cached: the next draw writes nothing.
    D3d9LogClear();
    EXPECT_EQ(Draw(2).vertex, small.vertex);
    EXPECT_TRUE(D3d9LinesOf("Lock").empty());

    D3d9LogClear();
    Dispatch(Dx9Record(DDI_CMD_DESTROY_ID).Word(DDI_ID_GEOSET).Word(1));
    Dispatch(Dx9Record(DDI_CMD_DESTROY_ID).Word(DDI_ID_GEOSET).Word(77)); // never drawn: nothing
    DdiBufferEndFrame(Context());
    // The geoset's old allocation is still readable but has no buffer, which tells the next draw
    // to write the vertices again.
    EXPECT_FALSE(small.vertex->buffer);
    std::vector<std::string> locks = D3d9LinesOf("Lock");
    ASSERT_EQ(locks.size(), 1u);
    // One lock of the whole buffer, from 0 over 262,144 bytes, with the discard flag: it is
    // reused, not released and made anew.
    EXPECT_NE(locks[0].find(", 0, 262144, 0x2000)"), std::string::npos) << locks[0];

    s_registered.clear();
    DdiGeometry again = Draw(2);
    ASSERT_TRUE(again.vertex);
    EXPECT_TRUE(again.vertex->buffer);
    // The emptied buffer is filled from its start again.
    EXPECT_EQ(again.vertex->offset, 0u);
    // Rebuilding registers the geoset once more, just as a first draw does.
    EXPECT_EQ(s_registered, (std::vector<std::pair<unsigned, unsigned>>{{DDI_ID_GEOSET, 2}}));
    EXPECT_EQ(Context()->geosets[2].vertex, again.vertex);
}

TEST_F(Dx9BufferTest, SortingOrdersTrianglesBackToFront) {
    CreateScripted();
    // Triangle (0, 1, 2) has depths (4, 4, 4), triangle (3, 4, 5) (5, 1, 1); (6, 7, 8) ties with the first by
    // every key.
    s_geosets[1] = Geoset(9, {6, 7, 8, 3, 4, 5, 0, 1, 2});
    s_depths = {4, 4, 4, 5, 1, 1, 4, 4, 4};
    struct Case {
        uint32_t flags;
        std::vector<uint16_t> order;
    };
    // Larger keys come first. By maximum, (3, 4, 5) has 5 against 4 and leads; by sum it has 7
    // against 12, by minimum 1 against 4, so it goes last. Ties come out against the order given:
    // (0, 1, 2) stands last in the geoset and still precedes (6, 7, 8).
    const Case cases[] = {
        {DDI_SORT_MAX, {3, 4, 5, 0, 1, 2, 6, 7, 8}},
        {DDI_SORT_SUM, {0, 1, 2, 6, 7, 8, 3, 4, 5}},
        {DDI_SORT_MIN, {0, 1, 2, 6, 7, 8, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        DdiGeometry geometry = Draw(1, c.flags);
        ASSERT_TRUE(geometry.index);
        EXPECT_EQ(IndicesOf(geometry.index), c.order);
        // Sorted indices live for the frame; the core's own order stays cached for unsorted draws.
        EXPECT_FALSE(Context()->geosets[1].index);
    }
    // No sort flag: the indices are written as the core has them, and this allocation is kept for
    // later draws.
    DdiGeometry plain = Draw(1);
    EXPECT_EQ(IndicesOf(plain.index), s_geosets[1].indices);
    EXPECT_EQ(Context()->geosets[1].index, plain.index);
}

// Groups beyond what the device skins go through the CPU every frame, and are counted as such.
TEST_F(Dx9BufferTest, SkinningBeyondTheLimitTransformsOnTheCpu) {
    CreateScripted();
    // A count, so the highest group the device can take is 66. The two geosets differ only there,
    // 66 against 67.
    ASSERT_EQ(Context()->skinningGroups, 67u);
    s_geosets[1] = Geoset(3, {0, 1, 2}, {0, 5, 66});
    s_geosets[2] = Geoset(3, {0, 1, 2}, {0, 5, 67});
    DdiGeometry hardware = Draw(1);
    // The position with a group index per vertex. After the CPU transform the groups are used up,
    // and the plain position code 0x2 is left.
    EXPECT_EQ(hardware.fvf, 0x8006u);
    EXPECT_FALSE(hardware.cpuTransformed);
    // Two frames, because the transformed vertices are not cached: the second frame must do the
    // work, and count its 3 vertices, all over again.
    for (unsigned frame = 0; frame < 2; ++frame) {
        s_counters.clear();
        DdiGeometry software = Draw(2);
        EXPECT_EQ(software.fvf, 0x2u);
        EXPECT_TRUE(software.cpuTransformed);
        EXPECT_FALSE(Context()->geosets[2].vertex);
        EXPECT_EQ(s_counters,
                  (std::vector<std::pair<unsigned, uint32_t>>{{GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM, 3}}));
        DdiBufferEndFrame(Context());
    }
    // Devices of adapters that skin nothing themselves take no groups.
    Context()->skinningGroups = 0;
    // Geoset 1 is cached from the hardware draw. Dropping it makes the next draw build it under
    // the new limit.
    Dispatch(Dx9Record(DDI_CMD_DESTROY_ID).Word(DDI_ID_GEOSET).Word(1));
    EXPECT_TRUE(Draw(1).cpuTransformed);
}

TEST_F(Dx9BufferTest, DynasetsWriteIntoStreamingMemory) {
    CreateScripted();
    // Further callbacks may be replaced freely here; the destructor restores the whole saved
    // table.
    GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    gr.GrDdiDynasetGetFvf = [](unsigned) { return (uint32_t)(GR_FVF_POSITION | GR_FVF_DIFFUSE); };
    gr.GrDdiDynasetGetVertexCount = [](unsigned) { return 3u; };
    gr.GrDdiDynasetGetIndexCount = [](unsigned) { return 3u; };
    gr.GrDdiDynasetOutput = [](unsigned vertexCount, void* vertices, uint32_t, unsigned indexCount, uint16_t* indices,
                               unsigned, unsigned, const GrMatrix*, unsigned* transformed, unsigned) {
        // 12 bytes of position and 4 of colour make 16 a vertex. The fill byte and the reversed
        // indices show below that this output reached buffer memory.
        memset(vertices, 0x5A, vertexCount * 16);
        for (unsigned i = 0; i < indexCount; ++i)
            indices[i] = (uint16_t)(2 - i);
        *transformed = 1;
    };
    DdiGeometry geometry;
    DdiDynasetOutput(Context(), Item(4, DDI_CMD_BATCH_DRAW_DYNASET), &geometry);
    ASSERT_TRUE(geometry.vertex && geometry.index);
    EXPECT_EQ(geometry.fvf, 0x42u);
    EXPECT_TRUE(geometry.cpuTransformed);
    EXPECT_EQ(geometry.vertex->stride, 16u);
    EXPECT_EQ(IndicesOf(geometry.index), (std::vector<uint16_t>{2, 1, 0}));
    EXPECT_EQ(VertexOf(geometry.vertex)->memory[geometry.vertex->offset], 0x5A);
    DdiBufferEndFrame(Context());
    // Both lists are empty: the frame's allocations are gone, and the pointers in geometry must
    // not be used any more.
    EXPECT_FALSE(Context()->bufferAllocator->streaming.Head());
    EXPECT_FALSE(Context()->bufferAllocator->allocs.Head());
}

TEST_F(Dx9BufferTest, FailuresGiveNoGeometry) {
    CreateScripted();
    // Out of video memory: again after evicting the managed resources, then in system memory.
    D3d9InjectForTest("CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
    // The first two creations fail; the third is left alone and succeeds. Its last argument, 2, is
    // the system memory pool.
    D3d9InjectForTest("CreateVertexBuffer", 2, D3DERR_OUTOFVIDEOMEMORY);
    Alloc* alloc = DdiBufferAllocate(Context(), true, 12, 1, false);
    ASSERT_TRUE(alloc);
    std::vector<std::string> lines;
    for (const std::string& line : D3d9Lines())
        lines.push_back(D3d9WithoutObject(line));
    // The full log proves the order: a single eviction stands between the two tries, and the
    // fallback comes only after the second failure.
    EXPECT_EQ(lines, (std::vector<std::string>{"CreateVertexBuffer(262144, 0x208, 0x0, 0) = 0x8876017c",
                                               "EvictManagedResources()",
                                               "CreateVertexBuffer(262144, 0x208, 0x0, 0) = 0x8876017c",
                                               "CreateVertexBuffer(262144, 0x208, 0x0, 2)"}));
    EXPECT_EQ(VertexOf(alloc)->pool, D3DPOOL_SYSTEMMEM);

    // A driver's internal error stops at once and is told after the frame.
    D3d9LogClear();
    D3d9InjectForTest("CreateIndexBuffer", 1, D3DERR_DRIVERINTERNALERROR);
    EXPECT_FALSE(DdiBufferAllocate(Context(), false, 2, 3, false));
    // One call only: evicting and trying again is kept for lack of video memory.
    EXPECT_EQ(D3d9LinesOf("CreateIndexBuffer").size(), 1u);
    EXPECT_TRUE(Context()->driverError);

    // A lock that fails leaves the geoset undrawn and uncached.
    s_geosets[1] = Geoset(3, {0, 1, 2});
    D3d9InjectForTest("Lock", 1, D3DERR_INVALIDCALL);
    DdiGeometry geometry = Draw(1);
    EXPECT_FALSE(geometry.vertex);
    EXPECT_FALSE(Context()->geosets[1].vertex);
    // A geoset is registered only once its data is in a buffer.
    EXPECT_TRUE(s_registered.empty());
    // The failure isn't remembered. The injection covered one lock, so the same geoset draws on
    // the next try.
    EXPECT_TRUE(Draw(1).vertex);
}

TEST_F(Dx9BufferTest, VertexFormatsBecomeCodesOrDeclarations) {
    CreateScripted();
    struct Element {
        uint16_t offset;
        uint8_t type, usage, usageIndex;
        bool operator==(const Element&) const = default;
    };
    constexpr uint8_t F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, C = D3DDECLTYPE_D3DCOLOR;
    struct Case {
        uint32_t gr;
        uint32_t fvf;
        std::vector<Element> declaration; // none: set as an FVF code
    };
    // Codes that fit Direct3D's own FVF bits are set as they are. Bits above them mark what FVF
    // can't express, 0x10000 a tangent, 0x20000 a bitangent, 0x40000 the packed tangent frame, and
    // lead to a declaration: 0x30012 is position and normal (0x12) with the first two.
    const Case cases[] = {
        {GR_FVF_POSITION, 0x2, {}},
        {GR_FVF_POSITION | GR_FVF_GROUP, 0x8006, {}},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2), 0x212, {}},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1), 0x142, {}},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT,
         0x30012,
         {{0, F3, D3DDECLUSAGE_POSITION, 0},
          {12, F3, D3DDECLUSAGE_NORMAL, 0},
          {24, F3, D3DDECLUSAGE_TANGENT, 0},
          {36, F3, D3DDECLUSAGE_BINORMAL, 0}}},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(1),
         0x40102,
         {{0, F3, D3DDECLUSAGE_POSITION, 0},
          {12, C, D3DDECLUSAGE_NORMAL, 0},
          {16, C, D3DDECLUSAGE_TANGENT, 0},
          {20, C, D3DDECLUSAGE_BINORMAL, 0},
          {24, F2, D3DDECLUSAGE_TEXCOORD, 0}}},
        // The colour lies where the graphics core writes it, before the tangent.
        {GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_TEXCOORDS(2),
         0x18246,
         {{0, F3, D3DDECLUSAGE_POSITION, 0},
          {12, C, D3DDECLUSAGE_BLENDINDICES, 0},
          {16, C, D3DDECLUSAGE_COLOR, 0},
          {20, F3, D3DDECLUSAGE_TANGENT, 0},
          {32, F2, D3DDECLUSAGE_TEXCOORD, 0},
          {40, F2, D3DDECLUSAGE_TEXCOORD, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gr);
        // ASSERT, because the code is what the rest of the case sets on the device.
        ASSERT_EQ(Dx9FvfFromGr(c.gr), c.fvf);
        Dx9SetFvf(Context(), c.fvf);
        if (c.declaration.empty()) {
            EXPECT_EQ(Device()->fvf, c.fvf);
            continue;
        }
        const IDirect3DVertexDeclaration9* declaration = Device()->vertexDeclaration;
        ASSERT_TRUE(declaration);
        std::vector<Element> elements;
        // count leaves out the end marker, whose stream number would fail the check for stream 0.
        for (unsigned i = 0; i < declaration->count; ++i) {
            const D3DVERTEXELEMENT9& e = declaration->elements[i];
            EXPECT_EQ(e.Stream, 0u);
            elements.push_back({e.Offset, e.Type, e.Usage, e.UsageIndex});
        }
        EXPECT_EQ(elements, c.declaration);
        // The core's stride must end where the last element does: 40 + 8 = 48 for the last case.
        // Only the two float types are told apart, so a new case that ends in a 4-byte colour
        // needs its own size here.
        EXPECT_EQ(GrFvfGetStride(c.gr), elements.back().offset + (elements.back().type == F2 ? 8u : 12u));
    }
    // A declaration is made once per code.
    D3d9LogClear();
    // The last case left another declaration on the device, so this one has to be set again, but
    // not created.
    Dx9SetFvf(Context(), 0x30012);
    EXPECT_TRUE(D3d9LinesOf("CreateVertexDeclaration").empty());
    EXPECT_EQ(D3d9LinesOf("SetVertexDeclaration").size(), 1u);
}

TEST(Dx9BufferDeathTest, ImpossibleFormatsAreFatal) {
    EXPECT_DEATH(Dx9FvfFromGr(GR_FVF_GROUP), "currFlag");
    // A packed tangent frame already brings its normal, so a separate one is refused. The expected
    // text is a regular expression, hence the escaped brackets and bars.
    EXPECT_DEATH(Dx9FvfFromGr(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME),
                 "!\\(grfvf & \\(GR_FVF_NORMAL \\| GR_FVF_TANGENT \\| GR_FVF_BITANGENT\\)\\)");
}
