/*
 * Checks vertex and pixel shader token streams, turns accepted ones into shader objects, and
 * answers the device's draw calls without rendering anything. A checker returns the stream's
 * length in tokens, which then sizes the copy the shader object keeps; 0 means refusal. The device
 * methods here share one course: open a D3d9Call, answer an injected result before validating,
 * check, act, and return through Done so that the result reaches the log. Draws rely on scene,
 * stream and format state the device already holds, and a successful one raises drawCount.
 */
#include "Base/Rtl/Mem.h"
#include "Platform/Direct3D9/D3d9Local.h"

namespace {

constexpr uint32_t END_TOKEN = 0xFFFF;
constexpr uint32_t OP_DCL = 31;
constexpr uint32_t OP_DEF = 81;
constexpr uint32_t OP_COMMENT = 0xFFFE;

// Parameters of the instructions a 1.x shader may hold; -1 for an unknown opcode.
int ParamCount(uint32_t opcode) {
    // For major version 1 this table gives the instruction length. From version 2 the instruction
    // token carries its own length, but CheckVertexShader still refuses an opcode that is missing
    // here.
    switch (opcode) {
    case 0: return 0;  // nop
    case 1:            // mov
    case 6:            // rcp
    case 7:            // rsq
    case 14:           // exp
    case 15:           // log
    case 16:           // lit
    case 19:           // frc
    case 46:           // mova
    case 64:           // texcoord
    case 66: return 2; // tex
    case 2:            // add
    case 3:            // sub
    case 5:            // mul
    case 8:            // dp3
    case 9:            // dp4
    case 10:           // min
    case 11:           // max
    case 12:           // slt
    case 13:           // sge
    case 17:           // dst
    case 20:           // m4x4
    case 21:           // m4x3
    case 22:           // m3x4
    case 23:           // m3x3
    case 24: return 3; // m3x2
    case 4:            // mad
    case 18: return 4; // lrp
    case 88: return 4; // cnd
    case 80: return 4; // cmp
    case OP_DCL: return 2;
    // The constant's register, then its four float values.
    case OP_DEF: return 5;
    default: return -1;
    }
}

uint32_t RegisterType(uint32_t token) {
    // The type is split in the token: bits 28 to 30 are its low three bits, bits 11 and 12 its
    // high two. 0x90000000 gives 1; 0xA0000800 gives 2 | 8 = 10.
    return (token >> 28 & 7) | (token >> 8 & 0x18);
}

// The register limits of a vertex shader version: temporaries, inputs, constants.
bool VertexRegisterOk(uint32_t token, bool destination, unsigned major) {
    unsigned number = token & 0x7FF;
    switch (RegisterType(token)) {
    case 0: return number < (major >= 2 ? 32u : 12u);
    case 1: return !destination && number < 16;
    // With the relative bit 0x2000 the address register adds to the number at run time, so the
    // number alone cannot be held to the limit.
    case 2: return !destination && (number < D3D_VERTEX_REGISTERS || (token & 0x2000));
    case 3: return number == 0;
    case 4: return number < 3;
    case 5: return number < 2;
    case 6: return number < 8;
    default: return false;
    }
}

// The tokens up to the first end token, which the caller guarantees.
unsigned EndOf(const uint32_t* tokens) {
    // Token 0 is the version, so the scan starts behind it. No length is known here: without an
    // end token the loop would run out of the array.
    unsigned at = 1;
    while (tokens[at] != END_TOKEN)
        ++at;
    return at;
}

// Walks a vertex shader up to its end token, never past it; the count includes the end token, 0 when the
// stream is refused.
unsigned CheckVertexShader(const uint32_t* tokens) {
    uint32_t version = tokens[0];
    if ((version & 0xFFFF0000) != 0xFFFE0000) return 0;
    // The major version is the second byte, so 0xFFFE0101 gives 1; the minor version is not looked
    // at.
    unsigned major = version >> 8 & 0xFF;
    if (major < 1 || major > 3) return 0;
    unsigned end = EndOf(tokens);
    unsigned at = 1;
    for (;;) {
        // Landing exactly on the end token is the one way to succeed. A version, a nop and the end
        // token have end = 2 and count 3.
        if (at == end) return end + 1;
        uint32_t instruction = tokens[at++];
        uint32_t opcode = instruction & 0xFFFF;
        // A comment holds its length in tokens in bits 16 to 30: 0x0002FFFE is followed by two
        // tokens to skip.
        int params = opcode == OP_COMMENT ? (int)(instruction >> 16 & 0x7FFF) : ParamCount(opcode);
        if (params < 0) return 0;
        if (major >= 2 && opcode != OP_COMMENT) params = (int)(instruction >> 24 & 0xF);
        // Parameters may reach up to the end token but not cover it. This must precede the loop
        // below, which reads them unchecked.
        if (at + (unsigned)params > end) return 0;
        if (opcode == OP_COMMENT) {
            at += (unsigned)params;
            continue;
        }
        for (int p = 0; p < params; ++p) {
            uint32_t param = tokens[at + (unsigned)p];
            // The values of a def are raw float bits and must skip the bit 31 test: 1.0f is
            // 0x3F800000, with that bit clear.
            bool floats = opcode == OP_DEF && p >= 1;
            if (floats) continue;
            if (!(param & 0x80000000u)) return 0;
            // The first token of a dcl describes the usage, not a register, so it has no register
            // limit to meet.
            if (opcode == OP_DCL && p == 0) continue;
            // dcl names an input, def a constant.
            bool declares = opcode == OP_DCL || opcode == OP_DEF;
            // The first parameter counts as the destination, which may not be an input or a
            // constant. Declarations are exempt, since naming one of those is their purpose.
            if (!VertexRegisterOk(param, p == 0 && !declares, major)) return 0;
        }
        at += (unsigned)params;
    }
}

// A pixel shader needs its version and an end token.
unsigned CheckPixelShader(const uint32_t* tokens) {
    // The high word 0xFFFF marks a pixel shader. Instructions and registers are not examined, so
    // unlike a vertex shader it is not refused for its body.
    if ((tokens[0] & 0xFFFF0000) != 0xFFFF0000) return 0;
    return EndOf(tokens) + 1;
}

} // namespace

D3d9Shader::D3d9Shader(IDirect3DDevice9* device, const uint32_t* source, unsigned count)
    : D3d9Resource('H', device, D3DPOOL_MANAGED, 0), tokenCount(count) {
    // The object owns this copy, end token included, so the caller's array need not outlive the
    // creation call.
    tokens = (uint32_t*)MemAlloc(count * sizeof(uint32_t), 0, __FILE__, __LINE__);
    MemCopy(tokens, source, count * sizeof(uint32_t));
}

D3d9Shader::~D3d9Shader() {
    MemFree(tokens);
}

IDirect3DVertexShader9* D3d9Stand::NewVertexShader(IDirect3DDevice9* device, const uint32_t* tokens, unsigned count) {
    return new IDirect3DVertexShader9(device, tokens, count);
}

IDirect3DPixelShader9* D3d9Stand::NewPixelShader(IDirect3DDevice9* device, const uint32_t* tokens, unsigned count) {
    return new IDirect3DPixelShader9(device, tokens, count);
}

HRESULT IDirect3DDevice9::CreateVertexShader(const uint32_t* tokens, IDirect3DVertexShader9** shader) {
    // The version token is read for the log before any check, so tokens must not be null. An
    // injected exception leaves this constructor before the out pointer is cleared; an injected
    // result comes after that.
    D3d9Call call("CreateVertexShader", "0x%08x", tokens[0]);
    *shader = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    unsigned count = CheckVertexShader(tokens);
    if (!count) return call.Done(D3DERR_INVALIDCALL);
    *shader = D3d9Stand::NewVertexShader(this, tokens, count);
    return call.Done(D3D_OK, *shader);
}

HRESULT IDirect3DDevice9::CreatePixelShader(const uint32_t* tokens, IDirect3DPixelShader9** shader) {
    D3d9Call call("CreatePixelShader", "0x%08x", tokens[0]);
    *shader = nullptr;
    if (call.Injected()) return call.Done(call.InjectedResult());
    unsigned count = CheckPixelShader(tokens);
    if (!count) return call.Done(D3DERR_INVALIDCALL);
    *shader = D3d9Stand::NewPixelShader(this, tokens, count);
    return call.Done(D3D_OK, *shader);
}

HRESULT IDirect3DDevice9::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) {
    D3d9Call call("DrawPrimitive", "%u, %u, %u", (uint32_t)type, startVertex, primitiveCount);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Needs an open scene and a stream source, and takes triangle lists alone. The vertex range
    // goes to the log but is not compared with the stream's size.
    if (!inScene || !stream || type != D3DPT_TRIANGLELIST) return call.Done(D3DERR_INVALIDCALL);
    ++drawCount;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                               uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) {
    D3d9Call call("DrawIndexedPrimitive", "%u, %d, %u, %u, %u, %u", (uint32_t)type, baseVertex, minIndex, vertexCount,
                  startIndex, primitiveCount);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Beyond the demands of DrawPrimitive, an index buffer must be set. The index and vertex
    // ranges are logged, not checked.
    if (!inScene || !stream || !indices || type != D3DPT_TRIANGLELIST) return call.Done(D3DERR_INVALIDCALL);
    ++drawCount;
    return call.Done(D3D_OK);
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                          uint32_t stride) {
    D3d9Call call("DrawPrimitiveUP", "%u, %u, %u", (uint32_t)type, primitiveCount, stride);
    if (call.Injected()) return call.Done(call.InjectedResult());
    // Four primitives need 8 vertices as a line list, 5 as a line strip and 12 as a triangle list.
    // Any other type yields 0, which the check below refuses.
    uint32_t vertexCount = type == D3DPT_LINELIST       ? primitiveCount * 2
                           : type == D3DPT_LINESTRIP    ? primitiveCount + 1
                           : type == D3DPT_TRIANGLELIST ? primitiveCount * 3
                                                        : 0;
    // The vertices are described by the FVF code alone, so one must be set and no vertex
    // declaration may be active.
    if (!inScene || !vertexCount || !vertices || !stride || !fvf || vertexDeclaration)
        return call.Done(D3DERR_INVALIDCALL);
    // The stream source is unset after a user-pointer draw.
    stream = nullptr;
    // Refused and injected calls have returned by now, leaving stream and count alone. After this
    // draw, DrawPrimitive is refused until a stream is set again.
    ++drawCount;
    // The vertex pointer is passed as null because D3d9KeepUpDraw fills it in for its own copy of
    // the vertices.
    D3d9KeepUpDraw({type, primitiveCount, stride, vertexCount, fvf, texture[0], nullptr}, vertices);
    return call.Done(D3D_OK);
}
