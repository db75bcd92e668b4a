/*
 * Keeps a chosen language and a temporary override for each use in the shell's state, and answers
 * which of the two is in effect. UiLanguageCanSelect holds the rules; selecting, toggling and
 * overriding ask it first, while UiLanguageSet applies a choice without asking. A choice is stored
 * as a preference and passed to the clients, but an override stays local and is lifted by
 * UiLanguageApplyPending. The string files are registered with the text system separately,
 * together with the function that downloads them.
 */
#include "Ui/UiLanguage.h"

#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Chat/Chat.h"
#include "Const/Const.h"
#include "Download/Download.h"
#include "Engine/Frame/Frame.h"
#include "Lang/Lang.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Ui/UiLocal.h"

using namespace IUi;

namespace {

constexpr unsigned USE_TEXT = 0;
constexpr unsigned USE_AUDIO = 1;
constexpr unsigned LANGUAGE_RESERVED = 7;
constexpr unsigned LANGUAGE_ENGLISH = 0;
constexpr unsigned LANGUAGE_SHOWN_FLAG = 2;   // FrameSetLanguage: only shown, not chosen
constexpr unsigned LANGUAGE_ENGLISH_FLAG = 3; // and the fonts are kept
// Territories whose players read only the reserved language.
constexpr int TERRITORY_RESERVED_A = 5;
constexpr int TERRITORY_RESERVED_B = 6;
// The string files are registered in this order.
constexpr unsigned FILE_LANGUAGES[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

LanguageState& Languages() {
    return s_ui.language;
}

bool ValidateLanguage(unsigned language) {
    return language < LANGUAGES;
}

bool ReservedTerritory(int territory) {
    return territory == TERRITORY_RESERVED_A || territory == TERRITORY_RESERVED_B;
}

// What a reserved territory allows: the reserved language for text, and English besides for speech.
bool AllowedInReservedTerritory(unsigned language, unsigned use) {
    return language == LANGUAGE_RESERVED || (use == USE_AUDIO && language == LANGUAGE_ENGLISH);
}

// Returns false in every case, so that a rule can refuse and give its reason in one return
// statement; a null reason is skipped.
bool Refuse(unsigned why, unsigned* reason) {
    if (reason) *reason = why;
    return false;
}

// The override of the text use shown in the text and frame systems.
void ShowText(unsigned language) {
    TextSetLanguage(language);
    FrameSetLanguage(language, language == LANGUAGE_ENGLISH ? LANGUAGE_ENGLISH_FLAG : LANGUAGE_SHOWN_FLAG);
}

void DownloadFile(uint32_t fileId) {
    DownloadRequest(1, &fileId, DOWNLOAD_FLAG_CANCELABLE);
}

} // namespace

unsigned UiLanguageGet(unsigned use) {
    ASSERT((unsigned)use < LANGUAGE_USES);
    return Languages().chosen[use];
}

unsigned UiLanguageGetEffective(unsigned use) {
    ASSERT((unsigned)use < LANGUAGE_USES);
    const LanguageState& state = Languages();
    return state.override[use] != LANGUAGE_NONE ? state.override[use] : state.chosen[use];
}

// Checks run from general to particular, and the first that fails gives the reason. On the login
// screen, or with no state yet, the installation's territory counts; later the home territory from
// the network client does, except for a game master, who skips the store and territory rules.
bool UiLanguageCanSelect(unsigned language, unsigned use, unsigned* reason) {
    // A stored preference may name anything: past the text system's languages nothing is offered.
    bool offered = ValidateLanguage(language) &&
                   ((use == USE_TEXT && LangIsAvailable(language)) || (use == USE_AUDIO && LangIsSupported(language)));
    if (!offered) return Refuse(UI_LANGUAGE_REFUSED_NOT_OFFERED, reason);
    unsigned state = UiGetState();
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_NONE) {
        if (ReservedTerritory(InGetTerritory()) && !AllowedInReservedTerritory(language, use))
            return Refuse(UI_LANGUAGE_REFUSED_LOGIN_TERRITORY, reason);
    } else if (!MissionCliIsGameMaster()) {
        // Tested before the territory, so the store's reason wins when both would refuse. It bars
        // language 6 and those from 11 up.
        if (state == UI_STATE_STORE && (language > LANGUAGE_CHOOSABLE_LAST || language == 6))
            return Refuse(UI_LANGUAGE_REFUSED_STORE, reason);
        if (ReservedTerritory((int)NetGameClientGetHomeTerritory())) {
            if (!AllowedInReservedTerritory(language, use)) return Refuse(UI_LANGUAGE_REFUSED_HOME_TERRITORY, reason);
        } else if (language == LANGUAGE_RESERVED) {
            // Outside the reserved territories language 7 is refused for text and speech alike.
            return Refuse(UI_LANGUAGE_REFUSED_RESERVED, reason);
        }
    }
    if (reason) *reason = 0;
    return true;
}

bool UiLanguageSelect(unsigned language, unsigned use, unsigned* reason) {
    if (!UiLanguageCanSelect(language, use, reason)) return false;
    UiLanguageSet(language, use);
    return true;
}

// Asserts only the ranges and leaves the rules to the caller. Setting the language that is already
// chosen returns early, which also leaves a running override in place.
void UiLanguageSet(unsigned language, unsigned use) {
    ASSERT(ValidateLanguage(language));
    ASSERT((unsigned)use < LANGUAGE_USES);
    LanguageState& state = Languages();
    if (state.chosen[use] == language) return;
    state.chosen[use] = language;
    state.override[use] = LANGUAGE_NONE;
    if (use == USE_TEXT) {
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
}

bool UiLanguageIsReserved(unsigned language) {
    return language == LANGUAGE_RESERVED;
}

// The last resort is the user's language even though it was just refused, so a caller that depends
// on the rules has to check the result again, as UiLanguageToggle and UiLanguageSetOverride do.
unsigned UiLanguageGetAlternate() {
    unsigned user = OsGetUserLanguage();
    if (UiLanguageCanSelect(user, USE_TEXT, nullptr)) return user;
    for (unsigned language = 0; language <= LANGUAGE_CHOOSABLE_LAST; ++language) {
        if (UiLanguageCanSelect(language, USE_TEXT, nullptr)) return language;
    }
    return user;
}

void UiLanguageAutoSelect() {
    unsigned language = UiLanguageGetAlternate();
    ASSERT(ValidateLanguage(language));
    UiLanguageSet(language, USE_TEXT);
    // Speech follows the text language just set; LangValidate supplies a replacement when speech
    // does not support it.
    unsigned audio = Languages().chosen[USE_TEXT];
    if (!LangIsSupported(audio)) audio = LangValidate(audio);
    UiLanguageSet(audio, USE_AUDIO);
}

void UiLanguageToggle() {
    unsigned alternateLanguage = UiLanguageGetAlternate();
    ASSERT(ValidateLanguage(alternateLanguage));
    // With text 2 in effect the target is English (0); with English in effect and alternate 2 it
    // is 2. When English is its own alternate, target and effective language match and nothing
    // happens.
    unsigned target = UiLanguageGetEffective(USE_TEXT) != LANGUAGE_ENGLISH ? LANGUAGE_ENGLISH : alternateLanguage;
    if (target == UiLanguageGetEffective(USE_TEXT) || !UiLanguageCanSelect(target, USE_TEXT, nullptr)) return;
    Languages().override[USE_TEXT] = target;
    ShowText(target);
}

// An override stays while the rules refuse the chosen language, or while none is chosen, since
// LANGUAGE_NONE is out of range; a later call can still lift it. Preferences and clients are not
// told, because the override never reached them.
void UiLanguageApplyPending() {
    LanguageState& state = Languages();
    if (state.override[USE_TEXT] != LANGUAGE_NONE && UiLanguageCanSelect(state.chosen[USE_TEXT], USE_TEXT, nullptr)) {
        state.override[USE_TEXT] = LANGUAGE_NONE;
        TextSetLanguage(state.chosen[USE_TEXT]);
        FrameSetLanguage(state.chosen[USE_TEXT], LANGUAGE_SHOWN_FLAG);
    }
    // The speech override lives only in the shared state, so clearing it is the whole restoration.
    if (state.override[USE_AUDIO] != LANGUAGE_NONE && UiLanguageCanSelect(state.chosen[USE_AUDIO], USE_AUDIO, nullptr))
        state.override[USE_AUDIO] = LANGUAGE_NONE;
}

void UiLanguageSetOverride(unsigned primaryLanguage, unsigned alternateLanguage, unsigned use) {
    ASSERT(ValidateLanguage(primaryLanguage));
    ASSERT(ValidateLanguage(alternateLanguage));
    ASSERT((unsigned)use < LANGUAGE_USES);
    unsigned effective = UiLanguageGetEffective(use);
    // Repeated calls alternate: with primary 3 and alternate 0, an effective 3 gives 0 and the
    // next call gives 3, as long as both are allowed.
    unsigned target = effective != primaryLanguage ? primaryLanguage : alternateLanguage;
    if (target == effective || !UiLanguageCanSelect(target, use, nullptr)) return;
    Languages().override[use] = target;
    if (use == USE_TEXT) ShowText(target);
}

void UiLanguageSelectAlternate() {
    unsigned alternate = UiLanguageGetAlternate();
    // The same language in both places turns the flip into a plain switch: once it is in effect,
    // the target equals it and the call does nothing.
    UiLanguageSetOverride(alternate, alternate, USE_TEXT);
}

void UiLanguageRegisterFiles() {
    TextSetDownloadFunc(DownloadFile, CONST_TEXT_STRINGS_PER_FILE);
    char missing[64] = "";
    for (unsigned language : FILE_LANGUAGES) {
        const uint32_t* ids = ConstTextGetFileIds(language);
        unsigned count = CONST_TEXT_LANGUAGE_FILES;
        // Drops trailing zero ids but keeps gaps: ids a, 0, b, 0 give a count of 3, and the gap
        // keeps its empty path so that later files hold their position.
        while (count && !ids[count - 1])
            --count;
        // Without a file its strings read as missing texts; an id 0 is never asked of the download.
        if (!count) {
            char number[8];
            StrPrintfA(number, sizeof number, " %u", language);
            // All twelve languages would take 26 characters, ten of two and two of three, so the
            // list fits its 64 bytes.
            StrCatA(missing, number, sizeof missing);
            continue;
        }
        char16_t paths[CONST_TEXT_LANGUAGE_FILES][FILE_ID_PATH_CHARS] = {};
        const char16_t* names[CONST_TEXT_LANGUAGE_FILES];
        for (unsigned i = 0; i < count; ++i) {
            if (ids[i]) FileIdToPath(ids[i], paths[i]);
            names[i] = paths[i];
        }
        TextSetLanguageFiles(language, count, names);
    }
    if (missing[0]) LogMsgA(LOG_TYPE_ERROR, "Text: no string files for languages%s", missing);
}
