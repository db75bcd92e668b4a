// Direct3D 9 shader tokens to GLSL ES 3.00 text. Token streams come from the generator and from material
// binaries: damaged content (unknown opcodes, streams that end early, values out of range) becomes an "#error"
// line, which no compiler accepts, so the caller falls back to its defaults; nothing is read past the stream.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/GlLocal.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/ShaderTokens.h"

namespace {

// Vertex and pixel shader tokens become GLSL text here, and that text becomes GL shaders and
// linked programs. A Translator walks the tokens once: Run takes the version, then hands each
// instruction to Instruction, which builds operand text with Source and writes statements through
// Assign, Matrix or straight into the body. Declarations found along the way collect in separate
// sections, and Assemble joins them in the order GLSL needs. Fragment text leaves Assemble without
// its closing brace, because GlShaderCompileFragment adds the tests and fog chosen by its ending
// bits before it closes main. The translated text ends in a zero that the compile functions leave
// out of the length.
constexpr unsigned NAME_SLOTS = 16;

// Text put before and after an operand, indexed by the four modifier bits of a source token.
// Modifier 5 on r0 gives "-((r0.xyzw - 0.5) * 2.0)". The table has 14 rows, so Source rejects 14
// and 15 before it indexes.
struct Mod {
    const char* prefix;
    const char* suffix;
};
constexpr Mod MODS[] = {{"", ""},
                        {"-", ""},
                        {"(", " - 0.5)"},
                        {"-(", " - 0.5)"},
                        {"((", " - 0.5) * 2.0)"},
                        {"-((", " - 0.5) * 2.0)"},
                        {"1.0 - ", ""},
                        {"2.0 * ", ""},
                        {"-2.0 * ", ""},
                        {"", ""},
                        {"", ""},
                        {"abs(", ")"},
                        {"-abs(", ")"},
                        {"!", ""}};

// Growing text with printf appends.
struct Text {
    // Holds no terminating zero. Code that needs a C string adds one itself, as Matrix and
    // Assemble do.
    TArray<char> chars;
    [[gnu::format(printf, 2, 3)]] void Add(const char* format, ...) {
        va_list args;
        va_start(args, format);
        char small[256];
        // A va_list can be walked once only, and long text is formatted a second time, so the
        // first pass uses a copy.
        va_list copy;
        va_copy(copy, args);
        int n = vsnprintf(small, sizeof small, format, copy);
        va_end(copy);
        if (n > 0) {
            unsigned at = chars.Count();
            // One extra byte makes room for the zero that vsnprintf writes on the long path. The
            // count is cut back by one afterwards, so the next append starts right behind the last
            // character.
            chars.SetCount(at + (unsigned)n + 1);
            if ((size_t)n < sizeof small)
                memcpy(chars.Ptr() + at, small, (size_t)n);
            else
                vsnprintf(chars.Ptr() + at, (size_t)n + 1, format, args);
            chars.SetCount(at + (unsigned)n);
        }
        va_end(args);
    }
    void Append(const Text& other) {
        if (other.chars.Count()) chars.AddBytes(other.chars.Ptr(), other.chars.Count());
    }
    bool Empty() const { return !chars.Count(); }
};

// A short name or expression.
struct Name {
    // The characters live inside the value, so a Name can be returned and copied freely, and
    // Fmt(...).s stays valid until the end of the statement that contains the call.
    char s[512];
};
[[gnu::format(printf, 1, 2)]] Name Fmt(const char* format, ...) {
    Name name;
    va_list args;
    va_start(args, format);
    vsnprintf(name.s, sizeof name.s, format, args);
    va_end(args);
    return name;
}

// Letter for a component number 0 to 3. Swizzles, write masks and the choice of a sampler bias
// share it.
constexpr char COMPONENTS[] = "xyzw";

// State of a single translation. The token stream and the constant table are borrowed, so they
// must outlive Run. Instructions may add to the sections in whatever order they come, since
// nothing is joined before Assemble.
struct Translator {
    const uint32_t* tokens;
    unsigned count;
    unsigned pos = 0;
    uint32_t version = 0;
    bool pixel = false;
    const GlShaderConstants* constants;
    uint32_t fvf;
    // One bit per sampler whose 2D lookups are turned upside down; see Sample.
    uint32_t flipMask;
    // One bit per texture stage. The tex and texbem instructions divide their coordinate by w when
    // it is set; texld takes that choice from its own token instead.
    uint32_t projectedMask;
    // Set together with an "#error" line. It stops the loop in Run, and code that is still
    // building text may carry on with placeholders.
    bool failed = false;

    // GLSL text for a declared input register, filled by Dcl or Attribute and read by RegName. An
    // empty string means undeclared. It can be an expression and not just a name, such as
    // "vec4(a_position, 1.0)".
    char inputNames[NAME_SLOTS][40] = {};
    char outputNames[NAME_SLOTS][40] = {};
    // 0 means the sampler was not declared, which Sample treats as 2D. The values 1 to 4 index the
    // type names in Dcl.
    uint32_t samplerTypes[16] = {};
    uint32_t declaredConst = 0;     // per constant-table entry, up to 32
    TArray<uint32_t> declaredNames; // hashes of names already declared
    // Texture registers already sampled by tex or texbem. In a pixel shader the same register
    // means its coordinate before that point and the sampled colour after it.
    uint32_t sampledMask = 0;
    bool wroteFog = false;
    // Open braces, counting that of main, so 1 means no block is open. It sets the indentation and
    // tells else, endif and endrep whether there is something to close.
    unsigned depth = 1;
    unsigned loops = 0;

    // defs, temps and body go inside main in that order, so a local declared late in the stream
    // still stands above its first use. The other three go before main.
    Text defs, temps, samplers, uniforms, varyings, body;

    unsigned Major() const { return version >> 8 & 0xFF; }
    // The argument is the whole low half of the version token, major and minor together: 0x104 is
    // 1.4.
    bool Below(uint32_t minor) const { return (version & 0xFFFF) < minor; }

    [[gnu::format(printf, 2, 3)]] void Error(const char* format, ...) {
        char line[128];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        body.Add("#error %s\n", line);
        failed = true;
    }
    // Takes the next token. At the end of the stream it reports once, since the failed flag keeps
    // later calls from adding more "#error" lines, and the output is left untouched.
    bool Read(uint32_t* token) {
        if (pos >= count) {
            if (!failed) Error("Shader ends early.");
            return false;
        }
        *token = tokens[pos++];
        return true;
    }
    void Indent() {
        for (unsigned i = 0; i < depth; ++i)
            body.Add("    ");
    }

    // Declares a name once in a section.
    bool FirstUse(const char* name) {
        uint32_t hash = 2166136261u;
        for (const char* p = name; *p; ++p)
            hash = (hash ^ (uint8_t)*p) * 16777619u;
        for (unsigned i = 0; i < declaredNames.Count(); ++i)
            if (declaredNames[i] == hash) return false;
        declaredNames.Add(hash);
        return true;
    }
    void DeclareVarying(const char* name) {
        // Built-ins such as gl_Position must not be declared, and the test comes first so that
        // they are not recorded either.
        if (!strncmp(name, "gl_", 3) || !FirstUse(name)) return;
        if (!strncmp(name, "v_", 2)) {
            varyings.Add("%s vec4 %s;\n", pixel ? "in" : "out", name);
            if (!strcmp(name, "v_fog") && !pixel) wroteFog = true;
        }
    }
    void DeclareLocal(const char* name) {
        // Starts at zero because instructions may write just some components through a mask, while
        // later ones may read the whole vector.
        if (FirstUse(name)) temps.Add("    vec4 %s = vec4(0.0);\n", name);
    }
    // For samplers used without a dcl, which are taken as 2D. The name is recorded, so a dcl that
    // comes later adds no second line.
    void DeclareSampler(unsigned n) {
        Name name = Fmt("s_tex%u", n);
        if (FirstUse(name.s)) samplers.Add("uniform sampler2D %s;\n", name.s);
    }

    // The attribute of an input usage, declared; false for an unknown usage.
    bool Attribute(unsigned slot, uint32_t usage, unsigned index) {
        const char* base;
        uint32_t bit;
        // Asks for ".zyxw" on reads, which exchanges x and z. Direct3D packs colours with blue in
        // the lowest byte, while GL hands the bytes over in memory order.
        bool swap = false;
        // Place of the normal, tangent or binormal (0, 1, 2) within a packed tangent frame; -1 for
        // other usages.
        int frame = -1;
        switch (usage) {
        case 0: base = "a_position", bit = GR_FVF_POSITION; break;
        case 2: base = "a_blendindices", bit = 0x2, swap = true; break;
        case 3: base = "a_normal", bit = 0x4, frame = 0; break;
        case 5: base = "a_texcoord", bit = 0x100u << (index & 7); break;
        case 6: base = "a_tangent", bit = 0x10, frame = 1; break;
        case 7: base = "a_binormal", bit = 0x20, frame = 2; break;
        case 10: base = "a_color", bit = 0x8, swap = true; break;
        default: Error("No valid case for switch variable 'usage' %u", usage); return false;
        }
        Name name = usage == 5 ? Fmt("%s%u", base, index) : Fmt("%s", base);
        unsigned location = GlFvfAttribIndex(fvf, bit);
        // With a packed frame the three vectors sit at consecutive locations, so the tangent is at
        // the frame's location plus 1, and its own vertex format bit is not used.
        if (frame >= 0 && (fvf & GR_FVF_TANGENT_FRAME)) {
            location = GlFvfAttribIndex(fvf, GR_FVF_TANGENT_FRAME) + (unsigned)frame;
            swap = true;
        }
        if (FirstUse(name.s))
            varyings.Add("layout(location = %u) in vec%u %s;\n", location, usage == 0 ? 3u : 4u, name.s);
        // The attribute is declared as a vec3, but programs read position as a four-component
        // register, so w is filled in with 1.0.
        if (usage == 0)
            snprintf(inputNames[slot], sizeof inputNames[slot], "vec4(a_position, 1.0)");
        else
            snprintf(inputNames[slot], sizeof inputNames[slot], "%.24s%s", name.s, swap ? ".zyxw" : "");
        return true;
    }

    // The constant-table entry that covers a register, or -1.
    int FindConst(unsigned reg, unsigned* offset) {
        for (unsigned i = 0; i < constants->count; ++i) {
            uint32_t word = constants->words[i];
            // The low half of a table word is the first register and the high half is the number
            // of registers. 0x00040008 covers 8 to 11, so register 10 is found with offset 2.
            unsigned first = word & 0xFFFF, n = word >> 16;
            if (reg >= first && reg < first + n) {
                *offset = reg - first;
                if (i < 32 && !(declaredConst & 1u << i)) {
                    declaredConst |= 1u << i;
                    // A single register becomes a plain vec4 and a longer range an array. RegName
                    // makes the same split when it chooses between a name and an indexed name, so
                    // the two must change together.
                    if (n == 1)
                        uniforms.Add("uniform vec4 %s;\n", constants->names[i]);
                    else
                        uniforms.Add("uniform vec4 %s[%u];\n", constants->names[i], n);
                }
                return (int)i;
            }
        }
        return -1;
    }

    // The name of a register as a source or destination (without swizzle).
    Name RegName(uint32_t token, bool write, bool relative) {
        // The register type is split in the token: its low three bits are at 28 to 30 and its high
        // two at 11 and 12. 0xA0000800 gives 2 | 8 = 10.
        uint32_t type = (token >> 28 & 7) | (token >> 8 & 0x18);
        unsigned n = token & 0x7FF;
        switch (type) {
        case SHADER_REG_TEMP:
            // Pixel shaders before 2.0 have no colour output register; what r0 holds at the end is
            // the result.
            if (pixel && Major() < 2 && n == 0) return Fmt("fragColor");
            // Only a write declares the register. One that is read but nowhere written stays
            // undeclared, and the GLSL compiler rejects the text.
            if (write) DeclareLocal(Fmt("r%u", n).s);
            return Fmt("r%u", n);
        case SHADER_REG_INPUT:
            // These versions read their colour inputs without a dcl, so the varying is declared at
            // its first use.
            if (pixel && Major() < 2) {
                Name name = Fmt("v_output%u", n);
                DeclareVarying(name.s);
                return name;
            }
            if (n < NAME_SLOTS && inputNames[n][0]) return Fmt("%s", inputNames[n]);
            break;
        case SHADER_REG_CONST:
        case SHADER_REG_CONST2:
        case SHADER_REG_CONST3:
        case SHADER_REG_CONST4: {
            // The number field has 11 bits, so higher constants are split over four register types
            // of 2048 each. Number 5 of the second type is register 2053.
            unsigned reg = n + (type == SHADER_REG_CONST2   ? 2048
                                : type == SHADER_REG_CONST3 ? 4096
                                : type == SHADER_REG_CONST4 ? 6144
                                                            : 0);
            unsigned offset = 0;
            int entry = FindConst(reg, &offset);
            // A register outside the constant table must come from a def, which creates the c_
            // local of the same spelling. Relative access needs an array to index, so it breaks
            // out to the error.
            if (entry < 0) {
                if (relative) break;
                return Fmt("c_%04u", reg);
            }
            const char* name = constants->names[entry];
            if (relative) return Fmt("%s[int(a0.x) + %u]", name, offset);
            if (constants->words[entry] >> 16 == 1) return Fmt("%s", name);
            return Fmt("%s[%u]", name, offset);
        }
        case SHADER_REG_CONSTINT: return Fmt("i_%04u", n);
        case SHADER_REG_ADDR:
            if (!pixel) {
                if (write) DeclareLocal("a0");
                return Fmt("a%u", n);
            }
            // After tex or texbem the register holds the sampled colour in the local s%u; before
            // that it is the interpolated coordinate.
            if (sampledMask & 1u << (n & 31)) return Fmt("s%u", n);
            {
                Name name = Fmt("v_texcoord%u", n);
                DeclareVarying(name.s);
                return name;
            }
        case SHADER_REG_RASTOUT:
            if (n == 0) return Fmt("gl_Position");
            if (n == 1) {
                DeclareVarying("v_fog");
                return Fmt("v_fog");
            }
            if (n == 2) return Fmt("gl_PointSize");
            break;
        case SHADER_REG_ATTROUT: {
            Name name = Fmt("v_output%u", n);
            DeclareVarying(name.s);
            return name;
        }
        case SHADER_REG_OUTPUT: {
            // Without a dcl the output counts as a texture coordinate, under the same name that
            // the pixel side uses for it.
            Name name = n < NAME_SLOTS && outputNames[n][0] ? Fmt("%s", outputNames[n]) : Fmt("v_texcoord%u", n);
            DeclareVarying(name.s);
            return name;
        }
        case SHADER_REG_COLOROUT: return Fmt("fragColor");
        case SHADER_REG_SAMPLER:
            if (n < 16) {
                if (!samplerTypes[n]) DeclareSampler(n);
                return Fmt("s_tex%u", n);
            }
            break;
        case SHADER_REG_MISC:
            if (n == 0) return Fmt("gl_FragCoord");
            if (n == 1) {
                // The face register is +1 on front faces and -1 on back faces.
                if (FirstUse("vFace")) defs.Add("    vec4 vFace = vec4(gl_FrontFacing ? 1.0 : -1.0);\n");
                return Fmt("vFace");
            }
            break;
        default: break;
        }
        // The breaks above end here. The returned r0 is a placeholder that lets callers finish
        // their string, while the "#error" line already makes the text fail.
        Error("Register type %u number %u not supported.", type, n);
        return Fmt("r0");
    }

    // A source operand, its swizzle cut to the first size components (4: all).
    Name Source(uint32_t token, unsigned size = 4) {
        bool relative = (token & 0x2000) != 0;
        if (relative && Major() >= 2) {
            uint32_t address;
            if (!Read(&address)) return Fmt("r0");
        }
        unsigned mod = token >> 24 & 0xF;
        if (mod >= sizeof MODS / sizeof MODS[0]) {
            Error("sourceMod < arrsize(s_modMap) %u", mod);
            mod = 0;
        }
        Name name = RegName(token, false, relative);
        char swizzle[6] = ".";
        uint32_t bits = token >> 16 & 0xFF;
        // Two bits pick each component, lowest first. 0xE4 reads as 0, 1, 2, 3 and gives ".xyzw",
        // or ".xyz" when size is 3; 0x1B gives ".wzyx". The buffer holds the dot, four letters and
        // the zero, so size must not exceed 4.
        for (unsigned i = 0; i < size; ++i)
            swizzle[1 + i] = COMPONENTS[bits >> (2 * i) & 3];
        swizzle[1 + size] = 0;
        bool sampler = ((token >> 28 & 7) | (token >> 8 & 0x18)) == SHADER_REG_SAMPLER;
        // GLSL allows no swizzle on a sampler, so the plain one is dropped together with its dot.
        if (sampler && bits == 0xE4) swizzle[0] = 0;
        return Fmt("%s%s%s%s", MODS[mod].prefix, name.s, swizzle, MODS[mod].suffix);
    }
    // True when the swizzle repeats one component. 0x55 has first = 1, and 1 | 4 | 16 | 64 is 0x55
    // again.
    static bool Replicated(uint32_t token) {
        uint32_t bits = token >> 16 & 0xFF;
        unsigned first = bits & 3;
        return bits == (first | first << 2 | first << 4 | first << 6);
    }

    // Writes "dest.mask = expr.mask;" with saturation and shift.
    void Assign(uint32_t dest, const char* expr, const uint32_t* sources, unsigned sourceCount) {
        Name name = RegName(dest, true, false);
        unsigned mask = dest >> 16 & 0xF;
        char maskText[6] = ".";
        unsigned letters = 0;
        for (unsigned i = 0; i < 4; ++i)
            if (mask & 1u << i) maskText[1 + letters++] = COMPONENTS[i];
        maskText[1 + letters] = 0;
        // An empty mask drops the dot as well, and the statement then writes the whole register.
        if (!letters) maskText[0] = 0;
        const char* resultMask = maskText;
        if (letters == 1 && mask != 1) {
            bool replicated = true;
            for (unsigned i = 0; i < sourceCount; ++i)
                replicated = replicated && Replicated(sources[i]);
            if (replicated) resultMask = ".x";
        }
        unsigned shift = dest >> 24 & 0xF;
        bool saturate = (dest & 0x100000) != 0 && !shift;
        Indent();
        body.Add("%s%s = %s(%s)%s%s;\n", name.s, maskText, saturate ? "clamp(" : "", expr, resultMask,
                 saturate ? ", 0.0, 1.0)" : "");
        if (shift) {
            // The shift is a signed four-bit number: 1 to 5 multiply by 2 to 32, and 15 down to
            // 11, meaning -1 to -5, divide by 2 to 32. The null entries are rejected below.
            static const char* const FACTORS[16] = {nullptr,    "2.0",     "4.0",     "8.0",    "16.0",  "32.0",
                                                    nullptr,    nullptr,   nullptr,   nullptr,  nullptr, "1.0/32.0",
                                                    "1.0/16.0", "1.0/8.0", "1.0/4.0", "1.0/2.0"};
            if (!FACTORS[shift]) return Error("wtf? shift %u", shift);
            Indent();
            body.Add("%s%s *= %s;\n", name.s, maskText, FACTORS[shift]);
        }
    }

    // The components a sampler of the type reads.
    static unsigned SamplerSize(uint32_t type) { return type == 1 ? 1 : type == 2 ? 2 : 3; }

    // texture(sampler, coordinate) for sampler n with a coordinate expression of two components or more.
    Name Sample(unsigned n, const char* coord, bool projected, const char* bias) {
        Name sampler = Fmt("s_tex%u", n & 15);
        if (!samplerTypes[n & 15]) DeclareSampler(n & 15);
        // Brackets keep the division on the whole coordinate expression, which may itself be a
        // sum.
        Name c = projected ? Fmt("(%s) / (%s).w", coord, coord) : Fmt("%s", coord);
        unsigned size = SamplerSize(samplerTypes[n & 15] ? samplerTypes[n & 15] : 2);
        Name cut = size == 1 ? Fmt("(%s).x", c.s) : size == 2 ? Fmt("(%s).xy", c.s) : Fmt("(%s).xyz", c.s);
        // Turns y over and moves the point by half a texel, left in x and up in y. On a texture
        // 256 texels high, y = 0.25 becomes 0.75 + 0.5 / 256, about 0.752. The size comes from the
        // bound texture at run time, so no extra uniform is needed.
        if (size == 2 && (flipMask & 1u << (n & 31)))
            cut = Fmt("vec2((%s).x, 1.0 - (%s).y) + (vec2(-0.5, 0.5) / vec2(textureSize(%s, 0)))", cut.s, cut.s,
                      sampler.s);
        return Fmt("texture(%s, %s%s)", sampler.s, cut.s, bias);
    }

    void Dcl() {
        uint32_t usage, reg;
        if (!Read(&usage) || !Read(&reg)) return;
        uint32_t type = (reg >> 28 & 7) | (reg >> 8 & 0x18);
        unsigned n = reg & 0x7FF;
        if (type == SHADER_REG_SAMPLER) {
            // Bits 27 to 30 hold the type: 0x90000000 gives 2, sampler2D.
            uint32_t samplerType = usage >> 27 & 0xF;
            if (n >= 16 || samplerType < 1 || samplerType > 4)
                return Error("false && \"Sampler bug.\" %u", samplerType);
            samplerTypes[n] = samplerType;
            Name name = Fmt("s_tex%u", n);
            // The type is stored before this test, so a sampler that is already declared still
            // gets the coordinate size of this dcl.
            if (!FirstUse(name.s)) return;
            static const char* const TYPES[] = {"", "sampler1D", "sampler2D", "samplerCube", "sampler3D"};
            samplers.Add("uniform %s %s;\n", TYPES[samplerType], name.s);
            return;
        }
        // In 0x80010005 the usage is 5 and the index 1, the second texture coordinate.
        unsigned use = usage & 0x1F, index = usage >> 16 & 0xF;
        if (!pixel && type == SHADER_REG_INPUT) {
            if (n >= NAME_SLOTS) return Error("Input register %u not supported.", n);
            Attribute(n, use, index);
            return;
        }
        // Only the name is kept here. RegName declares the varying when an instruction refers to
        // the register, so an output that is declared but not used adds nothing to the text.
        if (!pixel && type == SHADER_REG_OUTPUT) {
            if (n >= NAME_SLOTS) return Error("Output register %u not supported.", n);
            static const char* const USAGES[] = {
                "_position", "_blendweight", "_blendindices", "_normal", "_psize", "_texcoord", "_tangent",
                "_binormal", "_tessfactor",  "_positiont",    "_color",  "_fog",   "_depth",    "_sample"};
            if (use == 0)
                snprintf(outputNames[n], sizeof outputNames[n], "gl_Position");
            else if (use < 14)
                snprintf(outputNames[n], sizeof outputNames[n], "v%s%u", USAGES[use], index);
            else
                return Error("No valid case for switch variable 'usage' %u", use);
            return;
        }
        if (pixel && type == SHADER_REG_INPUT) {
            if (n >= NAME_SLOTS) return Error("Input register %u not supported.", n);
            // A texture coordinate is the varying that vertex programs write for it (oTn, or version 3.0's dcl).
            if (use == 5)
                snprintf(inputNames[n], sizeof inputNames[n], "v_texcoord%u", index);
            else
                snprintf(inputNames[n], sizeof inputNames[n], "v_output%u", n);
            DeclareVarying(inputNames[n]);
            return;
        }
        if (pixel && type == SHADER_REG_ADDR) {
            DeclareVarying(Fmt("v_texcoord%u", n).s);
            return;
        }
        // Other declarations (misc registers, predicates) need nothing.
    }

    // Reads the operands of a row; false when the stream ended.
    bool Operands(int operandCount, uint32_t* ops) {
        for (int i = 0; i < operandCount; ++i)
            if (!Read(&ops[i])) return false;
        return true;
    }

    // Builds vector * matrix, where GLSL takes the dot product of the vector with each matrix
    // column. The columns are consecutive constant registers starting at the second source. For
    // m4x3, columns is 3 and rows is 4: a vec4 times a mat3x4 gives a vec3.
    void Matrix(uint32_t dest, const uint32_t* ops, unsigned columns, unsigned rows) {
        uint32_t src1 = ops[2];
        Name s0 = Source(ops[1], rows);
        Name text = columns == rows ? Fmt("(%s) * mat%u(\n    ", s0.s, columns)
                                    : Fmt("(%s) * mat%ux%u(\n    ", s0.s, columns, rows);
        // Up to four register names are joined here, so the text grows as needed and is not held
        // in a fixed Name.
        Text expr;
        expr.Add("%s", text.s);
        for (unsigned c = 0; c < columns; ++c) {
            Name column = RegName((src1 & ~0x7FFu) | (((src1 & 0x7FF) + c) & 0x7FF), false, (src1 & 0x2000) != 0);
            expr.Add("vec%u(%s%s)%s", rows, column.s, rows == 4 ? "" : ".xyz", c + 1 < columns ? ",\n    " : ")");
        }
        // Assign expects a C string, and Text does not end in a zero by itself.
        expr.chars.Add(0);
        // Both sources count as non-replicated.
        Assign(dest, expr.chars.Ptr(), ops + 1, 0);
    }

    void Instruction(uint32_t token) {
        uint32_t opcode = token & 0xFFFF;
        if (opcode == SHADER_OP_COMMENT) {
            unsigned length = token >> 16 & 0x7FFF;
            // Comparing with what is left, and not adding first, keeps pos from passing count;
            // Read and this subtraction both rely on that.
            if (length > count - pos) return Error("Shader ends early.");
            pos += length;
            return;
        }
        // The row gives the operand count as well as the name for this shader version. Texld, for
        // one, has two operands or three, and the code below tells the forms apart by that count.
        const ShaderOpRow* row = ShaderFindOp(opcode, version);
        if (!row) return Error("unknown opcode 0x%08x", token);
        const char* mn = row->name;
        if (!strcmp(mn, "dcl")) return Dcl();
        if (!strcmp(mn, "def") || !strcmp(mn, "defi")) {
            uint32_t words[5];
            if (!Operands(5, words)) return;
            unsigned n = words[0] & 0x7FF;
            // The fourth character is 'i' for defi and the terminating zero for def. Integer
            // constants become float vectors too, so 3 is written as 3.0 and can be read with a
            // swizzle like other registers.
            if (mn[3] == 'i') {
                defs.Add("    vec4 i_%04u = vec4(%d.0, %d.0, %d.0, %d.0);\n", n, (int)words[1], (int)words[2],
                         (int)words[3], (int)words[4]);
            } else {
                float f[4];
                // The tokens hold the raw bits of the floats, so they are copied and not
                // converted.
                memcpy(f, words + 1, sizeof f);
                defs.Add("    vec4 c_%04u = vec4(%f, %f, %f, %f);\n", n, f[0], f[1], f[2], f[3]);
            }
            return;
        }
        if (!strcmp(mn, "defb")) {
            uint32_t words[2];
            // Nothing is written for boolean constants, but their tokens must be consumed so that
            // the next read starts at an instruction.
            Operands(2, words);
            return;
        }
        // The buffer sets the limit for the instruction table: a row that reaches this point may
        // have at most five operands.
        uint32_t ops[5] = {};
        if (!Operands(row->operands, ops)) return;
        uint32_t d = ops[0];
        Name s0, s1, s2;
        if (!strcmp(mn, "nop") || !strcmp(mn, "end")) return;
        if (!strcmp(mn, "phase")) return body.Add("\n// phase\n");
        if (!strcmp(mn, "mov") || !strcmp(mn, "mova")) return Assign(d, Source(ops[1]).s, ops + 1, 1);
        if (!strcmp(mn, "add") || !strcmp(mn, "sub") || !strcmp(mn, "mul") || !strcmp(mn, "min") ||
            !strcmp(mn, "max") || !strcmp(mn, "slt") || !strcmp(mn, "sge") || !strcmp(mn, "pow")) {
            s0 = Source(ops[1]);
            s1 = Source(ops[2]);
            // Picks the format by the letters that differ between the eight names. The 'a' of add
            // is tested before the second letters, which tell the rest apart; pow is what remains.
            // The comparisons yield a bvec4, and vec4() turns it into 0.0 or 1.0. In pow, abs is
            // needed because GLSL leaves a negative base undefined.
            const char* format = mn[0] == 'a'                   ? "(%s) + (%s)"
                                 : mn[0] == 's' && mn[1] == 'u' ? "(%s) - (%s)"
                                 : mn[0] == 'm' && mn[1] == 'u' ? "(%s) * (%s)"
                                 : mn[1] == 'i'                 ? "min(%s, %s)"
                                 : mn[1] == 'a'                 ? "max(%s, %s)"
                                 : mn[1] == 'l'                 ? "vec4(lessThan(%s, %s))"
                                 : mn[1] == 'g'                 ? "vec4(greaterThanEqual(%s, %s))"
                                                                : "pow(abs(%s), %s)";
            return Assign(d, Fmt(format, s0.s, s1.s).s, ops + 1, 2);
        }
        if (!strcmp(mn, "mad")) {
            s0 = Source(ops[1]), s1 = Source(ops[2]), s2 = Source(ops[3]);
            return Assign(d, Fmt("(%s) * (%s) + (%s)", s0.s, s1.s, s2.s).s, ops + 1, 3);
        }
        if (!strcmp(mn, "rcp")) return Assign(d, Fmt("1.0/(%s)", Source(ops[1]).s).s, ops + 1, 1);
        if (!strcmp(mn, "rsq")) return Assign(d, Fmt("inversesqrt(%s)", Source(ops[1]).s).s, ops + 1, 1);
        if (!strcmp(mn, "dp3") || !strcmp(mn, "dp4")) {
            unsigned size = mn[2] == '3' ? 3 : 4;
            s0 = Source(ops[1], size), s1 = Source(ops[2], size);
            // dot returns one float; vec4 spreads it so that Assign can apply whatever mask the
            // destination has.
            return Assign(d, Fmt("vec4(dot(%s, %s))", s0.s, s1.s).s, ops + 1, 2);
        }
        if (!strcmp(mn, "dp2add")) {
            s0 = Source(ops[1], 2), s1 = Source(ops[2], 2), s2 = Source(ops[3]);
            return Assign(d, Fmt("vec4(dot(%s, %s)) + %s", s0.s, s1.s, s2.s).s, ops + 1, 3);
        }
        if (!strcmp(mn, "exp") || !strcmp(mn, "expp"))
            return Assign(d, Fmt("exp2(%s)", Source(ops[1]).s).s, ops + 1, 1);
        if (!strcmp(mn, "log") || !strcmp(mn, "logp"))
            return Assign(d, Fmt("log2(abs(%s))", Source(ops[1]).s).s, ops + 1, 1);
        if (!strcmp(mn, "frc")) return Assign(d, Fmt("fract(%s)", Source(ops[1]).s).s, ops + 1, 1);
        if (!strcmp(mn, "abs")) return Assign(d, Fmt("abs(%s)", Source(ops[1]).s).s, ops + 1, 1);
        if (!strcmp(mn, "nrm")) return Assign(d, Fmt("normalize(%s)", Source(ops[1], 3).s).s, ops + 1, 0);
        if (!strcmp(mn, "dsx")) return Assign(d, Fmt("dFdx(%s)", Source(ops[1]).s).s, ops + 1, 1);
        // Direct3D's window y grows downwards and GL's upwards, so the sign is turned.
        if (!strcmp(mn, "dsy")) return Assign(d, Fmt("dFdy(-(%s))", Source(ops[1]).s).s, ops + 1, 1);
        if (!strcmp(mn, "crs")) {
            s0 = Source(ops[1]), s1 = Source(ops[2]);
            return Assign(d, Fmt("vec4(cross(%s.xyz, %s.xyz), 0.0)", s0.s, s1.s).s, ops + 1, 0);
        }
        if (!strcmp(mn, "sincos")) {
            s0 = Source(ops[1]);
            return Assign(d, Fmt("vec4(cos((%s).x), sin((%s).x), 0.0, 0.0)", s0.s, s0.s).s, ops + 1, 0);
        }
        if (!strcmp(mn, "lrp")) {
            s0 = Source(ops[1]), s1 = Source(ops[2]), s2 = Source(ops[3]);
            // Direct3D blends as s0 * s1 + (1 - s0) * s2, while mix takes the weight last. With s0
            // = 0.25 the result is a quarter of s1 and three quarters of s2.
            return Assign(d, Fmt("mix(%s, %s, %s)", s2.s, s1.s, s0.s).s, ops + 1, 3);
        }
        if (!strcmp(mn, "cmp")) {
            s0 = Source(ops[1]), s1 = Source(ops[2]), s2 = Source(ops[3]);
            // Selects per component: s1 where s0 is zero or more, s2 where it is negative. A mix
            // with a boolean selector would need a bvec4, so the test is turned into weights of
            // 0.0 and 1.0 here.
            return Assign(d, Fmt("mix(%s, %s, vec4(lessThan(%s, vec4(0.0))))", s1.s, s2.s, s0.s).s, ops + 1, 3);
        }
        if (!strcmp(mn, "cnd")) {
            s0 = Source(ops[1]), s1 = Source(ops[2]), s2 = Source(ops[3]);
            // Before version 1.4 the w component alone decides for the whole vector, and bvec4
            // spreads that one result. From 1.4 on each component is tested by itself.
            const char* format = pixel && Below(0x104) ? "mix((%s), (%s), bvec4((%s).w > 0.5))"
                                                       : "mix((%s), (%s), greaterThan((%s), vec4(0.5)))";
            return Assign(d, Fmt(format, s2.s, s1.s, s0.s).s, ops + 1, 3);
        }
        if (!strcmp(mn, "m4x4")) return Matrix(d, ops, 4, 4);
        if (!strcmp(mn, "m4x3")) return Matrix(d, ops, 3, 4);
        if (!strcmp(mn, "m3x4")) return Matrix(d, ops, 4, 3);
        if (!strcmp(mn, "m3x3")) return Matrix(d, ops, 3, 3);
        if (!strcmp(mn, "m3x2")) return Matrix(d, ops, 2, 3);
        if (!strcmp(mn, "texkill")) {
            Name reg = RegName(d, false, false);
            body.Add("\n");
            Indent();
            // Discards when one of the first three components is below zero; w takes no part.
            body.Add("if (any(lessThan(%s.xyz, vec3(0.0)))) {\n", reg.s);
            Indent();
            body.Add("    discard;\n");
            Indent();
            return body.Add("}\n");
        }
        if (!strcmp(mn, "texcoord") || !strcmp(mn, "texcrd")) {
            unsigned n = (row->operands == 1 ? d : ops[1]) & 0x7FF;
            Name varying = Fmt("v_texcoord%u", n);
            DeclareVarying(varying.s);
            if (row->operands == 1) return Error("texcoord of pixel shaders below 1.4 not supported.");
            return Assign(d, varying.s, ops + 1, 0);
        }
        if (!strcmp(mn, "tex") || !strcmp(mn, "texbem")) {
            unsigned n = d & 0x7FF;
            Name coord = Fmt("v_texcoord%u", n);
            DeclareVarying(coord.s);
            Name c = coord;
            if (mn[3] == 'b') {
                // Reads the source before this stage is marked in sampledMask, so a stage that was
                // sampled earlier supplies its colour here and not its coordinate.
                Name src = Source(ops[1], 2);
                // The offset is the source pair times a 2x2 matrix packed into one vec4: x and z
                // make the horizontal part, y and w the vertical. The w of 1.0 means that a
                // projected lookup divides by one and changes nothing.
                c = Fmt("vec4(%s.xy + vec2(dot(%s, gr_fragmentRenderState.bumpEnvMat[%u].xz), "
                        "dot(%s, gr_fragmentRenderState.bumpEnvMat[%u].yw)), 0.0, 1.0)",
                        coord.s, src.s, n & 7, src.s, n & 7);
            }
            Name sample = Sample(n, c.s, (projectedMask & 1u << (n & 31)) != 0, "");
            Name local = Fmt("s%u", n);
            DeclareLocal(local.s);
            // Must come after the coordinate has been built. From here on RegName answers s%u for
            // this register.
            sampledMask |= 1u << (n & 31);
            Indent();
            return body.Add("%s = %s;\n", local.s, sample.s);
        }
        if (!strcmp(mn, "texld")) {
            if (row->operands == 2) { // pixel shader 1.4: texld rN, coordinate
                Name coord = Source(ops[1]);
                // This form names no sampler; the destination's number is also that of the
                // texture.
                return Assign(d, Sample(d & 0x7FF, coord.s, false, "").s, ops + 1, 0);
            }
            unsigned n = ops[2] & 0x7FF;
            Name coord = Source(ops[1]);
            // Called for its effects, not its text: it declares the sampler if needed and reports
            // a register that is not supported.
            Source(ops[2]);
            // Eight biases are packed into two vec4s, so sampler 5 reads samplerBiases[1].y. The
            // text begins with a comma because Sample puts it straight behind the coordinate as a
            // third argument.
            Name bias = (token & 0x20000)
                            ? Fmt(", gr_fragmentRenderState.samplerBiases[%u].%c", (n & 7) / 4, COMPONENTS[n % 4])
                            : Fmt("%s", "");
            return Assign(d, Sample(n, coord.s, (token & 0x10000) != 0, bias.s).s, ops + 1, 0);
        }
        if (!strcmp(mn, "texldl")) {
            unsigned n = ops[2] & 0x7FF;
            Name coord = Source(ops[1]);
            Source(ops[2]);
            uint32_t type = n < 16 ? samplerTypes[n] : 0;
            // The coordinate size depends on the declared type. Without one a GLSL comment is
            // written and the destination keeps its value.
            if (type < 1 || type > 4) {
                Indent();
                return body.Add("// EmitTexldl %u\n", type);
            }
            unsigned size = SamplerSize(type);
            // The precision cuts "xyz" to the needed letters, so size 2 gives ".xy". The level of
            // detail comes from w of the uncut coordinate.
            Name cut = Fmt("(%s).%.*s", coord.s, (int)size, "xyz");
            return Assign(d, Fmt("textureLod(s_tex%u, %s, (%s).w)", n, cut.s, coord.s).s, ops + 1, 0);
        }
        if (!strcmp(mn, "ifc")) {
            static const char* const COMPARE[] = {nullptr,    "greaterThan", "equal",        "greaterThanEqual",
                                                  "lessThan", "notEqual",    "lessThanEqual"};
            // Three bits of the instruction token choose the comparison; 0 and 7 have no function
            // and are rejected.
            unsigned comparison = token >> 16 & 7;
            if (comparison > 6 || !COMPARE[comparison]) return Error("false && \"Comparison bug.\"");
            s0 = Source(ops[0]), s1 = Source(ops[1]);
            Indent();
            // Operands are full vectors, so the branch is taken when the comparison holds in all
            // four components.
            body.Add("if (all(%s(vec4(%s), vec4(%s)))) {\n", COMPARE[comparison], s0.s, s1.s);
            ++depth;
            return;
        }
        if (!strcmp(mn, "if")) return Error("false && \"Comparison bug.\"");
        if (!strcmp(mn, "else")) {
            // At depth 1 just the brace of main is open, and closing it here would end the
            // function early.
            if (depth < 2) return Error("else without if");
            --depth;
            Indent();
            body.Add("}\n");
            Indent();
            body.Add("else {\n");
            ++depth;
            return;
        }
        if (!strcmp(mn, "endif") || !strcmp(mn, "endrep")) {
            // The same guard as for else. Both instructions close a block in the same way, so the
            // depth counter is all that is needed.
            if (depth < 2) return Error("%s without a block", mn);
            --depth;
            Indent();
            return body.Add("}\n");
        }
        if (!strcmp(mn, "rep")) {
            s0 = Source(d);
            // Names run from i to x and then start again, so up to 16 nested loops keep separate
            // counters.
            char var = (char)('i' + loops++ % 16);
            Indent();
            // Counts down in floats because the integer constants are written as float vectors. A
            // count of 3.0 runs with 3, 2 and 1, and zero or less skips the loop.
            body.Add("for (float %c = (%s).x; %c > 0.0; %c -= 1.0) {\n", var, s0.s, var, var);
            ++depth;
            return;
        }
        if (!strcmp(mn, "sgn")) {
            s0 = Source(ops[1]), s1 = Source(ops[2]), s2 = Source(ops[3]);
            // The second and third source stay visible in the output as a GLSL comment and have no
            // part in the result.
            return Assign(d, Fmt("sign(%s /*??? %s, %s*/ )", s0.s, s1.s, s2.s).s, ops + 1, 1);
        }
        // Reached for instructions that the table knows but no branch above handles.
        Indent();
        body.Add("#error Not implemented GLSL function %s.\n", mn);
        failed = true;
    }

    // Ends in Assemble on each path, so there is always text to hand on. A stream that stops
    // without an end token fails too, because the loop's last Read reports it.
    void Run(Text* out) {
        if (!Read(&version)) return Assemble(out);
        // Pixel shader versions start with 0xFFFF and vertex ones with 0xFFFE. This is set before
        // the checks below because Assemble needs the kind even for a rejected version.
        pixel = version >= 0xFFFF0000;
        if (Major() > 3) {
            Error("!\"Shader 4.0 not support yet.\"");
            return Assemble(out);
        }
        if ((version >> 16) != 0xFFFE && (version >> 16) != 0xFFFF) {
            Error("Version token 0x%08x not supported.", version);
            return Assemble(out);
        }
        uint32_t token;
        while (!failed && Read(&token)) {
            if ((token & 0xFFFF) == SHADER_OP_END) break;
            Instruction(token & ~0x40000000u); // the co-issue bit of old pixel shaders changes nothing here
        }
        Assemble(out);
    }

    void Assemble(Text* out) {
        // Each fragment text declares v_fog as an input and the fog ending reads it, so the vertex
        // side must provide it or such a program would not link.
        if (!pixel && !wroteFog) {
            DeclareVarying("v_fog");
            wroteFog = false;
            body.Add("    v_fog = vec4(0.0);\n");
        }
        while (depth > 1) { // blocks left open by a damaged stream
            --depth;
            body.Add("}\n");
        }
        // GLSL requires the version line to come before everything else in the source.
        out->Add("#version 300 es // %s shader\nprecision highp float;\n", pixel ? "fragment" : "vertex");
        if (pixel) out->Add("%s", GlShaderGlslFragmentBlock());
        for (const Text* section : {&samplers, &uniforms, &varyings}) {
            if (section->Empty()) continue;
            out->Append(*section);
            out->Add("\n");
        }
        // Written directly and not through the sections, as the endings added at compile time use
        // both names whether or not the shader did.
        if (pixel) out->Add("in vec4 v_fog;\nout vec4 fragColor;\n");
        out->Add("void main () {\n\n");
        out->Append(defs);
        out->Append(temps);
        out->Append(body);
        if (!pixel) out->Add("}\n"); // a fragment shader's ending and brace come with its compilation
        out->chars.Add(0);
    }
};

} // namespace

// Shared declarations for fragment shaders. Under std140 the members start at bytes 0, 16, 32, 64
// and 192, so the code that fills the buffer has to follow the order and array sizes given here.
const char* GlShaderGlslFragmentBlock() {
    return "layout (std140) uniform GlFragmentRenderState {\n"
           "    vec4 textureFactor;\n"
           "    vec4 fogColor;\n"
           "    vec4 samplerBiases[2];\n"
           "    vec4 bumpEnvMat[8];\n"
           "    vec4 discardSettings;\n"
           "} gr_fragmentRenderState;\n"
           "uniform highp sampler2DShadow s_fragmentDepth;\n";
}

// The alpha test compares in 8-bit steps as Direct3D does; discardSettings.w picks the inverted comparison
// (keep alpha up to the reference) of the blend modes that ask for it.
GLuint GlShaderCompileFragment(const TArray<char>& text, uint32_t ending) {
    // Bit i of the ending adds part i. The discards stand before the fog so that the alpha test
    // sees the shader's own result. An alpha of 0.5 and a reference of 0.502 both round to step
    // 128, so they count as equal and the pixel is kept by either comparison. In the last part a
    // fog value of 1 leaves the colour alone and 0 replaces it with the fog colour.
    static const char* const PARTS[] = {
        "    {\n"
        "        float alpha = floor(fragColor.a * 255.0 + 0.5);\n"
        "        float reference = floor(gr_fragmentRenderState.discardSettings.y * 255.0 + 0.5);\n"
        "        if (gr_fragmentRenderState.discardSettings.w != 0.0 ? alpha > reference : alpha < reference)\n"
        "            discard;\n"
        "    }\n",
        "    {\n"
        "        vec2 depthSize = vec2(textureSize(s_fragmentDepth, 0));\n"
        "        if (texture(s_fragmentDepth, vec3(gl_FragCoord.xy / depthSize, gl_FragCoord.z)) == 0.0)\n"
        "            discard;\n"
        "    }\n",
        "    fragColor.rgb = mix(gr_fragmentRenderState.fogColor.rgb, fragColor.rgb, clamp(v_fog.x, 0.0, 1.0));\n",
    };
    // Three parts give eight combinations. Adding a part without raising GL_ENDINGS stops the
    // build here.
    static_assert(1u << std::size(PARTS) == GL_ENDINGS);
    ASSERT(text.Count() && ending < GL_ENDINGS);
    TArray<char> source;
    source.AddBytes(text.Ptr(), text.Count() - 1); // not the trailing zero
    for (unsigned i = 0; i < std::size(PARTS); ++i)
        if (ending & 1u << i) source.AddBytes(PARTS[i], (unsigned)strlen(PARTS[i]));
    // Closes main, which Assemble leaves open for pixel shaders.
    source.AddBytes("}\n", 2);
    return GlShaderCompileSource(GL_FRAGMENT_SHADER, source.Count(), source.Ptr());
}

// Replaces the contents of text with the GLSL and its trailing zero. There is no failure result: a
// bad stream shows up when the text is compiled.
void GlShaderGlslTranslate(const uint32_t* tokens, unsigned tokenCount, const GlShaderConstants& constants,
                           uint32_t fvf, uint32_t flipMask, uint32_t projectedMask, TArray<char>* text) {
    Translator t;
    t.tokens = tokens;
    t.count = tokenCount;
    t.constants = &constants;
    t.fvf = fvf;
    t.flipMask = flipMask;
    t.projectedMask = projectedMask;
    Text out;
    t.Run(&out);
    text->SetCount(0);
    text->AddBytes(out.chars.Ptr(), out.chars.Count());
}

// Takes an explicit length, so the text needs no terminating zero. Returns 0 on failure with the
// shader object already deleted; otherwise the caller owns it.
GLuint GlShaderCompileSource(GLenum kind, unsigned length, const char* text) {
    GLuint shader = g_gl.glCreateShader(kind);
    if (!shader) return 0;
    const GLchar* source = text;
    GLint size = (GLint)length;
    g_gl.glShaderSource(shader, 1, &source, &size);
    g_gl.glCompileShader(shader);
    GLint status = 0;
    g_gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (!status) {
        g_gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Returns 0 when linking fails, after deleting the program. The two shaders are not deleted in
// either case and stay with the caller; GL keeps an attached shader alive until its program lets
// go of it, even if it is deleted earlier.
GLuint GlShaderLinkProgram(GLuint vertexShader, GLuint fragmentShader) {
    GLuint program = g_gl.glCreateProgram();
    if (!program) return 0;
    g_gl.glAttachShader(program, vertexShader);
    g_gl.glAttachShader(program, fragmentShader);
    g_gl.glLinkProgram(program);
    GLint status = 0;
    g_gl.glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (!status) {
        g_gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Translates and compiles in one step, since vertex shaders have no endings to choose from. Both
// sampling masks are zero, so lookups are neither flipped nor projected by mask.
GLuint GlShaderGlslCompileVertex(const uint32_t* tokens, unsigned tokenCount, const GlShaderConstants& constants,
                                 uint32_t fvf) {
    TArray<char> text;
    GlShaderGlslTranslate(tokens, tokenCount, constants, fvf, 0, 0, &text);
    // The trailing zero is not part of the source.
    return GlShaderCompileSource(GL_VERTEX_SHADER, text.Count() - 1, text.Ptr());
}
