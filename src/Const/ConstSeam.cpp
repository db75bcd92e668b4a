#include "Const/Const.h"

// FIXME: which strings are stored encrypted is content of the string files; until it is known no string is
// protected.
const uint8_t ConstTextEncryptedMask[(CONST_ENCRYPTED_STRINGS + 7) / 8] = {};
