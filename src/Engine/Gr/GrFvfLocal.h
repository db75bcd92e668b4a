// Vertex conversion inside the graphics core: the fast converters, their registry and the general path that
// they must agree with byte for byte.
#pragma once
#include <cstdint>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"

// A fast path for one (destination, source, transform) triple: one static instance each, registered at
// start-up and read-only afterwards, so lookups take no lock.
class GrFvfConverter {
public:
    GrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, unsigned transform);
    virtual ~GrFvfConverter();
    GrFvfConverter(const GrFvfConverter&) = delete;
    GrFvfConverter& operator=(const GrFvfConverter&) = delete;

    // Writes count vertices; the write pointer must end at destEnd.
    virtual void Convert(uint8_t* dest, uint8_t* destEnd, const uint8_t* source, unsigned count,
                         const GrMatrix* matrices) const = 0;

    uint32_t m_destFvf;
    uint32_t m_sourceFvf;
    uint32_t m_transform;
    THashLink<GrFvfConverter> m_link;
};

namespace IGrFvf {

// The converter of the triple, or null; registers the fast paths on first use.
const GrFvfConverter* FindConverter(uint32_t destFvf, uint32_t sourceFvf, unsigned transform);
// The component walk every fast path must match; transform is the effective one.
void ConvertGeneral(uint8_t* dest, uint32_t destFvf, const uint8_t* source, uint32_t sourceFvf, unsigned count,
                    const GrMatrix* matrices, unsigned transform);

// Bytes of an array of vertices; an array beyond the allocator's limit is a caller's fault.
inline unsigned ArrayBytes(unsigned vertexCount, unsigned stride) {
    uint64_t bytes = (uint64_t)vertexCount * stride;
    ASSERT(bytes < MAX_ALLOC);
    return (unsigned)bytes;
}

// Unaligned float access, so vertex arrays need no alignment.
inline Vec3 LoadVec3(const uint8_t* bytes) {
    Vec3 vector;
    __builtin_memcpy(&vector, bytes, sizeof vector);
    return vector;
}
inline void StoreVec3(uint8_t* bytes, const Vec3& vector) {
    __builtin_memcpy(bytes, &vector, sizeof vector);
}
inline uint32_t LoadU32(const uint8_t* bytes) {
    uint32_t value;
    __builtin_memcpy(&value, bytes, sizeof value);
    return value;
}
inline void StoreU32(uint8_t* bytes, uint32_t value) {
    __builtin_memcpy(bytes, &value, sizeof value);
}

} // namespace IGrFvf
