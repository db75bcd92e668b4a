// The languages of the interface: the text language (use 0) and the speech language (use 1).
#pragma once

constexpr unsigned LANGUAGE_USES = 2;

// Chooses the language for the use when it may be chosen; false (with a reason, when asked) when not.
bool UiLanguageSelect(unsigned language, unsigned use, unsigned* reason);
// The string files of every language, and how a missing one is fetched.
void UiLanguageRegisterFiles();
// The peek key: down shows the texts in the other language, up restores the chosen one.
void UiLanguageToggle();
void UiLanguageApplyPending();
