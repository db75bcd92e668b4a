/*
 * Supplies compiled converters for a fixed list of format triples and finds them by hash. Each
 * template instance is a static object whose base constructor enters it in the registry, and
 * FindConverter makes sure that has happened before it searches. A converter then runs each vertex
 * through the 16 component bits in ascending order, with every branch on the formats settled at
 * compile time. A triple that is not listed gives null, and ConvertFvf falls back to the general
 * walk.
 */
#include <utility>

#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrFvfLocal.h"

using namespace IGrFvf;

namespace {

constexpr uint32_t FRAME_VECTORS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;

// Different triples can share a key: destination 0x1 from source 0x5 and destination 0x9 from
// source 0x1, both untransformed, give 0xb. A lookup must therefore compare the whole triple as
// well.
unsigned Key(uint32_t destFvf, uint32_t sourceFvf, unsigned transform) {
    return (sourceFvf << 1) ^ (destFvf >> 4) ^ transform ^ destFvf;
}

// Built on the first call, so a converter constructed during static initialisation finds a
// finished table. Since the table is complete before any static converter is, it is also destroyed
// after them, and their destructors can still unlink.
THashTable<GrFvfConverter>& ConverterRegistry() {
    static struct Registry : THashTableDeclare<GrFvfConverter, &GrFvfConverter::m_link> {
        Registry() { SetSlotCount(8); }
    } s_registry;
    return s_registry;
}

// One triple as straight-line code: every component test and source offset is settled at compile time. The
// destination is written by walking its components, so the final check compares that walk with the stride.
template <uint32_t D, uint32_t S, unsigned T> class TFvfFastConverter final : public GrFvfConverter {
    // The same rule as in ConvertFvf, enforced when a triple is instantiated.
    static_assert(!T || !(D & GR_FVF_GROUP));

public:
    TFvfFastConverter() : GrFvfConverter(D, S, T) {}

    void Convert(uint8_t* dest, uint8_t* destEnd, const uint8_t* source, unsigned count,
                 const GrMatrix* matrices) const override {
        for (unsigned i = 0; i < count; ++i, source += GrFvfGetStride(S))
            dest = Vertex(dest, source, matrices, std::make_integer_sequence<unsigned, 16>());
        uint8_t* destTerm = destEnd;
        ASSERT(dest == destTerm);
    }

private:
    // The fold over the comma operator runs from left to right, so bit 0x1 is written first and
    // each component starts where the one before it ended.
    template <unsigned... N>
    static uint8_t* Vertex(uint8_t* dest, const uint8_t* source, const GrMatrix* matrices,
                           std::integer_sequence<unsigned, N...>) {
        const GrMatrix* matrix = nullptr;
        // Without a transform the matrix stays null, and no branch of Component or Pack reads it.
        if constexpr (T) {
            if constexpr ((S & GR_FVF_GROUP) != 0)
                matrix = &matrices[LoadU32(source + GrFvfGetOffset(S, GR_FVF_GROUP)) & 0xff];
            else
                matrix = matrices;
        }
        ((dest = Component<1u << N>(dest, source, matrix)), ...);
        return dest;
    }

    // Writes one component and returns the advanced write pointer, or the same pointer when the
    // destination lacks the bit or the bit has no size. AT counts only the source components below
    // BIT, so no source cursor is needed; it means something only when the source has BIT.
    template <uint32_t BIT> static uint8_t* Component(uint8_t* dest, const uint8_t* source, const GrMatrix* matrix) {
        constexpr unsigned SIZE = GrFvfGetStride(BIT);
        constexpr unsigned AT = GrFvfGetOffset(S, BIT);
        if constexpr (!(D & BIT) || !SIZE) {
            return dest;
        } else {
            if constexpr ((S & BIT) != 0) {
                if constexpr (T && BIT == GR_FVF_POSITION) {
                    Vec3 point;
                    GrMatrixTransformPoint(*matrix, &point, LoadVec3(source + AT));
                    StoreVec3(dest, point);
                } else if constexpr (T && (BIT & FRAME_VECTORS)) {
                    Vec3 vector;
                    GrMatrixTransformVector(*matrix, &vector, LoadVec3(source + AT));
                    StoreVec3(dest, vector);
                } else {
                    __builtin_memcpy(dest, source + AT, SIZE);
                }
            } else if constexpr (BIT == GR_FVF_TANGENT_FRAME && (S & FRAME_VECTORS) == FRAME_VECTORS) {
                // Normal, tangent and bitangent take 4 bytes each, which fills the frame's 12
                // bytes in the order the general walk uses.
                Pack<GR_FVF_NORMAL>(dest, source, matrix);
                Pack<GR_FVF_TANGENT>(dest + 4, source, matrix);
                Pack<GR_FVF_BITANGENT>(dest + 8, source, matrix);
            } else {
                __builtin_memset(dest, 0, SIZE);
            }
            return dest + SIZE;
        }
    }

    // The vector is transformed at full precision before it is packed, as in ConvertGeneral; the
    // offset comes from the source format, so the three vectors may lie anywhere in the vertex.
    template <uint32_t BIT> static void Pack(uint8_t* dest, const uint8_t* source, const GrMatrix* matrix) {
        Vec3 vector = LoadVec3(source + GrFvfGetOffset(S, BIT));
        if constexpr (T) GrMatrixTransformVector(*matrix, &vector, vector);
        StoreU32(dest, GrFvfPackVector(vector));
    }
};

// The local static is constructed on the first call alone, so running the whole list a second time
// adds no duplicates.
template <uint32_t D, uint32_t S, unsigned T> void Register() {
    static TFvfFastConverter<D, S, T> s_converter;
}

// The triples that geometry merging, the back ends' buffers and the model effects ask for most.
void RegisterConverters() {
    Register<0x1, 0x5, 0>();
    Register<0x5, 0x1, 0>();
    // The source has a group index that the destination drops, so the effective transform is 1 and
    // the triple is registered that way; with 0 the constructor's check would fail.
    Register<0x5, 0x7, 1>();
    Register<0x101, 0x105, 0>();
    Register<0x105, 0x101, 0>();
    Register<0x105, 0x105, 1>();
    Register<0x101, 0x103, 1>();
    Register<0x105, 0x107, 1>();
    Register<0x301, 0x305, 0>();
    Register<0x305, 0x301, 0>();
    Register<0x305, 0x305, 1>();
    Register<0x305, 0x307, 1>();
    Register<0x701, 0x705, 0>();
    Register<0x705, 0x701, 0>();
    Register<0x705, 0x705, 1>();
    Register<0x705, 0x707, 1>();
    Register<0xf01, 0xf05, 0>();
    Register<0xf05, 0xf01, 0>();
    Register<0xf05, 0xf05, 1>();
    Register<0xf05, 0xf07, 1>();
    Register<0x5, 0x105, 0>();
    Register<0x5, 0x305, 0>();
    Register<0x5, 0x705, 0>();
    Register<0x5, 0xf05, 0>();
    Register<0x5, 0x107, 1>();
    Register<0x5, 0x307, 1>();
    Register<0x5, 0x707, 1>();
    Register<0x5, 0xf07, 1>();
    Register<0x705, 0x105, 0>();
    Register<0x705, 0x305, 0>();
    Register<0x105, 0x305, 0>();
    Register<0x705, 0x105, 1>();
    Register<0x705, 0x305, 1>();
    Register<0x105, 0x305, 1>();
    // Packs the frame: the source vertex is 24 + 24 + 8 = 56 bytes, the destination 12 + 12 + 8 =
    // 32.
    Register<0x141, 0x135, 0>();
    Register<0x341, 0x335, 0>();
    Register<0x341, 0x337, 1>();
    // The group index survives in 0x343, so the vertices stay unplaced and transform is 0.
    Register<0x343, 0x337, 0>();
    Register<0x741, 0x735, 0>();
    Register<0x741, 0x737, 1>();
    Register<0x743, 0x737, 0>();
    Register<0xf41, 0xf37, 1>();
    Register<0xf43, 0xf37, 0>();
    Register<0xf41, 0xf35, 0>();
}

// At start-up, and again on first use, so that a conversion from another static initialiser finds them.
[[maybe_unused]] const bool s_registered = (RegisterConverters(), true);

} // namespace

GrFvfConverter::GrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, unsigned transform)
    : m_destFvf(destFvf), m_sourceFvf(sourceFvf), m_transform(transform) {
    // Dropping the group without a transform would lose the vertex's placement. ConvertFvf turns
    // such a request into a transform, so a converter registered this way could not be reached
    // through it.
    ASSERT(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP));
    ConverterRegistry().Add(this, Key(destFvf, sourceFvf, transform));
}

GrFvfConverter::~GrFvfConverter() {
    ConverterRegistry().Remove(this);
}

const GrFvfConverter* IGrFvf::FindConverter(uint32_t destFvf, uint32_t sourceFvf, unsigned transform) {
    // The local static runs the registration once, before the first search, even when this call
    // comes ahead of the file's own initialisers.
    static const bool s_ready = (RegisterConverters(), true);
    (void)s_ready;
    return ConverterRegistry().FindIf(Key(destFvf, sourceFvf, transform), [=](const GrFvfConverter* converter) {
        return converter->m_destFvf == destFvf && converter->m_sourceFvf == sourceFvf &&
               converter->m_transform == transform;
    });
}
