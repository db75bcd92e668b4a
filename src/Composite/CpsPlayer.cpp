#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Char/CharData.h"
#include "Composite/CompositeLocal.h"

namespace {
constexpr unsigned APPEARANCE_HEIGHT = 5; // a signed 4-bit field, -8 to 7
constexpr float s_scaleBase[] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f, 1.05f, 1.0f, 1.03f, 1.0f, 1.0f};
constexpr float HEIGHT_SPREAD = 0.08f; // either side of the profession's base
constexpr float SEX_1_LOWER = 0.06f;
} // namespace

float CompositeGetHeightScale(uint32_t appearance, unsigned sex, unsigned profession) {
    ASSERT(profession < arrsize(s_scaleBase));
    int height = (int)(CharDataAppearanceDecode(APPEARANCE_HEIGHT, appearance) ^ 8) - 8;
    float low = s_scaleBase[profession] - HEIGHT_SPREAD;
    float high = s_scaleBase[profession] + HEIGHT_SPREAD;
    if (sex == 1) {
        low -= SEX_1_LOWER;
        high -= SEX_1_LOWER;
    }
    return low + (float)(height + 8) * (high - low) / 15;
}
