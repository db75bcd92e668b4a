// The font both sides of the mark-up layout benchmarks lay text out in: DejaVu Sans (fonts-dejavu-core) at one pixel
// size. Ours gets it as the program's glyph files, rasterised once by FreeType at set-up and registered as font 0;
// the Pango peer (PangoFT2, libpango1.0-dev) loads the same face at the same size. Neither side rasterises while
// timed: ours places glyphs by the ink profiles of its glyph codes, Pango by FreeType's metrics, each cached after
// first use.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pango/pangoft2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/Fnt/GlyphWriter.h"

constexpr unsigned MARKUP_EM_PIXELS = 13;
constexpr char MARKUP_FACE_FILE[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Writes the printable ASCII glyphs into a file of the process's own (gone at exit) and registers them as font 0 of
// every size step's first set, the font the frames' default style takes. Call before any text is measured.
inline void MarkupPeerFonts() {
    static bool made = [] {
        FT_Library library;
        FT_Face face;
        if (FT_Init_FreeType(&library) || FT_New_Face(library, MARKUP_FACE_FILE, 0, &face)) {
            std::fprintf(stderr, "%s: no DejaVu Sans (scripts/deps.sh installs fonts-dejavu-core)\n", MARKUP_FACE_FILE);
            std::exit(1);
        }
        FT_Set_Pixel_Sizes(face, 0, MARKUP_EM_PIXELS);
        const int baseline = (int)(face->size->metrics.ascender >> 6);
        const unsigned height = (unsigned)((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
        unsigned cellWidth = 1;
        std::vector<uint8_t> file;
        for (unsigned c = 0x20; c < 0x7F; ++c) {
            std::vector<uint8_t> levels;
            unsigned top = 0, width = 1, rows = 1;
            if (!FT_Load_Char(face, c, FT_LOAD_RENDER)) {
                const FT_Bitmap& bitmap = face->glyph->bitmap;
                cellWidth = std::max(cellWidth, (unsigned)(face->glyph->advance.x >> 6));
                // Cut to the cell: the glyph files hold no ink above or below it.
                const int first = std::max(0, baseline - face->glyph->bitmap_top);
                const int skipped = first - (baseline - face->glyph->bitmap_top);
                const int kept = std::min((int)bitmap.rows - skipped, (int)height - first);
                if (bitmap.width && kept > 0) {
                    top = (unsigned)first, width = bitmap.width, rows = (unsigned)kept;
                    for (int y = skipped; y < skipped + kept; ++y)
                        for (unsigned x = 0; x < bitmap.width; ++x)
                            levels.push_back((uint8_t)((bitmap.buffer[y * bitmap.pitch + (int)x] * 15 + 127) / 255));
                }
            }
            if (levels.empty()) levels.push_back(0); // no ink (the space): one clear pixel
            std::vector<uint8_t> code = GlyphCode(top, width, rows, levels.data());
            file.insert(file.end(), code.begin(), code.end());
        }
        FT_Done_Face(face);
        FT_Done_FreeType(library);

        static const std::string path = "/tmp/vandrel_bench_font_" + std::to_string(getpid()) + ".dat";
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out)) std::exit(1);
        std::atexit([] { std::remove(path.c_str()); });
        static const std::u16string name(path.begin(), path.end());
        const char16_t* names[] = {name.c_str()};
        const uint32_t ranges[][2] = {{0x20, 0x7F}};
        const int32_t extents[2] = {(int32_t)cellWidth, (int32_t)height};
        FrameFontRegister(0, 0, 0, 0, extents, 1, names, ranges, 0);
        FrameFontFlush(); // a font asked for before this was the built-in one
        return true;
    }();
    (void)made;
}

// One Pango layout in DejaVu Sans at the same size, wrapping at word boundaries (inside a word only when the word
// alone is wider than the line, as ours does).
class CMarkupPango {
public:
    explicit CMarkupPango(float widthPixels) {
        m_map = pango_ft2_font_map_new();
        m_context = pango_font_map_create_context(m_map);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, "DejaVu Sans");
        pango_font_description_set_absolute_size(font, MARKUP_EM_PIXELS * PANGO_SCALE);
        m_layout = pango_layout_new(m_context);
        pango_layout_set_font_description(m_layout, font);
        pango_font_description_free(font);
        pango_layout_set_width(m_layout, (int)(widthPixels * PANGO_SCALE));
        pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD_CHAR);
    }
    ~CMarkupPango() {
        g_object_unref(m_layout);
        g_object_unref(m_context);
        g_object_unref(m_map);
    }
    CMarkupPango(const CMarkupPango&) = delete;
    CMarkupPango& operator=(const CMarkupPango&) = delete;

    // Parses the mark-up and lays it out; the line count.
    int Lines(const std::string& markup) {
        pango_layout_set_markup(m_layout, markup.data(), (int)markup.size());
        return pango_layout_get_line_count(m_layout);
    }
    // The family of the font the layout's first run took.
    std::string Family() {
        PangoLayoutLine* line = pango_layout_get_line_readonly(m_layout, 0);
        if (!line || !line->runs) return "";
        PangoFont* font = ((PangoGlyphItem*)line->runs->data)->item->analysis.font;
        PangoFontDescription* described = pango_font_describe(font);
        std::string family = pango_font_description_get_family(described);
        pango_font_description_free(described);
        return family;
    }

private:
    PangoFontMap* m_map;
    PangoContext* m_context;
    PangoLayout* m_layout;
};
