// What the template windows share among themselves.
#pragma once
#include <initializer_list>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// Buttons of the template windows' own style, text by id.
FrameId TemplatesAddButton(FrameId window, unsigned style, unsigned code, TextStringId text);
// The buttons along the bottom edge: the shown ones of codesFromRight from the right, each at least 100 units wide,
// and the left one (if any) at the left. Answers the height of the tallest.
float TemplatesPlaceButtons(FrameId window, float width, std::initializer_list<unsigned> codesFromRight, FrameId left);
// The hero-gone notice in the warning colour: text by id with the agent's name as parameter.
void TemplatesAddNotice(FrameId window, unsigned code, TextStringId text, const CodedString* name);
// Open's text: 27 while the ".." entry is selected.
void TemplatesSetOpenText(FrameId button, uint32_t selectedFolder);
// A literal text parameter.
const CodedString* TemplatesLiteral(const char16_t* text);
