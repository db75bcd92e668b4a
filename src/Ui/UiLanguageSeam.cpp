// FIXME: the language part of the shell is not built yet: a language is chosen when it exists for its use, without
// the territory's and the screen's rules, and the peek key does nothing. Its issue replaces this file.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Types.h"
#include "Base/Services/Url.h"
#include "Chat/Chat.h"
#include "Const/Const.h"
#include "Download/Download.h"
#include "Engine/Frame/Frame.h"
#include "Lang/Lang.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/UiLanguage.h"

namespace {

constexpr unsigned REASON_NOT_OFFERED = 2;
constexpr unsigned LANGUAGE_LAST_CHOOSABLE = 10;
// The string files are registered in this order.
constexpr unsigned FILE_LANGUAGES[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

void DownloadFile(uint32_t fileId) {
    DownloadRequest(1, &fileId, DOWNLOAD_FLAG_CANCELABLE);
}

} // namespace

bool UiLanguageSelect(unsigned language, unsigned use, unsigned* reason) {
    bool offered = language <= LANGUAGE_LAST_CHOOSABLE &&
                   (use == 0 ? LangIsAvailable(language) : use == 1 && LangIsSupported(language));
    if (reason) *reason = offered ? 0 : REASON_NOT_OFFERED;
    if (!offered) return false;
    if (use == 0) {
        PrefSetValue(PREF_VALUE_LANGUAGE, language);
        TextSetLanguage(language);
        NetGameClientSetLanguage(language);
        UrlSetLanguage((int)language);
        MissionCliSetLanguage(language);
        FrameSetLanguage(language, 0);
    } else {
        MissionCliSetAudioLanguage(language);
        PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, language);
    }
    return true;
}

void UiLanguageRegisterFiles() {
    TextSetDownloadFunc(DownloadFile, CONST_TEXT_STRINGS_PER_FILE);
    for (unsigned language : FILE_LANGUAGES) {
        const uint32_t* ids = ConstTextGetFileIds(language);
        char16_t paths[CONST_TEXT_LANGUAGE_FILES][FILE_ID_PATH_CHARS] = {};
        const char16_t* names[CONST_TEXT_LANGUAGE_FILES];
        for (unsigned i = 0; i < CONST_TEXT_LANGUAGE_FILES; ++i) {
            if (ids[i]) FileIdToPath(ids[i], paths[i]);
            names[i] = paths[i];
        }
        TextSetLanguageFiles(language, CONST_TEXT_LANGUAGE_FILES, names);
    }
}

void UiLanguageToggle() {}

void UiLanguageApplyPending() {}
