// What the projection and frustum code share with the transform stacks.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrTransform.h"

namespace IGrTransform {

// Fatal for an index that names no public stack.
void Check(unsigned transform);
// Appends current × rows with the flags added, and retires the view frustum when the stack feeds it.
void Append(unsigned transform, const float rows[3][4], uint32_t flags);
// The projection's inverse follows an append on the projection stack: new = inverse × old.
void AppendMirror(const float inverse[3][4], uint32_t flags);
// The current record of the projection's inverse.
const GrMatrix& Mirror();
// The 4 × 4 of a projection record, perspective or orthographic by its flag.
void ProjectionToMatrix4(const GrMatrix& projection, float out[16]);

} // namespace IGrTransform
