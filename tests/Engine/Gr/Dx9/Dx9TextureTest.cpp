/*
 * Tests how the Direct3D 9 layer makes, fills, shrinks, binds, reads and remakes textures. The
 * core's texture callbacks are replaced by functions that answer from a table of scripted textures
 * and note what they were asked to copy, release or register. A test scripts its ids, sends
 * command records or calls the texture functions directly, then compares the device's call log and
 * the context's state with what it expects. The script table and the notes are shared by the
 * callbacks and the tests, so they are emptied for each test, and CreateScripted has to run before
 * a command can see a script.
 */
#include <map>

#include "Engine/Gr/Dx9/Dx9Fixture.h"
#include "Engine/Gr/Img/Img.h"

namespace dx9_texture_test {

namespace {

// The core's textures by id; an id without a script is an 8 x 8 ARGB 8888 texture of one level.
struct ScriptTexture {
    unsigned type = DDI_TEXTURE_2D;
    unsigned width = 8;
    unsigned height = 8;
    unsigned levels = 1;
    uint32_t flags = 0;
    std::vector<uint32_t> formats = {GR_FORMAT_ARGB8888};
};
// Kept at file level because the callbacks that read and fill these capture nothing.
std::map<unsigned, ScriptTexture> s_textures;
std::vector<std::pair<unsigned, unsigned>> s_registered;
std::vector<unsigned> s_releasedBits;
std::vector<std::string> s_copies; // what the core was asked to copy

// Looks up with find rather than the index operator, so that asking for an unscripted id does not
// add it to the table. The default is static because a reference to it is returned.
const ScriptTexture& Script(unsigned id) {
    static const ScriptTexture s_default;
    auto found = s_textures.find(id);
    return found == s_textures.end() ? s_default : found->second;
}

// Each copy marks the first texel it writes with the texture id.
void Blt(unsigned id, void* dest, uint32_t format, unsigned pitch, unsigned level) {
    *(uint8_t*)dest = (uint8_t)id;
    s_copies.push_back("level " + std::to_string(level) + " format " + std::to_string(format) + " pitch " +
                       std::to_string(pitch));
}

// Marks one byte at the position given, at four bytes a texel: position 2, 3 with a pitch of 32 is
// byte 104. This suits only 32-bit formats. The note records the rectangle as left, top, right,
// bottom.
void BltLevels(unsigned id, void* const* levels, uint32_t, const unsigned pos[2], const unsigned size[2],
               const unsigned* pitches, const unsigned rect[4], unsigned levelCount) {
    ((uint8_t*)levels[0])[pos[1] * pitches[0] + pos[0] * 4] = (uint8_t)id;
    s_copies.push_back("rect " + std::to_string(rect[0]) + " " + std::to_string(rect[1]) + " " +
                       std::to_string(rect[2]) + " " + std::to_string(rect[3]) + " of " + std::to_string(size[0]) +
                       " x " + std::to_string(size[1]) + ", " + std::to_string(levelCount) + " levels");
}

class Dx9TextureTest : public Dx9Fixture {
protected:
    Dx9TextureTest() {
        s_textures.clear();
        s_registered.clear();
        s_releasedBits.clear();
        s_copies.clear();
    }
    // The callback table outlives the fixture, so the real callbacks go back in. The pointer is
    // null when a test never called CreateScripted.
    ~Dx9TextureTest() override {
        if (m_saved) IDx9::Table()->callbacks = *m_saved;
        delete m_saved;
    }
    // Creates the device, saves a copy of the whole callback table and then overrides just the
    // texture entries. Scripts may be added afterwards, since the callbacks look them up at each
    // call.
    void CreateScripted() {
        Create();
        m_saved = new GrDdiCallbacks(IDx9::Table()->callbacks);
        GrDdiCallbacks& gr = IDx9::Table()->callbacks;
        gr.GrDdiTextureGetType = [](unsigned id) { return Script(id).type; };
        gr.GrDdiTextureGetInfo = [](unsigned id, unsigned size[2], unsigned* levels, uint32_t* flags) {
            const ScriptTexture& texture = Script(id);
            size[0] = texture.width;
            size[1] = texture.height;
            *levels = texture.levels;
            *flags = texture.flags;
        };
        // The caller counts attempt up from 0 to walk the candidates, and false ends the walk.
        // With P8 and DXT1 scripted, attempt 0 gives P8, 1 gives DXT1 and 2 fails.
        gr.GrDdiTextureGetFormat = [](unsigned id, unsigned attempt, uint32_t* format, unsigned* bits) {
            const std::vector<uint32_t>& formats = Script(id).formats;
            if (attempt >= formats.size()) return false;
            *format = formats[attempt];
            *bits = ImgFmtGetBitCount((GrFormat)*format);
            return true;
        };
        gr.DdiTextureBlt = Blt;
        gr.DdiTextureCubeBlt = [](unsigned id, unsigned face, void* dest, uint32_t format, unsigned pitch,
                                  unsigned level) {
            // Blt adds the note, and the face is appended to that same note, so a cube copy is
            // still one entry.
            Blt(id, dest, format, pitch, level);
            s_copies.back() += " face " + std::to_string(face);
        };
        gr.DdiTextureBltLevels = BltLevels;
        gr.GrDdiTextureReleaseBits = [](unsigned id) { s_releasedBits.push_back(id); };
        gr.GrDdiRegisterId = [](unsigned, unsigned type, unsigned id) { s_registered.push_back({type, id}); };
        // Drops the calls made while creating the device, so a test's log starts with its own.
        D3d9LogClear();
    }
    // DDI_CMD_TEXTURES_USED with the ids.
    void Use(std::initializer_list<unsigned> ids) {
        Dx9Record record(DDI_CMD_TEXTURES_USED);
        record.Word((uint32_t)ids.size());
        for (uint32_t id : ids)
            record.Word(id);
        EXPECT_EQ(Dispatch(record), DDI_RESULT_OK);
    }
    // Null when the id has no texture object yet; looking it up does not make one.
    Dx9Texture* Texture(unsigned id) const { return static_cast<Dx9Texture*>(DdiTexFind(Context(), id)); }
    // Frames pass without drawing; the frame's texture bytes start again.
    void NextFrames(unsigned count) {
        // A count of 0 stays in the same frame and only clears the byte total.
        Context()->frameCounter += count;
        Context()->frameVideoMemory = 0;
    }
    // Returns the logged calls without their object prefix and empties the log. Tests also call it
    // just to discard what came before, and anything that reads the log directly must do so before
    // this.
    static std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const std::string& line : D3d9Lines())
            lines.push_back(D3d9WithoutObject(line));
        D3d9LogClear();
        return lines;
    }
    // Owned by the fixture; set by CreateScripted and freed in the destructor.
    GrDdiCallbacks* m_saved = nullptr;
};

// Nine levels are the full chain from 256 down to 1. At 32 bits a texel it counts as 256 * 256 * 4
// * 4 / 3 = 349525 bytes.
ScriptTexture Large(uint32_t flags = 0) {
    ScriptTexture texture;
    texture.width = texture.height = 256;
    texture.levels = 9;
    texture.flags = flags;
    return texture;
}

ScriptTexture Target(unsigned width = 8, unsigned height = 8) {
    ScriptTexture texture;
    texture.width = width;
    texture.height = height;
    texture.flags = DDI_TEXTURE_RENDER_TARGET;
    return texture;
}

} // namespace

TEST_F(Dx9TextureTest, ThePreloadListMakesAndUploadsItsTextures) {
    CreateScripted();
    Use({});
    EXPECT_EQ(Context()->texArray.Count(), 0u);
    s_textures[2].flags = DDI_TEXTURE_TRANSFER_DEVICE;
    s_textures[2].levels = 2;
    s_textures[2].formats = {GR_FORMAT_P8, GR_FORMAT_DXT1};
    Context()->frameVideoMemory = 0;
    // The first word is the number of ids, the other two are the ids 0 and 2. Id 0 is an ordinary
    // texture, not a mark for none.
    Dispatch(Dx9Record(DDI_CMD_TEXTURES_USED).Word(2).Word(0).Word(2));
    ASSERT_TRUE(Texture(0) && Texture(2));
    EXPECT_FALSE(Texture(1));
    EXPECT_EQ(s_registered, (std::vector<std::pair<unsigned, unsigned>>{{DDI_ID_TEXTURE, 0}, {DDI_ID_TEXTURE, 2}}));
    // The first candidate the device has, straight into the locked levels; a texture made in this frame adds
    // nothing to the frame's bytes.
    EXPECT_EQ(Texture(2)->format, (uint32_t)GR_FORMAT_DXT1);
    // The pitches follow from the formats: 8 texels of 4 bytes make 32, while DXT1 stores 8 bytes
    // for each 4 x 4 block, so 8 texels make 16 and the 4 x 4 level makes 8.
    EXPECT_EQ(s_copies, (std::vector<std::string>{"level 0 format 0 pitch 32", "level 0 format 15 pitch 16",
                                                  "level 1 format 15 pitch 8"}));
    // Only the texture flagged DDI_TEXTURE_TRANSFER_DEVICE has its source bits released after the
    // upload; texture 0 keeps them.
    EXPECT_EQ(s_releasedBits, std::vector<unsigned>{2});
    EXPECT_EQ(Texture(0)->texture->pool, D3DPOOL_MANAGED);
    // The top level at 4 bits a texel is 32 bytes, and the factor 4 / 3 stands for the smaller
    // levels: 128 / 3 gives 42 in whole numbers.
    EXPECT_EQ(Texture(2)->memory, 8u * 8 * 4 / 8 * 4 / 3);
    EXPECT_EQ(Context()->frameVideoMemory, 0u);
    // Used in a later frame, it counts once.
    NextFrames(1);
    // Texture 0 is listed twice but adds its bytes once. The last texture used ends up at the tail
    // of the list.
    Use({0, 0, 2});
    EXPECT_EQ(Context()->frameVideoMemory, Texture(0)->memory + Texture(2)->memory);
    EXPECT_EQ(Context()->texList.Tail(), Texture(2));
}

TEST_F(Dx9TextureTest, WhatTheDeviceCannotSampleBecomesAPlaceholder) {
    CreateScripted();
    // P8 is the only candidate and the device does not take it, so no format is left to choose.
    s_textures[1].formats = {GR_FORMAT_P8};
    s_textures[1].width = 64;
    s_textures[2] = s_textures[1];
    s_textures[2].type = DDI_TEXTURE_CUBE;
    Use({1, 2});
    std::vector<std::string> lines = Lines();
    // The last argument is the pool, 1 for managed. The placeholder ignores the scripted 64 x 8
    // size, and its memory is counted from its own 4 x 4 texels of 2 bytes.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CreateTexture(4, 4, 1, 0x0, A4R4G4B4, 1)"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CreateCubeTexture(4, 1, 0x0, A4R4G4B4, 1)"), 1);
    EXPECT_TRUE(s_copies.empty());
    EXPECT_EQ(Texture(1)->width, 4u);
    EXPECT_EQ(Texture(1)->memory, 4u * 4 * 2);
    D3DFORMAT format;
    uint32_t size[2];
    IDirect3DSurface9* surface;
    EXPECT_EQ(Dx9TexGetRenderSurface(Context(), 1, false, true, &format, size, &surface), DDI_RESULT_NOT_DONE);
}

TEST_F(Dx9TextureTest, TheDetailSettingLowersTheTopLevel) {
    CreateScripted();
    s_textures[1] = Large();
    s_textures[2] = Large(0x8); // one level more
    s_textures[3] = Large(0x10);
    s_textures[4].width = s_textures[4].height = 4;
    s_textures[4].levels = 3;
    Use({1, 2, 3, 4});
    DdiTexSetLodSetting(Context(), 2);
    std::vector<uint32_t> lods;
    for (unsigned id = 1; id <= 4; ++id)
        lods.push_back(Texture(id)->lod);
    // At setting 2 the plain texture drops two levels, flag 0x8 holds one of them back, flag 0x10
    // keeps the texture whole, and the 4 x 4 one is not lowered at all.
    EXPECT_EQ(lods, (std::vector<uint32_t>{2, 1, 0, 0}));
    EXPECT_EQ(Texture(1)->texture->lod, 2u);
    // Memory follows the level in use: two levels down from 256 leaves 64 x 64 as the top.
    EXPECT_EQ(Texture(1)->memory, 64u * 64 * 4 * 4 / 3);
    // Made under the setting, a texture starts at it.
    s_textures[5] = Large(0x8);
    Use({5});
    EXPECT_EQ(Texture(5)->lod, 1u);
    // Levels dropped for the setting do not count as budget reductions; this counter is for those
    // alone.
    EXPECT_EQ(Context()->texReducedCount, 0u);
}

// Over budget, at most four of the frame's textures lose a level; a level comes back one texture at a time,
// more than 600 frames after the last reduction and with 1 MiB to spare.
TEST_F(Dx9TextureTest, TheBudgetReducesAndRestores) {
    CreateScripted();
    for (unsigned id = 1; id <= 6; ++id)
        s_textures[id] = Large();
    s_textures[7] = Large(0x20); // kept out of the budget
    auto useAll = [&] { Use({1, 2, 3, 4, 5, 6, 7}); };
    auto lods = [&] {
        unsigned reduced = 0;
        for (unsigned id = 1; id <= 7; ++id)
            reduced += Texture(id)->lod;
        return reduced;
    };
    useAll();
    // The first use makes the textures, which adds nothing to the frame's bytes. Only a second
    // frame gives the full total of seven.
    NextFrames(1);
    useAll();
    // One level down is half the size but a quarter of the memory: 87381 bytes against 349525.
    const uint32_t full = Texture(1)->memory, half = DdiTexMemory(Texture(1), 1);
    ASSERT_EQ(Context()->frameVideoMemory, 7 * full);
    Context()->adapter.videoMemory = 1000000;
    Dx9TexManageBudget(Context(), 0);
    // Seven textures need 2446675 bytes against a budget of 1000000. Four reductions still leave
    // 1398099, yet the pass stops there, which shows the limit of four.
    EXPECT_EQ(lods(), 4u);
    EXPECT_EQ(Texture(7)->lod, 0u);
    EXPECT_EQ(Context()->texReducedCount, 4u);
    uint32_t reduction = Context()->texLastReduction;

    // Other memory of 7/8 of the budget or more leaves the textures alone.
    Context()->adapter.videoMemory = 100000000;
    NextFrames(1);
    useAll();
    Dx9TexManageBudget(Context(), 87500000);
    uint64_t used = 3ull * full + 4ull * half;
    ASSERT_EQ(Context()->frameVideoMemory, used);
    // Restoring a level costs 349525 - 87381 = 262144 bytes, and only 100000 are left beyond the 1
    // MiB reserve. The 700 frames that follow rule out the waiting time as the cause.
    Context()->adapter.videoMemory = (uint32_t)(used + 1048576 + 100000); // room, but not for a whole level
    NextFrames(700);
    useAll();
    Dx9TexManageBudget(Context(), 0);
    EXPECT_EQ(lods(), 4u);
    Context()->adapter.videoMemory = 100000000;
    // Exactly 600 frames after the reduction is still too early, although there is plenty of room.
    // One frame later a single texture gets its level back.
    Context()->frameCounter = reduction + 600;
    NextFrames(0);
    useAll();
    Dx9TexManageBudget(Context(), 0);
    EXPECT_EQ(lods(), 4u);
    NextFrames(1);
    useAll();
    Dx9TexManageBudget(Context(), 0);
    EXPECT_EQ(lods(), 3u);
    EXPECT_EQ(Context()->texReducedCount, 3u);
}

TEST_F(Dx9TextureTest, TheFormatProbeFollowsTheAdapter) {
    CreateScripted();
    struct Case {
        uint32_t compat;
        bool argb, dxt1, targets, argbTarget, depthTexture;
        unsigned targetChecks;
    };
    // The last number is how many target and depth format queries the probe should make; with
    // COMPAT_TEXTURE_FLAG_1000 it makes none. COMPAT_TEXTURE_FLAG_8000 takes ARGB 8888 away but
    // leaves DXT1 and the depth texture.
    const Case cases[] = {
        {0, true, true, true, true, true, 22},
        {COMPAT_TEXTURE_FLAG_8000, false, true, true, false, true, 19},
        {COMPAT_TEXTURE_FLAG_1000, true, true, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compat);
        Context()->adapter.compatFlags = c.compat;
        // Cleared so that the bit found afterwards was set by this probe and not left over from an
        // earlier one.
        Context()->adapter.caps &= ~DDI_CAPS_DEPTH_TEXTURE;
        D3d9LogClear();
        Dx9TexProbeFormats(Context());
        const uint32_t textures = Context()->texSupported, targets = Context()->texSupportedRenderTargets;
        EXPECT_EQ((textures & 1u << GR_FORMAT_ARGB8888) != 0, c.argb);
        EXPECT_EQ((textures & 1u << GR_FORMAT_DXT1) != 0, c.dxt1);
        EXPECT_FALSE(textures & 1u << GR_FORMAT_RGB888);
        EXPECT_FALSE(textures & 1u << GR_FORMAT_P8);
        EXPECT_EQ((targets & 1u << GR_FORMAT_ARGB8888) != 0, c.argbTarget);
        EXPECT_EQ((targets & 1u << GR_FORMAT_INTZ) != 0, c.depthTexture);
        EXPECT_EQ((Context()->adapter.caps & DDI_CAPS_RENDER_TARGETS) != 0, c.targets);
        EXPECT_EQ((Context()->adapter.caps & DDI_CAPS_RENDER_TARGETS_ALPHA) != 0, c.targets);
        EXPECT_EQ((Context()->adapter.caps & DDI_CAPS_DEPTH_TEXTURE) != 0, c.depthTexture);
        unsigned checks = 0;
        // Counts the queries for 2D textures, resource type 3, with usage 0x1 for render targets
        // or 0x2 for depth stencils. Plain sampling queries are left out.
        for (const std::string& line : D3d9LinesOf("CheckDeviceFormat"))
            checks += line.find(", 0x1, 3, ") != std::string::npos || line.find(", 0x2, 3, ") != std::string::npos;
        EXPECT_EQ(checks, c.targetChecks);
    }
    // A result the probe does not expect is fatal.
    Context()->adapter.compatFlags = 0;
    // D3DERR_NOTAVAILABLE is the normal answer for a missing format, so a different error is
    // needed to trip the assertion.
    D3d9InjectForTest("CheckDeviceFormat", 1, D3DERR_INVALIDCALL);
    EXPECT_DEATH(Dx9TexProbeFormats(Context()), "\\(result == D3D_OK\\) \\|\\| \\(result == D3DERR_NOTAVAILABLE\\)");
}

// A changed rectangle of a render target goes through one system-memory copy, made once and kept.
TEST_F(Dx9TextureTest, RegionUpdatesOfDefaultPoolTexturesGoThroughTheirStaging) {
    CreateScripted();
    s_textures[3] = Target();
    Use({3});
    Dx9Texture* texture = Texture(3);
    ASSERT_TRUE(texture->texture);
    EXPECT_EQ(texture->texture->pool, D3DPOOL_DEFAULT);
    EXPECT_TRUE(s_copies.empty());
    std::string name = "T" + std::to_string(texture->texture->serial);

    Lines();
    // The words are the id, then left, top, right and bottom. The right edge of 20 lies outside
    // the 8 texel width and is clipped to 8 in the calls below.
    Dispatch(Dx9Record(DDI_CMD_TEXTURE_CHANGED).Word(3).Word(2).Word(3).Word(20).Word(5));
    ASSERT_TRUE(texture->staging);
    std::string staging = "T" + std::to_string(texture->staging->serial);
    // The staging texture sits in the system-memory pool, 2. Its lock passes 0x8000 to leave the
    // dirty region alone, so the explicit dirty rectangle decides what UpdateTexture moves.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "CreateTexture(8, 8, 1, 0x0, A8R8G8B8, 2)", "LockRect(" + staging + ", 0, 0, null, 0x8000)",
                           "UnlockRect(" + staging + ", 0, 0)", "AddDirtyRect(" + staging + ", {2, 3, 8, 5})",
                           "UpdateTexture(" + staging + ", " + name + ")"}));
    EXPECT_EQ(s_copies, std::vector<std::string>{"rect 2 3 8 5 of 8 x 8, 1 levels"});
    const IDirect3DSurface9* level = texture->texture->Level(0, 0);
    // The mark is looked for in the render target itself, at row 3 and texel 2, which proves that
    // the staging contents arrived there.
    EXPECT_EQ(level->bits[3 * level->pitch + 2 * 4], 3);
    // Kept for the next one; an empty rectangle does nothing.
    Dispatch(Dx9Record(DDI_CMD_TEXTURE_CHANGED).Word(3).Word(0).Word(0).Word(1).Word(1));
    // Reads the log before Lines empties it. No new CreateTexture means the first staging texture
    // was reused.
    EXPECT_TRUE(D3d9LinesOf("CreateTexture").empty());
    Lines();
    // Left and right are both 4, so the width is zero.
    Dispatch(Dx9Record(DDI_CMD_TEXTURE_CHANGED).Word(3).Word(4).Word(0).Word(4).Word(8));
    EXPECT_TRUE(Lines().empty());

    // A managed texture is updated in place.
    Use({4});
    std::string managed = "T" + std::to_string(Texture(4)->texture->serial);
    Lines();
    Dispatch(Dx9Record(DDI_CMD_TEXTURE_CHANGED).Word(4).Word(1).Word(1).Word(2).Word(2));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"LockRect(" + managed + ", 0, 0, null, 0x8000)",
                                                 "UnlockRect(" + managed + ", 0, 0)",
                                                 "AddDirtyRect(" + managed + ", {1, 1, 2, 2})"}));
}

TEST_F(Dx9TextureTest, RenderTargetsAreReadThroughTheirStaging) {
    CreateScripted();
    s_textures[3] = Target(16, 8);
    D3DFORMAT format;
    uint32_t size[2];
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(Dx9TexGetRenderSurface(Context(), 3, false, true, &format, size, &surface), DDI_RESULT_OK);
    EXPECT_EQ(surface, Texture(3)->texture->Level(0, 0));
    EXPECT_EQ(format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(size[0], 16u);
    EXPECT_EQ(size[1], 8u);
    // Written straight into the target's memory, so that finding it in the staging surface proves
    // the pixels were copied.
    surface->bits[0] = 0x42;
    ASSERT_EQ(Dx9TexGetRenderSurface(Context(), 3, true, false, &format, size, &surface), DDI_RESULT_OK);
    ASSERT_TRUE(Texture(3)->staging);
    EXPECT_EQ(surface, Texture(3)->staging->Level(0, 0));
    EXPECT_EQ(surface->bits[0], 0x42);

    struct Case {
        HRESULT result;
        unsigned status;
    };
    // Each failure hands back a null surface, but the status differs. D3DERR_INVALIDCALL even
    // reports DDI_RESULT_OK, so a caller has to test the surface as well as the status.
    for (const Case& c : {Case{D3DERR_DEVICELOST, DDI_RESULT_LOST}, Case{D3DERR_NOTAVAILABLE, DDI_RESULT_NOT_DONE},
                          Case{D3DERR_INVALIDCALL, DDI_RESULT_OK}, Case{D3DERR_DRIVERINTERNALERROR, 3u}}) {
        SCOPED_TRACE(c.status);
        D3d9InjectForTest("GetRenderTargetData", 1, c.result);
        EXPECT_EQ(Dx9TexGetRenderSurface(Context(), 3, true, false, &format, size, &surface), c.status);
        EXPECT_FALSE(surface);
    }
    EXPECT_TRUE(Context()->driverError);

    // DDI_CMD_READ_BACK on the target hands its pixels over, or none when the copy fails.
    struct Seen {
        unsigned calls = 0;
        uint8_t first = 0;
        bool pixels = false;
    } seen;
    // The user pointer carries the address of seen, as the callback captures nothing. That object
    // is local and checked right after the dispatch, so the callback has to run before Dispatch
    // returns.
    DdiReadBackProc proc = [](void* user, uint32_t, const unsigned*, const void* pixels, uint32_t, const unsigned*,
                              unsigned) {
        Seen* s = (Seen*)user;
        ++s->calls;
        s->pixels = pixels != nullptr;
        if (pixels) s->first = *(const uint8_t*)pixels;
    };
    Dx9Record readBack = Dx9Record(DDI_CMD_READ_BACK).Address((void*)proc).Word(0).Word(0).Word(0).Address(&seen);
    // Read-back takes its pixels from the current render target, so texture 3 is made current
    // first and released again after the checks.
    ASSERT_EQ(Dispatch(Dx9Record(DDI_CMD_RENDER_TARGET).Word(3).Word(DDI_INVALID_ID).Word(0)), DDI_RESULT_OK);
    EXPECT_EQ(Dispatch(readBack), DDI_RESULT_OK);
    EXPECT_EQ(seen.calls, 1u);
    EXPECT_TRUE(seen.pixels);
    EXPECT_EQ(seen.first, 0x42);
    // The command still succeeds and the callback is still called once, but with null pixels, so a
    // caller waiting for its answer gets one.
    D3d9InjectForTest("GetRenderTargetData", 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(Dispatch(readBack), DDI_RESULT_OK);
    EXPECT_EQ(seen.calls, 2u);
    EXPECT_FALSE(seen.pixels);
    Dispatch(Dx9Record(DDI_CMD_RENDER_TARGET).Word(DDI_INVALID_ID).Word(DDI_INVALID_ID).Word(1));

    // Without a staging texture there is nothing to read, and nothing to update through.
    s_textures[4] = Target();
    Use({4});
    // Injected after texture 4 exists, so just its staging texture fails. The count of 0 keeps the
    // failure in force for both attempts below, the read and the update.
    D3d9InjectForTest("CreateTexture", 0, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Dx9TexGetRenderSurface(Context(), 4, true, false, &format, size, &surface),
              DDI_RESULT_OUT_OF_VIDEO_MEMORY);
    Lines();
    Dispatch(Dx9Record(DDI_CMD_TEXTURE_CHANGED).Word(4).Word(0).Word(0).Word(8).Word(8));
    // The log ends at the failed creation: nothing is locked and no UpdateTexture follows.
    EXPECT_EQ(Lines(), std::vector<std::string>{"CreateTexture(8, 8, 1, 0x0, A8R8G8B8, 2) = 0x8876017c"});
}

TEST_F(Dx9TextureTest, OutOfVideoMemory) {
    CreateScripted();
    // A render target tries again with the managed textures evicted and the buffers gone.
    ASSERT_TRUE(DdiBufferAllocate(Context(), true, 12, 1, false));
    s_textures[1] = Target();
    D3d9InjectForTest("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    Use({1});
    std::vector<std::string> lines = Lines();
    auto evict = std::find(lines.begin(), lines.end(), "EvictManagedResources()");
    ASSERT_NE(evict, lines.end());
    // The retry comes right after the eviction, with the same arguments: usage 0x1 for a render
    // target and pool 0, the default pool. Only one failure was injected, so this one succeeds.
    EXPECT_EQ(*(evict + 1), "CreateTexture(8, 8, 1, 0x1, A8R8G8B8, 0)");
    EXPECT_FALSE(Context()->bufferAllocator);
    EXPECT_TRUE(Texture(1)->texture);

    // Another texture stays without one: it binds as nothing and hands out no surface.
    D3d9InjectForTest("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    // An ordinary texture gets no second attempt. Its object exists and its id is registered, but
    // its device texture is null, which the calls after this must cope with.
    Use({2});
    ASSERT_TRUE(Texture(2));
    EXPECT_FALSE(Texture(2)->texture);
    EXPECT_EQ(s_registered.back(), (std::pair<unsigned, unsigned>{DDI_ID_TEXTURE, 2}));
    D3DFORMAT format;
    uint32_t size[2];
    IDirect3DSurface9* surface;
    EXPECT_EQ(Dx9TexGetRenderSurface(Context(), 2, false, false, &format, size, &surface),
              DDI_RESULT_OUT_OF_VIDEO_MEMORY);
    const uint32_t ids[] = {2};
    Lines();
    DdiTexBindStages(Context(), 1, ids, 1.0f);
    EXPECT_TRUE(D3d9LinesOf("SetTexture").empty());
}

TEST_F(Dx9TextureTest, StagesBindWhatChanged) {
    CreateScripted();
    const uint32_t first[] = {1, 2}, second[] = {1, DDI_INVALID_ID}, third[] = {3};
    // No preload list was sent, so binding itself makes the textures.
    DdiTexBindStages(Context(), 2, first, 5.0f);
    DdiTexBindStages(Context(), 2, second, 2.0f);
    DdiTexBindStages(Context(), 1, third, 7.0f);
    std::vector<std::string> lines;
    for (const std::string& line : D3d9LinesOf("SetTexture"))
        lines.push_back(line.substr(0, line.find(',')));
    // The first bind sets stage 1 before stage 0. The second leaves stage 0 alone, since texture 1
    // is already there, and clears stage 1. The third changes only stage 0.
    EXPECT_EQ(lines, (std::vector<std::string>{"SetTexture(1", "SetTexture(0", "SetTexture(1", "SetTexture(0"}));
    EXPECT_EQ(Device()->texture[0], Texture(3)->texture);
    EXPECT_FALSE(Device()->texture[1]);
    // The smallest priority of the frame is kept; a new frame starts over.
    DdiTexBindStages(Context(), 1, first, 2.0f);
    // Putting texture 3 on the stage in between makes each bind of texture 1 a real change. Its
    // priorities this frame are 5, 2, 2 and 4, so 2 remains.
    DdiTexBindStages(Context(), 1, third, 7.0f);
    DdiTexBindStages(Context(), 1, first, 4.0f);
    EXPECT_EQ(Texture(1)->priority, 2.0f);
    NextFrames(1);
    DdiTexBindStages(Context(), 1, third, 9.0f);
    DdiTexBindStages(Context(), 1, first, 9.0f);
    EXPECT_EQ(Texture(1)->priority, 9.0f);

    // A texture that goes while bound leaves its stage empty: the id made anew binds again.
    Dispatch(Dx9Record(DDI_CMD_DESTROY_ID).Word(DDI_ID_TEXTURE).Word(1));
    EXPECT_FALSE(Device()->texture[0]);
    // Binding makes texture 1 again under the same id. Had the stage still been remembered as
    // holding id 1, this could pass for no change and set nothing.
    DdiTexBindStages(Context(), 1, first, 9.0f);
    EXPECT_EQ(Device()->texture[0], Texture(1)->texture);
    DdiTexUnbindStages(Context());
    EXPECT_FALSE(Device()->texture[0]);
    EXPECT_EQ(Context()->texStages.Count(), 0u);
}

// A lost device gives back what lives in video memory alone before its reset and makes it again afterwards.
TEST_F(Dx9TextureTest, ALostDeviceRemakesItsDefaultPoolObjects) {
    CreateScripted();
    s_textures[1] = Target();
    Use({1, 2});
    ASSERT_TRUE(DdiBufferAllocate(Context(), true, 12, 1, false));
    // Kept to show later that the managed texture is the same object after the reset and was not
    // made again.
    IDirect3DBaseTexture9* managed = Texture(2)->texture;
    D3d9InjectForTest("Present", 1, D3DERR_DEVICELOST);
    Entry({Dx9Record(DDI_CMD_END_FRAME).Word(0)});
    ASSERT_TRUE(Context()->devLost);
    Lines();
    // The entry after the loss restores the device before it reports success, so the caller sees
    // no error.
    EXPECT_EQ(Entry({Dx9Record(DDI_CMD_CLEAR).Word(1).Word(0)}), DDI_RESULT_OK);
    EXPECT_FALSE(Context()->devLost);
    std::vector<std::string> lines = Lines();
    // A prefix test: rfind from position 0 returns 0 only for a line that starts with the text.
    auto reset = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !l.rfind("Reset(", 0); });
    ASSERT_NE(reset, lines.end());
    // The log adds " = " and a code to a failed call, so its absence means the reset succeeded.
    // Direct3D 9 refuses a reset while default-pool resources are still held.
    EXPECT_EQ(reset->find(" = "), std::string::npos) << *reset;
    // Searches from the reset onward, so the target's first creation cannot satisfy it.
    EXPECT_NE(std::find(reset, lines.end(), "CreateTexture(8, 8, 1, 0x1, A8R8G8B8, 0)"), lines.end());
    EXPECT_TRUE(Texture(1)->texture);
    EXPECT_EQ(Texture(2)->texture, managed);
    // The buffers are given up as well but, unlike the render target, not remade at once.
    EXPECT_FALSE(Context()->bufferAllocator);
}

} // namespace dx9_texture_test
