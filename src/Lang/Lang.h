// The languages the client offers, with the player's own OS language listed first.
#pragma once
#include "Engine/Text/Text.h"

// Of the text system's LANGUAGES language ids, LANG_COUNT are listed.
constexpr unsigned LANG_COUNT = 12;

// The id when supported; else the OS user language when that is supported; else English.
unsigned LangValidate(unsigned language);
bool LangIsSupported(unsigned language);
unsigned LangGetCount();
// The listed language at a display position.
unsigned LangGetEnum(unsigned index);
