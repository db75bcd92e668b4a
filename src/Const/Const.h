// Constant game data: embedded texts, the protected-string bitmap and the default key bindings.
#pragma once
#include <cstdint>

constexpr unsigned TEXTEMBS = 72;
constexpr unsigned CONST_ENCRYPTED_STRINGS = 100298;

enum : unsigned {
    TEXTEMB_INSTALL_FIRST = 27, // the fifteen installer texts, 27 to 41
    TEXTEMB_INSTALL_COUNT = 15,
    TEXTEMB_ERROR_FIRST = 42, // the ten texts of the crash and assertion dialogs, 42 to 51
    TEXTEMB_ERROR_COUNT = 10,
};

// The 8-bit text of an embedded text; fatal ("textEmb < TEXTEMBS") past the table.
const char* ConstTxtEmbGet(unsigned textEmb);
// One bit per string id, CONST_ENCRYPTED_STRINGS ids.
extern const uint8_t ConstTextEncryptedMask[(CONST_ENCRYPTED_STRINGS + 7) / 8];

constexpr unsigned CONST_KEY_FIRST = 128; // key codes with a name and a label record
constexpr unsigned CONST_KEY_TERM = 298;
constexpr unsigned CONST_KEY_UNBOUND = 116;
constexpr unsigned CONST_KEY_BINDINGS = 117; // one per bindable action

// The default key code of each bindable action, in action order.
const unsigned* ConstKeyGetDefaultBindings();
