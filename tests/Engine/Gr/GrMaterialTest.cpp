/*
 * Checks materials that are built in code, from fixed layers, explicit passes or shader programs,
 * and what a back end learns about them. A test creates a material, reads its ids, flags and sort
 * order with Info, and fetches stage records through the device's slots, in most cases with Pass.
 * The fixture keeps the handles and closes them before the device goes; objects whose end is
 * itself under test are closed by hand. The registry of shader constants is global to the process,
 * so its test runs in a child process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTestDevice.h"
#include "Engine/Gr/GrTestLog.h"
#include "Support/LogCapture.h"

namespace {

// The five outputs of GrMaterialGetDrawInfo as one value. They are plain copies, so the ids can
// still be asked about after the material is gone.
struct DrawInfo {
    uint32_t shaderId, shaderFlags, textureSetId, materialFlags, sortOrder;
};

DrawInfo Info(HGrMaterial material) {
    DrawInfo info;
    GrMaterialGetDrawInfo(IGrMaterialResolve(material), &info.shaderId, &info.shaderFlags, &info.textureSetId,
                          &info.materialFlags, &info.sortOrder);
    return info;
}

// Materials over solid textures, closed when the test ends.
class GrMaterialTest : public GrDeviceTestBase {
protected:
    // In order of creation, which EqualMaterialsShareOneObjectAndItsIds relies on when it removes
    // entries by position.
    std::vector<void*> m_handles;

    // Closes the handles while the device still exists, then lets the base class take that down.
    void TearDown() override {
        for (void* handle : m_handles)
            HandleClose(handle);
        GrDeviceTestBase::TearDown();
    }
    HGrTexture Texture(uint32_t color) {
        HGrTexture texture = GrTextureCreateSolid(&color);
        m_handles.push_back(texture);
        return texture;
    }
    HGrMaterial Keep(HGrMaterial material) {
        m_handles.push_back(material);
        return material;
    }
    // The number of ops is the number of layers, so textures, and flags if given, need as many
    // entries. Empty flags are passed as null.
    HGrMaterial Fixed(const std::vector<HGrTexture>& textures, const std::vector<uint32_t>& ops,
                      const std::vector<uint32_t>& flags = {}, uint32_t materialFlags = 0, unsigned sortOrder = 0) {
        return Keep(GrMaterialCreate((unsigned)ops.size(), textures.data(), ops.data(),
                                     flags.empty() ? nullptr : flags.data(), nullptr, nullptr, materialFlags,
                                     sortOrder));
    }
    // One pass as a back end asks for it, with room for that many records.
    std::vector<GrStageDef> Pass(uint32_t shaderId, unsigned pass, unsigned room, bool* ok = nullptr,
                                 unsigned* last = nullptr) {
        // One slot per pass up to the one wanted. A slot holds the room on the way in and the
        // number of records on the way out, terminator included.
        std::vector<unsigned> counts(pass + 1, room);
        std::vector<GrStageDef> stages(room);
        uint32_t flags, renderTargets;
        unsigned isLast = 0;
        // Earlier passes are counted from their own answers.
        for (unsigned p = 0; p < pass; ++p)
            Slots()->GrDdiShaderGetPass(shaderId, p, counts.data(), stages.data(), &flags, &renderTargets, &isLast);
        bool result =
            Slots()->GrDdiShaderGetPass(shaderId, pass, counts.data(), stages.data(), &flags, &renderTargets, &isLast);
        if (ok) *ok = result;
        if (last) *last = isLast;
        // Cuts the buffer to the records written, so that the callers' size checks count records
        // and not room.
        stages.resize(counts[pass]);
        return stages;
    }
};

using GrMaterialDeathTest = GrMaterialTest;

// Compares whole records bytewise, so a field that a test does not mention by name still has to
// match. Padding, if the struct had any, would count too.
bool SameStage(const GrStageDef& a, const GrStageDef& b) {
    return !memcmp(&a, &b, sizeof a);
}

} // namespace

TEST_F(GrMaterialTest, EqualMaterialsShareOneObjectAndItsIds) {
    HGrTexture red = Texture(0xFFFF0000), blue = Texture(0xFF0000FF);
    HGrMaterial first = Fixed({red}, {0});
    HGrMaterial second = Fixed({red}, {0});
    // The handles differ while the object behind them is the same, so each handle needs its own
    // close.
    EXPECT_NE(first, second);
    EXPECT_EQ(IGrMaterialResolve(first), IGrMaterialResolve(second));
    DrawInfo a = Info(first), b = Info(second);
    EXPECT_EQ(a.shaderId, b.shaderId);
    EXPECT_EQ(a.textureSetId, b.textureSetId);

    // Equal layers over other textures: another texture set, the same shader.
    DrawInfo c = Info(Fixed({blue}, {0}));
    EXPECT_EQ(c.shaderId, a.shaderId);
    EXPECT_NE(c.textureSetId, a.textureSetId);

    unsigned count = 0;
    const uint32_t* ids = nullptr;
    Slots()->GrDdiGetMaterial(a.textureSetId, &count, &ids);
    // Stops here on a wrong count, since ids[0] is read next.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], IGrTextureGetId(IGrTextureResolve(red)));

    // The tables hold no references: the last handle frees the material, its set and its shader.
    HandleClose(first);
    HandleClose(second);
    // The list is red, blue, first, second and the blue material. Entries 2 and 3 were just closed
    // by hand and must go, or TearDown would close them a second time.
    m_handles.erase(m_handles.begin() + 2, m_handles.begin() + 4);
    // Nothing else uses the set over the red texture, so its id dies with the second handle.
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_TEXTURE_SET, a.textureSetId));
    EXPECT_TRUE(IGrIdIsLive(DDI_ID_MATERIAL_SHADER, a.shaderId)); // the blue material keeps it
}

TEST_F(GrMaterialTest, LayersBelowTheLastLoadAreDropped) {
    HGrTexture t = Texture(0xFFFFFFFF);
    // Operation 0 loads, which replaces whatever the layers before it produced. The last load is
    // at index 1, so the 5 at index 0 has no effect and {0, 3} remains.
    HGrMaterial material = Fixed({t, t, t}, {5, 0, 3});
    auto* shader = static_cast<CIGrMaterialShaderFixed*>(IGrMaterialResolve(material)->m_shader);
    EXPECT_EQ(std::vector<uint32_t>(shader->m_texOp.Ptr(), shader->m_texOp.Term()), (std::vector<uint32_t>{0, 3}));
}

TEST_F(GrMaterialTest, SortOrdersAndFlags) {
    struct Case {
        uint32_t op;
        uint32_t flags;
        unsigned sort;
        unsigned expectedSort;
        const char16_t* log; // null: nothing logged
        // Bits that must be present and bits that must be absent; a bit in neither mask is not
        // checked.
        uint32_t shaderSet, shaderClear;
    };
    // An order that does not suit the material is logged and replaced, by 11 if translucent and by
    // 2 if opaque, while order 1 is accepted for an opaque one. Leaving the order at 0 logs
    // nothing. Some flags choose the order themselves: 0x200000 gives 13, 0x100000 gives 12 and
    // 0x400000 gives 14. Flag 0x10000 reaches the shader in the ninth case but not beside 0x400000
    // in the eighth.
    const Case cases[] = {
        {3, 0, GR_SORT_DEFAULT, 11, nullptr, GR_SHADER_TRANSLUCENT, 0x400000},
        {3, 0, 2, 11, u"2:Sort order 2 not valid for translucent material", GR_SHADER_TRANSLUCENT, 0},
        {0, 0, 7, 2, u"2:Sort order 7 not valid for opaque material", 0, GR_SHADER_TRANSLUCENT | 0x8000000},
        {0, 0, 1, 1, nullptr, GR_SHADER_CULL_CCW | 0x2000, 0},
        {0, 0x80, 0, 2, nullptr, GR_SHADER_CULL_NONE, GR_SHADER_CULL_CCW},
        {0, 0x200000, 0, 13, nullptr, GR_SHADER_CULL_CW | 0x1000000, GR_SHADER_CULL_CCW},
        {0, 0x100000, 0, 12, nullptr, 0x800000, 0},
        {0, 0x400000 | 0x10000, 0, 14, nullptr, 0x2000000, 0x10000},
        {0, 0x10000 | 0x1 | 0x2000000, 0, 2, nullptr, 0x10000 | 0x2 | 0x80000000, 0},
        {0, 0x20000 | 0x80000, 0, 2, nullptr, 0, 0}, // kept only by a shader with 0x400000
    };
    HGrTexture t = Texture(0xFFFFFFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.flags) + " " + std::to_string(c.sort));
        // Opened before the material is made, because the complaint about the order comes during
        // creation.
        CLogCapture log;
        DrawInfo info = Info(Fixed({t}, {c.op}, {}, c.flags, c.sort));
        EXPECT_EQ(info.sortOrder, c.expectedSort);
        EXPECT_EQ(info.shaderFlags & c.shaderSet, c.shaderSet);
        EXPECT_EQ(info.shaderFlags & c.shaderClear, 0u);
        // 0xA0000 is 0x20000 | 0x80000, the two flags of the last case; no material in the table
        // may report them.
        EXPECT_EQ(info.materialFlags & 0xA0000, 0u);
        // Stays empty when the case names no line, so the comparison then demands silence.
        std::vector<std::u16string> expected;
        if (c.log) expected.push_back(c.log);
        EXPECT_EQ(log.Lines(), expected);
    }
}

TEST_F(GrMaterialTest, FixedPassesCompleteTheirArguments) {
    HGrTexture t = Texture(0xFFFFFFFF);
    // Layer 1 combines with the constant colour: it goes first, layer 0 follows with the reversed operation.
    DrawInfo info = Info(Fixed({t, t}, {0, 3}, {0, 0x1 | 0x8}));
    unsigned last = 0;
    bool ok = false;
    std::vector<GrStageDef> pass = Pass(info.shaderId, 0, 8, &ok, &last);
    EXPECT_TRUE(ok);
    // Both layers fit into the first pass, so it is also the last.
    EXPECT_EQ(last, 1u);
    ASSERT_EQ(pass.size(), 3u);
    // The record of layer 1 comes first and keeps its flags, 0x1 | 0x8 = 0x9. Layer 0 follows with
    // operation 3 in place of its own 0, and the terminator is recognised by GR_TEXOPS as its
    // alpha operation.
    EXPECT_TRUE(SameStage(pass[0], {0x101, 3, 16, 0x9, 1, 0, -1, -1, -1}));
    EXPECT_TRUE(SameStage(pass[1], {0x1, 3, 16, 0, 0, 0, -1, -1, -1}));
    EXPECT_TRUE(SameStage(pass[2], {0, 0, GR_TEXOPS, 0, -1, INT32_MAX, -1, -1, -1}));
}

TEST_F(GrMaterialTest, ExplicitPasses) {
    HGrTexture t = Texture(0xFFFFFFFF);
    // One pass blending with 5, whose alpha comes from a stage that keeps the pass opaque.
    const uint32_t bufferOp[] = {5};
    // Stages per pass. The arrays below run flat over the passes, so their length, 2, is the sum
    // of these counts.
    const unsigned stageCount[] = {2};
    const uint32_t argFlags[] = {0x3, 0x3};
    const HGrTexture textures[] = {t, nullptr};
    const uint32_t colorOp[] = {0, 4}, alphaOp[] = {0, 4};
    const uint32_t texFlags[] = {0, 0x40000 | 0x80000};
    HGrMaterial opaque = Keep(GrMaterialCreatePasses(1, bufferOp, stageCount, 2, argFlags, textures, colorOp, alphaOp,
                                                     texFlags, nullptr, nullptr, 0, 0));
    DrawInfo info = Info(opaque);
    // Blend 5 alone would make the material translucent, as the second half of this test shows;
    // the flags on the second stage prevent it.
    EXPECT_EQ(info.shaderFlags & GR_SHADER_TRANSLUCENT, 0u);
    EXPECT_EQ(info.shaderFlags & 0x8000000, 0x8000000u); // no pass replaces the frame
    bool ok = false;
    // Room for exactly what is needed: two stages and the terminator.
    std::vector<GrStageDef> pass = Pass(info.shaderId, 0, 3, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(pass.size(), 3u);
    EXPECT_EQ(pass[1].texLayer, -1); // the stage without a texture
    // The terminator carries the blend of the pass, here the 5 from bufferOp.
    EXPECT_EQ(pass[2].colorOp, 5u);
    // Of the two flags on the last stage, 0x80000 is handed on and 0x40000 is not.
    EXPECT_EQ(pass[2].texFlags, 0x80000u); // carried into the terminator

    // Without that stage the blend makes it translucent.
    const uint32_t plainFlags[] = {0, 0};
    DrawInfo translucent = Info(Keep(GrMaterialCreatePasses(1, bufferOp, stageCount, 2, argFlags, textures, colorOp,
                                                            alphaOp, plainFlags, nullptr, nullptr, 0, 0)));
    EXPECT_EQ(translucent.shaderFlags & (GR_SHADER_TRANSLUCENT | 0x400000), GR_SHADER_TRANSLUCENT | 0x400000u);
    EXPECT_EQ(translucent.sortOrder, 11u);

    // A buffer too small for the pass gets the default pass.
    pass = Pass(info.shaderId, 0, 2, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(pass.size(), 2u);
    EXPECT_TRUE(SameStage(pass[0], {0x10, 0, 16, 0, -1, -1, -1, -1, -1}));
    EXPECT_TRUE(SameStage(pass[1], {0, 0, GR_TEXOPS, 0, -1, -1, -1, -1, -1}));
}

TEST_F(GrMaterialTest, ProgramsAreSharedByBytecode) {
    const uint32_t code[] = {0xFFFF0200, 0x0000FFFF};
    const char* firstNames[] = {"BloomAmount"};
    const char* otherNames[] = {"Levels", "ScreenDimsInv"};
    // The first argument tells pixel programs, 1, from vertex programs, 0.
    HGrMaterialProgram pixel = GrMaterialProgramCreate(1, sizeof code, code, 1, firstNames);
    HGrMaterialProgram again = GrMaterialProgramCreate(1, sizeof code, code, 2, otherNames);
    HGrMaterialProgram vertex = GrMaterialProgramCreate(0, sizeof code, code, 0, nullptr);
    auto* pixelPtr = static_cast<CIGrMaterialProgram*>(HandleGetObject(pixel, GR_MATERIAL_PROGRAM_KEY));
    // The same kind and the same bytecode give the same object, although the constant names
    // differ.
    EXPECT_EQ(HandleGetObject(again, GR_MATERIAL_PROGRAM_KEY), pixelPtr);
    auto* vertexPtr = static_cast<CIGrMaterialProgram*>(HandleGetObject(vertex, GR_MATERIAL_PROGRAM_KEY));
    // Equal bytes of the other kind stay a separate program.
    EXPECT_NE(vertexPtr, pixelPtr);
    // Copied now, because the ids are still compared after the programs have been released.
    unsigned pixelId = pixelPtr->m_id, vertexId = vertexPtr->m_id;

    unsigned bytes = 0, constantCount = 0;
    const void* data = nullptr;
    const char* const* names = nullptr;
    Slots()->GrDdiPixelProgramGetData(pixelId, &bytes, &data, &constantCount, &names);
    EXPECT_EQ(bytes, sizeof code);
    ASSERT_EQ(constantCount, 1u); // the first list wins
    EXPECT_STREQ(names[0], "BloomAmount");

    // One pass per pixel program; its terminator names the programs.
    HGrTexture t = Texture(0xFFFFFFFF);
    const unsigned textureCount[] = {1};
    const uint32_t frameBlend[] = {3};
    // Not passed to Keep: the test closes this handle itself to see the programs go.
    HGrMaterial material =
        GrMaterialCreateProgrammed(1, &pixel, &vertex, textureCount, &t, nullptr, nullptr, nullptr, frameBlend, 0, 0);
    DrawInfo info = Info(material);
    EXPECT_EQ(info.shaderFlags & (0x10000000 | 0x20000000 | GR_SHADER_TRANSLUCENT),
              0x10000000u | 0x20000000u | GR_SHADER_TRANSLUCENT);
    EXPECT_EQ(info.shaderFlags & 0x400000, 0u); // blend 3 throughout
    std::vector<GrStageDef> pass = Pass(info.shaderId, 0, 4);
    ASSERT_EQ(pass.size(), 2u);
    EXPECT_TRUE(SameStage(pass[0], {3, 0, 16, 0, 0, 0, -1, -1, -1}));
    // The terminator holds the frame blend, 3, as its colour operation and the two program ids in
    // its last fields.
    EXPECT_TRUE(SameStage(pass[1],
                          {INT32_MAX, 3, GR_TEXOPS, 0, -1, INT32_MAX, INT32_MAX, (int32_t)pixelId, (int32_t)vertexId}));

    // The programs live while the material does; then their ids retire where a back end registered them.
    Slots()->GrDdiRegisterId(index, DDI_ID_PIXEL_PROGRAM, pixelId);
    Slots()->GrDdiRegisterId(index, DDI_ID_VERTEX_PROGRAM, vertexId);
    // Every creating call returned a handle to close, including the one that found an existing
    // program. After these three the material alone keeps the programs.
    HandleClose(pixel);
    HandleClose(again);
    HandleClose(vertex);
    EXPECT_TRUE(IGrIdIsLive(DDI_ID_PIXEL_PROGRAM, pixelId));
    HandleClose(material);
    // Ending the frame sends out the retirements, so the recorder must not be read before it.
    GrDeviceEndFrame(device);
    std::vector<std::vector<unsigned>> retired;
    for (const DdiRecord& record : recorder.Records(DDI_CMD_DESTROY_ID)) {
        // Other ids may be destroyed in the same frame, so the records are filtered by kind, held
        // at 8; the id is at 12.
        if (record.Word(8) == DDI_ID_PIXEL_PROGRAM || record.Word(8) == DDI_ID_VERTEX_PROGRAM)
            retired.push_back({record.Word(8), record.Word(12)});
    }
    EXPECT_EQ(retired,
              (std::vector<std::vector<unsigned>>{{DDI_ID_PIXEL_PROGRAM, pixelId}, {DDI_ID_VERTEX_PROGRAM, vertexId}}));
}

// In a process of its own, where nothing registered a constant yet.
static void ConstantRegistry() {
    CLogCapture log;
    EXPECT_EQ(GrMaterialConstantRegister("BloomAmount"), 0u);
    EXPECT_EQ(GrMaterialConstantRegister("BloomAmount"), 0u);
    EXPECT_EQ(GrMaterialConstantRegister("Levels"), 1u);
    EXPECT_EQ(GrMaterialConstantRegister("levels"), 2u);
    // The callback table reaches the same registry. The name already stands with one register, so
    // asking for 4 is logged and the old index is returned; the first size stays.
    EXPECT_EQ(g_grDdiCallbacks.GrMaterialConstantRegisterEx("BloomAmount", 4), 0u);
    EXPECT_EQ(GrMaterialConstantRegisterEx("Wide", 4), 3u);
    EXPECT_EQ(GrMaterialConstantRegisterEx("Wide", 1), 3u);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{u"2:Constant BloomAmount already specified as 1 registers not 4.",
                                           u"2:Constant Wide already specified as 4 registers not 1."}));
    EXPECT_STREQ(GrDdiGetConstantName(2), "levels");
    // An index that was not given out yields an empty string instead of null.
    EXPECT_STREQ(GrDdiGetConstantName(1000), "");
}

// Failed expectations in the child are not counted in the parent, so the child turns them into
// exit code 1 and the parent insists on 0.
TEST(GrMaterialConstant, Registry) {
    EXPECT_EXIT(
        {
            ConstantRegistry();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(GrMaterialDeathTest, BadLayersAreFatal) {
    GrTestLogToStderr();
    HGrTexture t = Texture(0xFFFFFFFF);
    // The first operation is a valid load, so the refusal must come from the 16 in the second
    // layer, which lies in the range reserved for effects.
    const uint32_t effectOps[] = {0, 16};
    EXPECT_DEATH(GrMaterialCreate(2, std::vector<HGrTexture>{t, t}.data(), effectOps, nullptr, nullptr, nullptr, 0, 0),
                 "texOp\\[layer\\] < GR_TEXOP_FIRST_EFFECT");
    // The identity flag alone leaves the layer with neither a texture nor an argument to apply,
    // which GrStageCheckLayers rejects as well.
    const uint32_t op = 0, identityOnly = GR_TEXFLAG_TEXTURE_IDENTITY;
    EXPECT_DEATH(GrMaterialCreate(1, &t, &op, &identityOnly, nullptr, nullptr, 0, 0), "GR_TEXFLAG_TEXTURE_IDENTITY");
    // GR_SORTS is one past the last valid order. Operation and texture are fine here, so the order
    // is what stops the call.
    EXPECT_DEATH(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, GR_SORTS), "sortOrder < GR_SORTS");
}
