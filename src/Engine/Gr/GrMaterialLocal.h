// Material objects for the graphics modules: materials, texture sets, shaders of the four kinds, programs and
// their constant names, and the data of material files. Every kind is interned: its table holds no reference,
// so an object leaves its table when its last owner lets go. Interactive thread only.
#pragma once
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTextureLocal.h"

class CIGrMaterialFile;

// Shader flags the table compares; the others follow from the stages and are set when a shader is finished.
constexpr uint32_t GR_SHADER_FLAGS_IDENTITY = 0xB381B9FE;
enum : uint32_t {
    GR_SHADER_CULL_CCW = 0x4,
    GR_SHADER_CULL_CW = 0x8,
    GR_SHADER_CULL_NONE = 0x10,
    GR_SHADER_TRANSLUCENT = 0x4000000,
};

// Names of a program's constants, each a copy.
class CIGrMaterialConstants : public HandleObject {
public:
    ~CIGrMaterialConstants() override;
    TArray<char*> m_names;
    THashLink<CIGrMaterialConstants> m_link;
};

// A vertex (kind 0, id kind 8) or pixel (kind 1, id kind 9) program.
class CIGrMaterialProgram : public GrIdObject {
public:
    CIGrMaterialProgram() : GrIdObject(DDI_IDS) {}
    ~CIGrMaterialProgram() override;
    TArray<uint8_t> m_bytecode;
    uint32_t m_kind = 0;
    CIGrMaterialConstants* m_constants = nullptr; // may be null
    THashLink<CIGrMaterialProgram> m_link;
};

// The textures of a material, in layer order, as the back ends bind them (id kind 0).
class CIGrMaterialTextures : public GrIdObject {
public:
    CIGrMaterialTextures() : GrIdObject(DDI_IDS) {}
    ~CIGrMaterialTextures() override;
    // The texture ids again when copy-on-write may have replaced data behind a handle.
    void RefreshIds();

    TArray<IGrTexture*> m_texture; // one reference each
    TArray<uint32_t> m_textureId;
    uint32_t m_copyCount = 0;
    uint32_t m_cubeBits = 0; // bit n: texture n is a cube
    bool m_allReady = false;
    THashLink<CIGrMaterialTextures> m_link;
};

// The bytes of one material file or blob, shared by every binary shader over it.
class CIGrMaterialData : public HandleObject {
public:
    ~CIGrMaterialData() override;
    TArray<uint8_t> m_bytes;
    bool m_hasData = false;             // loaded, or given up (then empty)
    CIGrMaterialFile* m_file = nullptr; // null for data given in memory and for a file that was missing
    uint32_t m_layerMask[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}; // by quality level
    THashLink<CIGrMaterialData> m_link;                                         // data given in memory only
};

// One per material file name, for the rest of the run; the file is open while its contents are awaited.
class CIGrMaterialFile {
public:
    char16_t* m_name;
    HFile m_file = nullptr;
    CIGrMaterialData* m_data; // one reference
    THashLink<CIGrMaterialFile> m_nameLink;
    TLink<CIGrMaterialFile> m_pendingLink;
};

enum : unsigned {
    GR_SHADER_BINARY,
    GR_SHADER_PASSES,
    GR_SHADER_FIXED,
    GR_SHADER_PROGRAM,
};

// The stages and passes of a material (id kind 7), immutable once finished.
class CIGrMaterialShader : public GrIdObject {
public:
    explicit CIGrMaterialShader(unsigned kind) : GrIdObject(DDI_IDS), m_kind(kind) {}
    ~CIGrMaterialShader() override;

    // The records of one pass: on entry stageCount[pass] is the room of the buffer, on success the records
    // written, terminator included. False when the pass cannot be produced.
    virtual bool GetPass(unsigned pass, unsigned* stageCount, GrStageDef* stages, unsigned* last) = 0;
    // The layers used at a quality level 0..3.
    virtual uint32_t GetValue(unsigned) const { return 0xFFFFFFFF; }
    bool IsBinary() const { return m_kind == GR_SHADER_BINARY; }

    unsigned m_kind;
    uint32_t m_flags = 0;
    uint32_t m_renderTargetBits = 0;
    uint32_t m_texArrayRange = 0;
    uint32_t m_texTransformRange = 0;
    THashLink<CIGrMaterialShader> m_link;
};

// Layers turned into passes by the stage builder.
class CIGrMaterialShaderFixed : public CIGrMaterialShader {
public:
    CIGrMaterialShaderFixed() : CIGrMaterialShader(GR_SHADER_FIXED) {}
    bool GetPass(unsigned pass, unsigned* stageCount, GrStageDef* stages, unsigned* last) override;

    TArray<uint32_t> m_texOp;
    TArray<int32_t> m_texArray;
    TArray<uint32_t> m_texFlags;
    TArray<int32_t> m_texTransform;
};

// Stored passes: explicit ones, or one per program (whose terminators name the programs).
class CIGrMaterialShaderPasses : public CIGrMaterialShader {
public:
    explicit CIGrMaterialShaderPasses(unsigned kind) : CIGrMaterialShader(kind) {}
    ~CIGrMaterialShaderPasses() override;
    bool GetPass(unsigned pass, unsigned* stageCount, GrStageDef* stages, unsigned* last) override;

    TArray<uint32_t> m_recordCount; // per pass, terminator included
    TArray<GrStageDef> m_records;
    TArray<CIGrMaterialProgram*> m_programs; // one reference each
};

// A material file's stages, read from its data on demand.
class CIGrMaterialShaderBinary : public CIGrMaterialShader {
public:
    CIGrMaterialShaderBinary() : CIGrMaterialShader(GR_SHADER_BINARY) {}
    ~CIGrMaterialShaderBinary() override;
    bool GetPass(unsigned pass, unsigned* stageCount, GrStageDef* stages, unsigned* last) override;
    uint32_t GetValue(unsigned n) const override { return m_data->m_layerMask[n & 3]; }

    CIGrMaterialData* m_data = nullptr; // one reference
    TArray<int32_t> m_texTransform;
};

class CIGrMaterial : public HandleObject {
public:
    ~CIGrMaterial() override;

    CIGrMaterialTextures* m_textures; // one reference
    uint32_t m_flags;
    bool m_validated;
    CIGrMaterialShader* m_shader; // one reference
    uint32_t m_sortOrder;
    bool m_usable = true;
    THashLink<CIGrMaterial> m_link;
};

CIGrMaterial* IGrMaterialResolve(HGrMaterial material);
// Each checks a material file's material against its file first, when it was not yet.
bool GrMaterialIsUsable(CIGrMaterial* material);
void GrMaterialGetDrawInfo(CIGrMaterial* material, uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* textureSetId,
                           uint32_t* materialFlags, uint32_t* sortOrder);

// Material makers without handles.
CIGrMaterial* GrMaterialCreateInternal(unsigned layerCount, IGrTexture* const* textures, const uint32_t* texOps,
                                       const uint32_t* texFlags, const int32_t* texArray, const int32_t* texTransform,
                                       uint32_t flags, unsigned sortOrder);
int32_t GrMaterialGetTexArrayRange(CIGrMaterial* material);
int32_t GrMaterialGetTexTransformRange(CIGrMaterial* material);
bool GrMaterialIsReady(CIGrMaterial* material);
void GrMaterialMarkTexturesUsed(CIGrMaterial* material, unsigned deviceIndex, unsigned quality, float depth);

// Shader makers; each gives the shared shader with one reference for the caller.
CIGrMaterialShader* GrMaterialShaderCreateFixed(unsigned layerCount, uint32_t renderTargetBits, const uint32_t* texOps,
                                                const uint32_t* texFlags, const int32_t* texArray,
                                                const int32_t* texTransform, uint32_t shaderFlags);
CIGrMaterialShader* GrMaterialShaderCreatePasses(unsigned passCount, const uint32_t* bufferOp,
                                                 const unsigned* stageCount, unsigned stageTotalCount,
                                                 const int32_t* texLayer, const uint32_t* argFlags,
                                                 const uint32_t* texColorOp, const uint32_t* texAlphaOp,
                                                 const uint32_t* texFlags, const int32_t* texArray,
                                                 const int32_t* texTransform, uint32_t shaderFlags,
                                                 uint32_t renderTargetBits);
CIGrMaterialShader* GrMaterialShaderCreateProgram(unsigned passCount, CIGrMaterialProgram* const* pixelPrograms,
                                                  CIGrMaterialProgram* const* vertexPrograms,
                                                  const unsigned* textureCount, const uint32_t* texFlags,
                                                  const int32_t* texArray, const int32_t* texTransform,
                                                  const uint32_t* frameBlend, uint32_t shaderFlags,
                                                  uint32_t renderTargetBits);
// Over a data holder (found by content for bytes in memory, by name for files).
CIGrMaterialShader* GrMaterialShaderCreateBinary(CIGrMaterialData* data, uint32_t renderTargetBits,
                                                 unsigned texTransformCount, const int32_t* texTransform,
                                                 uint32_t shaderFlags);

// The stage builder: the records of one pass of a layer list. On entry stageCount[p] holds, for p < pass, what
// earlier calls returned, and stageCount[pass] the room (at least 2). False when the layers cannot be built
// (an operation with no reversed form where one is needed, or no pass of that number).
bool GrStageBuildPass(unsigned layerCount, const uint32_t* ops, const uint32_t* flags, unsigned pass,
                      unsigned* stageCount, GrStageDef* stages, unsigned* last);
// The fault of a layer's flags, or of a combination over all layers, or null when they are consistent.
const char* GrStageCheckLayers(unsigned layerCount, const uint32_t* flags);

// Material files.
CIGrMaterialData* GrMaterialDataFind(unsigned bytes, const void* data); // one reference for the caller
CIGrMaterialData* GrMaterialFileFind(const char16_t* filename);         // the same
// Completes a pending load first; null without such a chunk. The chunk lies wholly inside the data.
const uint8_t* GrMaterialDataFindChunk(CIGrMaterialData* data, uint32_t tag, unsigned* chunkBytes);
bool GrMaterialReadGrmt(CIGrMaterialShader* shader, CIGrMaterialData* data, uint32_t* flags, uint32_t* types,
                        uint32_t* sortOrder, uint32_t* textureCount, uint32_t* transformRange);
// The layers of the GRSN chunk, for the stage builder; false without a usable chunk.
struct GrMaterialGrsn {
    unsigned layerCount;
    TArray<uint32_t> ops;
    TArray<uint32_t> flags;
    TArray<int32_t> texArray;
    TArray<uint32_t> transform;
    TArray<int32_t> texLayer;
};
bool GrMaterialReadGrsn(CIGrMaterialData* data, GrMaterialGrsn* grsn);

// Chunk tags of material files.
enum : uint32_t {
    AMAT_CHUNK_GRMT = 0x544D5247,
    AMAT_CHUNK_GRSN = 0x4E535247,
    AMAT_CHUNK_DX9S = 0x53395844,
    AMAT_DATA_CHUNK_TECHNIQUE = 0x48434554,
    AMAT_DATA_CHUNK_PASS = 0x53534150,
};
// The DX9S chunk as GrDdiShaderGetBinary hands it out: false, with "Invalid shader data for %u." logged (the rule and
// its byte on a debug line) when an offset, count, record tag or program index does not fit; a chunk that passes can be
// read without further checks.
bool GrMaterialDx9sCheck(const uint8_t* chunk, unsigned shaderId);
// The technique a device takes at a shader quality (0..3), or -1. versions (pixel, vertex; major << 8 | minor)
// limits the techniques considered; null considers all.
int GrMaterialDx9sChooseTechnique(const uint8_t* chunk, unsigned quality, const uint16_t* versions, unsigned shaderId);
