#include <bit>

#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrMaterialLocal.h"

namespace {

// Three rows of 16 per operation: associative, commutative, reversed operation (the one used when the two inputs
// trade places; 24 none). The rows lie back to back: a load operation of 16 or more is looked up in the same
// run, so 19, 20 and 22 count as associative.
constexpr uint32_t OP_TABLE[48] = {
    0, 0,  0,  1, 0,  0,  0, 0,  0,  0,  0, 0,  0,  1,  0,  0,  // associative
    0, 0,  0,  1, 1,  0,  1, 0,  0,  0,  0, 0,  0,  1,  0,  0,  // commutative
    0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24, // reversed
};

bool IsAssociative(uint32_t op) {
    return op < 48 && OP_TABLE[op] != 0;
}

bool IsCommutative(uint32_t op) {
    return op < 32 && OP_TABLE[16 + op] != 0;
}

uint32_t Reversed(uint32_t op) {
    return op < 16 ? OP_TABLE[32 + op] : GR_TEXOPS;
}

// Whether a pass that loads with this operation loads alpha in its first stages.
bool CheckLoadOp(uint32_t op) {
    return op >= 16 || Reversed(op) >= 16 || op == 11 || op == 12;
}

bool IsPlainLoad(uint32_t op) {
    return op <= 2;
}

// The operation that applies a layer's extra argument, GR_TEXOPS for none.
uint32_t ColorArgOp(uint32_t flags) {
    if (flags & 0x1) return 3;
    if (flags & GR_TEXFLAG_DXTL) return 7;
    if (flags & 0x2) return 13;
    if (flags & GR_TEXFLAG_MODULATE_2X_ARG) return 14;
    return GR_TEXOPS;
}

uint32_t LowBit(uint32_t bits) {
    return bits & (0u - bits);
}

constexpr uint32_t CARRIED = 0x80000 | 0x400000;
constexpr unsigned GROUP_MAX = 32; // layers of one group, one bit each

// Bit i stands for layer i of the group.
struct GroupBits {
    uint32_t texture;             // texture layers not placed yet
    uint32_t identity;            // argument-only layers not placed yet
    uint32_t colorArg;            // texture layers whose argument stage is not placed yet
    uint32_t nonCommutativeColor; // the one layer whose argument cannot move
};

struct Builder {
    unsigned layerCount;
    const uint32_t* ops;
    const uint32_t* flags;
    unsigned* stageCount;
    GrStageDef* stages;
    unsigned pass;
    unsigned currentPass = 0;
    unsigned currentStage = 0;
    unsigned layerStart = 0;
    unsigned groupCount = 0;
    uint32_t loadOp = 0;
    uint32_t loadReversedOp = 0; // 0 none
    uint32_t carried = 0;
    bool groupEnd = false;
    GroupBits bits = {};

    uint32_t Op(unsigned i) const { return ops[layerStart + i]; }
    uint32_t Flags(unsigned i) const { return flags[layerStart + i]; }
    bool NextIsLast() const { return currentStage + 1 >= stageCount[currentPass]; }
    bool GroupReachesEnd() const { return layerStart + groupCount == layerCount; }

    void ScanGroup();
    bool Emit(uint32_t colorOp, uint32_t alphaOp, uint32_t texFlags, int32_t texLayer);
    bool PlaceFirst();
    bool PlaceLayer();
    bool PlaceArgument();
};

void Builder::ScanGroup() {
    unsigned n = layerCount - layerStart;
    ASSERT(n);
    unsigned reference = IsPlainLoad(Op(0)) ? 1 : 0;
    uint32_t referenceOp = reference < n ? Op(reference) : GR_TEXOPS;
    bits = {};
    unsigned i = 0;
    for (; i < n && i < GROUP_MAX; ++i) {
        uint32_t layerFlags = Flags(i), op = Op(i), bit = 1u << i;
        if (i > 0 && (layerFlags & 0x400000)) {
            groupEnd = true;
            break;
        }
        uint32_t argOp = ColorArgOp(layerFlags);
        bool nonCommutative = false;
        if (argOp != GR_TEXOPS && !(reference < n && argOp == referenceOp && IsCommutative(argOp))) {
            nonCommutative = true;
            if (bits.nonCommutativeColor || (i > 0 && Reversed(op) == GR_TEXOPS)) break;
        }
        if (i > reference && !(op == referenceOp && IsCommutative(op) && (reference != 0 || IsAssociative(op)))) break;
        if (layerFlags & GR_TEXFLAG_TEXTURE_IDENTITY) {
            uint32_t colorOp = argOp;
            ASSERT(colorOp != GR_TEXOPS);
            bits.identity |= bit;
        } else {
            bits.texture |= bit;
            if (argOp != GR_TEXOPS) bits.colorArg |= bit;
            if (nonCommutative) bits.nonCommutativeColor |= bit;
        }
    }
    groupCount = i;
}

bool Builder::Emit(uint32_t colorOp, uint32_t alphaOp, uint32_t texFlags, int32_t texLayer) {
    if (currentPass == pass) {
        // The room of the wanted pass bounds every write.
        if (currentStage >= stageCount[pass]) return false;
        GrStageDef& stage = stages[currentStage];
        stage = {0, colorOp, alphaOp, texFlags, texLayer, 0, 0, -1, -1};
    }
    ++currentStage;
    return true;
}

// The first stage of a pass loads the argument of a texture layer when one has one, so that its argument can
// combine with the texture before the other layers come in.
bool Builder::PlaceFirst() {
    if (currentStage != 0 || !(bits.colorArg & bits.texture)) return true;
    uint32_t layerBit = bits.nonCommutativeColor;
    if (layerBit) {
        ASSERT(bits.nonCommutativeColor == LowBit(bits.nonCommutativeColor));
        ASSERT(bits.nonCommutativeColor & bits.texture);
    } else {
        layerBit = LowBit(bits.texture & bits.colorArg & ~bits.nonCommutativeColor);
        if (!layerBit) return true;
    }
    unsigned layer = (unsigned)std::countr_zero(layerBit);
    uint32_t checkOp = loadOp;
    if (layer != 0 && IsPlainLoad(Op(0))) {
        uint32_t reversed = Reversed(Op(layer));
        // Content may name such a layer; the program's own layers never do.
        if (reversed == GR_TEXOPS) return false;
        if (reversed >= 16 && stageCount[currentPass] < 2) return true;
        loadReversedOp = reversed;
        checkOp = reversed;
    }
    uint32_t colorOp = ColorArgOp(Flags(layer));
    carried |= Flags(layer) & CARRIED;
    if (!Emit(colorOp, CheckLoadOp(checkOp) ? colorOp : 16, Flags(layer) | carried, (int32_t)(layerStart + layer)))
        return false;
    bits.texture &= ~layerBit;
    bits.colorArg &= ~layerBit;
    bits.nonCommutativeColor &= ~layerBit;
    return true;
}

bool Builder::PlaceLayer() {
    uint32_t candidates = (bits.texture | bits.identity) & ~bits.nonCommutativeColor;
    if (NextIsLast() || !candidates) return true;
    uint32_t layerBit = LowBit(candidates);
    unsigned layer = (unsigned)std::countr_zero(layerBit);
    uint32_t colorOp, alphaOp;
    if (currentStage == 0) {
        colorOp = GR_TEXOP_LOAD;
        alphaOp = CheckLoadOp(loadOp) ? 0 : 16;
    } else {
        colorOp = Op(layer) == GR_TEXOP_LOAD ? loadReversedOp : Op(layer);
        alphaOp = 16;
    }
    bool texture = (bits.texture & layerBit) != 0;
    if (!Emit(colorOp, alphaOp, Flags(layer) | carried, texture ? (int32_t)(layerStart + layer) : -1)) return false;
    carried |= Flags(layer) & CARRIED;
    if (texture)
        bits.texture &= ~layerBit;
    else
        bits.identity &= ~layerBit;
    return true;
}

// A stage that applies only a layer's argument, once every texture of the group is placed.
bool Builder::PlaceArgument() {
    uint32_t arguments = bits.colorArg & ~bits.nonCommutativeColor;
    if (NextIsLast() || (bits.texture & ~bits.nonCommutativeColor) || !arguments ||
        (loadReversedOp && currentStage == 1))
        return true;
    uint32_t layerBit = LowBit(arguments);
    unsigned layer = (unsigned)std::countr_zero(layerBit);
    uint32_t layerFlags = Flags(layer);
    uint32_t colorOp, alphaOp;
    if (currentStage == 0) {
        loadOp = ColorArgOp(layerFlags);
        if (!(layerFlags & (0x1 | GR_TEXFLAG_DXTL | 0x2))) ASSERT(layerFlags & GR_TEXFLAG_MODULATE_2X_ARG);
        colorOp = GR_TEXOP_LOAD;
        alphaOp = CheckLoadOp(loadOp) ? 0 : 16;
    } else {
        colorOp = ColorArgOp(layerFlags);
        alphaOp = 16;
    }
    carried |= layerFlags & CARRIED;
    if (!Emit(colorOp, alphaOp, layerFlags | carried, -1)) return false;
    bits.identity &= ~layerBit;
    bits.colorArg &= ~layerBit;
    bits.nonCommutativeColor &= ~layerBit;
    return true;
}

} // namespace

bool GrStageBuildPass(unsigned layerCount, const uint32_t* ops, const uint32_t* flags, unsigned pass,
                      unsigned* stageCount, GrStageDef* stages, unsigned* last) {
    ASSERT(layerCount);
    Builder state{layerCount, ops, flags, stageCount, stages, pass};
    *last = 0;
    // Every round places a stage or ends a pass, and a pass holds at least one stage: a round past this bound
    // means layers that make no progress, which only damaged content gives.
    unsigned rounds = 0;
    const unsigned maxRounds = 4 * layerCount + 8 * (pass + 1) + 16;
    for (;;) {
        state.ScanGroup();
        if (state.currentStage == 0) state.loadOp = state.Op(0);
        state.loadReversedOp = 0;
        while (state.bits.texture | state.bits.identity | state.bits.colorArg | state.bits.nonCommutativeColor) {
            if (++rounds > maxRounds) return false;
            if (!state.PlaceFirst() || !state.PlaceLayer() || !state.PlaceArgument()) return false;
            GroupBits& bits = state.bits;
            uint32_t f = bits.colorArg | bits.texture;
            bool plainLoad = IsPlainLoad(state.loadOp);
            bool end = state.NextIsLast() || (bits.nonCommutativeColor && !(f & ~bits.nonCommutativeColor)) ||
                       (!plainLoad && !IsAssociative(state.loadOp)) || (!plainLoad && !f) ||
                       (state.GroupReachesEnd() && !f) || (state.groupEnd && !f) || (state.carried & 0x400000);
            if (!end) continue;

            // A pass without a stage would never lead to the last one.
            if (!state.currentStage || !state.Emit(state.loadOp, GR_TEXOPS, state.carried, -1)) return false;
            bits.identity &= ~1u;
            if (state.currentPass == pass) {
                stageCount[pass] = state.currentStage;
            } else {
                // clang-format off
                ASSERT(state.currentStage <= stageCount[state.currentPass]);
                ASSERT((state.currentPass == state.pass) || (state.currentStage == stageCount[state.currentPass]));
                // clang-format on
            }
            *last = !f && state.GroupReachesEnd();
            state.currentStage = 0;
            state.loadReversedOp = 0;
            state.carried &= ~0x400000u;
            state.groupEnd = false;
            state.loadOp = state.Op(state.groupCount - 1);
            if (state.currentPass == pass) return true;
            if (*last) return false; // no such pass
            ++state.currentPass;
        }
        state.layerStart += state.groupCount;
        if (state.layerStart >= layerCount) return false;
    }
}

const char* GrStageCheckLayers(unsigned layerCount, const uint32_t* flags) {
    bool anyDxtl = false, anyConstant = false;
    for (unsigned layer = 0; layer < layerCount; ++layer) {
        uint32_t f = flags[layer];
        uint32_t color = f & GR_TEXFLAG_ARG_COLOR_MASK, alpha = f & GR_TEXFLAG_ARG_ALPHA_MASK;
        if ((f & GR_TEXFLAG_TEXTURE_IDENTITY) && !(f & GR_TEXFLAG_OP_ARG_MASK))
            return "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)";
        if ((f & GR_TEXFLAG_OP_ARG_MASK) && !color && !alpha)
            return "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || "
                   "(flags & GR_TEXFLAG_ARG_ALPHA_MASK)";
        if ((color || alpha) && !(f & GR_TEXFLAG_OP_ARG_MASK))
            return "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || "
                   "(flags & GR_TEXFLAG_OP_ARG_MASK)";
        if (color != LowBit(color))
            return "!(flags & GR_TEXFLAG_ARG_COLOR_MASK) || ((flags & GR_TEXFLAG_ARG_COLOR_MASK) == "
                   "MathLowBitValue(flags & GR_TEXFLAG_ARG_COLOR_MASK))";
        if (alpha != LowBit(alpha))
            return "!(flags & GR_TEXFLAG_ARG_ALPHA_MASK) || ((flags & GR_TEXFLAG_ARG_ALPHA_MASK) == "
                   "MathLowBitValue(flags & GR_TEXFLAG_ARG_ALPHA_MASK))";
        if ((f & GR_TEXFLAG_DXTL) && (f & GR_TEXFLAG_OP_ARG_MASK))
            return "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)";
        anyDxtl |= (f & GR_TEXFLAG_DXTL) != 0;
        anyConstant |= (f & 0x18) != 0;
    }
    if (anyDxtl && anyConstant) return "!anyDxtl || !anyConstant";
    return nullptr;
}
