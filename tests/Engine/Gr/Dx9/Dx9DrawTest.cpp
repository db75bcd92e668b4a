/*
 * Sends whole draw batches to the Direct3D 9 layer and checks the logged calls, the shader
 * constants left in the device and the context's draw state. The engine core is replaced by
 * callbacks that serve geometry, matrices and counters from globals, which a test fills before it
 * draws. A test registers a shader under an id or supplies a binary one, then passes a shader
 * record, a material record and items to Batch, which joins them into one stream. Constant then
 * finds registers through the map left by the last item drawn, so it is meaningful only after a
 * batch.
 */
#include <cmath>
#include <map>

#include "Base/Rtl/Time.h"
#include "Engine/Gr/Dx9/Dx9Fixture.h"
#include "Engine/Gr/Dx9/Dx9TestDx9s.h"
#include "Engine/Gr/Dx9/Dx9TestProgram.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMatrix.h"

namespace dx9_draw_test {

namespace {

// A triangle with normals, drawn indexed.
struct ScriptGeoset {
    // The defaults make one triangle in a single format. A test that changes fvf must also resize
    // vertices to three times the new stride, since the callbacks report three vertices in any
    // case.
    std::vector<uint16_t> indices = {0, 1, 2};
    // 24 bytes per vertex: three floats of position and three of normal.
    std::vector<uint8_t> vertices = std::vector<uint8_t>(3 * 24);
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_NORMAL;
};
// These are globals because the callbacks are plain function pointers and can't capture the test
// object. The fixture's constructor resets most of them.
ScriptGeoset s_geoset;
// Counter and amount in the order reported, not summed, so a test also sees how often each was
// sent.
std::vector<std::pair<unsigned, uint32_t>> s_counters;
float s_view[16], s_projection[16], s_eye[3];
std::vector<float> s_groups; // 16 floats per group, as the core hands them
float s_perturb[4 * 7];      // per stage, as the core hands them

// Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, the only ones divisible by 5.
void Identity(float m[16]) {
    for (unsigned i = 0; i < 16; ++i)
        m[i] = i % 5 ? 0.0f : 1.0f;
}

// A material shader whose passes the test writes.
class TestShader final : public CDdiShader {
public:
    using CDdiShader::CDdiShader;
    bool SetPass(unsigned pass, DdiPassData* data) override {
        // Past the last pass it answers false and leaves data untouched, so asking for a pass that
        // doesn't exist isn't an error here.
        if (pass >= passes.size()) return false;
        *data = passes[pass];
        return true;
    }
    unsigned GetPassCount() override { return (unsigned)passes.size(); }
    unsigned GetPassSamplers(unsigned pass) override { return passes.at(pass).samplerCount; }
    void GetPassInfo(unsigned pass, DdiPassInfo* info) override {
        // Reports the texture coordinates of the pass together with the shader's keyBits, so a
        // test changes the generated vertex shader by setting these fields before the batch.
        const DdiPassData& data = passes.at(pass);
        *info = {-1, keyBits, data.texCoordCount, data.texCoordWords};
    }
    bool IsValid() override { return true; }
    std::vector<DdiPassData> passes;
    // Bit 1 asks for diffuse lighting; 0 leaves the shader unlit.
    uint32_t keyBits = 0;
};

// Passes refer to this array by address, so it has to outlive every shader made here.
const int32_t NO_LAYERS[7] = {-1, -1, -1, -1, -1, -1, -1};

class Dx9DrawTest : public Dx9Fixture {
protected:
    // Globals keep their values between tests, so each test starts again from one triangle,
    // identity matrices, the eye at the origin and one group.
    Dx9DrawTest() {
        s_geoset = {};
        s_counters.clear();
        Identity(s_view);
        Identity(s_projection);
        s_eye[0] = s_eye[1] = s_eye[2] = 0;
        // Exactly one group of 16 floats, which the next line turns into the identity.
        s_groups.assign(16, 0);
        Identity(s_groups.data());
    }
    ~Dx9DrawTest() override {
        // m_saved is still null when SetUp didn't get as far as the copy. The table is shared, so
        // leaving these callbacks in it would affect later tests.
        if (m_saved) IDx9::Table()->callbacks = *m_saved;
        delete m_saved;
    }
    void SetUp() override {
        Create();
        // The copy has to be taken before the first callback is replaced, or the originals
        // couldn't be restored.
        m_saved = new GrDdiCallbacks(IDx9::Table()->callbacks);
        GrDdiCallbacks& gr = IDx9::Table()->callbacks;
        // Hands out pointers into s_geoset, so a test must not resize its vectors while a batch is
        // being drawn.
        gr.GrDdiGeosetGetInfo = [](unsigned, unsigned* indexCount, const uint16_t** indices, unsigned* vertices) {
            *indexCount = (unsigned)s_geoset.indices.size();
            *indices = s_geoset.indices.data();
            *vertices = 3;
        };
        gr.GrDdiGeosetGetData = [](unsigned, unsigned* count, const void** vertices, uint32_t* fvf) {
            *count = 3;
            *vertices = s_geoset.vertices.data();
            *fvf = s_geoset.fvf;
        };
        gr.GrDdiRegisterId = [](unsigned, unsigned, unsigned) {};
        // Records every counter the draw code reports, including ones a test may want to filter
        // out.
        gr.GrDdiPerfAddCounter = [](unsigned counter, uint32_t amount) { s_counters.push_back({counter, amount}); };
        // Materials are not binary by default, so drawing goes through the shader object
        // registered under the id.
        gr.GrDdiShaderIsBinary = [](unsigned) { return false; };
        // No textures: a count of zero with a null list.
        gr.GrDdiGetMaterial = [](unsigned, unsigned* count, const uint32_t** ids) {
            *count = 0;
            *ids = nullptr;
        };
        // Copies the matrices at each call, so a test can change the globals right up to the
        // batch.
        gr.GrDdiFrustumGetMatrices = [](unsigned, float view[16], float projection[16], float eye[3]) {
            memcpy(view, s_view, sizeof s_view);
            memcpy(projection, s_projection, sizeof s_projection);
            memcpy(eye, s_eye, sizeof s_eye);
        };
        // The group count follows from the size of the vector; each group takes 16 floats.
        gr.GrDdiModelGetGroupTransforms = [](unsigned, unsigned, unsigned* count, const float** matrices) {
            *count = (unsigned)s_groups.size() / 16;
            *matrices = s_groups.data();
        };
        gr.GrDdiModelGetTransform = [](unsigned, unsigned, const GrMatrix** groups) {
            // Static because the caller receives a pointer that must stay valid after the return.
            static GrMatrix s_identity[4];
            for (GrMatrix& m : s_identity)
                GrMatrixSetIdentity(&m);
            *groups = s_identity;
        };
        gr.GrDdiModelGetPerturbMatrices = [](unsigned, unsigned, const uint32_t*, const float** matrices) {
            *matrices = s_perturb;
        };
        // Comes last, so that the calls made while creating the device don't show up in a test's
        // lines.
        D3d9LogClear();
    }
    // The constructor is given the context and the id, and a batch later names the shader by that
    // id alone. The returned pointer lets a test adjust the passes before drawing.
    TestShader* Shader(unsigned id, unsigned passCount, uint32_t passFlags = 0) {
        // Built in place in zeroed memory from the engine's own allocator rather than by plain
        // new.
        auto* shader = new (MemAlloc(sizeof(TestShader), MEM_ZERO, __FILE__, __LINE__)) TestShader(Context(), id);
        // All passes start out alike, so a test that needs textures or transforms edits passes[0]
        // afterwards.
        for (unsigned i = 0; i < passCount; ++i)
            shader->passes.push_back({nullptr, 0, 1, NO_LAYERS, 0, nullptr, nullptr, passFlags, 0});
        return shader;
    }
    // Lit by one directional light in slot 0, so that its shader uses grWorld.
    void LitShader(unsigned id) {
        // A shader that ignores lighting wouldn't need the world matrix, and Constant(3) would
        // then have no register. The item must also set bit 0 of its light mask, and the tests
        // pass 0x80000 in the shader record.
        Shader(id, 1)->keyBits = 1;
        DdiLightSlot& light = Context()->lights[0];
        light = {};
        light.type = GR_LIGHT_DIRECTIONAL;
        light.position[2] = -1;
    }
    static Dx9Record ShaderRecord(unsigned id, uint32_t flags) {
        return Dx9Record(DDI_CMD_BATCH_SHADER).Word(id).Word(flags);
    }
    static Dx9Record Material() { return Dx9Record(DDI_CMD_BATCH_TEXTURE_SET).Word(1).Float(1.0f); }
    // The words start at byte 8 of the record, so the third one, the geoset id, lies at byte 16.
    // The colour 0xFF102030 is fixed, so that a test can look for its channels in the constants.
    static Dx9Record Item(unsigned group, uint32_t flags = 0, uint32_t lightMask = 0) {
        return Dx9Record(DDI_CMD_BATCH_DRAW_GEOSET)
            .Word(1)
            .Word(0)
            .Word(1)
            .Word(2)
            .Word(flags)
            .Word(0xFF102030)
            .Word(group)
            .Word(lightMask)
            .Address(nullptr)
            .Word(0);
    }
    // The raw status of the batch of these records.
    unsigned Batch(const std::vector<Dx9Record>& records) {
        Dx9Record header(DDI_CMD_DRAW_BATCH);
        // The second word is a placeholder for the length, which is known only once the records
        // have been joined.
        header.Word(0).Word(0);
        std::vector<uint8_t> stream = header.bytes;
        for (const Dx9Record& record : records)
            stream.insert(stream.end(), record.bytes.begin(), record.bytes.end());
        // Byte 12 is that second word. The length covers the header as well as the records, and it
        // tells the walk where the batch ends.
        WriteLe32(&stream[12], (uint32_t)stream.size());
        // Kept in the fixture so that a test can run the same batch again.
        m_batch = stream;
        unsigned consumed = 0;
        // Goes straight to the dispatcher, so errors that the entry could turn into success stay
        // visible.
        return DdiDispatch(IDx9::Table(), m_index, Context(), m_batch.data(), &consumed);
    }
    // The registers of a built-in constant in the shader of the last item drawn.
    const float* Constant(unsigned id, unsigned row = 0) {
        // A map word holds the first register in its low 16 bits and the number of registers in
        // the high 16; all ones means the shader doesn't use the constant. For example, 8 | 4 <<
        // 16 is registers 8 to 11.
        uint32_t word = Context()->draw.registerMap[id];
        EXPECT_NE(word, 0xFFFFFFFFu) << id;
        // Read from the device rather than the context, so the value is the one that was really
        // set.
        return Device()->vertexConstant[(word & 0xFFFF) + row];
    }
    std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> kept;
        // Keeps the order of the log. A line that fits two prefixes would be kept twice, so
        // callers pass prefixes that exclude each other.
        for (const std::string& line : D3d9Lines())
            for (const char* prefix : prefixes)
                if (!line.compare(0, strlen(prefix), prefix)) kept.push_back(line);
        return kept;
    }
    GrDdiCallbacks* m_saved = nullptr;
    std::vector<uint8_t> m_batch;
};

// The value is printed as an unsigned number, so float states are passed as their bit pattern.
std::string RenderState(unsigned state, uint32_t value) {
    return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ")";
}

} // namespace

// A two-pass shader over three items: all three in pass 0, then all three in pass 1 with ZFUNC EQUAL and a depth
// bias of -1/65535; one indexed draw each; the counters at the end.
TEST_F(Dx9DrawTest, MultiPassShadersDrawTheRunPassByPass) {
    // The second pass is drawn over the first, so it tests for equal depth; the small bias is
    // there to keep it from being lost to rounding.
    Shader(7, 2);
    // Flag 0x40000000 in the shader record asks for the bias in later passes.
    EXPECT_EQ(Batch({ShaderRecord(7, 0x40000000), Material(), Item(0), Item(1), Item(2)}), DDI_RESULT_OK);
    const std::string draw = "DrawIndexedPrimitive(4, 0, 0, 3, 0, 1)";
    // Direct3D takes a float render state as the bits of the float in a DWORD.
    const uint32_t bias = std::bit_cast<uint32_t>(-1.0f / 65535.0f);
    // The list mixes draws and states on purpose: it shows that the states change once, between
    // the two runs of three draws, and not for each item.
    EXPECT_EQ(
        Lines({"DrawIndexedPrimitive", "SetRenderState(23,", "SetRenderState(195,"}),
        (std::vector<std::string>{draw, draw, draw, RenderState(23, 3), RenderState(195, bias), draw, draw, draw}));
    std::vector<std::pair<unsigned, uint32_t>> counters;
    // The vertex counter is left out, as this test is about draws and passes: 3 items times 2
    // passes give 6 draws, for one material with 2 passes.
    for (auto counter : s_counters)
        if (counter.first != GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) counters.push_back(counter);
    EXPECT_EQ(counters, (std::vector<std::pair<unsigned, uint32_t>>{
                            {GR_COUNTER_DRAW_CALLS, 6}, {GR_COUNTER_MATERIALS, 1}, {GR_COUNTER_MATERIAL_PASSES, 2}}));
    // The batch ends unbound.
    EXPECT_FALSE(Device()->stream);
    EXPECT_FALSE(Device()->vertexShader);

    // Without the flag, no bias; item flag 0x40 keeps later passes at LESSEQUAL.
    D3d9LogClear();
    // One item is enough, because the states belong to the start of the second pass. Depth
    // function 4 is LESSEQUAL, where the first batch had 3, EQUAL.
    Batch({ShaderRecord(7, 0), Material(), Item(0, 0x40)});
    EXPECT_EQ(Lines({"SetRenderState(23,", "SetRenderState(195,"}),
              (std::vector<std::string>{RenderState(23, 4), RenderState(195, 0)}));
    // Records 25 and 22 alone draw nothing.
    D3d9LogClear();
    // State records only prepare; an item is needed before anything is drawn.
    EXPECT_EQ(Batch({ShaderRecord(7, 0), Material()}), DDI_RESULT_OK);
    EXPECT_TRUE(Lines({"Draw"}).empty());
}

// Nine directional lights: the eight of the highest slots are listed, all nine add their second colour to the
// ambient sum; item flag 0x1000 lists none but keeps the sum.
TEST_F(Dx9DrawTest, DirectionalLightsListEightAndSumAll) {
    Shader(3, 1)->keyBits = 1; // diffuse lighting
    for (unsigned slot = 0; slot < 9; ++slot) {
        DdiLightSlot& light = Context()->lights[slot];
        light = {};
        light.type = GR_LIGHT_DIRECTIONAL;
        // The slot number is stored in x, so the constants show which light ended up where.
        light.position[0] = (float)slot;
        light.color[0] = 0.5f;
        light.ambient[1] = 0.125f;
    }
    // 0x1FF selects the nine slots 0 to 8, one more than the shader can list.
    ASSERT_EQ(Batch({ShaderRecord(3, 0x80000), Material(), Item(0, 0, 0x1FF)}), DDI_RESULT_OK);
    EXPECT_EQ(Context()->draw.dirCount, 8u);
    // 9 * 0.125 = 1.125: the light left out of the list still adds its second colour to the sum.
    EXPECT_FLOAT_EQ(Constant(6)[1], 9 * 0.125f);
    // The list runs from the highest slot down: entry 0 is slot 8, entry 7 is slot 1, and slot 0
    // is the one left out.
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(Constant(15 + i)[0], (float)(8 - i)) << i;
    // No point light was selected, so the shader has no register for the first point light's
    // colour.
    EXPECT_EQ(Context()->draw.registerMap[23], 0xFFFFFFFFu);

    ASSERT_EQ(Batch({ShaderRecord(3, 0x80000), Material(), Item(0, 0x1000, 0x1FF)}), DDI_RESULT_OK);
    // With no light listed the shader drops its directional constants, while the ambient sum keeps
    // its register.
    EXPECT_EQ(Context()->draw.dirCount, 0u);
    EXPECT_FLOAT_EQ(Constant(6)[1], 9 * 0.125f);
    EXPECT_EQ(Context()->draw.registerMap[15], 0xFFFFFFFFu);
}

// Point lights: position with range / 32 in w, colour with the range in w.
TEST_F(Dx9DrawTest, PointLightConstants) {
    Shader(3, 1)->keyBits = 1;
    // Sent as a record rather than written into the slot, so the reordering of the colour and the
    // scaling of the range are tested together with the drawing.
    ASSERT_EQ(Dispatch(Dx9Record(DDI_CMD_LIGHT_SLOT)
                           .Word(4)
                           .Word(GR_LIGHT_OMNI)
                           .Float(0.25f) // colour, blue first
                           .Float(0.5f)
                           .Float(1)
                           .Float(0) // second colour
                           .Float(0)
                           .Float(0)
                           .Float(1) // position
                           .Float(2)
                           .Float(3)
                           .Float(0)
                           .Float(64)), // range
              DDI_RESULT_OK);
    // The mask has one bit per slot, so slot 4 is 1 << 4.
    ASSERT_EQ(Batch({ShaderRecord(3, 0x80000), Material(), Item(0, 0, 1u << 4)}), DDI_RESULT_OK);
    EXPECT_EQ(Context()->draw.pointCount, 1u);
    // The range 64 gives 2 in the position's w. The colour was sent as 0.25, 0.5, 1 and comes out
    // reversed, red first.
    const float position[4] = {1, 2, 3, 64.0f / 32}, color[4] = {1, 0.5f, 0.25f, 64};
    for (unsigned k = 0; k < 4; ++k) {
        // Constant 31 is the first point light's position and 23 its colour; the single light
        // takes the first place whatever its slot.
        EXPECT_FLOAT_EQ(Constant(31)[k], position[k]) << k;
        EXPECT_FLOAT_EQ(Constant(23)[k], color[k]) << k;
    }
}

// A driver error ends the walk; the batch and the later ones of the frame return 3, and the end of the frame
// clears it.
TEST_F(Dx9DrawTest, DriverErrorsEndTheFramesDrawing) {
    // An error in one draw stops the batch and also blocks the later batches of the frame, instead
    // of calling the failed driver again.
    Shader(7, 1);
    D3d9InjectForTest("DrawIndexedPrimitive", 1, D3DERR_DRIVERINTERNALERROR);
    // The failed call is logged too, so one line for two items shows that the second was never
    // tried.
    EXPECT_EQ(Batch({ShaderRecord(7, 0), Material(), Item(0), Item(1)}), DDI_RESULT_DRIVER_ERROR);
    EXPECT_EQ(Lines({"DrawIndexedPrimitive"}).size(), 1u);
    // Repeats the stored batch within the same frame. The line count stays at 1, so it returns
    // before any draw.
    EXPECT_EQ(DdiDrawBatch(Context(), m_batch.data()), DDI_RESULT_DRIVER_ERROR);
    EXPECT_EQ(Lines({"DrawIndexedPrimitive"}).size(), 1u);
    // The end of the frame lifts the block. Only the first draw was set to fail, so the next frame
    // draws both items.
    Dispatch(Dx9Record(DDI_CMD_END_FRAME).Word(0));
    D3d9LogClear();
    EXPECT_EQ(Batch({ShaderRecord(7, 0), Material(), Item(0), Item(1)}), DDI_RESULT_OK);
    EXPECT_EQ(Lines({"DrawIndexedPrimitive"}).size(), 2u);
}

// A translated, rotated group: the world registers hold the group's rows, and the clip transform the core's
// group, view and projection in turn.
TEST_F(Dx9DrawTest, ConstantsDrawTheCoresTransform) {
    LitShader(7);
    GrMatrix group;
    // A quarter turn about z followed by a move: x' = 4 - y, y' = x + 5, z' = z + 6. The rotation
    // isn't symmetric, so a transposed matrix would be noticed.
    const float rows[3][4] = {{0, -1, 0, 4}, {1, 0, 0, 5}, {0, 0, 1, 6}};
    GrMatrixSetRows(&group, rows);
    // The core hands groups over for row vectors, with the translation in the last row, so the
    // rows above are turned round here.
    GrMatrixToRowVector4(group, s_groups.data());
    // Swaps y and z and adds an offset, so that a wrong order of group, view and projection gives
    // another result.
    const float view[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, -1, -2, 10, 1};
    const float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0, 0, -0.5f, 0};
    memcpy(s_view, view, sizeof view);
    memcpy(s_projection, projection, sizeof projection);
    ASSERT_EQ(Batch({ShaderRecord(7, 0x80000), Material(), Item(0, 0, 1)}), DDI_RESULT_OK);
    // The registers hold the matrix for column vectors, with the translation in w, just as rows is
    // written.
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(Constant(3, k)[c], rows[k][c]);

    // Traced by hand, the world point is (5.5, 5.5, 8), the eye point (4.5, 6, 15.5) and the clip
    // position (9, 18, 15, 15.5).
    const float point[4] = {0.5f, -1.5f, 2, 1};
    Vec3 world;
    GrMatrixTransformPoint(group, &world, Vec3{point[0], point[1], point[2]});
    const float w[4] = {world.x, world.y, world.z, 1};
    float eye[4] = {}, clip[4] = {};
    // A row vector times the matrix: component c sums w[k] times element c of row k, as the core
    // multiplies.
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned k = 0; k < 4; ++k)
            eye[c] += w[k] * view[4 * k + c];
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned k = 0; k < 4; ++k)
            clip[c] += eye[k] * projection[4 * k + c];
    for (unsigned c = 0; c < 4; ++c) {
        // The shader takes the dot product of the point with each register, so register c holds
        // what yields clip component c, the transpose of the core's layout.
        const float* reg = Constant(5, c);
        float value = reg[0] * point[0] + reg[1] * point[1] + reg[2] * point[2] + reg[3] * point[3];
        EXPECT_NEAR(value, clip[c], 1e-4) << c;
    }
}

// A pre-transformed item draws with the identity as its world.
TEST_F(Dx9DrawTest, CpuTransformedItemsHaveNoWorld) {
    LitShader(7);
    // The vertices carry a group index, which asks for skinning.
    s_geoset.fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_GROUP;
    // The group field makes the vertex larger than the default 24 bytes.
    s_geoset.vertices.assign(3 * GrFvfGetStride(s_geoset.fvf), 0);
    // With no groups available to the vertex shader, the vertices have to be transformed on the
    // CPU.
    Context()->skinningGroups = 0;
    // Far from the identity, so that a group applied a second time in the shader would show in the
    // registers.
    const float rows[3][4] = {{0, -1, 0, 4}, {1, 0, 0, 5}, {0, 0, 1, 6}};
    GrMatrix group;
    GrMatrixSetRows(&group, rows);
    GrMatrixToRowVector4(group, s_groups.data());
    ASSERT_EQ(Batch({ShaderRecord(7, 0x80000), Material(), Item(0, 0, 1)}), DDI_RESULT_OK);
    // The positions are already in world space, so any other matrix here would transform them
    // twice.
    for (unsigned k = 0; k < 3; ++k)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(Constant(3, k)[c], k == c ? 1.0f : 0.0f);
}

// One plane on an adapter without clip planes: the projection's z becomes the plane's distance.
TEST_F(Dx9DrawTest, OneClipPlaneBecomesTheNearPlane) {
    Shader(7, 1);
    // Set on the context after creation; the draw code reads the flag when it sets up the planes.
    Context()->adapter.compatFlags |= COMPAT_NO_CLIP_PLANES;
    const float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 1, 0, 0, -0.5f, 0};
    memcpy(s_projection, projection, sizeof projection);
    // The plane is (0, 0, 1, -5), so a point's distance from it is z - 5.
    Dispatch(Dx9Record(DDI_CMD_CLIP_PLANES).Word(1).Word(1).Float(0).Float(0).Float(1).Float(-5));
    ASSERT_EQ(Batch({ShaderRecord(7, 0), Material(), Item(0)}), DDI_RESULT_OK);
    EXPECT_TRUE(Lines({"SetClipPlane"}).empty());
    // The first point lies on the plane and the second 2 beyond it, giving a clip z of 0 and 2.
    // Direct3D cuts away a negative clip z, so the near clipping does the plane's work.
    for (float z : {5.0f, 7.0f}) {
        const float point[4] = {1, 2, z, 1};
        float clip[4];
        for (unsigned c = 0; c < 4; ++c) {
            const float* reg = Constant(5, c);
            clip[c] = reg[0] * point[0] + reg[1] * point[1] + reg[2] * point[2] + reg[3] * point[3];
        }
        EXPECT_NEAR(clip[2], z - 5, 1e-4);
        // Only z may change: x stays 2 * 1 and w stays the depth, or the picture itself would be
        // distorted.
        EXPECT_NEAR(clip[0], 2, 1e-5);
        EXPECT_NEAR(clip[3], z, 1e-5);
    }
}

// The core's perturbation matrix (m00, m10, m01, m11) drawn as the core means it: u' = m00·du + m01·dv.
TEST_F(Dx9DrawTest, BumpMatricesKeepTheCoresOrientation) {
    // Static because the pass keeps pointers to these arrays instead of copies.
    static const uint32_t transformWords[1] = {0x100};
    static const uint32_t texCoords[1] = {0};
    TestShader* shader = Shader(7, 1, SHADER_PASS_PERTURBATION);
    shader->passes[0].texCoordCount = 1;
    shader->passes[0].texCoordWords = texCoords;
    shader->passes[0].transformWords = transformWords;
    // All four values differ, so any swap or transposition changes a result.
    const float m[2][2] = {{0.5f, -0.125f}, {0.25f, 0.75f}};
    // Stored column by column, so the second float is m[1][0] and not m[0][1].
    s_perturb[0] = m[0][0];
    s_perturb[1] = m[1][0];
    s_perturb[2] = m[0][1];
    s_perturb[3] = m[1][1];
    ASSERT_EQ(Batch({ShaderRecord(7, 0), Material(), Item(0)}), DDI_RESULT_OK);
    // Direct3D keeps these float states as raw bits, and stage 0 is the one the pass uses.
    auto state = [&](unsigned index) { return std::bit_cast<float>(Device()->stageState[0][index]); };
    for (float du : {0.0f, 1.0f})
        for (float dv : {0.0f, 1.0f}) {
            // Direct3D computes u' from states 7 and 9 and v' from 8 and 10. For du = dv = 1 this
            // gives 0.5 - 0.125 = 0.375 and 0.25 + 0.75 = 1.
            EXPECT_FLOAT_EQ(state(7) * du + state(9) * dv, m[0][0] * du + m[0][1] * dv);
            EXPECT_FLOAT_EQ(state(8) * du + state(10) * dv, m[1][0] * du + m[1][1] * dv);
        }
}

// Items of one group are regrouped by vertex format: three formats keep chains of their own, the rest share the
// fourth; another group keeps its place.
TEST_F(Dx9DrawTest, ItemsRegroupByFormatWithinAGroup) {
    Shader(7, 1);
    // Five formats, two more than can have a chain of their own.
    std::map<unsigned, uint32_t> formats = {{1, GR_FVF_POSITION},
                                            {2, GR_FVF_POSITION | GR_FVF_NORMAL},
                                            {3, GR_FVF_POSITION | GR_FVF_DIFFUSE},
                                            {4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_DIFFUSE},
                                            {5, GR_FVF_POSITION | GR_FVF_TEXCOORD0}};
    // Static so that the callbacks below can reach it without a capture; cleared because it would
    // otherwise outlive a repeated run of the test.
    static std::map<unsigned, ScriptGeoset> s_sets;
    s_sets.clear();
    for (auto [id, fvf] : formats) {
        ScriptGeoset& set = s_sets[id];
        set.fvf = fvf;
        set.vertices.assign(3 * GrFvfGetStride(fvf), 0);
    }
    GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    // Replaces the fixture's callbacks once more, now choosing the geometry by id. The destructor
    // restores the originals as usual.
    gr.GrDdiGeosetGetInfo = [](unsigned id, unsigned* indexCount, const uint16_t** indices, unsigned* vertices) {
        *indexCount = 3;
        *indices = s_sets.at(id).indices.data();
        *vertices = 3;
    };
    gr.GrDdiGeosetGetData = [](unsigned id, unsigned* count, const void** vertices, uint32_t* fvf) {
        *count = 3;
        *vertices = s_sets.at(id).vertices.data();
        *fvf = s_sets.at(id).fvf;
    };
    auto item = [](unsigned geoset, unsigned group) {
        Dx9Record record = Item(group);
        // Overwrites the geoset id that Item sets to 1.
        WriteLe32(&record.bytes[16], geoset);
        return record;
    };
    // Formats 1, 2 and 3 come first and take the chains of their own. 4 and 5 share the last one,
    // in the order given, and the later 1 and 2 join the chains already there.
    ASSERT_EQ(Batch({ShaderRecord(7, 0), Material(), item(1, 0), item(2, 0), item(3, 0), item(4, 0), item(1, 0),
                     item(5, 0), item(2, 0), item(4, 1), item(1, 1)}),
              DDI_RESULT_OK);
    std::vector<uint32_t> drawn;
    // A format is set only when it changes, so nine items leave seven lines: the two pairs in
    // group 0 save one each. The number starts after the seven characters of the call's name and
    // parenthesis, in hexadecimal.
    for (const std::string& line : Lines({"SetFVF"}))
        drawn.push_back((uint32_t)std::stoul(line.substr(7), nullptr, 16));
    auto fvf = [&](unsigned geoset) { return Dx9FvfFromGr(formats[geoset]); };
    // Group 0: chain 1 (1, 1), chain 2 (2, 2), chain 3 (3), chain 4 (4, 5); group 1: 4, 1.
    EXPECT_EQ(drawn, (std::vector<uint32_t>{fvf(1), fvf(2), fvf(3), fvf(4), fvf(5), fvf(4), fvf(1)}));
    // Regrouping changes the order but loses no item.
    EXPECT_EQ(Lines({"DrawIndexedPrimitive"}).size(), 9u);
}

// Eight lights of each kind beside seven texture transforms: the generated shader keeps its constants below the
// bone palette by lighting fewer point lights, and the item is drawn.
TEST_F(Dx9DrawTest, ManyLightsStayWithinTheConstantRegisters) {
    static const uint32_t words[7] = {12 | 3 << 4 | VS_TEXGEN_TRANSFORM_2D, 12 | 3 << 4 | VS_TEXGEN_TRANSFORM_2D,
                                      12 | 3 << 4 | VS_TEXGEN_TRANSFORM_2D, 12 | 3 << 4 | VS_TEXGEN_TRANSFORM_2D,
                                      12 | 3 << 4 | VS_TEXGEN_TRANSFORM_2D, 12 | 3 << 4 | VS_TEXGEN_TRANSFORM_2D,
                                      12 | 3 << 4 | VS_TEXGEN_TRANSFORM_2D};
    TestShader* shader = Shader(3, 1);
    shader->keyBits = 1;
    // Seven texture transforms take up registers that the lights would otherwise have.
    shader->passes[0].texCoordCount = 7;
    shader->passes[0].texCoordWords = words;
    for (unsigned slot = 0; slot < 16; ++slot) {
        DdiLightSlot& light = Context()->lights[slot];
        light = {};
        // Slots 0 to 7 are directional and 8 to 15 are point lights, so mask 0xFFFF selects eight
        // of each.
        light.type = slot < 8 ? GR_LIGHT_DIRECTIONAL : GR_LIGHT_OMNI;
        light.range = 10;
    }
    ASSERT_EQ(Batch({ShaderRecord(3, 0x80000), Material(), Item(0, 0, 0xFFFF)}), DDI_RESULT_OK);
    EXPECT_EQ(Lines({"DrawIndexedPrimitive"}).size(), 1u);
    // The directional lights keep their place. In this case no point light is left, so even the
    // first one's colour has no register.
    EXPECT_NE(Context()->draw.registerMap[15], 0xFFFFFFFFu);
    EXPECT_EQ(Context()->draw.registerMap[23], 0xFFFFFFFFu);
    for (unsigned id = 0; id < 53; ++id) {
        uint32_t word = Context()->draw.registerMap[id];
        // Unused constants are skipped, since all ones would read as a huge register number.
        if (word != 0xFFFFFFFF) {
            // First register plus count is the register after the last one used, so 53 at most
            // means that register 52 is the last one allowed. The loop's 53 is the number of ids
            // looked at.
            EXPECT_LE((word & 0xFFFF) + (word >> 16), 53u) << id;
        }
    }
}

// A material with a binary draws through its programs: the vertex program with the clip transform in the
// registers it names, the pixel program with the item's colour.
TEST_F(Dx9DrawTest, BinaryShadersDrawThroughTheirPrograms) {
    // Static because the callback returns a pointer into it, which has to stay valid while the
    // programs are made and used.
    static std::vector<uint8_t> s_chunk;
    Dx9sTestTechnique technique;
    technique.name = "high";
    technique.passes.resize(1);
    // The index of the vertex program in the list below, where the pixel program is number 0.
    technique.passes[0].vertex = 1;
    // Each name is paired with a register word as in the map: 8 | 4 << 16 puts the clip transform
    // into registers 8 to 11, and the time follows in 12.
    s_chunk = Dx9sTestChunk(
        {},
        {Dx9TestProgram(Dx9TestPixelTokens(), {{2 | 1 << 16, "grModelColor"}}),
         Dx9TestProgram(Dx9TestVertexTokens(8), {{8 | 4 << 16, "grWorldViewProj"}, {12 | 1 << 16, "grTime"}})},
        {technique});
    GrDdiCallbacks& gr = IDx9::Table()->callbacks;
    // Answering true sends the material down the binary path, so no TestShader is registered under
    // id 5.
    gr.GrDdiShaderIsBinary = [](unsigned) { return true; };
    gr.GrDdiShaderGetBinary = [](unsigned, uint32_t, uint32_t* flags, uint32_t* flip, unsigned* count,
                                 const uint32_t** ids) -> const void* {
        *flags = *flip = 0;
        *count = 0;
        *ids = nullptr;
        return s_chunk.data();
    };
    // Makes the first row of the clip transform differ from the identity, so the check below can't
    // pass on registers that merely hold the identity.
    s_projection[0] = 2;
    ASSERT_EQ(Batch({ShaderRecord(5, 0), Material(), Item(0)}), DDI_RESULT_OK);
    EXPECT_EQ(Lines({"DrawIndexedPrimitive"}).size(), 1u);
    ASSERT_TRUE(Device()->pixelShader == nullptr); // unbound at the end of the batch
    // The constants stay in the device after the programs are unbound. Register 8 is the first row
    // and 9 the second, whose diagonal element is still 1.
    EXPECT_FLOAT_EQ(Device()->vertexConstant[8][0], 2);
    EXPECT_FLOAT_EQ(Device()->vertexConstant[9][1], 1);
    // From the item's colour 0xFF102030: red 0x10 comes first and alpha 0xFF, which is 1, last.
    EXPECT_FLOAT_EQ(Device()->pixelConstant[2][0], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(Device()->pixelConstant[2][3], 1);
    // grTime: seconds through eight hours, in all four components.
    float now = (float)(TimeGetFileTime() % 288000000000ull) / 10000000.0f;
    const float* time = Device()->vertexConstant[12];
    // The clock is read after the draw, so a small difference is allowed.
    EXPECT_NEAR(time[0], now, 1.0f);
    EXPECT_EQ(time[0], time[3]);
    std::vector<std::string> created = Lines({"CreateVertexShader", "CreatePixelShader"});
    // One vertex and one pixel shader, so nothing was generated in addition to the programs in the
    // binary.
    EXPECT_EQ(created.size(), 2u);
}

} // namespace dx9_draw_test
