/*
 * Makes, finds and destroys the material shaders of a device. DdiShaderGet builds a shader on
 * first use, either one that runs the programs of a material's binary or one of fixed-function
 * stages, and the base constructor files it in the device's slot array and list, through which it
 * is later destroyed. Drawing selects a pass with DdiShaderSelectPass and binds a vertex shader
 * for it with DdiShaderBindVertexShader, which needs the shader to exist already. Both kinds
 * answer the same virtual methods, and device-specific work goes through device->leaves.
 */
#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/DdiLocal.h"
#include "Engine/Gr/GrModel.h"

namespace {

// The vertex shader key: directional lights in bits 0-2, point lights in 3-5, the haze mode in 6-7, the pass's
// key bits from bit 8 up.
constexpr unsigned KEY_HAZE_SHIFT = 6;
constexpr unsigned KEY_BITS_SHIFT = 8;
// Set in the pass's key bits before they are shifted, so it ends up as 0x8 << 8 = 0x800 in the
// finished key.
constexpr uint32_t KEY_BIT_WRAP = 0x8;

// Shaders are made with placement new in MemAlloc memory, so delete can't be used. The virtual
// destructor runs first and also clears the slot and the list link; then the block is freed.
void Destroy(CDdiShader* shader) {
    shader->~CDdiShader();
    MemFree(shader);
}

// The device's shaders by id slot.
CDdiShader*& Slot(DdiDevice* device, uint32_t shaderId) {
    return DdiSlotEntry(device->shaderArray, shaderId);
}

// Looks a shader up without adding a slot. The slot is only derived from the id, so the full id is
// compared too: a shader with another id in the same slot gives null, as does a slot past the end
// of the array.
CDdiShader* Find(const DdiDevice* device, uint32_t shaderId) {
    unsigned slot = DdiIdSlot(shaderId);
    CDdiShader* shader = slot < device->shaderArray.Count() ? device->shaderArray[slot] : nullptr;
    return shader && shader->m_shaderId == shaderId ? shader : nullptr;
}

// Takes the cache as void* so that ShaderBinaryTarget can carry this function and the next one as
// callbacks.
uint32_t AddProgram(void* cache, const uint8_t* data) {
    return DdiShaderCacheAddProgram((DdiShaderCache*)cache, data);
}
void ReleaseProgram(void* cache, uint32_t id) {
    DdiShaderCacheReleaseProgram((DdiShaderCache*)cache, id);
}

// A material shader of fixed-function stages: its passes are packed state blocks, built once.
class CDdiShaderStage final : public CDdiShader {
public:
    using CDdiShader::CDdiShader;
    // Unpacks the pass into a record, reports its counts to the caller and hands the record to the
    // device. There is no constant map here, and the last field is 0 where a binary pass gives 1.
    bool SetPass(unsigned pass, DdiPassData* data) override {
        ShaderStagePass record;
        ShaderStageGetPass(m_passes, pass, &record);
        // stageCount is one more than the number of textures: a record of 3 stages reports 2, here
        // and in the two queries below.
        unsigned textures = record.stageCount - 1;
        *data = {nullptr, 0, textures, record.layers, textures, record.texCoords, record.transforms, record.flags, 0};
        DdiDevice* device = m_device;
        // Kept apart from the blocks, which never list it: a block must not take it back to its default.
        if (device->haze.enabled)
            device->leaves->SetFogColor(device, ShaderStageFogColor(record.blendMode, device->haze.colorWord));
        device->leaves->StagePass(device, record, m_passes);
        return true;
    }
    unsigned GetPassCount() override { return m_passes.passCount; }
    unsigned GetPassSamplers(unsigned pass) override { return m_passes.stageCount[pass] - 1; }
    // Program id -1 marks a pass without a program of its own. DdiShaderBindVertexShader limits
    // the lights only for such a pass.
    void GetPassInfo(unsigned pass, DdiPassInfo* info) override {
        ShaderStagePass record;
        ShaderStageGetPass(m_passes, pass, &record);
        *info = {-1, record.keyBits, record.stageCount - 1, record.texCoords};
    }
    bool IsValid() override { return m_passes.passCount != 0; }

    ShaderStagePasses m_passes;
};

// A material shader whose passes run the programs of its binary.
class CDdiShaderBinary final : public CDdiShader {
public:
    using CDdiShader::CDdiShader;
    // Runs before the base destructor, so m_device can still be used to reach the cache. That
    // cache therefore has to outlive the binary shaders built against it.
    ~CDdiShaderBinary() override { ShaderBinaryFree(Target(), &m_binary); }
    bool SetPass(unsigned pass, DdiPassData* data) override {
        ASSERT(m_binary.data);
        ASSERT(m_binary.technique != (unsigned)-1);
        // A pass past the end is refused before the device or *data is touched.
        if (pass >= m_binary.passes.Count()) return false;
        const ShaderBinaryPass* entry = m_binary.passes[pass];
        DdiDevice* device = m_device;
        const uint32_t* constantMap = nullptr;
        unsigned constantCount = 0;
        // Fills in the constant map and its count, so it has to run before *data is written from
        // them.
        device->leaves->BinaryPass(device, *entry, m_binary, &constantMap, &constantCount);
        if (device->haze.enabled) {
            // A pass can fix its own fog colour. Black is tested first, then grey, then white, so
            // flags of 0x180 give black; with none of the three set, the device's haze colour is
            // used.
            uint32_t fog = (entry->flags & PASS_FOG_BLACK)   ? 0
                           : (entry->flags & PASS_FOG_GREY)  ? 0xFF7F7F7F
                           : (entry->flags & PASS_FOG_WHITE) ? 0xFFFFFFFF
                                                             : device->haze.colorWord;
            device->leaves->SetFogColor(device, fog);
        }
        *data = {constantMap,       constantCount,     entry->samplerCount,
                 entry->layers,     entry->stageCount, entry->texCoordWords,
                 entry->transforms, entry->flags,      1};
        return true;
    }
    unsigned GetPassCount() override { return m_binary.passes.Count(); }
    unsigned GetPassSamplers(unsigned pass) override {
        ASSERT(pass < m_binary.passes.Count());
        return m_binary.passes[pass]->samplerCount;
    }
    void GetPassInfo(unsigned pass, DdiPassInfo* info) override {
        ASSERT(pass < m_binary.passes.Count());
        ASSERT(m_binary.technique != (unsigned)-1);
        const ShaderBinaryPass* entry = m_binary.passes[pass];
        *info = {entry->vertexProgram, entry->flags, entry->stageCount, entry->texCoordWords};
    }
    // Technique -1 stands for none chosen. This is a separate question from having passes, which
    // is what DdiShaderGet tests.
    bool IsValid() override { return m_binary.technique != (unsigned)-1; }
    // Fills the target in layers: Target() gives the cache and callbacks, BinaryTarget adds the
    // device's part, and quality and anisotropy come last so that they replace anything
    // BinaryTarget wrote there.
    void Build() {
        DdiDevice* device = m_device;
        ASSERT(device->shaderCache);
        ShaderBinaryTarget target = Target();
        device->leaves->BinaryTarget(device, &target);
        target.quality = device->shaderQuality;
        target.anisotropy = ShaderBinaryAnisotropy(DdiDeviceMetric(device, GR_METRIC_FORCE_FILTERING, 0),
                                                   DdiDeviceMetric(device, GR_METRIC_CAPS, 0));
        ShaderBinaryBuild(DdiGr(device), device->deviceIndex, m_shaderId, target, &m_binary);
    }

private:
    // Pass flags: the fog colour while haze is on.
    static constexpr uint32_t PASS_FOG_BLACK = 0x80;
    static constexpr uint32_t PASS_FOG_GREY = 0x100;
    static constexpr uint32_t PASS_FOG_WHITE = 0x200;

    // Shared by Build and the destructor, so programs go into the cache and come out of it through
    // the same pair of callbacks.
    ShaderBinaryTarget Target() const {
        ShaderBinaryTarget target = {};
        target.cache = m_device->shaderCache;
        target.addProgram = AddProgram;
        target.releaseProgram = ReleaseProgram;
        return target;
    }

    ShaderBinaryPasses m_binary;
};

} // namespace

// The constructor has already filed the shader in the slot and list, so the caller gets a pointer
// to use, not one to free.
CDdiShader* DdiShaderStageCreate(DdiDevice* device, uint32_t shaderId) {
    auto* shader =
        new (MemAlloc(sizeof(CDdiShaderStage), MEM_ZERO, __FILE__, __LINE__)) CDdiShaderStage(device, shaderId);
    ShaderStageTarget target = {};
    device->leaves->StageTarget(device, &target);
    // Set after StageTarget so that the device's own settings win for these two fields.
    target.trilinear = device->trilinear != 0;
    target.forceFiltering = DdiDeviceMetric(device, GR_METRIC_FORCE_FILTERING, 0);
    const GrDdiCallbacks& gr = DdiGr(device);
    ShaderStageBuild(gr, shaderId, target, &shader->m_passes);
    gr.GrDdiRegisterId(device->deviceIndex, DDI_ID_MATERIAL_SHADER, shaderId);
    return shader;
}

// The result can have no passes; DdiShaderGet then destroys it and turns to the stages.
CDdiShader* DdiShaderBinaryCreate(DdiDevice* device, uint32_t shaderId) {
    auto* shader =
        new (MemAlloc(sizeof(CDdiShaderBinary), MEM_ZERO, __FILE__, __LINE__)) CDdiShaderBinary(device, shaderId);
    shader->Build();
    return shader;
}

// The slot must be empty, so an old shader has to be destroyed before another is made for the same
// id.
CDdiShader::CDdiShader(DdiDevice* device, uint32_t shaderId) : m_device(device), m_shaderId(shaderId) {
    CDdiShader*& slot = Slot(device, shaderId);
    ASSERT(!slot);
    slot = this;
    device->shaderList.Link(this, LIST_LINK_BEFORE, nullptr);
    // An optional hook. It runs inside the base constructor, before the derived part and its
    // passes exist, so it can rely on little more than the device and the id.
    if (device->leaves->ShaderMade) device->leaves->ShaderMade(this);
}

// The derived part is already gone here. The slot is cleared before ShaderFreed runs, so Find no
// longer returns this shader, while the list still holds it.
CDdiShader::~CDdiShader() {
    DdiDevice* device = m_device;
    ASSERT(Find(device, m_shaderId) == this);
    Slot(device, m_shaderId) = nullptr;
    if (device->leaves->ShaderFreed) device->leaves->ShaderFreed(this);
    device->shaderList.Unlink(this);
}

CDdiShader* DdiShaderGet(DdiDevice* device, uint32_t shaderId) {
    if (!Find(device, shaderId)) {
        // A material with a binary runs its programs when they build passes; otherwise its fixed-function stages.
        if (DdiGr(device).GrDdiShaderIsBinary(shaderId)) {
            CDdiShader* made = DdiShaderBinaryCreate(device, shaderId);
            if (!made->GetPassCount()) {
                // The empty shader still occupies the slot, which the constructor of the stage
                // shader requires to be free.
                Destroy(made);
                ASSERT(!Find(device, shaderId));
            }
        }
        if (!Find(device, shaderId)) DdiShaderStageCreate(device, shaderId);
    }
    CDdiShader* shader = Find(device, shaderId);
    ASSERT(shader);
    return shader;
}

bool DdiShaderSelectPass(DdiDevice* device, uint32_t shaderId, unsigned pass, DdiPassData* data, bool* lastPass) {
    CDdiShader* shader = DdiShaderGet(device, shaderId);
    unsigned count = shader->GetPassCount();
    // Leaves *lastPass unset, and keeps count - 1 from wrapping. With 3 passes, pass 2 is the
    // last.
    if (!count) return false;
    *lastPass = pass == count - 1;
    return shader->SetPass(pass, data);
}

// Looks in the draw item's own constants first, by binary search, so they must be sorted by rising
// key. With keys 2, 5, 9 and index 9, the first middle is 1 (key 5), low becomes 2 and the next
// middle hits. Index 4 narrows to nothing and falls through to the device's constants.
const float* DdiMaterialConstant(const DdiDevice* device, uint32_t index, const DdiCmdBatchDraw& item) {
    unsigned low = 0, high = item.constantCount;
    while (low < high) {
        unsigned middle = (low + high) / 2;
        const GrModelConstant& constant = item.constants[middle];
        if (constant.key == index) return (const float*)constant.value;
        if (constant.key < index)
            low = middle + 1;
        else
            high = middle;
    }
    unsigned deviceCount = 0;
    const float* deviceValues = nullptr;
    DdiGr(device).GrDdiGetConstants(device->deviceIndex, &deviceCount, &deviceValues);
    // Each device constant is four floats, so index 5 starts at float 20. An index past the count
    // gives null, which the caller has to expect.
    return index < deviceCount ? deviceValues + 4 * index : nullptr;
}

bool DdiShaderBindVertexShader(DdiDevice* device, uint32_t shaderId, unsigned pass, uint32_t fvf, unsigned dirLights,
                               unsigned pointLights, unsigned boneCount, const DdiCmdBatchDraw& item,
                               uint32_t* registerMap) {
    // Find doesn't create, so the shader must already have been made, for instance by
    // DdiShaderSelectPass.
    CDdiShader* shader = Find(device, shaderId);
    ASSERT(shader);
    DdiPassInfo info;
    shader->GetPassInfo(pass, &info);
    uint32_t keyBits = info.keyBits | ((item.flags & DDI_ITEM_WRAP_LIGHTING) ? KEY_BIT_WRAP : 0);
    // The item's no-fog flag overrides the device's haze; with haze on, an enabled fade picks the
    // height mode over the depth mode.
    uint32_t haze = !device->haze.enabled || (item.flags & DDI_ITEM_NO_FOG) ? VS_HAZE_NONE
                    : device->haze.fadeEnabled                              ? VS_HAZE_HEIGHT
                                                                            : VS_HAZE_DEPTH;
    // Has to come before the key is built, so that the key carries the reduced light counts.
    if (info.programId == -1 && device->leaves->LimitLights)
        device->leaves->LimitLights(info, &dirLights, &pointLights);
    uint32_t key = VsKeyWithLights(keyBits << KEY_BITS_SHIFT | haze << KEY_HAZE_SHIFT, dirLights, pointLights);
    // registerMap must have room for SHADER_CONSTANTS entries. One that the bind doesn't write
    // stays 0xFFFFFFFF.
    for (unsigned id = 0; id < SHADER_CONSTANTS; ++id)
        registerMap[id] = 0xFFFFFFFF;
    return device->leaves->BindVertexShader(device, shader, pass, info, key, fvf, boneCount, item, registerMap);
}

// An id that has no shader is ignored.
void DdiShaderDestroyId(DdiDevice* device, uint32_t shaderId) {
    CDdiShader* shader = Find(device, shaderId);
    if (!shader) return;
    Destroy(shader);
    ASSERT(!Find(device, shaderId));
}

// Builds the shader as a side effect if it doesn't exist yet, so a later draw finds it ready.
unsigned DdiShaderPrepare(DdiDevice* device, const uint8_t* record) {
    DdiCmdValidateShader cmd;
    DdiRead(record, &cmd);
    return DdiShaderGet(device, cmd.shaderId)->IsValid() ? DDI_RESULT_OK : DDI_RESULT_NOT_DONE;
}

void DdiShaderDestroyAll(DdiDevice* device) {
    // The loop ends because the base destructor unlinks the shader at the head. The slot array is
    // freed only afterwards, since that destructor also writes to it.
    while (CDdiShader* shader = device->shaderList.Head())
        Destroy(shader);
    device->shaderArray.Free();
    device->leaves->ShaderDestroyAll(device);
}
