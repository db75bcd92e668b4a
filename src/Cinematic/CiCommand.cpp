/*
 * Builds, at compile time, a lookup from a statement's code byte to the layout of its fields. The
 * script parser walks that layout to decode the bytes, and PlayScene asks again for its class to
 * choose between a camera track and the action queue. The entries are listed sparsely by code, and
 * the table's constructor spreads pointers to them over an array indexed by code, so a lookup is
 * one bounds check and one read. A code without an entry stays null; the parser stops there, since
 * it cannot tell how many bytes to skip.
 */
#include "Cinematic/CiCommand.h"

#include "Base/Rtl/Types.h"

namespace {

// The parser tests the target before it reads a value, so the value type here has no effect.
constexpr CineField END = {0, CINE_TARGET_END};
constexpr CineField BYTE0 = {CINE_VALUE_BYTE, CINE_TARGET_VAL0};
constexpr CineField BYTE1 = {CINE_VALUE_BYTE, CINE_TARGET_VAL1};
constexpr CineField BYTE2 = {CINE_VALUE_BYTE, CINE_TARGET_VAL2};
constexpr CineField U16_0 = {CINE_VALUE_U16, CINE_TARGET_VAL0};
constexpr CineField U16_1 = {CINE_VALUE_U16, CINE_TARGET_VAL1};
constexpr CineField U16_2 = {CINE_VALUE_U16, CINE_TARGET_VAL2};
constexpr CineField U32_0 = {CINE_VALUE_U32, CINE_TARGET_VAL0};
constexpr CineField U32_1 = {CINE_VALUE_U32, CINE_TARGET_VAL1};
constexpr CineField U32_2 = {CINE_VALUE_U32, CINE_TARGET_VAL2};
constexpr CineField STR0 = {CINE_VALUE_STRING, CINE_TARGET_VAL0};
constexpr CineField STR1 = {CINE_VALUE_STRING, CINE_TARGET_VAL1};
constexpr CineField STR2 = {CINE_VALUE_STRING, CINE_TARGET_VAL2};
// Key statements put their interpolation byte in val[3], where PlayScene hands it to KeyFlags. A
// key without this field, such as 33, leaves val[3] at 0.
constexpr CineField INTERP = {CINE_VALUE_BYTE, CINE_TARGET_VAL3};

// The closing END is needed even with four real fields: the rest of the array is zero, which reads
// as a byte for CINE_TARGET_CODE, a target the parser has no case for.
constexpr CineStatementDef Timed(CineField a = END, CineField b = END, CineField c = END, CineField d = END) {
    return {CINE_CLASS_TIMED, true, {a, b, c, d, END}};
}
constexpr CineStatementDef Key(uint8_t statementClass, CineField a = END, CineField b = END, CineField c = END,
                               CineField d = END) {
    return {statementClass, true, {a, b, c, d, END}};
}
constexpr CineStatementDef Token(CineField a, CineField b, CineField c, CineField d = END) {
    return {CINE_CLASS_TOKEN, false, {a, b, c, d, END}};
}

struct Entry {
    // Must lie below CINE_STATEMENTS, as it indexes Table::defs; a larger one fails to compile,
    // since the table is built in a constant expression.
    uint8_t code;
    CineStatementDef def;
};

// Token statements carry their own code byte and no prefix; position coordinates become floats.
constexpr Entry kEntries[] = {
    {1, Timed(U32_0)},
    {8, Token(BYTE0, {CINE_VALUE_U32, CINE_TARGET_VAL1_FLOAT}, {CINE_VALUE_U32, CINE_TARGET_VAL2_FLOAT},
              {CINE_VALUE_U32, CINE_TARGET_VAL3_FLOAT})},
    {9, Token(BYTE0, {CINE_VALUE_U32, CINE_TARGET_VAL1_FLOAT}, {CINE_VALUE_U32, CINE_TARGET_VAL2_FLOAT})},
    {10, Timed(U16_0)},
    {11, Timed(U16_0)},
    {12, Timed(U16_0, BYTE1)},
    {13, Timed(BYTE0, BYTE1, U16_2)},
    {14, Timed(U32_0, BYTE1)},
    {15, Timed(U32_0, U32_1, BYTE2)},
    {16, Timed(U32_0, BYTE1)},
    {17, Timed(U32_0, U32_1, BYTE2)},
    {18, Timed(U32_0, BYTE1)},
    {19, Timed(U32_0, U32_1, BYTE2)},
    {20, Timed(U16_0, U16_1, U16_2)},
    {21, Timed(BYTE0, U32_1)},
    {22, Timed(BYTE0, BYTE1, U32_2)},
    {23, Key(CINE_CLASS_ANGLE_KEY, {CINE_VALUE_U16, CINE_TARGET_VAL0_FLOAT}, {CINE_VALUE_U16, CINE_TARGET_VAL1_ANGLE16},
             {CINE_VALUE_BYTE, CINE_TARGET_VAL2_ANGLE8}, INTERP)},
    {24, Key(CINE_CLASS_ANGLE_KEY, INTERP)},
    {25, Key(CINE_CLASS_FOV_KEY, {CINE_VALUE_BYTE, CINE_TARGET_VAL0_ANGLE8}, INTERP)},
    {26, Key(CINE_CLASS_FOV_KEY, INTERP)},
    {27, Timed(U32_0)},
    {28, Timed()},
    {29, Key(CINE_CLASS_LOOK_AT_KEY, BYTE0, INTERP)},
    {30, Key(CINE_CLASS_LOOK_AT_KEY, BYTE0, INTERP)},
    {31, Key(CINE_CLASS_LOOK_AT_KEY, BYTE0, INTERP, BYTE2)},
    {32, Key(CINE_CLASS_LOOK_AT_KEY, INTERP)},
    {33, Key(CINE_CLASS_LOOK_AT_KEY, BYTE0)},
    {34, Timed(STR0, BYTE1)},
    {37, Timed(U32_0, BYTE1, U16_2)},
    {40, Timed(U32_0, STR1)},
    {41, Timed(U32_0, STR1, STR2)},
    {44, Timed(U32_0, BYTE1)},
    {50, Timed(U32_0, U32_1)},
    {51, Timed(U32_0, U32_1)},
    {52, Timed(U32_0, U32_1, U32_2)},
    {53, Timed(U32_0, U32_1, U32_2)},
    {54, Timed(U32_0)},
    {55, Timed(U32_0, U32_1)},
    {56, Timed(U32_0, U32_1)},
    {57, Timed(U32_0, U32_1, BYTE2)},
    {58, Timed(U32_0, U32_1)},
    {76, Timed(STR0, STR1, U16_2)},
    {82, Timed(U16_0)},
    {83, Timed(BYTE0)},
    {84, Timed(BYTE0, BYTE1)},
    {85, Timed(U16_0)},
    {86, Timed(BYTE0, BYTE1, BYTE2)},
    {89, Timed(BYTE0)},
    {90, Timed(BYTE0)},
};

struct Table {
    const CineStatementDef* defs[CINE_STATEMENTS] = {};
    // Stores pointers into kEntries, which has static storage, so definitions handed out stay
    // valid for the whole run.
    constexpr Table() {
        for (const Entry& entry : kEntries)
            defs[entry.code] = &entry.def;
    }
};
constexpr Table kTable;

} // namespace

const CineStatementDef* CiCommandGetStatement(unsigned code) {
    return code < CINE_STATEMENTS ? kTable.defs[code] : nullptr;
}
