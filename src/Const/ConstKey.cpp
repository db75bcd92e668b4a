/*
 * Builds the encoded names and labels of keys and hands out the default bindings. Codes from
 * CONST_KEY_FIRST on take their text from the key table, with a number added for keys of a
 * numbered group. Lower codes are named by the character they type if it is printable, else by a
 * run of consecutive text ids.
 */
#include "Base/Os/OsInput.h"
#include "Const/ConstLocal.h"

namespace {

constexpr TextStringId TEXT_KEY_NAME_FIRST = 1521; // names of the codes 0 to 127, in code order
constexpr TextStringId TEXT_KEY_CHARACTER = 8;     // a key named by its character

// Keys of a numbered group show their number, and the group's number when there are several such groups.
struct KeyGroup {
    unsigned first;
    unsigned last;
    unsigned number; // of the first key
    unsigned group;  // 0: none
};
// Both ends are inclusive. Key 199 lies in 198 to 201, which starts at 9, so it shows 10; key 238
// shows number 2 of group 2.
constexpr KeyGroup s_keyGroups[] = {
    {129, 132, 1, 0}, {150, 157, 1, 0}, {164, 171, 1, 0}, {180, 181, 1, 0}, {198, 201, 9, 0}, {229, 236, 1, 1},
    {237, 244, 1, 2}, {245, 252, 1, 3}, {262, 269, 1, 4}, {270, 277, 1, 5}, {278, 285, 1, 6}, {286, 293, 1, 7},
};

const CodedString* EncodeNumbered(TextStringId textId, unsigned key) {
    for (const KeyGroup& keyGroup : s_keyGroups) {
        if (key < keyGroup.first || key > keyGroup.last) continue;
        unsigned number = keyGroup.number + key - keyGroup.first;
        if (keyGroup.group) return TextEncode(textId, 1, number, 2, keyGroup.group, 0);
        return TextEncode(textId, 1, number, 0);
    }
    return TextEncodeId(textId);
}

const ConstKeyInfo& KeyInfo(unsigned key) {
    // The unsigned subtraction wraps for a key below CONST_KEY_FIRST, so the one comparison checks
    // both ends.
    ASSERT_TEXT(key - CONST_KEY_FIRST < CONST_KEY_TERM - CONST_KEY_FIRST, "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
    return ConstRecord(s_keyInfo, s_keyInfoCount, key - CONST_KEY_FIRST);
}

} // namespace

const unsigned* ConstKeyGetDefaultBindings() {
    ASSERT(s_defaultBindingsCount);
    return s_defaultBindings[0].keys;
}

const CodedString* ConstKeyGetLabel(unsigned key) {
    ASSERT(key >= CONST_KEY_FIRST);
    ASSERT(key < CONST_KEY_TERM);
    return EncodeNumbered(KeyInfo(key).labelTextId, key);
}

const CodedString* ConstKeyGetName(unsigned key) {
    if (key >= CONST_KEY_FIRST) return EncodeNumbered(KeyInfo(key).nameTextId, key);
    if (key < CONST_KEY_BINDINGS && (key < 91 || key > 106)) {
        char16_t character[2] = {OsInputKeyToChar(key), 0};
        // Control characters, the space and 127 show nothing readable, so those keys fall through
        // to the named texts.
        if (character[0] > 32 && character[0] != 127) return TextEncode(TEXT_KEY_CHARACTER, 7, character, 0);
    }
    TextStringId textId = TEXT_KEY_NAME_FIRST + key;
    if (key >= 32 && key <= 43) return TextEncode(textId, 1, key - 31, 0);
    // This run counts from 0, unlike its neighbours: key 95 shows 0 and 104 shows 9, while 107
    // shows 1.
    if (key >= 95 && key <= 104) return TextEncode(textId, 1, key - 95, 0);
    if (key >= 107 && key <= 111) return TextEncode(textId, 1, key - 106, 0);
    return TextEncodeId(textId);
}
