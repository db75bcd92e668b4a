// The Direct3D 9 shader token format as the translator reads it and the build-time assembler writes it: register
// types, the opcode table and the special tokens. Header only, so that tools build it without the program.
#pragma once
#include <cstdint>

// Parameter tokens split this number: its low three bits sit in bits 28 to 30, its next two in
// bits 11 and 12. A sampler, 10, is thus stored as 2 and 1.
enum : uint32_t {
    SHADER_REG_TEMP = 0,
    SHADER_REG_INPUT = 1,
    SHADER_REG_CONST = 2,
    SHADER_REG_ADDR = 3,
    SHADER_REG_RASTOUT = 4,
    SHADER_REG_ATTROUT = 5,
    SHADER_REG_OUTPUT = 6,
    SHADER_REG_CONSTINT = 7,
    SHADER_REG_COLOROUT = 8,
    SHADER_REG_DEPTHOUT = 9,
    SHADER_REG_SAMPLER = 10,
    // The register number has eleven bits, so constant 2048 + n is written as register n of this
    // type.
    SHADER_REG_CONST2 = 11,
    SHADER_REG_CONST3 = 12,
    SHADER_REG_CONST4 = 13,
    SHADER_REG_CONSTBOOL = 14,
    SHADER_REG_LOOP = 15,
    SHADER_REG_MISC = 17,
};

constexpr uint32_t SHADER_OP_COMMENT = 0xFFFE;
constexpr uint32_t SHADER_OP_END = 0xFFFF;

// minVersion is compared as a whole version token. Pixel tokens begin with 0xFFFF and vertex
// tokens with 0xFFFE, so a row with a vertex minimum also admits all pixel versions.
struct ShaderOpRow {
    uint32_t minVersion;
    uint16_t opcode;
    const char* name;
    int operands; // -1: reads its own
};

// First row with the opcode whose minimum version is not above the shader's wins.
constexpr ShaderOpRow SHADER_OPS[] = {
    {0, 0, "nop", 0},
    {0, 1, "mov", 2},
    {0, 2, "add", 3},
    {0, 3, "sub", 3},
    {0, 4, "mad", 4},
    {0, 5, "mul", 3},
    {0, 6, "rcp", 2},
    {0, 7, "rsq", 2},
    {0, 8, "dp3", 3},
    {0, 9, "dp4", 3},
    {0, 10, "min", 3},
    {0, 11, "max", 3},
    {0, 12, "slt", 3},
    {0, 13, "sge", 3},
    {0, 14, "exp", 2},
    {0, 15, "log", 2},
    {0, 16, "lit", 2},
    {0, 17, "dst", 3},
    {0, 18, "lrp", 4},
    {0, 19, "frc", 2},
    {0, 20, "m4x4", 3},
    {0, 21, "m4x3", 3},
    {0, 22, "m3x4", 3},
    {0, 23, "m3x3", 3},
    {0, 24, "m3x2", 3},
    {0, 36, "nrm", 2},
    {0xFFFE0200, 46, "mova", 2},
    {0xFFFE0200, 32, "pow", 3},
    {0xFFFE0200, 35, "abs", 2},
    {0, 33, "crs", 3},
    {0, 34, "sgn", 5},
    {0, 37, "sincos", 2},
    {0xFFFF0104, 64, "texcrd", 2},
    {0, 64, "texcoord", 1},
    {0, 65, "texkill", 1},
    {0xFFFF0200, 66, "texld", 3},
    {0xFFFF0104, 66, "texld", 2},
    {0, 66, "tex", 1},
    {0, 67, "texbem", 2},
    {0, 68, "texbeml", 2},
    {0, 69, "texreg2ar", 2},
    {0, 70, "texreg2gb", 2},
    {0, 71, "texm3x2pad", 2},
    {0, 72, "texm3x2tex", 2},
    {0, 73, "texm3x3pad", 2},
    {0, 74, "texm3x3tex", 2},
    {0, 76, "texm3x3spec", 4},
    {0, 77, "texm3x3vspec", 2},
    {0, 78, "expp", 2},
    {0, 79, "logp", 2},
    {0, 80, "cnd", 4},
    {0, 81, "def", -1},
    {0, 48, "defi", -1},
    {0, 47, "defb", -1},
    {0xFFFF0104, 0xFFFD, "phase", 0},
    {0, SHADER_OP_COMMENT, "//", -1},
    {0, SHADER_OP_END, "end", 0},
    {0, 31, "dcl", -1},
    {0, 88, "cmp", 4},
    {0, 40, "if", 2},
    {0, 41, "ifc", 2},
    {0, 42, "else", 0},
    {0, 43, "endif", 0},
    {0, 38, "rep", 1},
    {0, 39, "endrep", 0},
    {0, 89, "bem", 3},
    {0, 90, "dp2add", 4},
    {0, 91, "dsx", 2},
    {0, 92, "dsy", 2},
    {0, 93, "texldd", 5},
    {0, 94, "setp", 1},
    {0xFFFE0300, 95, "texldl", 3},
};

// Rows sharing an opcode must stand newest first. Opcode 66 at 0xFFFF0104 passes over the
// 0xFFFF0200 row and gets the texld of two operands; at 0xFFFF0101 it falls through to tex with
// one. Pass the bare 16-bit opcode, since a token with higher bits set matches no row.
inline const ShaderOpRow* ShaderFindOp(uint32_t opcode, uint32_t version) {
    for (const ShaderOpRow& row : SHADER_OPS)
        if (row.opcode == opcode && row.minVersion <= version) return &row;
    // Reached for an unknown opcode and for one newer than the shader, such as 95 at 0xFFFE0200.
    return nullptr;
}
