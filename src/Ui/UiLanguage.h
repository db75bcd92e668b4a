// The languages of the interface: the text language (use 0) and the speech language (use 1), which languages the
// territory and the screen allow, the peek key that shows the texts in another language while it is held, and the
// string files of every language. UI thread only.
#pragma once

constexpr unsigned LANGUAGE_USES = 2;
constexpr unsigned LANGUAGE_CHOOSABLE_LAST = 10; // languages 0 to 10 may be chosen

// Why a language was refused (UiLanguageCanSelect); 0 when allowed.
enum : unsigned {
    UI_LANGUAGE_REFUSED_LOGIN_TERRITORY = 0, // the installation's territory, on the login screen
    UI_LANGUAGE_REFUSED_RESERVED = 1,
    UI_LANGUAGE_REFUSED_NOT_OFFERED = 2, // not a language of the use
    UI_LANGUAGE_REFUSED_STORE = 3,
    UI_LANGUAGE_REFUSED_HOME_TERRITORY = 4,
};

unsigned UiLanguageGet(unsigned use);
// The override while the peek key (or the store) holds one, else the chosen language.
unsigned UiLanguageGetEffective(unsigned use);
// Whether the language may be chosen for the use now; changes nothing. The reason may be null.
bool UiLanguageCanSelect(unsigned language, unsigned use, unsigned* reason);
// Chooses the language when it may be chosen.
bool UiLanguageSelect(unsigned language, unsigned use, unsigned* reason);
// Chooses the language (0 to 17) and tells the text and frame systems, the network and mission clients and the
// links; nothing when it is chosen already.
void UiLanguageSet(unsigned language, unsigned use);
bool UiLanguageIsReserved(unsigned language);
// The OS user's language when the text rules allow it, else the lowest one they allow.
unsigned UiLanguageGetAlternate();
// Makes the alternate the text language and the audio language one that speech supports.
void UiLanguageAutoSelect();
// The peek key: down shows the texts in English, or in the alternate while English is chosen; up restores.
void UiLanguageToggle();
void UiLanguageApplyPending();
// Shows the use in the primary language, or in the alternate when the primary shows already.
void UiLanguageSetOverride(unsigned primary, unsigned alternate, unsigned use);
void UiLanguageSelectAlternate();
// The string files of every language, and how a missing one is fetched.
void UiLanguageRegisterFiles();
