#pragma once
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Types.h"
#include "Const/Const.h"

// A check whose asserted text names a table whose size this file does not see.
#define CONST_ASSERT(expr, text) ((expr) ? (void)0 : ErrorAssert(text, __FILE__, __LINE__))

// The tables generated from the data files. Each holds Count records; tables that the data give only a
// placeholder record for answer a zeroed record past them (ConstRecord).
struct ConstFileIdRecord {
    uint32_t fileIds[CONST_TEXT_LANGUAGE_FILES];
};
struct ConstStartupData {
    uint32_t words[CONST_STARTUP_WORDS];
};
struct ConstKeyInfo {
    TextStringId nameTextId;
    TextStringId labelTextId;
};
struct ConstKeyBindings {
    unsigned keys[CONST_KEY_BINDINGS];
};
// Index 0 is the default; 1 to 10 are the variants for particular languages (null: the default).
struct ConstTextEmb {
    unsigned number;
    const char* texts[11];
};

extern const ConstFileIdRecord s_fileId[];
extern const unsigned s_fileIdCount;
extern const ConstTextEmb s_textEmb[];
extern const unsigned s_textEmbCount;
extern const ConstStartupData s_startupData[];
extern const unsigned s_startupDataCount;
extern const ConstFontData s_font[];
extern const unsigned s_fontCount;
extern const ConstCharRange s_fontCharRanges[];
extern const unsigned s_fontCharRangesCount;
extern const ConstTextStyle s_textStyle[];
extern const unsigned s_textStyleCount;
extern const ConstKeyInfo s_keyInfo[];
extern const unsigned s_keyInfoCount;
extern const ConstKeyBindings s_defaultBindings[];
extern const unsigned s_defaultBindingsCount;
extern const uint32_t s_manifest0[];
extern const unsigned s_manifest0Count;
extern const uint32_t s_manifest1[];
extern const unsigned s_manifest1Count;
extern const uint32_t s_manifest2[];
extern const unsigned s_manifest2Count;

template <typename T> const T& ConstRecord(const T* table, unsigned count, unsigned index) {
    static const T s_none{};
    return index < count ? table[index] : s_none;
}
