#include "Composite/CompositeLocal.h"

float ICps::LinkScale(float defaultScale, float mainHeight) {
    if (defaultScale != 1.0f) return defaultScale;
    // Models of ordinary size keep their items as made; others scale them within bounds.
    if (mainHeight >= 48 && mainHeight < 96) return 1.0f;
    float scale = mainHeight / 72;
    return scale < 0.8f ? 0.8f : scale > 1.2f ? 1.2f : scale;
}
