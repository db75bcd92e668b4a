// Fonts: the DejaVu faces rasterised with FreeType into glyph files, one file per face, size and character range,
// and the font table that names them: font set 0 (every language without a set of its own falls back to it), size
// steps 0 to 4 and font indexes 0 to 7.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "Const/Const.h"
#include "ContentKit.h"
#include "Engine/Gr/Fnt/GlyphWriter.h"

namespace {

constexpr unsigned STEPS = 5;
constexpr unsigned INDEXES = 8;
// Font 0's cell height in each size step.
constexpr unsigned BODY_HEIGHTS[STEPS] = {12, 14, 16, 22, 26};
// The character ranges with glyphs in the DejaVu faces: Latin, Latin-1, Latin Extended-A, Greek and Cyrillic,
// punctuation and symbols. The others (the East Asian scripts) have no file.
constexpr unsigned RANGES = 5;

constexpr uint8_t COVERAGE_LEVELS[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

enum Face { SANS, SANS_BOLD, SERIF_BOLD, FACES };
const char* const FACE_FILES[FACES] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif-Bold.ttf"};

// Each font index in terms of font 0's height: body, emphasis, small, the two headers, large body, the banner's
// subtitle and the banner.
struct IndexStyle {
    Face face;
    float scale;
};
constexpr IndexStyle INDEX_STYLES[INDEXES] = {{SANS, 1.0f},       {SANS_BOLD, 1.0f},  {SANS, 0.85f},
                                              {SERIF_BOLD, 1.5f}, {SANS_BOLD, 1.25f}, {SANS, 1.15f},
                                              {SERIF_BOLD, 1.3f}, {SERIF_BOLD, 2.0f}};

uint8_t Level(uint8_t coverage) {
    unsigned best = 0;
    for (unsigned level = 1; level < 16; ++level)
        if (std::abs(COVERAGE_LEVELS[level] - coverage) < std::abs(COVERAGE_LEVELS[best] - coverage)) best = level;
    return (uint8_t)best;
}

class CFontKit {
public:
    CFontKit(KitContent* kit, const std::string& folder) : m_kit(kit) {
        if (FT_Init_FreeType(&m_library)) KitFail("FreeType does not start");
        for (unsigned face = 0; face < FACES; ++face)
            if (FT_New_Face(m_library, (folder + "/" + FACE_FILES[face]).c_str(), 0, &m_faces[face]))
                KitFail("a DejaVu font is missing (scripts/deps.sh installs fonts-dejavu-core)");
    }
    ~CFontKit() {
        for (FT_Face face : m_faces)
            FT_Done_Face(face);
        FT_Done_FreeType(m_library);
    }

    // One record of the font table: {set, step, index, flags}, cell height, cell width, vertical offset, files.
    std::string Record(unsigned step, unsigned index) {
        const IndexStyle& style = INDEX_STYLES[index];
        unsigned height = (unsigned)std::lround(BODY_HEIGHTS[step] * style.scale);
        Size& size = SizeOf(style.face, height);
        std::string record = "{0 " + std::to_string(step) + " " + std::to_string(index) + " 0 " +
                             std::to_string(height) + " " + std::to_string(size.cellWidth) + " 0";
        for (unsigned range = 0; range < CONST_FONT_FILES; ++range)
            record += " " + std::to_string(range < RANGES ? size.files[range] : 0);
        return record + "}\n";
    }

private:
    struct Size {
        unsigned cellWidth = 0;
        uint32_t files[RANGES] = {};
    };

    // The glyph files of a face at a cell height, written once.
    Size& SizeOf(Face face, unsigned height) {
        auto found = m_sizes.find({face, height});
        if (found != m_sizes.end()) return found->second;
        Size& size = m_sizes[{face, height}];
        FT_Face ft = m_faces[face];
        // The em such that ascender and descender fill the cell; the baseline sits at the ascender.
        const float lineEms = (float)(ft->ascender - ft->descender) / (float)ft->units_per_EM;
        FT_Set_Pixel_Sizes(ft, 0, std::max(1u, (unsigned)(height / lineEms)));
        const int baseline = (int)(ft->size->metrics.ascender >> 6);
        const ConstCharRange* ranges = ConstFontGetCharRanges();
        for (unsigned range = 0; range < RANGES; ++range) {
            std::vector<uint8_t> file;
            // The frame system hands a range's last character to the font as the end of the range, exclusive.
            for (unsigned c = ranges[range].first; c < ranges[range].last; ++c) {
                std::vector<uint8_t> code = Glyph(ft, c, baseline, height, &size.cellWidth);
                file.insert(file.end(), code.begin(), code.end());
            }
            size.files[range] = KitAdd(m_kit, std::move(file));
            m_kit->startup.push_back(size.files[range]);
        }
        return size;
    }

    // A character's glyph cut to its ink and to the cell; a character without ink is one clear pixel.
    static std::vector<uint8_t> Glyph(FT_Face ft, unsigned c, int baseline, unsigned height, unsigned* cellWidth) {
        static const uint8_t kClear = 0;
        if (!FT_Get_Char_Index(ft, c) || FT_Load_Char(ft, c, FT_LOAD_RENDER)) return GlyphCode(0, 1, 1, &kClear);
        const FT_Bitmap& bitmap = ft->glyph->bitmap;
        *cellWidth = std::max(*cellWidth, (unsigned)(ft->glyph->advance.x >> 6));
        const int top = std::max(0, baseline - ft->glyph->bitmap_top);
        const int skipped = top - (baseline - ft->glyph->bitmap_top);
        const int rows = std::min((int)bitmap.rows - skipped, (int)height - top);
        if (!bitmap.width || rows <= 0) return GlyphCode(0, 1, 1, &kClear);
        std::vector<uint8_t> levels;
        for (int y = skipped; y < skipped + rows; ++y)
            for (unsigned x = 0; x < bitmap.width; ++x)
                levels.push_back(Level(bitmap.buffer[y * bitmap.pitch + (int)x]));
        return GlyphCode((unsigned)top, bitmap.width, (unsigned)rows, levels.data());
    }

    KitContent* m_kit;
    FT_Library m_library = nullptr;
    FT_Face m_faces[FACES] = {};
    std::map<std::tuple<Face, unsigned>, Size> m_sizes;
};

} // namespace

void KitWriteFonts(KitContent* kit, const std::string& fontFolder) {
    CFontKit fonts(kit, fontFolder);
    std::string table = "# Fonts: set 0, size steps 0 to 4, font indexes 0 to 7.\ntable ConstFontData s_font 20\n";
    for (unsigned step = 0; step < STEPS; ++step)
        for (unsigned index = 0; index < INDEXES; ++index)
            table += fonts.Record(step, index);
    table += std::to_string(CONST_FONTS - STEPS * INDEXES) + "*none\n\n";
    kit->tables += table;
}
