/*
 * Builds affine colour matrices step by step and runs them over the mip levels of an image. The
 * builders express each effect as one step matrix and hand it to ImgAdjConcat, so the order of
 * calls is the order of effects, starting from ImgAdjIdentity. ImgAdjApply converts the finished
 * matrix to fixed point once, then finds the adjuster registered for the format and lets it
 * rewrite each level in place.
 */
#include <cmath>

#include "Engine/Gr/Img/ImgAdjustLocal.h"

namespace {

// The opponent-colour axes over (blue, green, red), as single-precision constants.
constexpr float SQRT_HALF = 0.707107f, SQRT_SIXTH = 0.408248f, TWO_SQRT_SIXTH = 0.816497f, SQRT_THIRD = 0.57735f;
// The rows are orthonormal to within rounding, so the transpose serves as the inverse;
// ImgAdjHueSaturation depends on that.
constexpr ImgColorMatrix OPPONENT = {{
    {SQRT_HALF, 0, -SQRT_HALF, 0},
    {-SQRT_SIXTH, TWO_SQRT_SIXTH, -SQRT_SIXTH, 0},
    {SQRT_THIRD, SQRT_THIRD, SQRT_THIRD, 0},
}};

// 16.16, truncated toward zero; values past the 32-bit range saturate.
int32_t ToFixed(float value) {
    float scaled = value * 65536.0f;
    // Both range tests must precede the cast, since converting NaN or an out-of-range float to an
    // integer is undefined.
    if (!(scaled > -2147483648.0f)) return INT32_MIN; // NaN included
    if (scaled >= 2147483648.0f) return INT32_MAX;
    return (int32_t)scaled;
}

ImgColorMatrix Diagonal(float blue, float green, float red, float offsetBlue, float offsetGreen, float offsetRed) {
    return {{{blue, 0, 0, offsetBlue}, {0, green, 0, offsetGreen}, {0, 0, red, offsetRed}}};
}

} // namespace

THashTable<ImgAdjuster>& IImg::AdjRegistry() {
    // Built on first use, so an adjuster constructed during static initialisation finds a ready
    // table; a static adjuster is also destroyed before it and can still unlink itself.
    static struct Registry : THashTableDeclare<ImgAdjuster, &ImgAdjuster::m_link> {
        Registry() {
            SetSlotCount(8);
            SetMaxSlotCount(1024);
        }
    } s_registry;
    return s_registry;
}

ImgAdjuster::ImgAdjuster(GrFormat format) : m_format(format) {
    IImg::AdjRegistry().Add(this, format);
}

ImgAdjuster::~ImgAdjuster() {
    IImg::AdjRegistry().Remove(this);
}

void ImgAdjIdentity(ImgColorMatrix* matrix) {
    *matrix = Diagonal(1, 1, 1, 0, 0, 0);
}

void ImgAdjConcat(const ImgColorMatrix& step, ImgColorMatrix* matrix) {
    // A separate result is needed because every row of the product reads the old matrix.
    ImgColorMatrix result;
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            // The old offset is scaled by the step before the step's own is added: offset 5, then
            // scale 2 with offset 10, gives 2 × 5 + 10 = 20.
            float value = column == 3 ? step.m[row][3] : 0;
            for (unsigned k = 0; k < 3; ++k)
                value += step.m[row][k] * matrix->m[k][column];
            result.m[row][column] = value;
        }
    }
    *matrix = result;
}

void ImgAdjBrightnessContrast(float brightness, float contrast, ImgColorMatrix* matrix) {
    // Contrast pivots on 128: brightness 0 and contrast 2 give offset -128, so 128 stays 128 while
    // 192 becomes 256, which the adjusters clamp.
    float offset = (2 * brightness + 1 - contrast) * 128;
    ImgAdjConcat(Diagonal(contrast, contrast, contrast, offset, offset, offset), matrix);
}

void ImgAdjLevels(float blue, float green, float red, float contrast, ImgColorMatrix* matrix) {
    ImgAdjConcat(Diagonal(contrast, contrast, contrast, (2 * blue + 1 - contrast) * 128,
                          (2 * green + 1 - contrast) * 128, (2 * red + 1 - contrast) * 128),
                 matrix);
}

void ImgAdjScale(float blue, float green, float red, ImgColorMatrix* matrix) {
    ImgAdjConcat(Diagonal(blue, green, red, 0, 0, 0), matrix);
}

void ImgAdjHueSaturation(float angle, float saturation, float value, ImgColorMatrix* matrix) {
    float c = saturation * std::cos(angle), s = saturation * std::sin(angle);
    const ImgColorMatrix step = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, value, 0}}};
    ImgColorMatrix back;
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned column = 0; column < 3; ++column)
            back.m[row][column] = OPPONENT.m[column][row];
        back.m[row][3] = 0;
    }
    // Into opponent axes, rotate and scale there, then back; the third axis is grey, so the
    // rotation leaves it alone.
    ImgAdjConcat(OPPONENT, matrix);
    ImgAdjConcat(step, matrix);
    ImgAdjConcat(back, matrix);
}

void ImgAdjApply(uint8_t* const* levelBits, GrFormat format, ImgDims dims, unsigned levels,
                 const ImgColorMatrix* matrix) {
    ASSERT(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE));
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levels);
    ASSERT(matrix);
    IImgAdj::RegisterAdjusters();
    const ImgAdjuster* adj =
        IImg::AdjRegistry().FindIf(format, [format](const ImgAdjuster* record) { return record->m_format == format; });
    ASSERT(adj);

    int32_t fixed[IMG_ADJ_MATRIX_VALUES];
    // Row-major: the blue row fills values 0 to 3, green 4 to 7, red 8 to 11, the layout the
    // adjusters index.
    for (unsigned i = 0; i < IMG_ADJ_MATRIX_VALUES; ++i)
        fixed[i] = ToFixed(matrix->m[i / 4][i % 4]);
    for (unsigned level = 0; level < levels; ++level) {
        adj->Adjust(levelBits[level], dims, fixed);
        dims = {IImg::DimAtLevel(dims.x, 1), IImg::DimAtLevel(dims.y, 1)};
    }
}
