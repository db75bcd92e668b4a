// Coded texts read back as trees of string ids and parameters, so tests compare what a text says rather than
// its words: "2352(10:[500],11:[40002])" is string 2352 with the coded texts 500 and 40002 as parameters 10 and
// 11; numbers read "1:7", literal strings "7:'name'", and references joined in one text are separated by "+".
#pragma once
#include <string>

#include "Engine/Text/Text.h"

std::string CodedTree(const CodedString* text); // "" for null
