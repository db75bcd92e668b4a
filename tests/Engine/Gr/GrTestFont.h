// The font tests' device, with glyph files in a temporary folder and fonts closed at the end.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Gr/GrFontLocal.h"
#include "Engine/Gr/GrTestGlyph.h"
#include "Engine/Gr/GrTestTexture.h"
#include "Support/TempDir.h"

class GrFontTestBase : public GrTextureTestBase {
protected:
    static constexpr uint32_t kCell[2] = {8, 12}; // spacing 1, space width 3

    CTempDir m_dir;
    std::vector<HGrFont> m_fonts;

    void TearDown() override {
        for (HGrFont font : m_fonts)
            HandleClose(font);
        GrTextureTestBase::TearDown();
    }

    std::u16string Put(const char* name, const std::vector<uint8_t>& bytes) {
        FILE* file = fopen(m_dir.File(name).c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return m_dir.FileW(name);
    }
    HGrFont Keep(HGrFont font) {
        m_fonts.push_back(font);
        return font;
    }
    // A font on '(' to '=': boxes 5 wide and 8 high below 2 rows, from a file; cell height 12 unless given.
    HGrFont BoxFont(const char* name = "boxes", uint32_t cellHeight = kCell[1]) {
        const uint32_t cell[2] = {kCell[0], cellHeight};
        HGrFont font = Keep(GrFontCreate(false, cell));
        GrFontAddRange(font, 40, 62, Put(name, gr_test::RangeOf(gr_test::BoxGlyph(2, 5, 8), 22)).c_str());
        return font;
    }
};
