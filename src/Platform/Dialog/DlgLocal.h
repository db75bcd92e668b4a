#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Platform/Dialog/Dlg.h"

namespace IDlg {

constexpr unsigned TEXT_CHARS = 260; // a longer text is cut
constexpr uint32_t STYLE_SET_FONT = 0x40;
constexpr uint16_t CLASS_BUTTON = 0x80;
constexpr uint16_t CLASS_EDIT = 0x81;
constexpr uint16_t CLASS_STATIC = 0x82;
constexpr uint16_t CLASS_LIST = 0x83;          // list boxes, and tree views as lists of indented lines
constexpr uint32_t BUTTON_STYLE_DEFAULT = 0x1; // the low four bits: a default push button

// Positions and sizes in dialog units.
struct Item {
    uint32_t style;
    int x;
    int y;
    int cx;
    int cy;
    uint32_t id;
    uint16_t classAtom; // 0 for a class of another name
    char16_t text[TEXT_CHARS];
    bool enabled;
};

struct Template {
    uint32_t style;
    int cx;
    int cy;
    char16_t title[TEXT_CHARS];
    unsigned pointSize; // 0 without a font
    char16_t face[TEXT_CHARS];
    TArray<Item> items;
};

// False, with the field and offset logged, for a template that is not an extended one or ends early.
bool TemplateRead(const uint8_t* bytes, unsigned size, Template* dlg);

} // namespace IDlg
