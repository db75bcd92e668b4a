// Pictures and images: decoded once when the control is made, drawn from RGBA pixels.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "Base/Compress/Cmp.h"
#include "Download/DnDlgLocal.h"

using namespace IDnDlg;

namespace {

// RGBA rows, top down.
struct Pixels {
    // Who allocated the pixels decides how they are freed: CPicture uses ALLOC and MemFree, while
    // the controls filled by DecodeImage must use stbi_image_free.
    uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
};

// Widens the channels to 8 bits by repeating their top bits in the gap below, so that full
// strength stays full: red 31 gives 248 | 7 = 255, red 16 gives 128 | 4 = 132, and 0 stays 0.
void Expand565(unsigned color, uint8_t* rgba) {
    unsigned red = (color >> 11) & 31;
    unsigned green = (color >> 5) & 63;
    unsigned blue = color & 31;
    rgba[0] = (uint8_t)(red << 3 | red >> 2);
    rgba[1] = (uint8_t)(green << 2 | green >> 4);
    rgba[2] = (uint8_t)(blue << 3 | blue >> 2);
    rgba[3] = 255;
}

// DXT1 blocks: two 5:6:5 colours, then 2-bit indices, four rows of four from the low bits on.
void DecodeDxt1(const uint8_t* blocks, Pixels* out) {
    // Only whole blocks are decoded, so both sides must be multiples of four, as CPicture asserts
    // before it calls.
    unsigned blocksWide = (unsigned)out->width / 4;
    unsigned blocksHigh = (unsigned)out->height / 4;
    for (unsigned by = 0; by < blocksHigh; ++by)
        for (unsigned bx = 0; bx < blocksWide; ++bx, blocks += 8) {
            unsigned color0 = blocks[0] | blocks[1] << 8;
            unsigned color1 = blocks[2] | blocks[3] << 8;
            uint8_t palette[4][4];
            Expand565(color0, palette[0]);
            Expand565(color1, palette[1]);
            for (unsigned i = 0; i < 4; ++i) {
                // The order of the two colours selects the block's mode. If the first is greater,
                // two blends are added at one and two thirds, such as 170 and 85 between 255 and
                // 0; otherwise there is one halfway blend and a transparent entry.
                if (color0 > color1) {
                    palette[2][i] = (uint8_t)((2 * palette[0][i] + palette[1][i]) / 3);
                    palette[3][i] = (uint8_t)((palette[0][i] + 2 * palette[1][i]) / 3);
                } else {
                    palette[2][i] = (uint8_t)((palette[0][i] + palette[1][i]) / 2);
                    palette[3][i] = 0; // transparent black
                }
            }
            if (color0 > color1) palette[2][3] = palette[3][3] = 255;
            for (unsigned y = 0; y < 4; ++y)
                for (unsigned x = 0; x < 4; ++x) {
                    // The leftmost pixel sits in the lowest two bits: the byte 0xE4 gives the
                    // indices 0, 1, 2, 3 from left to right.
                    unsigned index = (blocks[4 + y] >> (2 * x)) & 3;
                    uint8_t* pixel = out->rgba + (((by * 4 + y) * (unsigned)out->width) + bx * 4 + x) * 4;
                    MemCopy(pixel, palette[index], 4);
                }
        }
}

void Blend(const DnCanvas& canvas, int x, int y, const uint8_t* rgba) {
    if (rgba[3]) BlendPixel(canvas, x, y, rgba[0], rgba[1], rgba[2], rgba[3]);
}

struct PhysicalArea {
    int left;
    int top;
    int width;
    int height;
};

// The size is the difference of the converted edges, not a converted size, so rectangles that
// share an edge in the dialog also share it in physical pixels, whatever the rounding.
PhysicalArea Area(const DnCanvas& canvas, const DnRect& rect) {
    int left = Physical(canvas, rect.left);
    int top = Physical(canvas, rect.top);
    return {left, top, Physical(canvas, rect.right) - left, Physical(canvas, rect.bottom) - top};
}

class CPicture : public CDnCtl {
public:
    CPicture(unsigned id, const DnRect& rect, const DnPicture& picture) : CDnCtl(id, rect, 0) {
        // The pictures are built into the program: one that does not decode is the program's fault.
        ASSERT(picture.width % 4 == 0 && picture.height % 4 == 0);
        // A DXT1 block holds 16 pixels in 8 bytes, half a byte for each: 64 by 32 pixels take 1024
        // bytes. DecodeDxt1 reads by the dimensions alone, so the buffer has to match them.
        ASSERT(picture.decompressedBytes == picture.width * picture.height / 2);
        uint8_t* blocks = (uint8_t*)ALLOC(picture.decompressedBytes);
        bool decoded =
            CmpDecompress(blocks, picture.decompressedBytes, picture.compressed, picture.compressedBytes, nullptr, 0);
        ASSERT(decoded);
        m_pixels.width = (int)picture.width;
        m_pixels.height = (int)picture.height;
        m_pixels.rgba = (uint8_t*)ALLOC(picture.width * picture.height * 4);
        DecodeDxt1(blocks, &m_pixels);
        MemFree(blocks);
    }
    ~CPicture() override { MemFree(m_pixels.rgba); }

    // The largest integer scale that fits, centred, the offset aligned down to whole blocks at that scale.
    void Draw(const DnCanvas& canvas) override {
        PhysicalArea area = Area(canvas, m_rect);
        // In an area of 250 by 200, a picture of 64 by 32 fits 3 times across and 6 times down, so
        // the scale is 3. The centring offsets 29 and 52 are then cut to multiples of 4 * 3,
        // giving 24 and 48.
        int scaleX = area.width / m_pixels.width;
        int scaleY = area.height / m_pixels.height;
        int scale = scaleX < scaleY ? scaleX : scaleY;
        // A picture larger than its area is still drawn at full size, from the area's top left
        // corner and on past its far edges.
        if (scale < 1) scale = 1;
        int offsetX = (area.width - m_pixels.width * scale) / 2;
        int offsetY = (area.height - m_pixels.height * scale) / 2;
        offsetX = offsetX > 0 ? offsetX / (4 * scale) * 4 * scale : 0;
        offsetY = offsetY > 0 ? offsetY / (4 * scale) * 4 * scale : 0;
        for (int y = 0; y < m_pixels.height * scale; ++y)
            for (int x = 0; x < m_pixels.width * scale; ++x)
                Blend(canvas, area.left + offsetX + x, area.top + offsetY + y,
                      m_pixels.rgba + ((y / scale) * m_pixels.width + x / scale) * 4);
    }

private:
    Pixels m_pixels;
};

// A PNG or JPEG file in RGBA; null when it does not decode.
uint8_t* DecodeImage(const uint8_t* bytes, unsigned count, Pixels* out) {
    int channels = 0;
    // The final 4 asks for four channels whatever the file holds, so the callers can always step
    // by four bytes.
    return stbi_load_from_memory(bytes, (int)count, &out->width, &out->height, &channels, 4);
}

class CImage : public CDnCtl {
public:
    CImage(unsigned id, const DnRect& rect, const uint8_t* bytes, unsigned count) : CDnCtl(id, rect, 0) {
        // In spite of its prefix this is a local variable; the pointer the destructor frees is the
        // one stored in m_pixels.
        uint8_t* m_image = DecodeImage(bytes, count, &m_pixels);
        ASSERT(m_image);
        m_pixels.rgba = m_image;
    }
    ~CImage() override { stbi_image_free(m_pixels.rgba); }

    // Each target pixel averages the source pixels it covers (at least one).
    void Draw(const DnCanvas& canvas) override {
        PhysicalArea area = Area(canvas, m_rect);
        for (int y = 0; y < area.height; ++y) {
            // Shrinking 10 source rows to 4 makes target row 1 cover rows 2 to 4, from 10 / 4 = 2
            // up to but not including 20 / 4 = 5. The ranges meet without gaps or overlap.
            int y0 = (int)((int64_t)y * m_pixels.height / area.height);
            int y1 = (int)(((int64_t)y + 1) * m_pixels.height / area.height);
            // When the image is enlarged the range can be empty: for 2 rows stretched to 4, row 0
            // gives 0 to 0. Taking one row keeps the divisor below from being zero.
            if (y1 <= y0) y1 = y0 + 1;
            for (int x = 0; x < area.width; ++x) {
                int x0 = (int)((int64_t)x * m_pixels.width / area.width);
                int x1 = (int)(((int64_t)x + 1) * m_pixels.width / area.width);
                if (x1 <= x0) x1 = x0 + 1;
                unsigned sum[4] = {};
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx)
                        for (unsigned i = 0; i < 4; ++i)
                            sum[i] += m_pixels.rgba[((size_t)sy * (size_t)m_pixels.width + (size_t)sx) * 4 + i];
                unsigned covered = (unsigned)((y1 - y0) * (x1 - x0));
                uint8_t rgba[4];
                for (unsigned i = 0; i < 4; ++i)
                    rgba[i] = (uint8_t)((sum[i] + covered / 2) / covered);
                Blend(canvas, area.left + x, area.top + y, rgba);
            }
        }
    }

private:
    Pixels m_pixels;
};

class CImageBar : public CDnCtl {
public:
    // The bar colour draws nothing: the fill image covers the bar.
    CImageBar(unsigned id, const DnRect& rect, const uint8_t* bytes, unsigned count) : CDnCtl(id, rect, 0) {
        uint8_t* m_fillImage = DecodeImage(bytes, count, &m_pixels);
        ASSERT(m_fillImage);
        m_pixels.rgba = m_fillImage;
    }
    ~CImageBar() override { stbi_image_free(m_pixels.rgba); }

    void Draw(const DnCanvas& canvas) override {
        uint32_t value = Value() < DN_PERCENT_MAX ? Value() : DN_PERCENT_MAX;
        PhysicalArea area = Area(canvas, m_rect);
        // The share is rounded in dialog units and only then converted: a width of 150 at 33
        // percent shows (4950 + 50) / 100 = 50 units.
        int shown = Physical(canvas, m_rect.left + (int)((Width() * (int)value + 50) / 100)) - area.left;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < shown; ++x) {
                uint8_t rgba[4];
                // Sampling divides by the full width, not the shown one, so progress uncovers the
                // image instead of stretching it. The halves line up pixel centres: an image 100
                // wide on an area of 200 starts at 0.5 * 100 / 200 - 0.5 = -0.25.
                Sample((x + 0.5f) * m_pixels.width / area.width - 0.5f,
                       (y + 0.5f) * m_pixels.height / area.height - 0.5f, rgba);
                Blend(canvas, area.left + x, area.top + y, rgba);
            }
    }

private:
    // Bilinear, the edges clamped.
    void Sample(float u, float v, uint8_t* rgba) const {
        auto clamp = [](int value, int limit) { return value < 0 ? 0 : value >= limit ? limit - 1 : value; };
        // A cast rounds towards zero, which would turn -0.25 into 0 and make the weight negative.
        // Starting at -1 gives a weight of 0.75, and both neighbours are then clamped to the first
        // column.
        int x0 = u < 0 ? -1 : (int)u;
        int y0 = v < 0 ? -1 : (int)v;
        float fx = u - (float)x0;
        float fy = v - (float)y0;
        int xs[2] = {clamp(x0, m_pixels.width), clamp(x0 + 1, m_pixels.width)};
        int ys[2] = {clamp(y0, m_pixels.height), clamp(y0 + 1, m_pixels.height)};
        for (unsigned i = 0; i < 4; ++i) {
            auto at = [&](int x, int y) {
                return (float)m_pixels.rgba[((size_t)y * (size_t)m_pixels.width + (size_t)x) * 4 + i];
            };
            float top = at(xs[0], ys[0]) * (1 - fx) + at(xs[1], ys[0]) * fx;
            float bottom = at(xs[0], ys[1]) * (1 - fx) + at(xs[1], ys[1]) * fx;
            rgba[i] = (uint8_t)(top * (1 - fy) + bottom * fy + 0.5f);
        }
    }

    Pixels m_pixels;
};

} // namespace

// The picture is decompressed and decoded during construction and the control keeps no reference
// to it, so drawing needs only the control's own pixels.
CDnCtl* DnCtlPicture(unsigned id, const DnRect& rect, const DnPicture& picture) {
    return new CPicture(id, rect, picture);
}

// The encoded bytes are needed only for this call, and they must decode, since the constructor
// asserts it.
CDnCtl* DnCtlImage(unsigned id, const DnRect& rect, const uint8_t* bytes, unsigned count) {
    return new CImage(id, rect, bytes, count);
}

CDnCtl* DnCtlImageBar(unsigned id, const DnRect& rect, uint32_t, const uint8_t* bytes, unsigned count) {
    return new CImageBar(id, rect, bytes, count);
}
