// The languages the client offers, with the player's own OS language listed first.
#pragma once

// Language ids shared with the text system; LANG_COUNT of them are listed.
constexpr unsigned LANGUAGES = 18;
constexpr unsigned LANG_COUNT = 12;

// The id when supported; else the OS user language when that is supported; else English.
unsigned LangValidate(unsigned language);
bool LangIsSupported(unsigned language);
unsigned LangGetCount();
// The listed language at a display position.
unsigned LangGetEnum(unsigned index);
