#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgDxt;

void ImgDxtEncodeSolidColor(uint8_t block[8], uint32_t colour, bool allowThreeColour) {
    struct Channel {
        unsigned shift, bits, fieldShift;
    };
    static const Channel channels[] = {{0, 5, 0}, {8, 6, 5}, {16, 5, 11}}; // blue, green, red

    // Per channel a pair (L, M) of neighbouring field values whose point one third from L to M is nearest;
    // the position of the value is kept in twelfths of a step.
    uint32_t u = 0, t = 0;
    unsigned positionSum = 0, split = 0;
    for (const Channel& channel : channels) {
        uint32_t v = (colour >> channel.shift) & 0xff;
        uint32_t q = channel.bits == 5 ? (v - (v >> 5)) >> 3 : (v - (v >> 6)) >> 2;
        uint32_t lo = EQ_UP(8, channel.bits, q), hi = EQ_UP(8, channel.bits, q + 1);
        uint32_t f = (v - lo) * 12 / (hi - lo);
        uint32_t l = q, m = q;
        if (f >= 10)
            l = m = q + 1;
        else if (f >= 6)
            l = q + 1;
        else if (f >= 2)
            m = q + 1;
        if (l != m) {
            positionSum += l == q ? f : 12 - f;
            ++split;
        }
        u |= l << channel.fieldShift;
        t |= m << channel.fieldShift;
    }
    unsigned position = split ? (positionSum + split / 2) / split : 0;
    bool three = allowThreeColour && (position == 5 || position == 6 || !split);
    if (!three && !split) {
        // A four-colour block needs two different endpoints.
        if (t == 0xffff) {
            position = 12;
            --u;
        } else {
            position = 0;
            ++t;
        }
    }
    bool lFirst = three == (t >= u);
    uint32_t e0 = lFirst ? u : t, e1 = lFirst ? t : u;

    uint32_t index = 2;
    if (!three) {
        unsigned fromE0 = lFirst ? position : 12 - position;
        index = fromE0 <= 1 ? 0 : fromE0 <= 5 ? 2 : fromE0 <= 9 ? 3 : 1;
    }
    WriteLe32(block, e0 | e1 << 16);
    WriteLe32(block + 4, index * 0x55555555);
}
