/*
 * Covers how a vertex format maps to attribute indices and how vertex and index data reach GL
 * buffers. The fixture restores the shared callback table after a test has replaced entries in it.
 * DynasetOutput stands in for the engine's vertex source, so the dynaset test can predict each
 * value it reads back from mapped memory. The allocation tests call the buffer code directly,
 * without a draw.
 */
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrFvf.h"

namespace {

class GlBufferTest : public GlFixture {
protected:
    GlBufferTest() { m_saved = IGles3::Table()->callbacks; }
    ~GlBufferTest() override {
        // A test may end without a context. This body runs before the base destructor, so the GL
        // objects go while the fixture still holds the context.
        if (Context()) {
            DdiBufferDestroyAll(Context());
            GlBufferDestroyArrays(Context());
        }
        IGles3::Table()->callbacks = m_saved;
    }
    GrDdiCallbacks m_saved;
};

// A dynaset of three vertices with two texture sets whose content the test sets each frame.
constexpr uint32_t DYNASET_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
float s_frameValue;

// Every float is distinct within a frame: 3 vertices of 28 bytes make 21 floats, so frame value
// 100 writes 100 to 120. The indices count down 2, 1, 0, which holds for up to three of them.
// Setting transformed is what cpuTransformed reports in the test.
void DynasetOutput(unsigned vertexCount, void* vertices, uint32_t fvf, unsigned indexCount, uint16_t* indices, unsigned,
                   unsigned, const GrMatrix*, unsigned* transformed, unsigned) {
    float* f = (float*)vertices;
    for (unsigned i = 0; i < vertexCount * GrFvfGetStride(fvf) / 4; ++i)
        f[i] = s_frameValue + (float)i;
    for (unsigned i = 0; i < indexCount; ++i)
        indices[i] = (uint16_t)(2 - i);
    *transformed = 1;
}

} // namespace

TEST(GlFvf, AttributeIndices) {
    struct Case {
        uint32_t fvf;
        uint32_t component;
        unsigned index;
    };
    // An index counts the attributes before the component. A tangent frame fills three: with
    // position at 0 it takes 1 to 3, and the first texture set lands on 4.
    const Case cases[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL, GR_FVF_NORMAL, 2},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_TEXCOORDS(1), GR_FVF_TEXCOORD0, 4},
        {GR_FVF_POSITION | GR_FVF_TEXCOORDS(2), GR_FVF_TEXCOORD0 << 1, 2},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE | GR_FVF_TANGENT, GR_FVF_TANGENT, 3},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TANGENT_FRAME, GR_FVF_TANGENT_FRAME, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlFvfAttribIndex(c.fvf, c.component), c.index) << std::hex << c.fvf << " " << c.component;
}

// Frame after frame the dynaset's newest vertices and indices are what its GL buffers hold, read through the
// layout its vertex array got: attributes 0 to 2, stride 28.
TEST_F(GlBufferTest, ADynasetRefilledEachFrameHoldsItsLatestVertices) {
    Create();
    GrDdiCallbacks& gr = IGles3::Table()->callbacks;
    gr.GrDdiDynasetGetFvf = [](unsigned) { return DYNASET_FVF; };
    gr.GrDdiDynasetGetVertexCount = [](unsigned) { return 3u; };
    gr.GrDdiDynasetGetIndexCount = [](unsigned) { return 3u; };
    gr.GrDdiDynasetOutput = DynasetOutput;
    gr.GrDdiModelGetTransform = [](unsigned, unsigned, const GrMatrix** groups) { *groups = nullptr; };
    auto map = GlTestProc<PFNGLMAPBUFFERRANGEPROC>("glMapBufferRange");
    auto unmap = GlTestProc<PFNGLUNMAPBUFFERPROC>("glUnmapBuffer");
    auto attribute = GlTestProc<PFNGLGETVERTEXATTRIBIVPROC>("glGetVertexAttribiv");
    DdiDrawItem item = {};
    item.dynaset = true;
    DdiRead(DdiTestRecord(DDI_CMD_BATCH_DRAW_DYNASET).Word(1).Word(0).Word(5).Word(2).Words(9, 0).bytes.data(),
            &item.draw);

    for (float frame : {100.0f, 200.0f, 300.0f}) {
        SCOPED_TRACE(frame);
        s_frameValue = frame;
        DdiGeometry& geometry = item.geometry;
        DdiDynasetOutput(Context(), item.draw, &geometry);
        ASSERT_TRUE(geometry.vertex && geometry.index);
        EXPECT_EQ(geometry.vertex->stride, 28u);
        EXPECT_TRUE(geometry.cpuTransformed);
        GlBufferBind(Context(), item);
        // Runs one past the last attribute, to see that attribute 3 is off.
        for (GLuint i = 0; i < 4; ++i) {
            GLint enabled = 0, stride = 0;
            attribute(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            attribute(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
            EXPECT_EQ(enabled != 0, i < 3) << i;
            if (i < 3) {
                EXPECT_EQ(stride, 28) << i;
            }
        }
        // Mapping goes through the bindings GlBufferBind left, and each buffer is unmapped before
        // the frame ends so that the next one can be written.
        const float* vertices =
            (const float*)map(GL_ARRAY_BUFFER, geometry.vertex->offset, geometry.vertex->used, GL_MAP_READ_BIT);
        ASSERT_TRUE(vertices);
        for (unsigned i = 0; i < 21; ++i)
            EXPECT_EQ(vertices[i], frame + (float)i) << i;
        unmap(GL_ARRAY_BUFFER);
        const uint16_t* indices = (const uint16_t*)map(GL_ELEMENT_ARRAY_BUFFER, geometry.index->offset,
                                                       geometry.index->used, GL_MAP_READ_BIT);
        ASSERT_TRUE(indices);
        EXPECT_EQ(indices[0], 2u);
        EXPECT_EQ(indices[2], 0u);
        unmap(GL_ELEMENT_ARRAY_BUFFER);
        GrDeviceEndFrame(m_device);
    }
    // Streaming allocations go at the end of every frame; the buffers stay for the next.
    EXPECT_FALSE(Context()->bufferAllocator->streaming.Head());
    EXPECT_TRUE(Context()->bufferAllocator->buffers.Head());
}

// Allocations share a buffer on element boundaries of their own stride; large ones get their own.
TEST_F(GlBufferTest, AllocationsAlignToTheirStride) {
    Create();
    GlVertexArray array = {};
    g_gl.glGenVertexArrays(1, &array.array);
    g_gl.glBindVertexArray(array.array);
    // Allocation asserts an active vertex array, so the one bound by hand is recorded here too.
    Context()->bufferActiveArray = array.array;
    DdiBufferAlloc* first = DdiBufferAllocate(Context(), true, 12, 3, false);
    DdiBufferAlloc* second = DdiBufferAllocate(Context(), true, 32, 2, false);
    EXPECT_EQ(first->buffer, second->buffer);
    // The first takes 12 * 3 = 36 bytes, and the next multiple of 32 is 64. The 28 bytes skipped
    // are added to the second's own 64 in reserved.
    EXPECT_EQ(second->offset, 64u);
    EXPECT_EQ(second->reserved, 64u + 28u);
    EXPECT_NE(DdiBufferAllocate(Context(), false, 2, 87381, false)->buffer, first->buffer); // 174,762 bytes
    EXPECT_EQ(DdiBufferAllocate(Context(), false, 1, 174761, false)->buffer->capacity, 0x40000u);
    uint32_t start, count;
    DdiBufferAllocGetRange(second, &start, &count);
    // The range is in elements: offset 64 over stride 32 is 2.
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(count, 2u);
    DdiBufferDestroyAll(Context());
    g_gl.glDeleteVertexArrays(1, &array.array);
}

TEST_F(GlBufferTest, BuffersNeedAVertexArray) {
    Create();
    EXPECT_DEATH(DdiBufferAllocate(Context(), true, 12, 1, false), "context->bufferActiveArray");
    // A tangent frame stands in for the separate normal, tangent and bitangent, so a format may
    // not hold both. The pattern is a regular expression, hence the escapes.
    EXPECT_DEATH(GlSetFvf(Context(), GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME, 0),
                 "!\\(fvf & GR_FVF_TANGENT_FRAME\\) \\|\\| !\\(fvf & \\(GR_FVF_NORMAL \\| GR_FVF_TANGENT \\| "
                 "GR_FVF_BITANGENT\\)\\)");
}
