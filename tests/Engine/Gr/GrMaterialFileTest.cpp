/*
 * Checks how materials come out of AMAT bytes, read from loose files or passed in memory: which
 * bytes are refused, what is logged, and what a back end then gets to see. The tests compose bytes
 * with AmatBuilder, hand them to Load or FromData, and ask Usable, after which the verdict is
 * settled. CLogCapture has to exist before the call whose lines are compared. The fixture opens a
 * default archive in a temporary directory and holds the handles until tear-down. TechniqueChoice
 * works on a bare program chunk, without a file or a material around it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTestAmat.h"
#include "Engine/Gr/GrTestDevice.h"
#include "Engine/Gr/GrTestLog.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace {

using Lines = std::vector<std::u16string>;

// Widens char by char without decoding, which is correct for the ASCII names and messages used
// here.
std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Material files as loose files and as files of a default archive.
class GrMaterialFileTest : public GrDeviceTestBase {
protected:
    CTempDir m_dir;
    HArchive m_archive = nullptr;
    // Textures and materials made through the helpers below; TearDown closes them, so a test must
    // not close one itself while it is still listed.
    std::vector<void*> m_handles;

    // The base class goes first, since the rest of the fixture works on top of its device.
    void SetUp() override {
        GrDeviceTestBase::SetUp();
        m_archive = FileOpenArchiveFile(m_dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
    }
    // Undoes SetUp in reverse: handles first, then the archive, and the device last, so that
    // nothing is closed after what it was made on.
    void TearDown() override {
        for (void* handle : m_handles)
            HandleClose(handle);
        CloseArchiveIdle(m_archive);
        GrDeviceTestBase::TearDown();
    }
    // Writes the bytes in binary mode, so none is translated, and closes the file before
    // returning, so a load sees the whole content. The result is the wide path that Load takes.
    std::u16string Put(const char* name, const AmatBytes& bytes) {
        FILE* file = fopen(m_dir.File(name).c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return m_dir.FileW(name);
    }
    HGrTexture Texture() {
        uint32_t white = 0xFFFFFFFF;
        m_handles.push_back(GrTextureCreateSolid(&white));
        return (HGrTexture)m_handles.back();
    }
    HGrMaterial Keep(HGrMaterial material) {
        m_handles.push_back(material);
        return material;
    }
    // The counts come from the vectors, so leaving out textures or transforms passes a count of
    // zero.
    HGrMaterial Load(const std::u16string& name, std::vector<HGrTexture> textures = {},
                     std::vector<int32_t> transforms = {}, uint32_t flags = 0) {
        return Keep(GrMaterialLoad(name.c_str(), (unsigned)textures.size(), textures.data(),
                                   (unsigned)transforms.size(), transforms.data(), flags));
    }
    HGrMaterial FromData(const AmatBytes& bytes, std::vector<HGrTexture> textures = {},
                         std::vector<int32_t> transforms = {}, uint32_t flags = 0) {
        return Keep(GrMaterialCreateFromData((unsigned)bytes.size(), bytes.data(), (unsigned)textures.size(),
                                             textures.data(), (unsigned)transforms.size(), transforms.data(), flags));
    }
    static CIGrMaterial* Ptr(HGrMaterial material) { return IGrMaterialResolve(material); }
    // Asking has an effect: it brings the material to its verdict. Tests about the state before
    // that must look first.
    static bool Usable(HGrMaterial material) { return GrMaterialIsUsable(Ptr(material)); }
    // The getter fills five values at once; the other four are dropped here.
    static uint32_t ShaderId(HGrMaterial material) {
        uint32_t shaderId, shaderFlags, textureSetId, materialFlags, sortOrder;
        GrMaterialGetDrawInfo(Ptr(material), &shaderId, &shaderFlags, &textureSetId, &materialFlags, &sortOrder);
        return shaderId;
    }
    // Asks as a back end does. The result points at the chunk's own header inside the bytes the
    // material holds, and is null if the file has no chunk with that tag.
    const uint8_t* Binary(HGrMaterial material, uint32_t tag) {
        uint32_t flags, renderTargets;
        unsigned count;
        const uint32_t* transforms;
        return static_cast<const uint8_t*>(
            Slots()->GrDdiShaderGetBinary(ShaderId(material), tag, &flags, &renderTargets, &count, &transforms));
    }
};

using GrMaterialFileDeathTest = GrMaterialFileTest;

// The smallest usual file. After 8 bytes of file header comes GRMT with 32 bytes, so DX9S starts
// at 40; the offsets patched or expected below rest on this layout.
AmatBytes Usual(const AmatGrmt& grmt = {}) {
    return AmatBuilder().Grmt(grmt).Dx9s({}).Bytes();
}

} // namespace

TEST_F(GrMaterialFileTest, AFileWithoutChunksIsReadyUntilValidated) {
    HGrMaterial material = Load(Put("empty.amat", AmatBuilder().Bytes()));
    // Must come before Usable: the same question is answered true here and false two lines further
    // down.
    EXPECT_TRUE(GrMaterialIsReady(material));
    EXPECT_FALSE(Usable(material));
    EXPECT_FALSE(GrMaterialIsReady(material));
    // Records that validation has run, not that it succeeded.
    EXPECT_TRUE(Ptr(material)->m_validated);
}

TEST_F(GrMaterialFileTest, DamagedFilesAreRefused) {
    AmatBytes overrun = AmatBuilder().Grmt({}).Bytes();
    // GRMT starts at 8 with its tag, so its size begins at 12, low byte first. The file is 8 + 32
    // = 40 bytes long, and a size of 64 would end at 72.
    overrun[12] = 0x40; // the GRMT size
    AmatBytes cut = Usual();
    // Leaves GRMT whole and takes the last three bytes from DX9S, so the walk gets past the first
    // chunk and stops at the second, at 40.
    cut.resize(cut.size() - 3);
    AmatBytes signature = Usual();
    signature[0] = 'B';
    struct Case {
        AmatBytes bytes;
        const char* reason;
    };
    // The first case has the right signature and is merely too short. The last reason breaks off
    // before the number because the size of DX9S depends on what the builder writes; the
    // comparison below covers just the prefix.
    const Case cases[] = {
        {{'A', 'M', 'A', 'T'}, "No or insufficient data"},
        {signature, "Incorrect signature"},
        {AmatBuilder().Version(3).Grmt({}).Bytes(), "Incorrect version"},
        {overrun, "Chunk 0x544d5247 at 8 has size 64 past the end"},
        {cut, "Chunk 0x53395844 at 40 has size "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A new name per case is needed because a name is read once and its data shared: with one
        // name, the later cases would get the bytes of the first.
        std::string name = "bad" + std::to_string(n++) + ".amat";
        std::u16string path = Put(name.c_str(), c.bytes);
        CLogCapture log;
        HGrMaterial material = Load(path);
        EXPECT_FALSE(Usable(material));
        Lines lines = log.Lines();
        // One refusal gives one line. The assertion also guards the access to lines[0].
        ASSERT_EQ(lines.size(), 1u);
        std::u16string expected = u"2:Failed to load material from '" + path + u"': " + Utf16(c.reason);
        EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
    }
    // Bytes in memory pass the same checks.
    CLogCapture log;
    EXPECT_FALSE(Usable(FromData(signature)));
    EXPECT_EQ(log.Lines(), Lines{u"2:Failed to load material from '(embedded)': Incorrect signature"});
}

TEST_F(GrMaterialFileTest, MissingFiles) {
    CLogCapture log;
    std::u16string path = m_dir.FileW("missing.amat");
    EXPECT_FALSE(Usable(Load(path)));
    // An archive file may still arrive: silent.
    char16_t idName[FILE_ID_PATH_CHARS];
    FileIdToPath(0x1234, idName);
    EXPECT_FALSE(Usable(Load(idName)));
    // The capture covers both loads, so this one line also proves that the id path logged nothing.
    EXPECT_EQ(log.Lines(), Lines{u"2:Material '" + path + u"' file not found"});
}

TEST_F(GrMaterialFileTest, OneNameIsReadOnceAndShared) {
    std::u16string path = Put("shared.amat", Usual());
    HGrMaterial first = Load(path);
    // The second load finds the record, pending or not, and never opens the file again.
    remove(m_dir.File("shared.amat").c_str());
    CLogCapture log;
    // The extra flag makes this a different request from the first, so the equal m_data below
    // shows that the file's data is shared, not merely that two equal materials are one object.
    HGrMaterial second = Load(path, {}, {}, GR_MATERIAL_DISABLE_CULLING);
    EXPECT_TRUE(Usable(first));
    EXPECT_TRUE(Usable(second));
    EXPECT_EQ(log.Lines(), Lines{});
    auto* a = static_cast<CIGrMaterialShaderBinary*>(Ptr(first)->m_shader);
    auto* b = static_cast<CIGrMaterialShaderBinary*>(Ptr(second)->m_shader);
    EXPECT_EQ(a->m_data, b->m_data);
}

// Usable is not called here, because it would settle the material itself and leave nothing for the
// poll to do.
TEST_F(GrMaterialFileTest, TheFramePollReadsPendingFiles) {
    HGrMaterial material = Load(Put("polled.amat", Usual()));
    CIGrMaterialData* data = static_cast<CIGrMaterialShaderBinary*>(Ptr(material)->m_shader)->m_data;
    // A file still held means the read is pending; without this the wait below could pass with
    // nothing to wait for.
    ASSERT_TRUE(data->m_file);
    // The condition does the work as well: each try ends a frame, and ending the frame is what
    // looks after pending files. The raw data pointer stays good because the material is kept
    // until TearDown.
    EXPECT_TRUE(WaitUntil([data] {
        GrDeviceEndFrame(nullptr);
        return data->m_hasData;
    }));
    EXPECT_EQ(data->m_bytes.Count(), (unsigned)Usual().size());
}

TEST_F(GrMaterialFileTest, HeaderChunk) {
    // grmt is what the file says and materialFlags what the caller adds; shaderSet lists bits that
    // must be present, while further bits may be set too.
    struct Case {
        AmatGrmt grmt;
        uint32_t materialFlags;
        unsigned sortOrder;
        uint32_t shaderSet;
    };
    // The file's sort code is translated, not copied: 12 becomes order 2, 4 becomes 7 and 8
    // becomes 11. The last case mixes file flags with caller flags, and both must leave their bits
    // in the same shader flags.
    const Case cases[] = {
        {{.sortCode = 12}, 0, 2, 0},
        {{.sortCode = 4}, 0, 7, 0},
        {{.sortCode = 8, .flags = 0x80 | 0x1}, 0, 11, GR_SHADER_TRANSLUCENT | 0x4000},
        {{.flags = 0x8 | 0x100}, GR_MATERIAL_DISABLE_CULLING | 0x4000, 2, 0x300000 | 0x400000 | 0x10 | 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortOrder);
        HGrMaterial material = FromData(Usual(c.grmt), {}, {}, c.materialFlags);
        uint32_t shaderId, shaderFlags, textureSetId, materialFlags, sortOrder;
        GrMaterialGetDrawInfo(Ptr(material), &shaderId, &shaderFlags, &textureSetId, &materialFlags, &sortOrder);
        EXPECT_TRUE(Usable(material));
        EXPECT_EQ(sortOrder, c.sortOrder);
        EXPECT_EQ(shaderFlags & c.shaderSet, c.shaderSet);
        EXPECT_EQ(shaderFlags & (GR_SHADER_CULL_CCW | GR_SHADER_CULL_CW), 0u); // the passes decide
    }
    CLogCapture log;
    EXPECT_FALSE(Usable(FromData(Usual({.texArrayRange = 9}))));
    // Three bytes of payload behind the 8-byte chunk header make the 11 bytes in the message: a
    // chunk's size includes its header.
    EXPECT_FALSE(Usable(FromData(AmatBuilder().Raw(AMAT_CHUNK_GRMT, {1, 0, 0}).Bytes())));
    EXPECT_EQ(log.Lines(),
              (Lines{u"1:Material texArrayRange 9 invalid.", u"1:Material GRMT chunk of 11 bytes too short."}));
}

// Some mismatches refuse the material and others are merely logged. Too few textures or transform
// indices refuse it; too many textures or differing texture types leave it usable.
TEST_F(GrMaterialFileTest, ValidationStopsAtTheFirstRefusal) {
    HGrTexture t = Texture();
    CLogCapture log;
    HGrMaterial shortTextures = FromData(Usual({.textureCount = 2}), {t});
    EXPECT_FALSE(Usable(shortTextures));
    EXPECT_EQ(Ptr(shortTextures)->m_sortOrder, 2u); // the file's order never came
    // Set after a refusal as well, so the flag alone does not tell whether the material can be
    // used.
    EXPECT_TRUE(Ptr(shortTextures)->m_validated);
    EXPECT_TRUE(Usable(FromData(Usual({.textureCount = 0, .sortCode = 0}), {t}))); // more textures do
    EXPECT_FALSE(Usable(FromData(Usual({.texTransformRange = 2}))));
    EXPECT_TRUE(Usable(FromData(Usual({.types = 0x1}))));
    // Four lines in the order of the calls, two of them from materials that are usable.
    EXPECT_EQ(log.Lines(),
              (Lines{u"1:Material expected 2 textures but got 1.", u"1:Material expected 0 textures but got 1.",
                     u"1:Material (embedded) expected 2 texture transform indices but got 0.",
                     u"1:Embedded material texture types 0x1 don't match collage 0x0!"}));
}

TEST_F(GrMaterialFileTest, RepeatedLinesWaitTenSeconds) {
    // Static, so that the lambda below can read it without a capture and serve as a plain
    // function.
    static unsigned s_ms;
    s_ms = 5000;
    LogSetTimeProc([] { return s_ms; });
    CLogCapture log;
    // No Usable call follows: for bytes in memory the line is already logged during creation.
    FromData(Usual({.textureCount = 1, .sortCode = 1}));
    FromData(Usual({.textureCount = 1, .sortCode = 2})); // other data, the same line
    // Moves the clock from 5000 to 15000, a full 10000 after the first line, so the third material
    // may log the same text again. The second one came at 5000 and was held back; the text
    // decides, not the material.
    s_ms += 10000;
    FromData(Usual({.textureCount = 1, .sortCode = 3}));
    // Takes the test's clock out again, or later tests would log against a time that stands still.
    LogSetTimeProc(nullptr);
    EXPECT_EQ(log.Lines(),
              (Lines{u"1:Material expected 1 textures but got 0.", u"1:Material expected 1 textures but got 0."}));
}

TEST_F(GrMaterialFileTest, ChunksForTheBackEnd) {
    // Puts a chunk with another tag between the two usual ones. It must be stepped over by its
    // size without making the file unusable.
    AmatBytes bytes = AmatBuilder().Grmt({}).Raw(0x41544144, {1, 2, 3}).Dx9s({}).Bytes();
    HGrMaterial material = FromData(bytes);
    EXPECT_TRUE(Usable(material));
    EXPECT_TRUE(Slots()->GrDdiShaderIsBinary(ShaderId(material)));
    const uint8_t* dx9s = Binary(material, AMAT_CHUNK_DX9S);
    ASSERT_TRUE(dx9s);
    const uint8_t* bytesHeld = static_cast<CIGrMaterialShaderBinary*>(Ptr(material)->m_shader)->m_data->m_bytes.Ptr();
    // File header 8, GRMT 32, and the extra chunk 8 + 3 = 11, so DX9S starts at 51. Chunks follow
    // one another without padding, and the back end gets a pointer into the held bytes instead of
    // a copy.
    EXPECT_EQ(dx9s - bytesHeld, 8 + 32 + 11);
    EXPECT_EQ(Binary(material, AMAT_CHUNK_GRSN), nullptr);

    // Without GRSN a back end asking for stages gets the default pass.
    unsigned counts[1] = {4}, last = 0;
    GrStageDef stages[4];
    uint32_t flags, renderTargets;
    EXPECT_FALSE(Slots()->GrDdiShaderGetPass(ShaderId(material), 0, counts, stages, &flags, &renderTargets, &last));
    // The count goes in as the room, 4, and comes back as the records written: one stage and its
    // terminator.
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(stages[0].argFlags, 0x10u);
}

TEST_F(GrMaterialFileTest, StagesFromTheLayerChunk) {
    // Layer 1 combines with the constant colour (file bits 0x1 and 0x4) and goes first.
    AmatBytes bytes = AmatBuilder()
                          .Grmt({.textureCount = 0, .texTransformRange = 2})
                          .Grsn({{.code = 0, .texArray = -7, .transform = 0x101, .texLayer = 4},
                                 {.code = 3, .texArray = 1, .transform = 5, .flags = 0x1 | 0x4, .texLayer = 6}})
                          .Bytes();
    // No textures are passed although the layers name 4 and 6: those numbers reach the stages as
    // the file has them. The two transforms are what the layers' indices are looked up in.
    HGrMaterial material = FromData(bytes, {}, {20, 21});
    EXPECT_TRUE(Usable(material));
    unsigned counts[1] = {8}, last = 0;
    GrStageDef stages[8];
    uint32_t flags, renderTargets;
    ASSERT_TRUE(Slots()->GrDdiShaderGetPass(ShaderId(material), 0, counts, stages, &flags, &renderTargets, &last));
    EXPECT_EQ(last, 1u);
    // Two layers and the terminator.
    ASSERT_EQ(counts[0], 3u);
    EXPECT_EQ(stages[0].argFlags, 0x101u);
    EXPECT_EQ(stages[0].colorOp, 3u);
    EXPECT_EQ(stages[0].texLayer, 6);
    EXPECT_EQ(stages[0].texArray, 1);
    EXPECT_EQ(stages[0].texTransform, -1); // index 5 is past the array
    EXPECT_EQ(stages[1].texLayer, 4);
    EXPECT_EQ(stages[1].texArray, -2); // other negative sets are the special set
    // The file's 0x101 selects entry 1 of {20, 21}.
    EXPECT_EQ(stages[1].texTransform, 21);
    EXPECT_EQ(stages[2].alphaOp, GR_TEXOPS);

    // Layer flags that a fixed-function material could not have make the chunk unusable.
    CLogCapture log;
    HGrMaterial identity = FromData(AmatBuilder().Grmt({}).Grsn({{.flags = 0x100000}}).Bytes());
    // The previous call replaced the room with its record count, 3, so it has to be set again.
    counts[0] = 8;
    EXPECT_FALSE(Slots()->GrDdiShaderGetPass(ShaderId(identity), 0, counts, stages, &flags, &renderTargets, &last));
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(GrMaterialFileTest, BrokenProgramChunksAreRefused) {
    // Builds a valid chunk with one sampler block, one constant and one sampler reference, then
    // applies a single change. Each case therefore breaks one thing and has a record there to
    // break.
    auto with = [](auto change) {
        AmatDx9s dx9s;
        dx9s.samplerStates = {{0x2, 1}};
        dx9s.shaders[0].constants = {{0x10000, "Levels"}};
        dx9s.techniques[0].passes[0].samplers = {0};
        change(dx9s);
        return dx9s;
    };
    struct Case {
        const char* name;
        AmatDx9s dx9s;
    };
    const Case cases[] = {
        {"technique record tag", with([](AmatDx9s& d) { d.techniques[0].tag = 0; })},
        {"pass record tag", with([](AmatDx9s& d) { d.techniques[0].passes[0].tag = 0; })},
        {"pixel program index", with([](AmatDx9s& d) { d.techniques[0].passes[0].pixelShader = 1; })},
        {"stage count above 7", with([](AmatDx9s& d) {
             // Both lists grow to 8 together, so they still agree in length and the count itself
             // is what breaks the rule.
             d.techniques[0].passes[0].stages.assign(8, 0);
             d.techniques[0].passes[0].transforms.assign(8, 0);
         })},
        {"constant without registers", with([](AmatDx9s& d) { d.shaders[0].constants[0].first = 0xFFFF; })},
        {"sampler block index", with([](AmatDx9s& d) { d.techniques[0].passes[0].samplers = {1}; })},
        {"state record count", with([](AmatDx9s& d) {
             d.samplerStates[0] = {0x3, 1};
         })},
    };
    // The unchanged chunk must pass, otherwise the refusals below would prove nothing about their
    // changes.
    AmatBytes good = AmatBuilder().Grmt({}).Dx9s(with([](AmatDx9s&) {})).Bytes();
    EXPECT_TRUE(Usable(FromData(good)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        HGrMaterial material = FromData(AmatBuilder().Grmt({}).Dx9s(c.dx9s).Bytes());
        EXPECT_FALSE(Usable(material));
        Lines lines = log.Lines();
        ASSERT_GE(lines.size(), 2u);
        // The error line, then a debug line naming the broken rule; the case's name is that rule.
        EXPECT_EQ(lines[0], u"2:Invalid shader data for " + Utf16(std::to_string(ShaderId(material))) + u".");
        std::u16string rule = u"0:" + Utf16(c.name) + u" at ";
        EXPECT_EQ(lines[1].substr(0, rule.size()), rule);
    }
    // An offset that leaves the chunk: the technique table.
    AmatBytes past = good;
    uint32_t far = 0x1000;
    // Byte 68 of the file is byte 28 of DX9S, which starts at 40. Copied bytewise because a
    // position in a byte vector need not be aligned for a 32-bit write.
    memcpy(&past[8 + 32 + 28], &far, 4);
    EXPECT_FALSE(Usable(FromData(past)));
}

TEST_F(GrMaterialFileTest, TechniqueChoice) {
    // Makes the chunk alone, with techniques in the given order. The version applies to the first
    // one, so names must not be empty; the others keep the builder's default.
    auto techniques = [](std::vector<std::string> names, uint16_t firstPixelVersion = 0x0200) {
        AmatDx9s dx9s;
        dx9s.techniques.clear();
        for (const std::string& name : names)
            dx9s.techniques.push_back({.name = name});
        dx9s.techniques[0].pixelVersion = firstPixelVersion;
        return AmatDx9sChunk(dx9s);
    };
    const uint16_t device[2] = {0x0200, 0x0200};
    struct Case {
        AmatBytes chunk;
        unsigned quality;
        const uint16_t* versions;
        int expected;
    };
    // Quality 3 takes high, 2 medium, 1 low, and 0 finds nothing. With a device at 0x0200, a first
    // technique needing 0x0300 is passed over: the next is taken, or -1 returned if there is none.
    // Null versions switch that comparison off.
    const Case cases[] = {
        {techniques({"high", "medium", "low"}), 3, nullptr, 0}, {techniques({"high", "medium", "low"}), 2, nullptr, 1},
        {techniques({"high", "medium", "low"}), 1, nullptr, 2}, {techniques({"high", "medium", "low"}), 0, nullptr, -1},
        {techniques({"high", "medium"}), 1, nullptr, 1}, // the last considered
        {techniques({"high", "medium"}, 0x0300), 3, device, 1}, {techniques({"high"}, 0x0300), 3, device, -1},
        {techniques({"high"}, 0x0300), 3, nullptr, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // The check comes first, as the choice is meant for a chunk that has passed it.
        ASSERT_TRUE(GrMaterialDx9sCheck(c.chunk.data(), 1));
        EXPECT_EQ(GrMaterialDx9sChooseTechnique(c.chunk.data(), c.quality, c.versions, 1), c.expected);
    }
    CLogCapture log;
    AmatBytes odd = techniques({"xtra", "low"});
    // An unknown name ends the search with its own index: 0 comes back although "low" at 1 would
    // suit quality 1. The 7 merely identifies the shader in the message.
    EXPECT_EQ(GrMaterialDx9sChooseTechnique(odd.data(), 1, nullptr, 7), 0);
    EXPECT_EQ(log.Lines(), Lines{u"2:Invalid shader technique name for 7."});
}

TEST_F(GrMaterialFileDeathTest, FlagsAFileCannotServeAreFatal) {
    // A death test matches what the dying process wrote to stderr, so the assertion text has to be
    // sent there.
    GrTestLogToStderr();
    std::u16string path = m_dir.FileW("any.amat");
    // The file does not exist, but that alone is just logged, as MissingFiles shows; the death
    // therefore comes from the flag.
    EXPECT_DEATH(GrMaterialLoad(path.c_str(), 0, nullptr, 0, nullptr, 0x8), "!\\(materialFlags & invalidFlags\\)");
}
