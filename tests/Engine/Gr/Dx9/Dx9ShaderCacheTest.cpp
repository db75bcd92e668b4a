#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Fixture.h"
#include "Engine/Gr/Dx9/Dx9TestProgram.h"

namespace {

constexpr uint32_t FVF_NORMAL = D3DFVF_XYZ | D3DFVF_NORMAL;

class Dx9ShaderCacheTest : public Dx9Fixture {
protected:
    void SetUp() override {
        Create();
        m_cache = Context()->shaderCache;
        ASSERT_TRUE(m_cache);
        D3d9LogClear();
    }
    IDirect3DVertexShader9* Get(uint32_t key, unsigned bones = 0, int32_t program = -1) {
        return reinterpret_cast<IDirect3DVertexShader9*>(
            DdiShaderCacheGetVertexShader(m_cache, &m_map, &m_count, program, key, FVF_NORMAL, 0, nullptr, bones));
    }
    std::vector<uint32_t> MapIds() const {
        std::vector<uint32_t> ids;
        for (unsigned i = 0; i < m_count; ++i)
            ids.push_back(m_map[2 * i]);
        return ids;
    }
    DdiShaderCache* m_cache = nullptr;
    const uint32_t* m_map = nullptr;
    unsigned m_count = 0;
};

unsigned FallbackLines(LogQueue* log) {
    unsigned count = 0, type;
    while (const char16_t* line = LogQueueGet(log, &type))
        count += std::u16string(line) == u"Failed to create vertex shader, reducing complexity.\n";
    return count;
}

} // namespace

// One key, one Direct3D shader: the second request (even with another bone count) gets the same shader and map.
TEST_F(Dx9ShaderCacheTest, AKeyIsMadeOnce) {
    uint32_t key = VS_KEY_DIFFUSE | 1 | VS_HAZE_DEPTH << 6;
    IDirect3DVertexShader9* shader = Get(key, 2);
    ASSERT_TRUE(shader);
    const uint32_t* map = m_map;
    unsigned count = m_count;
    EXPECT_EQ(Get(key, 5), shader);
    EXPECT_EQ(m_map, map);
    EXPECT_EQ(m_count, count);
    EXPECT_EQ(D3d9LinesOf("CreateVertexShader").size(), 1u);
    // Another texture-generation word is another key.
    const uint32_t texGen[] = {11 | 3 << 4};
    EXPECT_NE(DdiShaderCacheGetVertexShader(m_cache, &m_map, &m_count, -1, key, FVF_NORMAL, 1, texGen, 0),
              reinterpret_cast<uintptr_t>(shader));
    EXPECT_EQ(D3d9LinesOf("CreateVertexShader").size(), 2u);
}

// A shader the device keeps refusing: 3, 2, 1 and 0 point lights, then 1 and 0 directional lights, then no haze,
// and then nothing; the key stays without a shader.
TEST_F(Dx9ShaderCacheTest, RefusedShadersWalkTheLadder) {
    LogQueue* log = LogQueueCreate(0);
    D3d9InjectForTest("CreateVertexShader", 0, D3DERR_INVALIDCALL);
    uint32_t key = VS_KEY_DIFFUSE | 2 | 3 << 3 | VS_HAZE_DEPTH << 6;
    EXPECT_FALSE(Get(key));
    EXPECT_EQ(m_count, 0u);
    EXPECT_EQ(FallbackLines(log), 7u);
    EXPECT_EQ(D3d9LinesOf("CreateVertexShader").size(), 7u);
    EXPECT_FALSE(Get(key));
    EXPECT_EQ(D3d9LinesOf("CreateVertexShader").size(), 7u);

    // Two refusals: the shader made has one point light, and the map only its constants.
    D3d9ClearInjectionsForTest();
    D3d9InjectForTest("CreateVertexShader", 1, D3DERR_INVALIDCALL);
    D3d9InjectForTest("CreateVertexShader", 2, D3DERR_INVALIDCALL);
    EXPECT_TRUE(Get(key | VS_KEY_HALVE));
    EXPECT_EQ(FallbackLines(log), 2u);
    std::vector<uint32_t> ids = MapIds();
    auto has = [&ids](uint32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    EXPECT_TRUE(has(31));
    EXPECT_FALSE(has(32));
    EXPECT_TRUE(has(16));
    EXPECT_TRUE(has(52));
    LogQueueDestroy(log);
}

// Programs are registered by content; a freed id is the next one given out.
TEST_F(Dx9ShaderCacheTest, ProgramsShareIdsByContent) {
    std::vector<uint8_t> pixel = Dx9TestProgram(Dx9TestPixelTokens(), {{2 | 1 << 16, "grLightAmbient"}});
    std::vector<uint8_t> same = pixel;
    std::vector<uint8_t> other = Dx9TestProgram(Dx9TestPixelTokens(1), {{2 | 1 << 16, "grLightAmbient"}});
    uint32_t id = DdiShaderCacheAddProgram(m_cache, pixel.data());
    EXPECT_EQ(DdiShaderCacheAddProgram(m_cache, same.data()), id);
    uint32_t otherId = DdiShaderCacheAddProgram(m_cache, other.data());
    EXPECT_NE(otherId, id);
    DdiShaderCacheReleaseProgram(m_cache, id);
    DdiShaderCacheReleaseProgram(m_cache, id);
    std::vector<uint8_t> third = Dx9TestProgram(Dx9TestPixelTokens(2));
    EXPECT_EQ(DdiShaderCacheAddProgram(m_cache, third.data()), id);
    DdiShaderCacheReleaseProgram(m_cache, id);
    DdiShaderCacheReleaseProgram(m_cache, otherId);
    EXPECT_DEATH(DdiShaderCacheReleaseProgram(m_cache, otherId), "record");
}

// A pixel program's map, sorted by id: built-in names by their id, other names as material constants.
TEST_F(Dx9ShaderCacheTest, PixelProgramsMapTheirConstants) {
    std::vector<uint8_t> data = Dx9TestProgram(
        Dx9TestPixelTokens(),
        {{5 | 1 << 16, "grCameraPosition"}, {3 | 2 << 16, "cacheTestTint"}, {0 | 1 << 16, "grLightAmbient"}});
    uint32_t id = DdiShaderCacheAddProgram(m_cache, data.data());
    auto* shader =
        reinterpret_cast<IDirect3DPixelShader9*>(DdiShaderCacheGetPixelShader(m_cache, &m_map, &m_count, id, 0, 0));
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->tokenCount, 5u);
    unsigned tint = SHADER_CONSTANTS + IDx9::Table()->callbacks.GrMaterialConstantRegisterEx("cacheTestTint", 2);
    ASSERT_EQ(m_count, 3u);
    EXPECT_EQ(std::vector<uint32_t>(m_map, m_map + 6),
              (std::vector<uint32_t>{6, 0 | 1 << 16, 47, 5 | 1 << 16, tint, 3 | 2 << 16}));
    // Made once.
    EXPECT_EQ(DdiShaderCacheGetPixelShader(m_cache, &m_map, &m_count, id, 0, 0), reinterpret_cast<uintptr_t>(shader));
    EXPECT_EQ(D3d9LinesOf("CreatePixelShader").size(), 1u);
    DdiShaderCacheReleaseProgram(m_cache, id);
}

// A bound vertex program has one entry whatever the draw state; releasing the program takes its entries along.
TEST_F(Dx9ShaderCacheTest, VertexProgramEntriesGoWithTheirProgram) {
    std::vector<uint8_t> data = Dx9TestProgram(Dx9TestVertexTokens(), {{0 | 4 << 16, "grWorldViewProj"}});
    uint32_t id = DdiShaderCacheAddProgram(m_cache, data.data());
    IDirect3DVertexShader9* shader = Get(VS_KEY_DIFFUSE | 3, 0, (int32_t)id);
    ASSERT_TRUE(shader);
    EXPECT_EQ(Get(2, 4, (int32_t)id), shader);
    EXPECT_EQ(MapIds(), std::vector<uint32_t>{5});
    unsigned live = D3d9LiveObjectsForTest();
    DdiShaderCacheReleaseProgram(m_cache, id);
    EXPECT_EQ(D3d9LiveObjectsForTest(), live - 1);
    EXPECT_EQ(DdiShaderCacheAddProgram(m_cache, data.data()), id);
    EXPECT_TRUE(Get(0, 0, (int32_t)id));
    EXPECT_EQ(D3d9LinesOf("CreateVertexShader").size(), 2u);
    DdiShaderCacheReleaseProgram(m_cache, id);
}
