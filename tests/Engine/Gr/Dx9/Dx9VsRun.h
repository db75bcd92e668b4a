// Runs a vs_1_1 token stream on one vertex, so tests check what a generated shader computes rather than which
// tokens it holds. Only the instructions the generator writes are known; anything else fails the test.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Registers start at zero, so a component that no instruction or test has set reads as 0.
struct Dx9Vec {
    float v[4] = {0, 0, 0, 0};
};

// Register file and interpreter in one: set input and constant, call Run, then read the o
// registers. Nothing is cleared between runs, so temporaries, a0 and declared carry over into a
// second Run on the same object.
struct Dx9VsMachine {
    Dx9Vec input[16];
    Dx9Vec constant[256];
    Dx9Vec temp[32];
    Dx9Vec oPos, oFog, oD[2], oT[8];
    // Integer address register: Write sets it, and Reg adds it to constant numbers that ask for
    // relative addressing.
    int a0 = 0;
    std::vector<uint32_t> declared; // usage token and register of each dcl

    Dx9Vec* Reg(uint32_t token) {
        // The register type is split over the token, its low three bits in bits 28 to 30 and its
        // high two in bits 11 and 12. 0x90E40001 gives type 1, number 1, which is input[1].
        uint32_t type = (token >> 28 & 7) | (token >> 8 & 0x18), number = token & 0x7FF;
        // A negative a0 works through unsigned wrap: constant 2 with a0 = -1 is constant 1. A sum
        // below zero becomes a huge number and fails the range check.
        if (type == 2 && (token & 0x2000)) number += (uint32_t)a0;
        switch (type) {
        case 0: return number < 32 ? &temp[number] : nullptr;
        case 1: return number < 16 ? &input[number] : nullptr;
        case 2: return number < 256 ? &constant[number] : nullptr;
        case 4: return number == 0 ? &oPos : number == 1 ? &oFog : nullptr;
        case 5: return number < 2 ? &oD[number] : nullptr;
        case 6: return number < 8 ? &oT[number] : nullptr;
        default: return nullptr;
        }
    }
    // The register number sits in the lowest bits, so adding rowOffset to the token steps to the
    // next register and keeps swizzle and sign. A bad register fails the test but yields zeros, so
    // the run goes on.
    Dx9Vec Read(uint32_t token, unsigned rowOffset = 0) {
        Dx9Vec* reg = Reg(token + rowOffset);
        EXPECT_TRUE(reg) << std::hex << token;
        Dx9Vec out;
        if (!reg) return out;
        for (unsigned k = 0; k < 4; ++k) {
            // Two bits from bit 16 up pick the source of each component: 0xE4 there reads x, y, z,
            // w in order, 0x00 repeats x.
            out.v[k] = reg->v[token >> (16 + 2 * k) & 3];
            if (token & 0x1000000) out.v[k] = -out.v[k];
        }
        return out;
    }
    void Write(uint32_t token, const Dx9Vec& value) {
        uint32_t type = (token >> 28 & 7) | (token >> 8 & 0x18);
        if (type == 3) {
            // Rounds to the nearest integer, halves upwards: 2.5 gives 3 and -1.5 gives -1. The
            // write mask is not looked at here.
            a0 = (int)std::floor(value.v[0] + 0.5f);
            return;
        }
        Dx9Vec* reg = Reg(token);
        // A failed assertion leaves only Write; Run still goes on to the next instruction.
        ASSERT_TRUE(reg) << std::hex << token;
        // Components outside the mask keep their old value, so several instructions can fill one
        // register piece by piece.
        for (unsigned k = 0; k < 4; ++k)
            if (token >> (16 + k) & 1) reg->v[k] = value.v[k];
    }
    static float Dot(const Dx9Vec& a, const Dx9Vec& b, unsigned n) {
        float sum = 0;
        for (unsigned k = 0; k < n; ++k)
            sum += a.v[k] * b.v[k];
        return sum;
    }
    static Dx9Vec Splat(float value) {
        Dx9Vec out;
        for (float& v : out.v)
            v = value;
        return out;
    }

    // Each case must move at past exactly its own operands, or the next operand would be taken for
    // an opcode. The whole token is compared, so an opcode with extra bits set ends in the default
    // case.
    void Run(const std::vector<uint32_t>& tokens) {
        ASSERT_EQ(tokens.at(0), 0xFFFE0101u);
        size_t at = 1;
        for (;;) {
            ASSERT_LT(at, tokens.size());
            uint32_t op = tokens[at++];
            if (op == 0xFFFF) return;
            const uint32_t* p = &tokens[at];
            auto binary = [&](auto f) {
                // Both sources are read before the destination is written, so an instruction may
                // overwrite its own operand.
                Dx9Vec a = Read(p[1]), b = Read(p[2]), out;
                for (unsigned k = 0; k < 4; ++k)
                    out.v[k] = f(a.v[k], b.v[k]);
                Write(p[0], out);
                at += 3;
            };
            // The matrix rows lie in consecutive registers from p[2]. With three rows out.v[3]
            // stays 0, and the write mask decides whether that reaches the register.
            auto matrix = [&](unsigned rows, unsigned n) {
                Dx9Vec a = Read(p[1]), out;
                for (unsigned k = 0; k < rows; ++k)
                    out.v[k] = Dot(a, Read(p[2], k), n);
                Write(p[0], out);
                at += 3;
            };
            switch (op) {
            case 1:
                Write(p[0], Read(p[1]));
                at += 2;
                break;
            case 2: binary([](float a, float b) { return a + b; }); break;
            case 4: {
                Dx9Vec a = Read(p[1]), b = Read(p[2]), c = Read(p[3]), out;
                for (unsigned k = 0; k < 4; ++k)
                    out.v[k] = a.v[k] * b.v[k] + c.v[k];
                Write(p[0], out);
                at += 4;
                break;
            }
            case 5: binary([](float a, float b) { return a * b; }); break;
            case 6:
                Write(p[0], Splat(1.0f / Read(p[1]).v[0]));
                at += 2;
                break;
            case 7:
                // The sign is dropped before the root, so -4 gives 0.5 just as 4 does.
                Write(p[0], Splat(1.0f / std::sqrt(std::fabs(Read(p[1]).v[0]))));
                at += 2;
                break;
            case 8:
                Write(p[0], Splat(Dot(Read(p[1]), Read(p[2]), 3)));
                at += 3;
                break;
            case 9:
                Write(p[0], Splat(Dot(Read(p[1]), Read(p[2]), 4)));
                at += 3;
                break;
            case 10: binary([](float a, float b) { return a < b ? a : b; }); break;
            case 11: binary([](float a, float b) { return a > b ? a : b; }); break;
            case 12: binary([](float a, float b) { return a < b ? 1.0f : 0.0f; }); break;
            case 20: matrix(4, 4); break;
            case 21: matrix(3, 4); break;
            case 23: matrix(3, 3); break;
            case 31:
                declared.push_back(p[0]);
                declared.push_back(p[1] & 0x7FF);
                at += 2;
                break;
            case 81: {
                Dx9Vec value;
                // The four tokens after the register are raw float bits. The constant is set when
                // the stream gets here, replacing a value the test put there.
                memcpy(value.v, p + 1, sizeof value.v);
                uint32_t reg = p[0] & 0x7FF;
                ASSERT_LT(reg, 256u);
                constant[reg] = value;
                at += 5;
                break;
            }
            default: FAIL() << "opcode " << op;
            }
        }
    }
};
