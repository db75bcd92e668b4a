/*
 * Looks up constant records by index: file ids, startup words and embedded texts. An embedded text
 * has variants, and the one shown depends on the system's code page class together with the user's
 * language.
 */
#include "Base/Os/OsSysInfo.h"
#include "Const/ConstLocal.h"

const uint32_t* ConstTextGetFileIds(unsigned index) {
    ASSERT_TEXT(index < CONST_TEXT_INDEXES, "index < arrsize(s_fileId)");
    return ConstRecord(s_fileId, s_fileIdCount, index).fileIds;
}

const uint32_t* ConstGetStartupData() {
    return ConstRecord(s_startupData, s_startupDataCount, 0).words;
}

// The variant of a code-page class and user language: each class has its languages, the others see the default.
static unsigned TextVariant(unsigned codePageLanguage, unsigned userLanguage) {
    static const unsigned s_classLanguage[] = {0, 0, 1, 6, 7, 8, 9, 10};
    // Class 1 serves four languages, the classes above it at most one: class 1 with language 3
    // gives 3, class 4 with language 7 gives 7, class 4 with language 3 gives 0.
    if (codePageLanguage == 1) return userLanguage >= 2 && userLanguage <= 5 ? userLanguage : 0;
    if (codePageLanguage >= arrsize(s_classLanguage)) return 0;
    unsigned language = s_classLanguage[codePageLanguage];
    return language && userLanguage == language ? language : 0;
}

const char* ConstTxtEmbGet(unsigned textEmb) {
    ASSERT(textEmb < TEXTEMBS);
    const ConstTextEmb& texts = ConstRecord(s_textEmb, s_textEmbCount, textEmb);
    const char* text = texts.texts[TextVariant(OsGetCodePageLanguage(), OsGetUserLanguage())];
    // A variant with no text of its own shows variant 0.
    if (!text) text = texts.texts[0];
    return text ? text : "";
}
