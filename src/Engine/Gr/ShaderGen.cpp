/*
 * Builds a vs_1_1 vertex shader as a token stream from key bits, the vertex inputs and a list of
 * texture-coordinate words. ShaderGenVertex sets up one VsGenContext and runs its steps in a fixed
 * order: declarations, position, lighting, texture coordinates, haze, finish. The steps append
 * tokens through Op and share derived vectors, which are computed on first demand and kept in
 * temporary registers for later steps. Constant registers are handed out on first use and listed
 * in a map for the caller. Literals get their registers last, once the number of other constants
 * is known.
 */
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/ShaderGen.h"
#include "Engine/Gr/ShaderStage.h"

namespace {

// Literals live in virtual constant registers from here up until the finish relocates them.
constexpr unsigned CONST_FLOAT_OFFSET = 512;
// AllocConst keeps the constants it places one after the other below this register; the bone
// palette is placed separately.
constexpr unsigned SHADER_MAX_VS_CONST = 53;
constexpr unsigned CONST_IDS = SHADER_CONSTANTS;
// Must stay all ones: ShaderGenVertex marks every derived vector as not computed by filling m_temp
// with 0xFF bytes.
constexpr uint32_t NONE = 0xFFFFFFFF;

// Opcodes of the vs_1_1 token format.
enum : uint32_t {
    OP_MOV = 1,
    OP_ADD = 2,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RCP = 6,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_SLT = 12,
    OP_M4X4 = 20,
    OP_M4X3 = 21,
    OP_M3X3 = 23,
    OP_DCL = 31,
    OP_DEF = 81,
    OP_END = 0xFFFF,
};

enum : uint32_t {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_ADDR = 3,
    REG_RASTOUT = 4,
    REG_ATTROUT = 5,
    REG_TEXCRDOUT = 6,
};

enum : uint32_t {
    USAGE_POSITION = 0,
    USAGE_BLENDINDICES = 2,
    USAGE_NORMAL = 3,
    USAGE_TEXCOORD = 5,
    USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7,
    USAGE_COLOR = 10,
};

// Write masks and swizzles.
enum : uint32_t {
    MX = 0x1,
    MY = 0x2,
    MZ = 0x4,
    MW = 0x8,
    MXY = 0x3,
    MXYZ = 0x7,
    MZW = 0xC,
    MXYZW = 0xF,
};
// Two bits per component, x lowest: 0xE4 is 11 10 01 00, so x reads component 0, y 1, z 2 and w 3.
// The replicating ones repeat one number four times.
enum : uint32_t {
    SWZ_X = 0x00,
    SWZ_Y = 0x55,
    SWZ_Z = 0xAA,
    SWZ_W = 0xFF,
    SWZ_WYZX = 0x27, // w, y, z, x
    SWZ_IDENTITY = 0xE4,
};
// A destination keeps its write mask in the low four of these same bits, so a token must be
// converted with Dst before it is written to.
constexpr uint32_t SWIZZLE_BITS = 0xFF0000;
constexpr uint32_t NEGATE = 0x1000000;
constexpr uint32_t RELATIVE = 0x2000;
// Eleven bits, so the virtual literal registers from 512 up fit in a normal token until the
// finish. The number is in the lowest bits, so adding k to a token selects the k-th register after
// it.
constexpr uint32_t REG_NUMBER = 0x7FF;

// The type is split: its low three bits go to bits 28 to 30, the high two to bits 11 and 12.
// Constant register 5 becomes 0x80000000 | 2 << 28 | 5 = 0xA0000005.
constexpr uint32_t Reg(uint32_t type, uint32_t number) {
    return 0x80000000u | (type & 7) << 28 | ((type >> 3) & 3) << 11 | number;
}
// A source with the identity swizzle.
constexpr uint32_t Src(uint32_t type, uint32_t number) {
    return Reg(type, number) | SWZ_IDENTITY << 16;
}
// Replaces the swizzle rather than combining it with the old one; a negate on the source is kept.
constexpr uint32_t Swz(uint32_t source, uint32_t swizzle) {
    return (source & ~SWIZZLE_BITS) | swizzle << 16;
}
// Toggles the bit, so negating an already negated source gives the plain one back.
constexpr uint32_t Neg(uint32_t source) {
    return source ^ NEGATE;
}
// A destination from a source token of the same register.
constexpr uint32_t Dst(uint32_t source, uint32_t mask) {
    // Drops the swizzle and the negate, which have no meaning on a destination, so callers can
    // pass any source token of the register.
    return (source & ~(SWIZZLE_BITS | NEGATE)) | mask << 16;
}
constexpr uint32_t RegType(uint32_t token) {
    return (token >> 28 & 7) | (token >> 8 & 0x18);
}

const uint32_t V0 = Src(REG_INPUT, 0);
const uint32_t OPOS = Src(REG_RASTOUT, 0);
const uint32_t OFOG = Src(REG_RASTOUT, 1);

// State of one shader being generated. The vectors in m_temp hold their temporaries until the end
// of the shader; a temporary that is not stored there must be released by the step that took it.
struct VsGenContext {
    // First register of each constant id, -1 while the shader has not used it.
    int32_t m_constReg[CONST_IDS];
    TArray<float> m_literals;
    TArray<unsigned> m_literalTokens; // positions of the literal sources
    // Next free constant register; the finish places the literals from here.
    unsigned m_constRegIndex = 0;
    // Pairs of words for the caller: the constant id, then its first register with the register
    // count in the upper half.
    TArray<uint32_t>* m_map;
    TArray<uint32_t>* m_tokens;
    unsigned m_boneCount;
    bool m_skinning;
    // Bit n is set while temporary register n is in use.
    uint32_t m_tempRegisters = 0;
    ShaderGenInputs m_inputs;
    uint32_t m_key;
    // Derived vectors, as source tokens of their registers; NONE until first computed.
    struct {
        uint32_t tangent, binormal, normal;
        uint32_t worldPos, viewPos, oPos;
        uint32_t worldNormal, viewNormal, tangentNormal;
        uint32_t eyeDirWorld, viewEye, tangentEye;
        uint32_t halfAngleWorld, viewHalf, tangentHalf;
        uint32_t objectLight, tangentLight, worldLight;
        uint32_t eyeFactor, lightAccum, lightAccumDual;
    } m_temp;

    // Appends one instruction. Positions of literal sources are noted on the way, because their
    // register numbers are only virtual and Finish has to patch them.
    void Op(uint32_t opcode, std::initializer_list<uint32_t> params) {
        m_tokens->Add(opcode);
        for (uint32_t param : params) {
            if (RegType(param) == REG_CONST && (param & REG_NUMBER) >= CONST_FLOAT_OFFSET)
                m_literalTokens.Add(m_tokens->Count());
            m_tokens->Add(param);
        }
    }

    // Returns the first register of a constant, allocating and mapping it on the first request.
    // The size of that first request stands, so all users of an id must ask for the same size even
    // if they read a single row. With four registers taken, a new three-row matrix gets 4 to 6 and
    // the next constant 7.
    unsigned AllocConst(unsigned id, unsigned size) {
        ASSERT(id < CONST_IDS);
        if (m_constReg[id] != -1) return (unsigned)m_constReg[id];
        unsigned regIndex;
        // The palette's id doubles as its register, so it neither moves with the other constants
        // nor uses up their range.
        if (id == SHADER_CONST_BONES) {
            regIndex = SHADER_CONST_BONES;
        } else {
            regIndex = m_constRegIndex;
            ASSERT(regIndex + size <= SHADER_MAX_VS_CONST);
            m_constRegIndex += size;
            ASSERT(m_constRegIndex <= CONST_FLOAT_OFFSET);
        }
        m_constReg[id] = (int32_t)regIndex;
        m_map->Add(id);
        m_map->Add(regIndex | size << 16);
        return regIndex;
    }
    uint32_t C(unsigned id, unsigned size, unsigned row = 0) { return Src(REG_CONST, AllocConst(id, size) + row); }

    // Equal values share one entry. The sixth distinct value has index 5 and the virtual register
    // 517 until Finish turns it into a real register and component. A swizzle or negate put on the
    // result is lost there, so negative values need a literal of their own.
    uint32_t L(float value) {
        unsigned index = 0;
        while (index < m_literals.Count() && m_literals[index] != value)
            ++index;
        if (index == m_literals.Count()) m_literals.Add(value);
        return Src(REG_CONST, CONST_FLOAT_OFFSET + index);
    }

    // Takes the lowest free register and returns it as a source token; Dst makes the destination
    // from it.
    uint32_t AllocTemp() {
        ASSERT(m_tempRegisters != (unsigned)-1);
        unsigned bit = 0;
        while (m_tempRegisters >> bit & 1)
            ++bit;
        m_tempRegisters |= 1u << bit;
        return Src(REG_TEMP, bit);
    }
    // Looks only at the register type and number, so a swizzled or negated token releases its
    // register just as well.
    void FreeTemp(uint32_t source) {
        ASSERT(RegType(source) == REG_TEMP);
        uint32_t bit = 1u << (source & REG_NUMBER);
        ASSERT(bit & m_tempRegisters);
        m_tempRegisters &= ~bit;
    }

    // Row k of the object-to-world transform: the bone palette at 53 + a0.x when skinning.
    uint32_t Rows(unsigned k) {
        // Relative to a0.x, which Declarations loads before the first use of a row.
        if (m_skinning) return Src(REG_CONST, AllocConst(SHADER_CONST_BONES, 3 * m_boneCount) + k) | RELATIVE;
        return C(SHADER_CONST_WORLD, 3, k);
    }

    // Works in place and uses w as scratch, so t must be a temporary whose w is not needed; w ends
    // up as 1 / length. (3, 0, 4) gives w = 25, then 0.2, and the vector (0.6, 0, 0.8).
    void Normalise(uint32_t t) {
        Op(OP_DP3, {Dst(t, MW), t, t});
        Op(OP_RSQ, {Dst(t, MW), Swz(t, SWZ_W)});
        Op(OP_MUL, {Dst(t, MXYZ), t, Swz(t, SWZ_W)});
    }
    // b = the transposed rotation times a, a new temporary.
    uint32_t ToObject(uint32_t a) {
        uint32_t b = AllocTemp();
        Op(OP_MUL, {Dst(b, MXYZW), Swz(a, SWZ_X), Rows(0)});
        Op(OP_MAD, {Dst(b, MXYZW), Swz(a, SWZ_Y), Rows(1), b});
        Op(OP_MAD, {Dst(b, MXYZW), Swz(a, SWZ_Z), Rows(2), b});
        return b;
    }
    // d = b - 2 (b.n) n. d is written before b and n are read for the last time, so it must be a
    // different register from both. b = (1, -1, 0) and n = (0, 1, 0) give a dot of -1, doubled -2,
    // and the result (1, 1, 0).
    void Reflect(uint32_t d, uint32_t b, uint32_t n) {
        Op(OP_DP3, {Dst(d, MXYZW), b, n});
        Op(OP_ADD, {Dst(d, MXYZW), d, d});
        Op(OP_MAD, {Dst(d, MXYZ), Neg(d), n, b});
    }

    uint32_t WorldPos();
    uint32_t ViewPos();
    uint32_t ViewDepth(bool* release);
    uint32_t WorldNormal();
    uint32_t ViewNormal();
    uint32_t TangentNormal();
    uint32_t EyeDirWorld();
    uint32_t ViewEye();
    uint32_t TangentEye();
    uint32_t HalfAngleWorld();
    uint32_t ViewHalf();
    uint32_t TangentHalf();
    uint32_t ObjectLight();
    uint32_t TangentLight();
    uint32_t WorldLight();
    uint32_t EyeFactor();
    // dp3 of the tangent frame with o into t.x, t.y, t.z.
    void TangentSpace(uint32_t t, uint32_t o) {
        Op(OP_DP3, {Dst(t, MX), m_temp.tangent, o});
        Op(OP_DP3, {Dst(t, MY), m_temp.binormal, o});
        Op(OP_DP3, {Dst(t, MZ), m_temp.normal, o});
    }

    void Declarations();
    void Position(unsigned texGenCount, const uint32_t* texGen);
    void Lighting();
    void TexCoords(unsigned texGenCount, const uint32_t* texGen);
    void Haze();
    void Finish();
};

uint32_t VsGenContext::WorldPos() {
    if (m_temp.worldPos != NONE) return m_temp.worldPos;
    uint32_t t = AllocTemp();
    Op(OP_M4X3, {Dst(t, MXYZ), V0, Rows(0)});
    // w = 1 lets the four-component products with the view and view-projection rows pick up their
    // translation.
    Op(OP_MOV, {Dst(t, MW), L(1.0f)});
    return m_temp.worldPos = t;
}

uint32_t VsGenContext::ViewPos() {
    if (m_temp.viewPos != NONE) return m_temp.viewPos;
    uint32_t t;
    // With skinning the object-to-world rows differ per vertex, so no combined matrix can be
    // supplied and the way leads through the world position. Otherwise a single world-view product
    // is enough.
    if (m_skinning) {
        uint32_t world = WorldPos();
        t = AllocTemp();
        Op(OP_M4X3, {Dst(t, MXYZ), world, C(SHADER_CONST_VIEW, 3)});
    } else {
        t = AllocTemp();
        Op(OP_M4X3, {Dst(t, MXYZ), V0, C(SHADER_CONST_WORLD_VIEW, 3)});
    }
    Op(OP_MOV, {Dst(t, MW), L(1.0f)});
    return m_temp.viewPos = t;
}

// Gives a token of which only z may be read. A full view position is reused if there is one;
// otherwise just the third row is evaluated, and release tells the caller to free the temporary.
// That one is not stored in m_temp.viewPos, since its x and y are never written.
uint32_t VsGenContext::ViewDepth(bool* release) {
    *release = false;
    if (m_temp.viewPos != NONE) return m_temp.viewPos;
    *release = true;
    uint32_t t = AllocTemp();
    // With skinning this branch is the one taken, because Position has already computed the world
    // position; the other one would ignore the bones.
    if (m_temp.worldPos != NONE)
        Op(OP_DP4, {Dst(t, MZ), m_temp.worldPos, C(SHADER_CONST_VIEW, 3, 2)});
    else
        Op(OP_DP4, {Dst(t, MZ), V0, C(SHADER_CONST_WORLD_VIEW, 3, 2)});
    return t;
}

uint32_t VsGenContext::WorldNormal() {
    if (m_temp.worldNormal != NONE) return m_temp.worldNormal;
    uint32_t t = AllocTemp();
    Op(OP_M3X3, {Dst(t, MXYZ), m_temp.normal, Rows(0)});
    Normalise(t);
    return m_temp.worldNormal = t;
}

uint32_t VsGenContext::ViewNormal() {
    if (m_temp.viewNormal != NONE) return m_temp.viewNormal;
    uint32_t t;
    // Same split as in ViewPos: skinned normals go through world space.
    if (m_skinning) {
        uint32_t world = WorldNormal();
        t = AllocTemp();
        Op(OP_M3X3, {Dst(t, MXYZ), world, C(SHADER_CONST_VIEW, 3)});
    } else {
        t = AllocTemp();
        Op(OP_M3X3, {Dst(t, MXYZ), m_temp.normal, C(SHADER_CONST_WORLD_VIEW, 3)});
    }
    Normalise(t);
    return m_temp.viewNormal = t;
}

// In tangent space the normal is the z axis by definition, so this is the constant (0, 0, 1) with
// w = 1.
uint32_t VsGenContext::TangentNormal() {
    if (m_temp.tangentNormal != NONE) return m_temp.tangentNormal;
    uint32_t t = AllocTemp();
    Op(OP_MOV, {Dst(t, MXY), L(0.0f)});
    Op(OP_MOV, {Dst(t, MZW), L(1.0f)});
    return m_temp.tangentNormal = t;
}

uint32_t VsGenContext::EyeDirWorld() {
    if (m_temp.eyeDirWorld != NONE) return m_temp.eyeDirWorld;
    uint32_t world = WorldPos();
    uint32_t t = AllocTemp();
    // Points from the vertex to the camera.
    Op(OP_ADD, {Dst(t, MXYZ), C(SHADER_CONST_CAMERA_POSITION, 1), Neg(world)});
    Normalise(t);
    return m_temp.eyeDirWorld = t;
}

uint32_t VsGenContext::ViewEye() {
    if (m_temp.viewEye != NONE) return m_temp.viewEye;
    uint32_t view = ViewPos();
    uint32_t t = AllocTemp();
    Op(OP_DP3, {Dst(t, MW), view, view});
    Op(OP_RSQ, {Dst(t, MW), Swz(t, SWZ_W)});
    // The camera is the origin of view space, so the negated position is the direction to it.
    Op(OP_MUL, {Dst(t, MXYZ), Neg(view), Swz(t, SWZ_W)});
    return m_temp.viewEye = t;
}

uint32_t VsGenContext::TangentEye() {
    if (m_temp.tangentEye != NONE) return m_temp.tangentEye;
    uint32_t o = ToObject(EyeDirWorld());
    uint32_t t = AllocTemp();
    TangentSpace(t, Neg(o));
    FreeTemp(o);
    Normalise(t);
    return m_temp.tangentEye = t;
}

uint32_t VsGenContext::HalfAngleWorld() {
    if (m_temp.halfAngleWorld != NONE) return m_temp.halfAngleWorld;
    uint32_t eye = EyeDirWorld();
    uint32_t t = AllocTemp();
    // The light constant points the way the light travels, so its negative is the direction to the
    // light. Only the first directional light is used.
    Op(OP_ADD, {Dst(t, MXYZ), eye, Neg(C(SHADER_CONST_LIGHT_DIR_DIR, 1))});
    Normalise(t);
    return m_temp.halfAngleWorld = t;
}

uint32_t VsGenContext::ViewHalf() {
    if (m_temp.viewHalf != NONE) return m_temp.viewHalf;
    uint32_t half = HalfAngleWorld();
    uint32_t t = AllocTemp();
    // The half vector already has unit length and the view rotation keeps it, so there is no
    // normalising here.
    for (unsigned k = 0; k < 3; ++k)
        Op(OP_DP3, {Dst(t, 1u << k), half, C(SHADER_CONST_VIEW, 3, k)});
    return m_temp.viewHalf = t;
}

uint32_t VsGenContext::TangentHalf() {
    if (m_temp.tangentHalf != NONE) return m_temp.tangentHalf;
    uint32_t o = ToObject(HalfAngleWorld());
    uint32_t t = AllocTemp();
    TangentSpace(t, o);
    FreeTemp(o);
    Normalise(t);
    return m_temp.tangentHalf = t;
}

uint32_t VsGenContext::ObjectLight() {
    if (m_temp.objectLight != NONE) return m_temp.objectLight;
    uint32_t w = AllocTemp();
    // A vs_1_1 instruction can read just one constant register. ToObject multiplies its argument
    // by a constant row, so the light has to be in a temporary first.
    Op(OP_MOV, {Dst(w, MXYZW), C(SHADER_CONST_LIGHT_DIR_DIR, 1)});
    uint32_t t = ToObject(Neg(w));
    FreeTemp(w);
    return m_temp.objectLight = t;
}

uint32_t VsGenContext::TangentLight() {
    if (m_temp.tangentLight != NONE) return m_temp.tangentLight;
    uint32_t t = AllocTemp();
    Op(OP_MOV, {Dst(t, MXYZW), C(SHADER_CONST_LIGHT_DIR_DIR, 1)});
    // ToObject returns its own temporary, which leaves t free to take the tangent-space result.
    uint32_t o = ToObject(Neg(t));
    TangentSpace(t, o);
    FreeTemp(o);
    Normalise(t);
    return m_temp.tangentLight = t;
}

uint32_t VsGenContext::WorldLight() {
    if (m_temp.worldLight != NONE) return m_temp.worldLight;
    uint32_t t = AllocTemp();
    Op(OP_MOV, {Dst(t, MXYZW), C(SHADER_CONST_LIGHT_DIR_DIR, 1)});
    Op(OP_MOV, {Dst(t, MXYZW), Neg(t)});
    return m_temp.worldLight = t;
}

uint32_t VsGenContext::EyeFactor() {
    if (m_temp.eyeFactor != NONE) return m_temp.eyeFactor;
    uint32_t eye = EyeDirWorld(), normal = WorldNormal();
    uint32_t t = AllocTemp();
    // Only x is written, so users must swizzle to x. The value is negative for normals that face
    // away from the camera.
    Op(OP_DP3, {Dst(t, MX), eye, normal});
    return m_temp.eyeFactor = t;
}

// Assigns each input a fixed register, so the other steps can name it without a lookup; inputs
// that are absent leave gaps. It also sets the tangent frame in m_temp and the address register,
// so it has to run first.
void VsGenContext::Declarations() {
    auto dcl = [this](uint32_t usage, unsigned index, unsigned reg) {
        m_tokens->Add(OP_DCL);
        m_tokens->Add(0x80000000u | usage | index << 16);
        m_tokens->Add(Reg(REG_INPUT, reg) | MXYZW << 16);
    };
    const ShaderGenInputs& in = m_inputs;
    dcl(USAGE_POSITION, 0, 0);
    if (m_skinning) dcl(USAGE_BLENDINDICES, 0, 1);
    if (in.normal) dcl(USAGE_NORMAL, 0, 2);
    if (in.tangent) dcl(USAGE_TANGENT, 0, 3);
    if (in.binormal) dcl(USAGE_BINORMAL, 0, 4);
    if (in.color) dcl(USAGE_COLOR, 0, 5);
    for (unsigned i = 0; i < in.texCount; ++i)
        dcl(USAGE_TEXCOORD, i, 7 + i);

    if (m_skinning) {
        uint32_t t = AllocTemp();
        Op(OP_MUL, {Dst(t, MX), Swz(Src(REG_INPUT, 1), SWZ_Z), L(768.0f)});
        Op(OP_MOV, {Dst(Src(REG_ADDR, 0), MX), Swz(t, SWZ_X)});
        FreeTemp(t);
    }
    m_temp.tangent = Src(REG_INPUT, 3);
    m_temp.binormal = Src(REG_INPUT, 4);
    m_temp.normal = Src(REG_INPUT, 2);
    // 0.75 becomes 0.75 * 2 - 1 = 0.5. Both literals must fall into one register, as the
    // instruction may read only one constant; they do because they are among the first ones
    // requested.
    if (in.tangentFrame) {
        // Packed in 0..1.
        for (uint32_t* source : {&m_temp.tangent, &m_temp.binormal, &m_temp.normal}) {
            uint32_t t = AllocTemp();
            Op(OP_MAD, {Dst(t, MXYZ), *source, L(2.0f), L(-1.0f)});
            *source = t;
        }
    }
}

// Output registers cannot be read back. If a projected-depth word will need z and w later, the
// position goes to a temporary first and is then copied out.
void VsGenContext::Position(unsigned texGenCount, const uint32_t* texGen) {
    bool depthCopy = false;
    for (unsigned i = 0; i < texGenCount; ++i)
        depthCopy |= texGen[i] == VS_TEXGEN_PROJECTED_DEPTH;
    uint32_t dest = OPOS;
    if (depthCopy) dest = m_temp.oPos = AllocTemp();
    if (m_skinning) {
        uint32_t world = WorldPos();
        Op(OP_M4X4, {Dst(dest, MXYZW), world, C(SHADER_CONST_VIEW_PROJ, 4)});
    } else {
        Op(OP_M4X4, {Dst(dest, MXYZW), V0, C(SHADER_CONST_WORLD_VIEW_PROJ, 4)});
    }
    if (depthCopy) Op(OP_MOV, {Dst(OPOS, MXYZW), dest});
}

// Uses up to two accumulators. Without the dual output everything adds up in a; with it, a takes
// the first directional light, while d takes the ambient, the other directional lights and the
// point lights.
void VsGenContext::Lighting() {
    uint32_t key = m_key;
    if (!(key & (VS_KEY_DIFFUSE | VS_KEY_DUAL))) return;
    const uint32_t oD0 = Src(REG_ATTROUT, 0), oD1 = Src(REG_ATTROUT, 1);
    bool diffuse = key & VS_KEY_DIFFUSE, dual = key & VS_KEY_DUAL;
    if (key & VS_KEY_EYE_FACTOR) EyeFactor();
    // A vertex colour replaces the lighting altogether.
    if (m_inputs.color) {
        if (diffuse) Op(OP_MOV, {Dst(oD0, MXYZW), Src(REG_INPUT, 5)});
        if (dual) Op(OP_MOV, {Dst(oD1, MXYZW), Src(REG_INPUT, 5)});
        return;
    }
    // Without a normal there is nothing to light with, so the outputs are white.
    if (!m_inputs.normal) {
        if (diffuse) Op(OP_MOV, {Dst(oD0, MXYZW), L(1.0f)});
        if (dual) Op(OP_MOV, {Dst(oD1, MXYZW), L(1.0f)});
        return;
    }
    uint32_t a = diffuse ? (m_temp.lightAccum = AllocTemp()) : NONE;
    uint32_t d = dual ? (m_temp.lightAccumDual = AllocTemp()) : NONE;
    if (diffuse && dual) Op(OP_MOV, {Dst(a, MXYZW), L(0.0f)});
    Op(OP_MOV, {Dst(dual ? d : a, MXYZW), C(SHADER_CONST_LIGHT_AMBIENT, 1)});
    bool halve = key & VS_KEY_HALVE;
    uint32_t normal = WorldNormal();
    uint32_t eyeFactor = m_temp.eyeFactor;
    unsigned dirLights = VsKeyDirLights(key), pointLights = VsKeyPointLights(key);
    // Without the diffuse output there is no accumulator for light 0, so it is left out.
    for (unsigned n = diffuse ? 0 : 1; n < dirLights; ++n) {
        uint32_t t = AllocTemp();
        Op(OP_DP3, {Dst(t, MX), normal, Neg(C(SHADER_CONST_LIGHT_DIR_DIR + n, 1))});
        // Wraps the light around the surface: a dot of -0.2 becomes 0.4, squared 0.16, and only -1
        // reaches zero.
        if (key & VS_KEY_WRAP) {
            Op(OP_MAD, {Dst(t, MX), Swz(t, SWZ_X), L(0.5f), L(0.5f)});
            Op(OP_MUL, {Dst(t, MX), Swz(t, SWZ_X), Swz(t, SWZ_X)});
        }
        // The eye factor takes the place of the clamp. Light and camera on the same side of the
        // surface add light, even when both are behind it: -0.5 * -0.8 = 0.4. On opposite sides
        // the product is negative and takes light away.
        if (key & VS_KEY_EYE_FACTOR)
            Op(OP_MUL, {Dst(t, MX), Swz(t, SWZ_X), Swz(eyeFactor, SWZ_X)});
        else
            Op(OP_MAX, {Dst(t, MX), Swz(t, SWZ_X), L(0.0f)});
        uint32_t acc = dual && n >= 1 ? d : a;
        Op(OP_MAD, {Dst(acc, MXYZW), Swz(t, SWZ_X), C(SHADER_CONST_LIGHT_DIR_DIFFUSE + n, 1), acc});
        FreeTemp(t);
    }
    if (pointLights) {
        uint32_t world = WorldPos();
        uint32_t acc = dual ? d : a;
        ASSERT(acc != (unsigned)-1);
        for (unsigned n = 0; n < pointLights; ++n) {
            uint32_t s = AllocTemp(), u = AllocTemp(), w = AllocTemp();
            uint32_t position = C(SHADER_CONST_LIGHT_PT_POS + n, 1), color = C(SHADER_CONST_LIGHT_PT_DIFFUSE + n, 1);
            // w collects the direction to the light in xyz; its own w goes from the squared
            // distance to 1 / distance and later to the distance.
            Op(OP_ADD, {Dst(w, MXYZW), position, Neg(world)});
            Op(OP_DP3, {Dst(w, MW), w, w});
            Op(OP_RSQ, {Dst(w, MW), Swz(w, SWZ_W)});
            Op(OP_MUL, {Dst(w, MXYZ), w, Swz(w, SWZ_W)});
            Op(OP_DP3, {Dst(u, MXYZW), normal, w});
            if (key & VS_KEY_EYE_FACTOR)
                Op(OP_MUL, {Dst(u, MXYZW), u, Swz(eyeFactor, SWZ_X)});
            else
                Op(OP_MAX, {Dst(u, MXYZW), u, L(0.0f)});
            // Falls off with 1 / distance, scaled by the position's w. A dot of 0.5 at distance 4
            // with w = 8 gives 0.5 * 0.25 * 8 = 1.
            Op(OP_MUL, {Dst(u, MXYZW), u, Swz(w, SWZ_W)});
            Op(OP_RCP, {Dst(w, MW), Swz(w, SWZ_W)});
            Op(OP_MUL, {Dst(u, MXYZW), u, Swz(position, SWZ_W)});
            // s is 1 while the distance is below the colour's w and 0 from there on, so the light
            // ends abruptly at that range.
            Op(OP_SLT, {Dst(s, MX), Swz(w, SWZ_W), Swz(color, SWZ_W)});
            Op(OP_MUL, {Dst(u, MXYZW), u, Swz(s, SWZ_X)});
            Op(OP_MAD, {Dst(acc, MXYZW), u, color, acc});
            FreeTemp(w);
            FreeTemp(u);
            FreeTemp(s);
        }
    }
    if (!dual) {
        if (halve)
            Op(OP_MUL, {Dst(oD0, MXYZ), a, L(0.5f)});
        else
            Op(OP_MOV, {Dst(oD0, MXYZ), a});
        // Alpha is written on its own so that halving leaves it at 1.
        Op(OP_MOV, {Dst(oD0, MW), L(1.0f)});
        return;
    }
    if (diffuse) {
        if (dirLights + pointLights == 1) {
            if (halve)
                Op(OP_MUL, {Dst(oD0, MXYZW), a, L(0.5f)});
            else
                Op(OP_MOV, {Dst(oD0, MXYZW), a});
        } else {
            // The second accumulator's negative part darkens the first.
            uint32_t t = AllocTemp();
            // With a = 0.7, d = -0.2 gives 0.5, while d = 0.3 leaves 0.7 unchanged.
            Op(OP_MIN, {Dst(t, MXYZW), d, L(0.0f)});
            if (halve) {
                Op(OP_ADD, {Dst(t, MXYZW), a, t});
                Op(OP_MUL, {Dst(oD0, MXYZW), t, L(0.5f)});
            } else {
                Op(OP_ADD, {Dst(oD0, MXYZW), a, t});
            }
            FreeTemp(t);
        }
    }
    if (halve)
        Op(OP_MUL, {Dst(oD1, MXYZ), d, L(0.5f)});
    else
        Op(OP_MOV, {Dst(oD1, MXYZ), d});
    Op(OP_MOV, {Dst(oD1, MW), L(1.0f)});
}

// Turns each word into one output: pick a vector, then reflect, sphere-map and transform it as
// flagged, then write it. Texture and colour outputs are counted separately, so a word sent to a
// colour does not use up a texture register.
void VsGenContext::TexCoords(unsigned texGenCount, const uint32_t* texGen) {
    unsigned texOut = 0, colorOut = 0;
    for (unsigned i = 0; i < texGenCount; ++i) {
        uint32_t word = texGen[i];
        // Still takes a texture output, which keeps the later words in their registers.
        if (word == VS_TEXGEN_NONE) {
            Op(OP_MOV, {Dst(Src(REG_TEXCRDOUT, texOut++), MXY), L(0.0f)});
            continue;
        }
        bool toColor = word & VS_TEXGEN_TO_COLOR;
        unsigned coordIndex = word & VS_TEXGEN_COORD, space = (word & VS_TEXGEN_SPACE) >> 4;
        unsigned flagComponents = (word & VS_TEXGEN_OUT_XYZW) ? 4 : (word & VS_TEXGEN_OUT_XYZ) ? 3 : 2;
        uint32_t vector = NONE, made = NONE; // made: a temporary of this word's own
        unsigned components = flagComponents;
        if (coordIndex < 8) {
            // The mesh lacks this coordinate set; zeros are written so that the output is still
            // defined.
            if (coordIndex >= m_inputs.texCount) {
                if (toColor)
                    Op(OP_MOV, {Dst(Src(REG_ATTROUT, colorOut++), MXYZW), L(0.0f)});
                else
                    Op(OP_MOV, {Dst(Src(REG_TEXCRDOUT, texOut++), MXY), L(0.0f)});
                continue;
            }
            vector = Src(REG_INPUT, 7 + coordIndex);
        } else {
            switch (coordIndex) {
            case 8:
                components = space == 1 ? 3 : flagComponents;
                vector = space == 1 ? TangentEye() : space == 2 ? ViewEye() : space == 3 ? EyeDirWorld() : NONE;
                break;
            case 9:
                components = 3;
                vector = space == 1 ? TangentHalf() : space == 2 ? ViewHalf() : space == 3 ? HalfAngleWorld() : NONE;
                break;
            case 10:
                components = 3;
                vector = space == 0 ? ObjectLight() : space == 1 ? TangentLight() : space == 3 ? WorldLight() : NONE;
                break;
            case 11:
                vector = space == 0   ? m_temp.normal
                         : space == 1 ? TangentNormal()
                         : space == 2 ? ViewNormal()
                         : space == 3 ? WorldNormal()
                                      : NONE;
                break;
            case 12: vector = space <= 1 ? V0 : space == 2 ? ViewPos() : space == 3 ? WorldPos() : NONE; break;
            case 13: {
                ASSERT(m_temp.oPos != (unsigned)-1);
                made = vector = AllocTemp();
                // x = z / w, with y as scratch for 1 / w: z = 9 and w = 10 give 0.9.
                Op(OP_RCP, {Dst(made, MY), Swz(m_temp.oPos, SWZ_W)});
                Op(OP_MUL, {Dst(made, MX), Swz(m_temp.oPos, SWZ_Z), Swz(made, SWZ_Y)});
                break;
            }
            default: ASSERT_SWITCH(coordIndex);
            }
            if (vector == NONE) {
                LogMsgA(LOG_TYPE_ERROR, "Unhandled vector / space combination %u, %u.", coordIndex, space);
                vector = L(0.0f);
            }
        }
        // Moves on to the result of a step and frees the previous one only if it belonged to this
        // word. Shared vectors and inputs never enter made, so they survive for later words.
        auto replace = [&](uint32_t next) {
            if (made != NONE) FreeTemp(made);
            made = vector = next;
        };
        if (word & VS_TEXGEN_REFLECT) {
            uint32_t n = space == 0 ? V0 : space == 1 ? TangentNormal() : space == 2 ? ViewNormal() : WorldNormal();
            uint32_t d = AllocTemp();
            Reflect(d, Neg(vector), n);
            replace(d);
        }
        if (word & VS_TEXGEN_SPHERE) {
            uint32_t g = AllocTemp();
            // Maps -1..1 to 0..1 with y flipped: (0, 1) becomes (0.5, 0).
            Op(OP_MAD, {Dst(g, MX), Swz(vector, SWZ_X), L(0.5f), L(0.5f)});
            Op(OP_MAD, {Dst(g, MY), Neg(Swz(vector, SWZ_Y)), L(0.5f), L(0.5f)});
            replace(g);
            components = 2;
        }
        if (word & (VS_TEXGEN_TRANSFORM_2D | VS_TEXGEN_TRANSFORM_3D)) {
            bool twoD = word & VS_TEXGEN_TRANSFORM_2D;
            // The matrix goes by the word's position in the list, not by the output register.
            uint32_t rows = C(SHADER_CONST_TEX_TRANS + i, 3);
            uint32_t q = AllocTemp(), r = AllocTemp();
            if (twoD) {
                // The coordinate is copied because the missing components must be set to 1 and an
                // input register cannot be written.
                Op(OP_MOV, {Dst(q, MXY), vector});
                Op(OP_MOV, {Dst(q, MZW), L(1.0f)});
            } else {
                Op(OP_MOV, {Dst(q, MXYZ), vector});
                Op(OP_MOV, {Dst(q, MW), L(1.0f)});
            }
            Op(OP_DP4, {Dst(r, MX), q, rows});
            Op(OP_DP4, {Dst(r, MY), q, rows + 1});
            // With four components, or three in the 3D case, the third row goes to both z and w,
            // so a projected lookup can divide by w.
            if ((twoD || components < 3) && components != 4)
                components = 2;
            else
                Op(OP_DP4, {Dst(r, MZW), q, rows + 2});
            FreeTemp(q);
            replace(r);
        }
        if (toColor) {
            uint32_t source = (word & VS_TEXGEN_COLOR_SWAP) ? Swz(vector, SWZ_WYZX) : vector;
            // Colour outputs are clamped to 0..1, so the signed vector is packed: -1 becomes 0 and
            // 1 stays 1.
            Op(OP_MAD, {Dst(Src(REG_ATTROUT, colorOut++), MXYZW), source, L(0.5f), L(0.5f)});
        } else {
            uint32_t mask = (word & VS_TEXGEN_OUT_XYZW) ? MXYZW : components == 3 ? MXYZ : MXY;
            Op(OP_MOV, {Dst(Src(REG_TEXCRDOUT, texOut++), mask), vector});
        }
        if (made != NONE) FreeTemp(made);
    }
}

// Writes the fog output. The depth mode is linear, params.w - z * params.z. The height mode takes
// the smaller of that and a term linear in world z, but not less than 1 - z * height.y: 0.8 and
// 0.3 with a lower bound of 0.6 give 0.6.
void VsGenContext::Haze() {
    uint32_t hazeMode = (m_key & VS_KEY_HAZE_MODE) >> 6;
    if (hazeMode == VS_HAZE_NONE) return;
    if (hazeMode != VS_HAZE_DEPTH && hazeMode != VS_HAZE_HEIGHT) ASSERT_SWITCH(hazeMode);
    bool release;
    uint32_t z = Swz(ViewDepth(&release), SWZ_Z);
    uint32_t params = C(SHADER_CONST_HAZE_PARAMS, 1);
    if (hazeMode == VS_HAZE_DEPTH) {
        Op(OP_MAD, {Dst(OFOG, MX), Neg(z), Swz(params, SWZ_Z), Swz(params, SWZ_W)});
    } else {
        uint32_t world = WorldPos();
        uint32_t height = C(SHADER_CONST_HAZE_HEIGHT, 1);
        uint32_t d = AllocTemp();
        Op(OP_MAD, {Dst(d, MX), Neg(z), Swz(params, SWZ_Z), Swz(params, SWZ_W)});
        Op(OP_MAD, {Dst(d, MY), Neg(Swz(world, SWZ_Z)), Swz(height, SWZ_Z), Swz(height, SWZ_W)});
        // The 1 goes through d.w because the next instruction already reads the height constant
        // and may not read a second one.
        Op(OP_MOV, {Dst(d, MW), L(1.0f)});
        Op(OP_MAD, {Dst(d, MZ), Neg(z), Swz(height, SWZ_Y), Swz(d, SWZ_W)});
        Op(OP_MIN, {Dst(d, MX), Swz(d, SWZ_X), Swz(d, SWZ_Y)});
        Op(OP_MAX, {Dst(OFOG, MX), Swz(d, SWZ_X), Swz(d, SWZ_Z)});
        FreeTemp(d);
    }
    if (release) FreeTemp(z);
}

// Packs the literals four to a register behind the other constants, points their sources there and
// inserts the definitions. They are not added to the constant map, as the shader carries their
// values itself.
void VsGenContext::Finish() {
    while (m_literals.Count() % 4)
        m_literals.Add(0.0f);
    unsigned base = m_constRegIndex, registers = m_literals.Count() / 4;
    m_constRegIndex += registers;
    ASSERT(m_constRegIndex <= CONST_FLOAT_OFFSET);
    static constexpr uint32_t REPLICATE[4] = {SWZ_X, SWZ_Y, SWZ_Z, SWZ_W};
    TArray<uint32_t>& tokens = *m_tokens;
    for (unsigned i = 0; i < m_literalTokens.Count(); ++i) {
        uint32_t& token = tokens[m_literalTokens[i]];
        // With base 12, literal 5 becomes register 13 with y replicated. This has to happen before
        // the definitions are inserted, since the noted positions count from the unshifted stream.
        unsigned index = (token & REG_NUMBER) - CONST_FLOAT_OFFSET;
        token = Src(REG_CONST, base + index / 4) & ~SWIZZLE_BITS;
        token |= REPLICATE[index % 4] << 16;
    }
    // One def per literal register, right after the version token.
    unsigned defWords = 6 * registers, count = tokens.Count();
    // The stream may move when it grows, so the pointers are taken afterwards. Six words per
    // register: opcode, destination and four floats.
    tokens.SetCount(count + defWords);
    memmove(tokens.Ptr() + 1 + defWords, tokens.Ptr() + 1, (count - 1) * sizeof(uint32_t));
    uint32_t* def = tokens.Ptr() + 1;
    for (unsigned r = 0; r < registers; ++r, def += 6) {
        def[0] = OP_DEF;
        def[1] = Reg(REG_CONST, base + r) | MXYZW << 16;
        memcpy(def + 2, m_literals.Ptr() + 4 * r, 4 * sizeof(float));
    }
}

} // namespace

// Needs an empty constant map and fewer than eight words. Position must come before the texture
// coordinates, which may read its copy, and before the haze, which relies on the skinned world
// position.
void ShaderGenVertex(TArray<uint32_t>* tokens, TArray<uint32_t>* constantMap, uint32_t keyFlags,
                     const ShaderGenInputs& inputs, unsigned texGenCount, const uint32_t* texGen, unsigned boneCount) {
    ASSERT(!constantMap->Count());
    ASSERT(texGenCount < 8);
    tokens->SetCount(512, 0);
    VsGenContext context;
    for (int32_t& reg : context.m_constReg)
        reg = -1;
    context.m_literals.SetGrowthStep(64);
    context.m_map = constantMap;
    context.m_tokens = tokens;
    context.m_boneCount = boneCount;
    context.m_skinning = inputs.skinning;
    context.m_inputs = inputs;
    context.m_key = keyFlags;
    memset(&context.m_temp, 0xFF, sizeof context.m_temp);

    // Must be the first element of the stream: Finish inserts the definitions behind element 0.
    tokens->Add(0xFFFE0101); // vs_1_1
    context.Declarations();
    context.Position(texGenCount, texGen);
    context.Lighting();
    context.TexCoords(texGenCount, texGen);
    context.Haze();
    tokens->Add(OP_END);
    context.Finish();
}
