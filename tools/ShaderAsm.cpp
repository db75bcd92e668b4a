// Assembles the program's own shader programs into Direct3D 9 shader tokens at build time. Run by the build:
//   shader_asm <output.h> <program.asm>...
// Each program becomes, under the name of its file in upper case with words split at capitals (PostBloom.asm:
// POST_BLOOM), the arrays SHADER_ASM_<NAME> (tokens, end token included) and, when it names constants,
// SHADER_ASM_<NAME>_NAMES and SHADER_ASM_<NAME>_WORDS (first register in the low half, count in the high half),
// with SHADER_ASM_<NAME>_CONSTANTS their count. Syntax, one statement a line, // or ; to the end of the line:
//   vs_1_1 | vs_2_0 | vs_3_0 | ps_1_1 ... ps_1_4 | ps_2_0 | ps_3_0   the version, first
//   .const <name> c<first> [<count>]       a constant of the table (uniform <name>); count 1 by default
//   .include <file>                        the statements of the file (named relative to this one) in its place
//   [+]<op>[_sat|_pp|_x2|_x4|_x8|_d2|_d4|_d8] <dest>, <source>, ...
//   texldp, texldb                          texld projected, biased; if_gt ... if_le, the compared if
//   def c<n>, f, f, f, f    defi i<n>, i, i, i, i    defb b<n>, true|false
//   dcl_<usage>[<index>] <dest>    dcl_2d|dcl_cube|dcl_volume|dcl_1d s<n>    dcl <dest> (pixel inputs)
// Registers: r v c a t s i b aL p oPos oFog oPts oD oT o oC oDepth vPos vFace; a destination takes a write mask
// (.xyzw or .rgba), a source a swizzle of one to four letters (the last repeated) and the modifiers -, 1-, !,
// _bias, _bx2, _x2, _dz, _dw, _abs. Relative addressing is not written. Errors name the file and line and fail the
// build.
//
//   shader_asm --materials <output.h> <material.mat>...
// writes each material as AMAT_<NAME>, the bytes of a material file (version 4) holding a GRMT chunk and a DX9S
// chunk of one technique "high" of one pass. Statements of a material, one a line:
//   vertex <program.asm>    pixel <program.asm>    the programs, named relative to the material's folder; without
//                           a vertex program the back end's fixed-function vertex stage runs: texture n is read at
//                           the vertex's texture coordinate set n, and v0 is the vertex colour
//   textures <n>            the textures it reads: sampler n reads texture n, clamped
//   wrap [<n>]              every sampler (or sampler n) repeats the texture instead of clamping
//   point <n>               sampler n filters by nearest texel instead of bilinearly
//   cube <n>                texture n is a cube map
//   sort <code>             the GRMT sort code (1 by default)
//   blend                   draws source x alpha + target x (1 - alpha)
//   cull                    culls counter-clockwise faces, as fixed-function materials do
//   transforms <n>          stages 0 to n - 1 read texture coordinate set i through texture transform i, which a
//                           vertex program finds in grTexTrans<i>
//   transform <stage> <k>   stage <stage> reads its set through the material's texture transform k instead; the
//                           material takes as many transforms as the highest k names
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/ShaderTokens.h"

namespace {

struct Constant {
    std::string name;
    uint32_t word;
};

struct Program {
    std::string name;
    std::vector<uint32_t> tokens;
    std::vector<Constant> constants;
};

struct Assembler {
    std::string path;
    unsigned line = 0;
    uint32_t version = 0;

    [[noreturn]] void Fail(const std::string& message) const {
        fprintf(stderr, "%s:%u: %s\n", path.c_str(), line, message.c_str());
        exit(1);
    }
    bool Pixel() const { return version >> 16 == 0xFFFF; }
    unsigned Major() const { return version >> 8 & 0xFF; }

    static std::string Trim(const std::string& text) {
        size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos) return "";
        return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    }
    static bool Number(const std::string& text, unsigned* value) {
        if (text.empty() || !isdigit((unsigned char)text[0])) return false;
        char* end = nullptr;
        unsigned long n = strtoul(text.c_str(), &end, 10);
        if (*end) return false;
        *value = (unsigned)n;
        return true;
    }

    // A register name without modifiers, mask or swizzle: its type and number.
    void Register(const std::string& text, uint32_t* type, unsigned* number) const {
        struct Named {
            const char* name;
            uint32_t type;
            unsigned number;
        } static const NAMED[] = {{"oPos", SHADER_REG_RASTOUT, 0}, {"oFog", SHADER_REG_RASTOUT, 1},
                                  {"oPts", SHADER_REG_RASTOUT, 2}, {"oDepth", SHADER_REG_DEPTHOUT, 0},
                                  {"vPos", SHADER_REG_MISC, 0},    {"vFace", SHADER_REG_MISC, 1},
                                  {"aL", SHADER_REG_LOOP, 0}};
        for (const Named& named : NAMED)
            if (text == named.name) {
                *type = named.type;
                *number = named.number;
                return;
            }
        struct Prefix {
            const char* prefix;
            uint32_t type;
        } static const PREFIXES[] = {{"oD", SHADER_REG_ATTROUT},
                                     {"oT", SHADER_REG_OUTPUT},
                                     {"oC", SHADER_REG_COLOROUT},
                                     {"o", SHADER_REG_OUTPUT},
                                     {"r", SHADER_REG_TEMP},
                                     {"v", SHADER_REG_INPUT},
                                     {"c", SHADER_REG_CONST},
                                     {"a", SHADER_REG_ADDR},
                                     {"t", SHADER_REG_ADDR},
                                     {"s", SHADER_REG_SAMPLER},
                                     {"i", SHADER_REG_CONSTINT},
                                     {"b", SHADER_REG_CONSTBOOL},
                                     {"p", 19}};
        for (const Prefix& prefix : PREFIXES) {
            size_t length = strlen(prefix.prefix);
            if (text.compare(0, length, prefix.prefix) || !Number(text.substr(length), number)) continue;
            *type = prefix.type;
            if (*type == SHADER_REG_CONST && *number >= 2048) {
                static const uint32_t HIGH[] = {SHADER_REG_CONST2, SHADER_REG_CONST3, SHADER_REG_CONST4};
                if (*number >= 8192) Fail("constant register out of range: " + text);
                *type = HIGH[*number / 2048 - 1];
                *number %= 2048;
            }
            if (*number > 0x7FF) Fail("register number out of range: " + text);
            return;
        }
        Fail("unknown register: " + text);
    }
    static uint32_t Encode(uint32_t type, unsigned number) {
        return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | number;
    }

    static unsigned Component(char c) {
        const char* xyzw = strchr("xyzw", c);
        const char* rgba = strchr("rgba", c);
        if (c && xyzw) return (unsigned)(xyzw - "xyzw");
        if (c && rgba) return (unsigned)(rgba - "rgba");
        return 4;
    }

    uint32_t Destination(const std::string& text, uint32_t modifiers) const {
        size_t dot = text.find('.');
        uint32_t type;
        unsigned number;
        Register(text.substr(0, dot), &type, &number);
        uint32_t mask = 0xF;
        if (dot != std::string::npos) {
            mask = 0;
            unsigned last = 0;
            for (char c : text.substr(dot + 1)) {
                unsigned k = Component(c);
                if (k > 3 || (mask && k <= last)) Fail("bad write mask: " + text);
                mask |= 1u << k;
                last = k;
            }
            if (!mask) Fail("empty write mask: " + text);
        }
        return Encode(type, number) | mask << 16 | modifiers;
    }

    uint32_t Source(std::string text) const {
        unsigned modifier = 0;
        bool negate = false;
        if (!text.compare(0, 2, "1-")) {
            modifier = 6;
            text = Trim(text.substr(2));
        } else if (!text.empty() && text[0] == '!') {
            modifier = 13;
            text = Trim(text.substr(1));
        } else if (!text.empty() && text[0] == '-') {
            negate = true;
            text = Trim(text.substr(1));
        }
        size_t dot = text.find('.');
        std::string swizzle = dot == std::string::npos ? "" : text.substr(dot + 1);
        std::string base = text.substr(0, dot);
        struct Suffix {
            const char* suffix;
            unsigned plain, negated;
        } static const SUFFIXES[] = {{"_bias", 2, 3}, {"_bx2", 4, 5},  {"_x2", 7, 8},
                                     {"_dz", 9, 9},   {"_dw", 10, 10}, {"_abs", 11, 12}};
        for (const Suffix& suffix : SUFFIXES) {
            size_t at = base.find(suffix.suffix);
            if (at == std::string::npos || at + strlen(suffix.suffix) != base.size()) continue;
            if (modifier) Fail("two source modifiers: " + text);
            modifier = negate ? suffix.negated : suffix.plain;
            negate = false;
            base = base.substr(0, at);
        }
        if (negate) {
            if (modifier) Fail("two source modifiers: " + text);
            modifier = 1;
        }
        uint32_t type;
        unsigned number;
        Register(base, &type, &number);
        uint32_t bits = 0xE4;
        if (dot != std::string::npos) {
            if (swizzle.empty() || swizzle.size() > 4) Fail("bad swizzle: " + text);
            bits = 0;
            for (unsigned i = 0; i < 4; ++i) {
                unsigned k = Component(swizzle[i < swizzle.size() ? i : swizzle.size() - 1]);
                if (k > 3) Fail("bad swizzle: " + text);
                bits |= k << (2 * i);
            }
        }
        return Encode(type, number) | bits << 16 | modifier << 24;
    }

    static uint32_t FloatBits(const std::string& text, bool* ok) {
        char* end = nullptr;
        float value = strtof(text.c_str(), &end);
        *ok = !text.empty() && !*end;
        uint32_t bits;
        memcpy(&bits, &value, 4);
        return bits;
    }

    // The opcode of a mnemonic for this version: the first row of that name the version reaches.
    const ShaderOpRow& Row(const std::string& name) const {
        for (const ShaderOpRow& row : SHADER_OPS)
            if (name == row.name && row.minVersion <= version) return row;
        Fail("unknown instruction for this version: " + name);
    }

    void Instruction(std::string text, std::vector<uint32_t>* tokens) {
        uint32_t control = 0;
        if (text[0] == '+') {
            control |= 0x40000000;
            text = Trim(text.substr(1));
        }
        size_t space = text.find_first_of(" \t");
        std::string mnemonic = text.substr(0, space);
        std::vector<std::string> operands;
        if (space != std::string::npos) {
            std::stringstream rest(text.substr(space));
            std::string operand;
            while (std::getline(rest, operand, ','))
                operands.push_back(Trim(operand));
        }
        std::vector<uint32_t> body;
        if (!mnemonic.compare(0, 3, "dcl")) {
            if (operands.size() != 1) Fail("dcl takes one register");
            std::string usage = mnemonic.size() > 4 ? mnemonic.substr(4) : "";
            uint32_t usageToken = 0x80000000u;
            static const char* const SAMPLERS[] = {"", "1d", "2d", "cube", "volume"};
            static const char* const USAGES[] = {"position", "blendweight", "blendindices", "normal",     "psize",
                                                 "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                                 "color",    "fog",         "depth",        "sample"};
            bool known = usage.empty();
            for (unsigned k = 1; k < 5 && !known; ++k)
                if (usage == SAMPLERS[k]) {
                    usageToken |= k << 27;
                    known = true;
                }
            for (unsigned k = 0; k < 14 && !known; ++k) {
                size_t length = strlen(USAGES[k]);
                unsigned index = 0;
                if (usage.compare(0, length, USAGES[k])) continue;
                if (usage.size() > length && !Number(usage.substr(length), &index)) continue;
                if (index > 15) Fail("usage index out of range: " + usage);
                usageToken |= k | index << 16;
                known = true;
            }
            if (!known) Fail("unknown declaration: " + mnemonic);
            body = {usageToken, Destination(operands[0], 0)};
            Emit(31, control, body, tokens);
            return;
        }
        if (mnemonic == "def" || mnemonic == "defi" || mnemonic == "defb") {
            bool ok = true;
            if (mnemonic == "defb") {
                if (operands.size() != 2 || (operands[1] != "true" && operands[1] != "false"))
                    Fail("defb takes a register and true or false");
                body = {Destination(operands[0], 0), operands[1] == "true" ? 1u : 0u};
            } else {
                if (operands.size() != 5) Fail(mnemonic + " takes a register and four values");
                body.push_back(Destination(operands[0], 0));
                for (unsigned i = 1; i < 5; ++i) {
                    if (mnemonic == "def") {
                        body.push_back(FloatBits(operands[i], &ok));
                    } else {
                        char* end = nullptr;
                        body.push_back((uint32_t)strtol(operands[i].c_str(), &end, 10));
                        ok = ok && !operands[i].empty() && !*end;
                    }
                    if (!ok) Fail("bad value: " + operands[i]);
                }
            }
            Emit(Row(mnemonic).opcode, control, body, tokens);
            return;
        }

        uint32_t destModifiers = 0;
        std::string name = mnemonic;
        struct Suffix {
            const char* suffix;
            uint32_t bits;
        } static const SUFFIXES[] = {{"_sat", 0x100000}, {"_pp", 0x200000},  {"_x2", 1u << 24},  {"_x4", 2u << 24},
                                     {"_x8", 3u << 24},  {"_d2", 15u << 24}, {"_d4", 14u << 24}, {"_d8", 13u << 24}};
        for (bool found = true; found;) {
            found = false;
            for (const Suffix& suffix : SUFFIXES) {
                size_t length = strlen(suffix.suffix);
                if (name.size() > length && !name.compare(name.size() - length, length, suffix.suffix)) {
                    destModifiers |= suffix.bits;
                    name = name.substr(0, name.size() - length);
                    found = true;
                }
            }
        }
        static const char* const COMPARISONS[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
        if (!name.compare(0, 3, "if_")) {
            for (unsigned k = 1; k < 7; ++k)
                if (name.substr(3) == COMPARISONS[k]) control |= k << 16;
            if (!(control >> 16 & 7)) Fail("unknown comparison: " + name);
            name = "ifc";
        } else if (name == "texldp" || name == "texldb") {
            control |= name == "texldp" ? 0x10000 : 0x20000;
            name = "texld";
        }
        const ShaderOpRow& row = Row(name);
        if (row.operands < 0) Fail("not written by this assembler: " + name);
        // If, ifc and rep name only sources.
        bool allSources = name == "if" || name == "ifc" || name == "rep";
        unsigned expected = (unsigned)row.operands;
        if (operands.size() != expected)
            Fail(name + " takes " + std::to_string(expected) + " operands, not " + std::to_string(operands.size()));
        for (size_t i = 0; i < operands.size(); ++i)
            body.push_back(i || allSources ? Source(operands[i]) : Destination(operands[i], destModifiers));
        Emit(row.opcode, control, body, tokens);
    }

    void Emit(uint32_t opcode, uint32_t control, const std::vector<uint32_t>& body, std::vector<uint32_t>* tokens) {
        uint32_t token = opcode | control;
        // From version 2 the instruction token carries the number of tokens that follow.
        if (Major() >= 2) token |= (uint32_t)body.size() << 24;
        tokens->push_back(token);
        tokens->insert(tokens->end(), body.begin(), body.end());
    }

    // The file's name without folder and extension, in upper case with words split at capitals.
    static std::string Name(const std::string& file) {
        size_t slash = file.find_last_of('/');
        std::string stem = file.substr(slash == std::string::npos ? 0 : slash + 1);
        stem = stem.substr(0, stem.find('.'));
        std::string name;
        for (size_t i = 0; i < stem.size(); ++i) {
            if (i && isupper((unsigned char)stem[i]) && !isupper((unsigned char)stem[i - 1])) name += '_';
            name += (char)toupper((unsigned char)stem[i]);
        }
        return name;
    }

    Program Run(const std::string& file) {
        Program program;
        program.name = Name(file);
        Read(file, &program);
        if (!version) Fail("no version");
        program.tokens.push_back(SHADER_OP_END);
        return program;
    }

    // The statements of a file, and of the files it includes in their place.
    void Read(const std::string& file, Program* out) {
        Program& program = *out;
        std::string outerPath = path;
        unsigned outerLine = line;
        path = file;
        line = 0;
        std::ifstream in(file);
        if (!in) Fail("cannot read the file");
        std::string text;
        while (std::getline(in, text)) {
            ++line;
            size_t comment = std::min(text.find("//"), text.find(';'));
            if (comment != std::string::npos) text = text.substr(0, comment);
            text = Trim(text);
            if (text.empty()) continue;
            if (!version) {
                bool pixel = !text.compare(0, 3, "ps_");
                if ((!pixel && text.compare(0, 3, "vs_")) || text.size() != 6 || text[4] != '_' ||
                    !isdigit((unsigned char)text[3]) || !isdigit((unsigned char)text[5]))
                    Fail("the version comes first: vs_1_1, ps_2_0, ...");
                unsigned major = (unsigned)(text[3] - '0'), minor = (unsigned)(text[5] - '0');
                if (major < 1 || major > 3 || (major > 1 && minor)) Fail("unknown version: " + text);
                version = (pixel ? 0xFFFF0000u : 0xFFFE0000u) | major << 8 | minor;
                program.tokens.push_back(version);
                continue;
            }
            if (!text.compare(0, 9, ".include ")) {
                size_t slash = file.find_last_of('/');
                Read(file.substr(0, slash == std::string::npos ? 0 : slash + 1) + Trim(text.substr(9)), out);
                continue;
            }
            if (!text.compare(0, 7, ".const ")) {
                std::stringstream words(text.substr(7));
                std::string name, reg, count = "1";
                words >> name >> reg >> count;
                unsigned first = 0, n = 0;
                if (name.empty() || reg.size() < 2 || reg[0] != 'c' || !Number(reg.substr(1), &first) ||
                    !Number(count, &n) || !n || first + n > 0xFFFF)
                    Fail(".const takes a name, a register c<n> and a count");
                program.constants.push_back({name, first | n << 16});
                continue;
            }
            Instruction(text, &program.tokens);
        }
        path = outerPath;
        line = outerLine;
    }
};

// Little-endian bytes with self-relative offsets, as the material format has them.
struct Bytes {
    std::vector<uint8_t> data;
    size_t Pos() const { return data.size(); }
    size_t Put32(uint32_t value) {
        size_t at = Pos();
        for (unsigned i = 0; i < 4; ++i)
            data.push_back((uint8_t)(value >> 8 * i));
        return at;
    }
    void Put16(uint16_t value) {
        data.push_back((uint8_t)value);
        data.push_back((uint8_t)(value >> 8));
    }
    void Set32(size_t at, uint32_t value) {
        for (unsigned i = 0; i < 4; ++i)
            data[at + i] = (uint8_t)(value >> 8 * i);
    }
    // The offset field at field names the current position.
    void Here(size_t field) { Set32(field, (uint32_t)(Pos() - field)); }
};

struct Material {
    std::string name;
    Program programs[2]; // vertex, pixel
    unsigned textures = 0;
    uint32_t pointSamplers = 0;
    uint32_t cubeTextures = 0;
    unsigned sort = 1;
    bool blend = false;
    uint32_t wrapSamplers = 0;
    bool cull = false;
    std::vector<int> stageTransforms; // the material's transform each stage reads; -1: none
    unsigned Transforms() const {
        int most = -1;
        for (int k : stageTransforms)
            most = std::max(most, k);
        return (unsigned)(most + 1);
    }
};

Material ReadMaterial(const std::string& file) {
    Material material;
    std::ifstream in(file);
    size_t slash = file.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    auto fail = [&file](unsigned line, const std::string& message) {
        fprintf(stderr, "%s:%u: %s\n", file.c_str(), line, message.c_str());
        exit(1);
    };
    if (!in) fail(0, "cannot read the file");
    std::string text;
    for (unsigned line = 1; std::getline(in, text); ++line) {
        size_t comment = text.find("//");
        if (comment != std::string::npos) text = text.substr(0, comment);
        std::stringstream words(text);
        std::string word, value;
        if (!(words >> word)) continue;
        words >> value;
        if (word == "vertex" || word == "pixel") {
            Program program = Assembler().Run(folder + value);
            bool pixel = program.tokens[0] >> 16 == 0xFFFF;
            if (pixel != (word == "pixel")) fail(line, value + " is not a " + word + " program");
            material.programs[pixel] = program;
        } else if (word == "textures" || word == "point" || word == "cube" || word == "sort" || word == "transforms") {
            unsigned n = 0;
            if (!Assembler::Number(value, &n) || n > 8) fail(line, word + " takes a number up to 8");
            if (word == "textures") material.textures = n;
            if (word == "point") material.pointSamplers |= 1u << n;
            if (word == "cube") material.cubeTextures |= 1u << n;
            if (word == "sort") material.sort = n;
            if (word == "transforms")
                for (unsigned i = 0; i < n; ++i)
                    material.stageTransforms.push_back((int)i);
        } else if (word == "transform") {
            unsigned stage = 0, k = 0;
            std::string second;
            words >> second;
            if (!Assembler::Number(value, &stage) || stage >= 8 || !Assembler::Number(second, &k) || k >= 8)
                fail(line, "transform takes a stage and a transform, each below 8");
            if (material.stageTransforms.size() <= stage) material.stageTransforms.resize(stage + 1, -1);
            material.stageTransforms[stage] = (int)k;
        } else if (word == "blend") {
            material.blend = true;
        } else if (word == "wrap") {
            unsigned n = 0;
            if (!value.empty() && (!Assembler::Number(value, &n) || n > 8)) fail(line, "wrap takes a number up to 8");
            material.wrapSamplers |= value.empty() ? 0xFFFFFFFFu : 1u << n;
        } else if (word == "cull") {
            material.cull = true;
        } else {
            fail(line, "unknown statement: " + word);
        }
    }
    if (material.programs[1].tokens.empty()) fail(0, "a material takes a pixel program");
    if (!material.textures) fail(0, "a material reads at least one texture");
    if (material.pointSamplers >> material.textures) fail(0, "point names a sampler beyond the textures");
    if (material.cubeTextures >> material.textures) fail(0, "cube names a texture beyond the textures");
    return material;
}

std::vector<uint8_t> MaterialBytes(const Material& material) {
    // The programs in the shader table: the vertex program, when there is one, then the pixel program.
    std::vector<const Program*> programs;
    bool fixedVertex = material.programs[0].tokens.empty();
    if (!fixedVertex) programs.push_back(&material.programs[0]);
    programs.push_back(&material.programs[1]);
    const unsigned transforms = material.Transforms(), stageTransforms = (unsigned)material.stageTransforms.size();
    unsigned stageCount = fixedVertex ? std::max(material.textures, stageTransforms) : stageTransforms;

    Bytes out;
    out.Put32(0x54414D41); // "AMAT"
    out.Put32(4);

    size_t start = out.Put32(0x544D5247); // "GRMT"
    out.Put32(24);
    // The vertex texture-coordinate sets read; a vertex program makes its own.
    out.data.push_back((uint8_t)stageCount);
    out.data.push_back((uint8_t)material.textures);
    out.data.push_back((uint8_t)transforms);
    out.data.push_back((uint8_t)material.sort);
    out.Put16(0);
    out.Put16((uint16_t)material.cubeTextures);
    for (unsigned level = 0; level < 4; ++level)
        out.Put32((1u << material.textures) - 1);

    start = out.Put32(0x53395844); // "DX9S"
    size_t size = out.Put32(0);
    out.Put32(material.textures);
    size_t samplerTable = out.Put32(0);
    out.Put32((uint32_t)programs.size());
    size_t shaderTable = out.Put32(0);
    out.Put32(1);
    size_t techniqueTable = out.Put32(0);

    auto table = [&out](size_t field, unsigned count) {
        out.Here(field);
        std::vector<size_t> entries;
        for (unsigned i = 0; i < count; ++i)
            entries.push_back(out.Put32(0));
        return entries;
    };
    // Sampler n reads texture n: clamped at the edges unless wrapped, bilinear unless point.
    std::vector<size_t> entries = table(samplerTable, material.textures);
    for (unsigned n = 0; n < material.textures; ++n) {
        uint32_t address = material.wrapSamplers >> n & 1 ? 1 : 3;
        out.Here(entries[n]);
        out.Put32(n);
        out.Put32(5);
        out.Here(out.Put32(0));
        uint32_t filter = material.pointSamplers >> n & 1 ? 1 : 2;
        for (uint32_t word : {1u << 1 | 1u << 2 | 1u << 5 | 1u << 6, address, address, filter, filter})
            out.Put32(word);
    }
    entries = table(shaderTable, (unsigned)programs.size());
    for (size_t k = 0; k < programs.size(); ++k) {
        const Program& program = *programs[k];
        out.Here(entries[k]);
        size_t record = out.Put32(0x44414853); // "SHAD"
        size_t recordSize = out.Put32(0);
        out.Put32((uint32_t)program.tokens.size());
        size_t tokens = out.Put32(0);
        out.Put32((uint32_t)program.constants.size());
        size_t descriptors = out.Put32(0);
        size_t names = out.Put32(0);
        out.Here(tokens);
        for (uint32_t token : program.tokens)
            out.Put32(token);
        out.Here(descriptors);
        for (const Constant& constant : program.constants)
            out.Put32(constant.word);
        std::vector<size_t> nameEntries = table(names, (unsigned)program.constants.size());
        for (size_t c = 0; c < nameEntries.size(); ++c) {
            out.Here(nameEntries[c]);
            const std::string& name = program.constants[c].name;
            out.data.insert(out.data.end(), name.c_str(), name.c_str() + name.size() + 1);
        }
        out.Set32(recordSize, (uint32_t)(out.Pos() - record - 8));
    }
    entries = table(techniqueTable, 1);
    out.Here(entries[0]);
    size_t technique = out.Put32(0x48434554); // "TECH"
    size_t techniqueSize = out.Put32(0);
    size_t name = out.Put32(0);
    out.Put32(0);
    out.Put32(1);
    size_t passTable = out.Put32(0);
    // The versions the programs need: major in the high byte.
    out.Put16((uint16_t)(material.programs[1].tokens[0] & 0xFFFF));
    out.Put16(fixedVertex ? 0 : (uint16_t)(material.programs[0].tokens[0] & 0xFFFF));
    out.Here(name);
    for (char c : std::string("high"))
        out.data.push_back((uint8_t)c);
    out.data.push_back(0);
    entries = table(passTable, 1);
    out.Here(entries[0]);
    size_t pass = out.Put32(0x53534150); // "PASS"
    size_t passSize = out.Put32(0);
    // Render states: SRCBLEND source alpha, DESTBLEND inverse source alpha, ALPHABLENDENABLE.
    std::vector<uint32_t> states = {0, 0};
    if (material.blend) states = {1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1};
    out.Put32((uint32_t)states.size());
    size_t stateRecord = out.Put32(0);
    out.Put32(material.textures);
    size_t samplers = out.Put32(0);
    out.Put32((uint32_t)programs.size() - 1); // the pixel program
    out.Put32(fixedVertex ? 1 : 0);           // the vertex program; beyond the table: none
    out.Put32(stageCount);
    size_t stageWords = out.Put32(0);
    size_t stageTransformTable = out.Put32(0);
    // Pass flags: the generated vertex shader passes the vertex colour on (0x1); texture transforms are sent (0x800).
    out.Put32((fixedVertex ? 0x1 : 0) | (transforms ? 0x800 : 0));
    out.Put32(material.cull ? 0x1 : 0);
    out.Here(stateRecord);
    for (uint32_t word : states)
        out.Put32(word);
    out.Here(samplers);
    for (unsigned n = 0; n < material.textures; ++n)
        out.Put32(n);
    if (stageCount) {
        // Stage n reads texture coordinate set n, through the texture transform the material names for it.
        out.Here(stageWords);
        for (unsigned n = 0; n < stageCount; ++n)
            out.Put32(n);
        out.Here(stageTransformTable);
        for (unsigned n = 0; n < stageCount; ++n)
            out.Put32(n < stageTransforms && material.stageTransforms[n] >= 0 ? (uint32_t)material.stageTransforms[n]
                                                                              : 0xFFFFFFFF);
    }
    out.Set32(passSize, (uint32_t)(out.Pos() - pass - 8));
    out.Set32(techniqueSize, (uint32_t)(out.Pos() - technique - 8));
    out.Set32(size, (uint32_t)(out.Pos() - start - 8));
    return out.data;
}

int WriteMaterials(int argc, char** argv) {
    std::ostringstream out;
    out << "// Made by tools/ShaderAsm.cpp from the materials' descriptions; not edited by hand.\n#pragma once\n"
           "#include <cstdint>\n";
    for (int i = 3; i < argc; ++i) {
        Material material = ReadMaterial(argv[i]);
        std::vector<uint8_t> bytes = MaterialBytes(material);
        out << "\ninline constexpr uint8_t AMAT_" << Assembler::Name(argv[i]) << "[] = {";
        for (size_t k = 0; k < bytes.size(); ++k) {
            char byte[8];
            snprintf(byte, sizeof byte, "0x%02X", bytes[k]);
            out << (k % 16 ? " " : "\n    ") << byte << ",";
        }
        out << "\n};\n";
    }
    std::ofstream file(argv[2]);
    file << out.str();
    return file ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && !strcmp(argv[1], "--materials")) return WriteMaterials(argc, argv);
    if (argc < 3) {
        fprintf(stderr, "usage: shader_asm <output.h> <program.asm>...\n");
        return 2;
    }
    std::ostringstream out;
    out << "// Made by tools/ShaderAsm.cpp from the programs' assembly; not edited by hand.\n#pragma once\n"
           "#include <cstdint>\n";
    for (int i = 2; i < argc; ++i) {
        Assembler assembler;
        Program program = assembler.Run(argv[i]);
        out << "\ninline constexpr uint32_t SHADER_ASM_" << program.name << "[] = {";
        for (size_t k = 0; k < program.tokens.size(); ++k) {
            char word[16];
            snprintf(word, sizeof word, "0x%08X", program.tokens[k]);
            out << (k % 8 ? " " : "\n    ") << word << ",";
        }
        out << "\n};\n";
        if (program.constants.empty()) continue;
        out << "inline constexpr unsigned SHADER_ASM_" << program.name << "_CONSTANTS = " << program.constants.size()
            << ";\ninline constexpr const char* SHADER_ASM_" << program.name << "_NAMES[] = {";
        for (const Constant& constant : program.constants)
            out << "\"" << constant.name << "\", ";
        out << "};\ninline constexpr uint32_t SHADER_ASM_" << program.name << "_WORDS[] = {";
        for (const Constant& constant : program.constants)
            out << constant.word << "u, ";
        out << "};\n";
    }
    std::ofstream file(argv[1]);
    file << out.str();
    return file ? 0 : 1;
}
