/*
 * Draws the dialogs' fills, frames, bevels and text. Shapes are given in units of 96 dpi, scaled
 * and clipped to the back buffer by ToPhysical, and then written straight into its pixels, blended
 * through BlendPixel or shifted in brightness by Brighten. Text takes another path: it is
 * converted to UTF-8 and drawn line by line by the native window. Colors are packed words with
 * alpha in the top byte, then red, green and blue.
 */
#include "Base/Rtl/Str.h"
#include "Download/DnDlgLocal.h"

using namespace IDnDlg;

namespace {

struct PhysicalRect {
    int left;
    int top;
    int right;
    int bottom;
};

// The rect in back-buffer pixels, cut to the buffer.
PhysicalRect ToPhysical(const DnCanvas& canvas, const DnRect& rect) {
    PhysicalRect pixels = {Physical(canvas, rect.left), Physical(canvas, rect.top), Physical(canvas, rect.right),
                           Physical(canvas, rect.bottom)};
    // A rect wholly outside the buffer ends up with its left at or past its right, or its top at
    // or past its bottom, so the loops over it do nothing.
    if (pixels.left < 0) pixels.left = 0;
    if (pixels.top < 0) pixels.top = 0;
    if (pixels.right > (int)canvas.width) pixels.right = (int)canvas.width;
    if (pixels.bottom > (int)canvas.height) pixels.bottom = (int)canvas.height;
    return pixels;
}

uint8_t* PixelAt(const DnCanvas& canvas, int x, int y) {
    // Rows are packed without padding, three bytes to a pixel in the order blue, green, red.
    // Nothing is checked here: the caller must have clipped x and y.
    return canvas.pixels + ((size_t)y * canvas.width + (size_t)x) * 3;
}

// Each channel changed by delta and clamped.
void Brighten(const DnCanvas& canvas, const DnRect& rect, int delta) {
    PhysicalRect pixels = ToPhysical(canvas, rect);
    for (int y = pixels.top; y < pixels.bottom; ++y)
        for (int x = pixels.left; x < pixels.right; ++x) {
            uint8_t* pixel = PixelAt(canvas, x, y);
            for (unsigned i = 0; i < 3; ++i) {
                // Computed as an int, so the sum can leave the range of a byte before it is
                // clamped: 250 + 20 becomes 255, not 14.
                int value = pixel[i] + delta;
                pixel[i] = (uint8_t)(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
}

// Text for the native window's drawing, which takes UTF-8.
struct Utf8Text {
    explicit Utf8Text(const char16_t* text) {
        unsigned bytes = StrUtf8Bytes(text);
        utf8 = (char*)ALLOC(bytes);
        StrToUtf8(utf8, bytes, text);
    }
    ~Utf8Text() { MemFree(utf8); }
    // The buffer has one owner; a copy would free it twice.
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    char* utf8;
};

} // namespace

int IDnDlg::Physical(const DnCanvas& canvas, int value) {
    // Rounds toward zero: at 144 dpi 10 becomes 15, at 120 dpi 5 becomes 6. Each edge is scaled by
    // itself, so rects that share an edge still meet without gap or overlap.
    return value * (int)canvas.dpi / 96;
}

void IDnDlg::BlendPixel(const DnCanvas& canvas, int x, int y, uint8_t red, uint8_t green, uint8_t blue,
                        unsigned alpha) {
    if (x < 0 || y < 0 || x >= (int)canvas.width || y >= (int)canvas.height || !alpha) return;
    uint8_t* pixel = PixelAt(canvas, x, y);
    if (alpha == 255) {
        pixel[0] = blue;
        pixel[1] = green;
        pixel[2] = red;
        return;
    }
    const unsigned source[3] = {blue, green, red};
    for (unsigned i = 0; i < 3; ++i)
        pixel[i] = (uint8_t)((pixel[i] * (255 - alpha) + source[i] * alpha + 128) / 255);
}

void IDnDlg::BlendFill(const DnCanvas& canvas, uint32_t color, const DnRect& rect) {
    PhysicalRect pixels = ToPhysical(canvas, rect);
    for (int y = pixels.top; y < pixels.bottom; ++y)
        for (int x = pixels.left; x < pixels.right; ++x)
            BlendPixel(canvas, x, y, (uint8_t)(color >> 16), (uint8_t)(color >> 8), (uint8_t)color, color >> 24);
}

void IDnDlg::Frame(const DnCanvas& canvas, uint32_t color, const DnRect& rect, int thickness) {
    const DnRect& r = rect;
    BlendFill(canvas, color, {r.left, r.top, r.right, r.top + thickness});
    BlendFill(canvas, color, {r.left, r.bottom - thickness, r.right, r.bottom});
    // The side strips leave out the corners the top and bottom strips have covered; otherwise a
    // translucent color would be blended there twice.
    BlendFill(canvas, color, {r.left, r.top + thickness, r.left + thickness, r.bottom - thickness});
    BlendFill(canvas, color, {r.right - thickness, r.top + thickness, r.right, r.bottom - thickness});
}

void IDnDlg::DottedFrame(const DnCanvas& canvas, uint32_t color, const DnRect& rect) {
    PhysicalRect pixels = ToPhysical(canvas, rect);
    auto dot = [&](int x, int y) {
        // Every second pixel is set, by the parity of its buffer position. The dots are therefore
        // one physical pixel at any dpi, and the pattern runs on around the corners.
        if (!((x + y) & 1))
            BlendPixel(canvas, x, y, (uint8_t)(color >> 16), (uint8_t)(color >> 8), (uint8_t)color, color >> 24);
    };
    for (int x = pixels.left; x < pixels.right; ++x) {
        dot(x, pixels.top);
        // In a rect one pixel high both edges are the same row, which must not be blended twice;
        // the columns below have the same check.
        if (pixels.bottom - 1 > pixels.top) dot(x, pixels.bottom - 1);
    }
    for (int y = pixels.top + 1; y < pixels.bottom - 1; ++y) {
        dot(pixels.left, y);
        if (pixels.right - 1 > pixels.left) dot(pixels.right - 1, y);
    }
}

void IDnDlg::Bevel(const DnCanvas& canvas, uint32_t faceColor, const DnRect& rect, int highlight, int shadow) {
    const DnRect& r = rect;
    BlendFill(canvas, faceColor, rect);
    // The four strips do not overlap, so no pixel is shifted twice. The top-right and bottom-left
    // corners belong to the highlight, the bottom-right one to the shadow.
    Brighten(canvas, {r.left, r.top, r.right, r.top + 1}, highlight);
    Brighten(canvas, {r.left, r.top + 1, r.left + 1, r.bottom}, highlight);
    Brighten(canvas, {r.left + 1, r.bottom - 1, r.right, r.bottom}, shadow);
    Brighten(canvas, {r.right - 1, r.top + 1, r.right, r.bottom - 1}, shadow);
}

int IDnDlg::LineHeight(unsigned style) {
    int height = (style & DN_TEXT_HEIGHT_36)   ? 36
                 : (style & DN_TEXT_HEIGHT_22) ? 22
                 : (style & DN_TEXT_HEIGHT_18) ? 18
                                               : 15;
    // The character height plus the font's leading.
    return height * 6 / 5;
}

void IDnDlg::DrawText(const DnCanvas& canvas, unsigned style, uint32_t color, const DnRect& rect,
                      const char16_t* text) {
    if (!*text) return;
    Utf8Text utf8(text);
    unsigned font = FontOf(canvas.dialog, style);
    OsColor ink = {(uint8_t)(color >> 16), (uint8_t)(color >> 8), (uint8_t)color};
    // Only the layout bits go to the window; the style as a whole has already chosen the font.
    unsigned flags = style & (DN_TEXT_CENTER | DN_TEXT_RIGHT | DN_TEXT_VCENTER | DN_TEXT_BOTTOM | DN_TEXT_WORDWRAP);
    // The rect is passed on unscaled, unlike those of the fills.
    OsRect line = {rect.left, rect.top, rect.right, rect.bottom};
    for (const char* cursor = utf8.utf8; *cursor;) {
        const char* next = cursor;
        OsWindowDrawText(canvas.dialog, font, ink, line, flags, cursor, &next);
        line.top += LineHeight(style);
        // A call that did not move forward would repeat forever, so it ends the loop, as does a
        // line that would start at or below the rect's bottom.
        if (next == cursor || line.top >= rect.bottom) break;
        cursor = next;
    }
}

int IDnDlg::MeasureText(const DnCanvas& canvas, unsigned style, const char16_t* text) {
    Utf8Text utf8(text);
    return (int)OsWindowMeasureText(canvas.dialog, FontOf(canvas.dialog, style), utf8.utf8);
}
