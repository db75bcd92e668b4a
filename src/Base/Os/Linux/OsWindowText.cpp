/*
 * Finds font files through fontconfig, renders glyphs with FreeType and blends them into a
 * window's back buffer. A font is opened once at a pixel size; measuring and drawing then walk
 * UTF-8 text with the same decoder and the same rounding of advances, so that alignment and
 * wrapping agree with what is drawn. Window text functions work just while the slot is being
 * painted. Drawing handles one line per call and tells the caller where the next one starts.
 */
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "Base/Os/Linux/OsWindowLocal.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

using namespace IOsWindow;

// A face at one pixel size. Without a usable font file the face is null: text then measures and draws nothing.
struct OsFont {
    // Owned by the font and released by OsWindowDeleteFont.
    FT_Face face;
    int pixelHeight; // as asked: negative for the character height, else the cell height
    bool bold;
    bool underline;
    char16_t faceName[32];
    // Pixels from the top of the cell to the baseline, rounded up.
    int ascent;
    int cellHeight;
};

namespace {

FT_Library s_freeType;
// Set at the first attempt, so that a failed start is neither repeated nor logged again.
bool s_freeTypeTried;

#ifdef VANDREL_TEST_HOOKS
const char* s_testFontFile;
#endif

// The file fontconfig chooses for the pattern, with a configuration of our own, released at once, so the font
// library keeps nothing for the rest of the run.
bool MatchFontFile(FcPattern* pattern, char* path, unsigned bytes) {
    // Takes over the pattern and destroys it on success and failure alike; a null pattern finds
    // nothing.
    bool found = false;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config && pattern) {
        // Fontconfig expects both substitutions before a match: the configuration's rules, then
        // defaults for what the pattern leaves open.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            strlen((const char*)file) < bytes) {
            // The name belongs to the match, so it is copied before that is destroyed.
            strcpy(path, (const char*)file);
            found = true;
        }
        if (match) FcPatternDestroy(match);
    }
    if (pattern) FcPatternDestroy(pattern);
    if (config) FcConfigDestroy(config);
    return found;
}

// "MS Shell Dlg" and the system's choice both come from the default sans face, looked up once per weight.
bool FindFontFile(bool bold, char* path, unsigned bytes) {
    static char s_paths[2][1024];
    static bool s_looked[2];
    char* found = s_paths[bold];
    if (!s_looked[bold]) {
        // Set before the search, so a failure is remembered too, as an empty path.
        s_looked[bold] = true;
        if (!MatchFontFile(FcNameParse((const FcChar8*)(bold ? "sans-serif:weight=bold" : "sans-serif")), found,
                           sizeof s_paths[0]))
            *found = 0;
    }
    if (!*found || strlen(found) >= bytes) return false;
    strcpy(path, found);
    return true;
}

// A family that fontconfig does not have falls back to the default sans face.
bool FindNamedFontFile(const char16_t* family, char* path, unsigned bytes) {
    char name[256];
    StrToUtf8(name, arrsize(name), family);
    FcPattern* pattern = FcPatternCreate();
    if (pattern) FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)name);
    return MatchFontFile(pattern, path, bytes);
}

bool StartFreeType() {
    if (!s_freeTypeTried) {
        s_freeTypeTried = true;
        if (FT_Init_FreeType(&s_freeType)) {
            s_freeType = nullptr;
            LogMsgA(LOG_TYPE_ERROR, "OsWindow: FreeType cannot start; native windows show no text");
        }
    }
    return s_freeType != nullptr;
}

FT_Face OpenFace(bool bold, const char16_t* family) {
    if (!StartFreeType()) return nullptr;
    char path[1024];
    bool found = false;
#ifdef VANDREL_TEST_HOOKS
    if (s_testFontFile && strlen(s_testFontFile) < sizeof path) {
        strcpy(path, s_testFontFile);
        found = true;
    } else
#endif
    {
        // Bold counts just for the default face; a named family is looked up by name alone.
        found = family ? FindNamedFontFile(family, path, sizeof path) : FindFontFile(bold, path, sizeof path);
    }
    FT_Face face = nullptr;
    // No file and an unreadable file end alike: the font exists, with a null face.
    if (!found || FT_New_Face(s_freeType, path, 0, &face)) {
        LogMsgA(LOG_TYPE_ERROR, "OsWindow: no font for native windows");
        return nullptr;
    }
    return face;
}

// The next code point of UTF-8 text; a broken sequence is one U+FFFD for its first byte.
uint32_t NextChar(const char** text) {
    const uint8_t* bytes = (const uint8_t*)*text;
    uint32_t lead = bytes[0];
    // The top bits of the first byte give the length; 0 marks a byte that cannot start a
    // character. C3 A9 has length 2 and gives (3 << 6) | 0x29 = U+00E9.
    unsigned length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    uint32_t ch = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (unsigned i = 1; i < length; ++i) {
        // The terminator is no continuation byte either, so a sequence cut off at the end of the
        // text is not read past it.
        if ((bytes[i] & 0xC0) != 0x80) {
            length = 0;
            break;
        }
        ch = (ch << 6) | (bytes[i] & 0x3F);
    }
    if (!length) {
        *text += 1;
        return 0xFFFD;
    }
    *text += length;
    return ch;
}

int Advance(HOsFont font, uint32_t ch) {
    // A character that cannot be loaded takes no room, as in DrawGlyphs.
    if (!font->face || FT_Load_Char(font->face, ch, FT_LOAD_DEFAULT)) return 0;
    // Advances come in 1/64 pixel and are rounded to the nearest: 672, or 10.5 pixels, gives 11.
    return (int)((font->face->glyph->advance.x + 32) >> 6);
}

int MeasurePixels(HOsFont font, const char* begin, const char* end) {
    int width = 0;
    while (begin < end)
        width += Advance(font, NextChar(&begin));
    return width;
}

void BlendPixel(OsWindowSlot* data, int x, int y, OsColor color, unsigned coverage, const OsRect* clip) {
    // The bitmap's bounds are checked even without a clip rectangle; the right and bottom edges of
    // the rectangle are outside it.
    if (x < 0 || y < 0 || x >= (int)data->bitmapWidth || y >= (int)data->bitmapHeight) return;
    if (clip && (x < clip->left || x >= clip->right || y < clip->top || y >= clip->bottom)) return;
    uint8_t* pixel = data->pixels + ((size_t)y * data->bitmapWidth + (size_t)x) * 3;
    const uint8_t source[3] = {color.blue, color.green, color.red};
    // Coverage 255 gives the text colour, 0 would leave the pixel: black at 128 over white gives
    // 255 * 127 / 255 = 127.
    for (unsigned i = 0; i < 3; ++i)
        pixel[i] = (uint8_t)((source[i] * coverage + pixel[i] * (255 - coverage)) / 255);
}

// Every covered pixel of one line's glyphs, the pen starting at x on the baseline.
template <typename Plot>
void DrawGlyphs(FT_Face face, const char* text, const char* end, int x, int baseline, Plot plot) {
    int penX = x;
    for (const char* cursor = text; cursor < end;) {
        if (FT_Load_Char(face, NextChar(&cursor), FT_LOAD_RENDER)) continue;
        // FreeType reuses this slot for the next character, so the bitmap is plotted before
        // another is loaded.
        FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column) {
                unsigned coverage = bitmap.buffer[row * (unsigned)bitmap.pitch + column];
                if (coverage)
                    plot(penX + glyph->bitmap_left + (int)column, baseline - glyph->bitmap_top + (int)row, coverage);
            }
        // Rounded just as in Advance, or measured and drawn widths would drift apart.
        penX += (int)((glyph->advance.x + 32) >> 6);
    }
}

// Text that may break anywhere: Japanese, Korean and both Chinese scripts on their own code pages.
bool BreaksAnywhere() {
    unsigned group = OsGetCodePageLanguage();
    unsigned language = OsGetUserLanguage();
    // Code page and user language must fit together; any other pair breaks at spaces.
    return (group == 5 && language == 8) || (group == 2 && language == 1) || (group == 3 && language == 6) ||
           (group == 4 && language == 7);
}

OsWindowSlot* PaintingSlot(COsWindow* window, unsigned font) {
    OsWindowSlot* data = Slot(window->GetSlot());
    // The buffer is meant for drawing just during the owner's paint call. At other times, or for
    // an unknown font number, the caller gets null.
    if (!data->memDc || font >= data->fonts.Count()) return nullptr;
    return data;
}

} // namespace

static HOsFont CreateFont(int pixelHeight, bool bold, bool underline, const char16_t* family) {
    // Zeroed, so a font without a face has no ascent, no cell height and an empty name unless one
    // is set below.
    HOsFont font = (HOsFont)MemAlloc(sizeof(OsFont), MEM_ZERO, __FILE__, __LINE__);
    font->pixelHeight = pixelHeight;
    font->bold = bold;
    font->underline = underline;
    int absHeight = pixelHeight < 0 ? -pixelHeight : pixelHeight;
    // Just the recorded name is chosen here, not the file; a default font above 20 pixels keeps an
    // empty name.
    if (family)
        StrCopy(font->faceName, family, arrsize(font->faceName));
    else if (absHeight <= 20)
        StrCopy(font->faceName, u"MS Shell Dlg", arrsize(font->faceName));
    font->face = OpenFace(bold, family);
    if (font->face) {
        FT_Face face = font->face;
        // A negative height is the em size itself, and zero stands for 16.
        unsigned size = absHeight ? (unsigned)absHeight : 16;
        // A positive height is the cell: scale the em so that ascent plus descent fill it.
        int cellUnits = face->ascender - face->descender;
        // With 2048 units per em and a cell of 2288 units, a height of 20 gives 20 * 2048 / 2288 =
        // 17.
        if (pixelHeight > 0 && cellUnits > 0) size = (unsigned)(pixelHeight * face->units_per_EM / cellUnits);
        FT_Set_Pixel_Sizes(face, 0, size ? size : 1);
        font->ascent = (int)((face->size->metrics.ascender + 63) >> 6);
        // The descender is negative below the baseline, hence the sign change. Both parts are
        // rounded up, so the cell can come out slightly taller than asked.
        font->cellHeight = font->ascent + (int)((-face->size->metrics.descender + 63) >> 6);
    }
    return font;
}

HOsFont OsWindowCreateFont(int pixelHeight, bool bold, bool underline) {
    return CreateFont(pixelHeight, bold, underline, nullptr);
}

HOsFont OsWindowCreateNamedFont(const char16_t* family, int pixelHeight) {
    return CreateFont(pixelHeight, false, false, family);
}

#ifdef VANDREL_TEST_HOOKS
void OsWindowSetFontFileForTest(const char* path) {
    s_testFontFile = path;
}
#endif

// Draws into a plain image of one coverage byte per pixel, without a window or clip rectangle; y
// is the top of the cell.
void OsWindowDrawCoverage(HOsFont font, const char16_t* text, int x, int y, uint8_t* image, unsigned width,
                          unsigned height, unsigned pitch) {
    if (!font->face) return;
    char line[1024];
    unsigned bytes = StrToUtf8(line, arrsize(line), text);
    DrawGlyphs(font->face, line, line + bytes, x, y + font->ascent, [&](int px, int py, unsigned coverage) {
        if (px < 0 || py < 0 || px >= (int)width || py >= (int)height) return;
        uint8_t* pixel = image + (size_t)py * pitch + (size_t)px;
        // The larger coverage wins, so that a glyph overlapping its neighbour does not thin it
        // out.
        if (coverage > *pixel) *pixel = (uint8_t)coverage;
    });
}

void OsWindowDeleteFont(HOsFont font) {
    if (!font) return;
    // The face goes first, as its pointer is stored in the memory freed next.
    if (font->face) FT_Done_Face(font->face);
    MemFree(font);
}

int IOsWindow::FontPixelHeight(HOsFont font) {
    return font->pixelHeight < 0 ? -font->pixelHeight : font->pixelHeight;
}

const char16_t* IOsWindow::FontFaceName(HOsFont font) {
    return font->faceName;
}

// In 96-DPI units as the owner asked for it, unlike FontPixelHeight, which gives device pixels.
int OsWindowGetFontHeight(COsWindow* window, unsigned font) {
    int height = Slot(window->GetSlot())->fonts[font].height;
    return height < 0 ? -height : height;
}

unsigned OsWindowGetFontClass(COsWindow* window, unsigned font) {
    if (!OsGetCodePageLanguage() || !OsGetUserLanguage()) return 0;
    int height = OsWindowGetFontHeight(window, font);
    // Up to 11 is class 1, 12 to 17 class 2, and 18 or more class 3; 0 means that a language is
    // unknown.
    return height <= 11 ? 1 : height <= 17 ? 2 : 3;
}

unsigned OsWindowMeasureText(COsWindow* window, unsigned font, const char* text) {
    OsWindowSlot* data = PaintingSlot(window, font);
    if (!data) return 0;
    // Back from pixels to 96-DPI units: 150 at 144 DPI gives 100.
    return (unsigned)(MeasurePixels(data->fonts[font].font, text, text + strlen(text)) * 96 / (int)data->dpi);
}

// Draws the first line of the text, up to a line feed or, with word wrap, to what fits the width.
// A caller repeats it from nextLine for the rest.
void OsWindowDrawText(COsWindow* window, unsigned font, OsColor color, const OsRect& rect, unsigned flags,
                      const char* text, const char** nextLine) {
    OsWindowSlot* slot = Slot(window->GetSlot());
    unsigned dpi = slot->dpi ? slot->dpi : 96;
    OsRect pixels = {Scale(rect.left, dpi), Scale(rect.top, dpi), Scale(rect.right, dpi), Scale(rect.bottom, dpi)};
    *nextLine = text;
    OsWindowSlot* data = PaintingSlot(window, font);
    if (!data) return;
    HOsFont face = data->fonts[font].font;

    const char* end = strchr(text, '\n');
    if (!end) end = text + strlen(text);
    if (flags & OS_TEXT_WORDWRAP) {
        // The characters that fit; at least one, so that a caller drawing line after line always moves on.
        const char* fit = text;
        int width = 0;
        while (fit < end) {
            const char* next = fit;
            width += Advance(face, NextChar(&next));
            // The first character is taken even if it is too wide.
            if (width > pixels.right - pixels.left && fit != text) break;
            fit = next;
        }
        if (fit < end) {
            end = fit;
            if (!BreaksAnywhere()) {
                const char* space = end;
                // Goes back to the start of the word that was cut. If "hello wo" fits of "hello
                // world", this stops at the w and the line ends after "hello". A word without a
                // space before it is cut where the width ends.
                while (space > text + 1 && space[-1] != ' ')
                    --space;
                if (space > text + 1) end = space - 1;
            }
        }
    }

    // Measured after the break, since right and centred alignment depend on the final line.
    int lineWidth = MeasurePixels(face, text, end);
    int x = pixels.left;
    if (flags & OS_TEXT_RIGHT)
        x = pixels.right - lineWidth;
    else if (flags & OS_TEXT_CENTER)
        x = (pixels.left + pixels.right) / 2 - lineWidth / 2;
    int y = pixels.top;
    int fontHeight = FontPixelHeight(face);
    // Bottom alignment uses the whole cell, so descenders stay inside; centring uses the requested
    // height, and text too tall for the rectangle starts at its top.
    if (flags & OS_TEXT_BOTTOM)
        y = pixels.bottom - face->cellHeight;
    else if ((flags & OS_TEXT_VCENTER) && fontHeight < pixels.bottom - pixels.top)
        y = pixels.top + (pixels.bottom - pixels.top - fontHeight) / 2;

    // Wrapped text may run out of the rectangle and is cut just at the edges of the bitmap.
    const OsRect* clip = (flags & OS_TEXT_WORDWRAP) ? nullptr : &pixels;
    if (face->face) {
        int baseline = y + face->ascent;
        DrawGlyphs(face->face, text, end, x, baseline,
                   [&](int px, int py, unsigned coverage) { BlendPixel(data, px, py, color, coverage, clip); });
        if (face->underline) {
            // One pixel for every 14 of the font's height, at least one: a height of 28 gives 2.
            int thickness = fontHeight / 14 > 1 ? fontHeight / 14 : 1;
            for (int row = 0; row < thickness; ++row)
                for (int column = x; column < x + lineWidth; ++column)
                    BlendPixel(data, column, baseline + 1 + row, color, 255, clip);
        }
    }

    const char* next = end;
    // Spaces at the break are dropped, so that the next line does not start with them.
    while (*next == ' ')
        ++next;
    // One line feed is skipped, not a run of them, so an empty line in the text remains an empty
    // line.
    if (*next == '\n') ++next;
    *nextLine = next;
}
