// The statements of a cinematic script: for each code below CINE_STATEMENTS, the fields it carries in order, each
// with its value type and where its value goes in the parsed event.
#pragma once
#include <cstdint>

constexpr unsigned CINE_STATEMENTS = 95;
constexpr unsigned CINE_FIELDS_MAX = 8;

enum : uint8_t {
    CINE_VALUE_BYTE = 0,
    CINE_VALUE_U16 = 1,
    CINE_VALUE_U32 = 2,
    CINE_VALUE_STRING = 3, // zero-terminated UTF-16
};

enum : uint8_t {
    CINE_TARGET_CODE = 0,
    CINE_TARGET_SCENE = 1,
    CINE_TARGET_TIME = 2, // milliseconds to seconds
    CINE_TARGET_VAL0_FLOAT = 7,
    CINE_TARGET_VAL1_ANGLE16 = 8,
    CINE_TARGET_VAL2_ANGLE8 = 9,
    CINE_TARGET_VAL3 = 10,
    CINE_TARGET_VAL0_ANGLE8 = 11,
    CINE_TARGET_VAL1 = 12,
    CINE_TARGET_VAL0 = 14,
    CINE_TARGET_VAL2 = 15,
    CINE_TARGET_VAL1_FLOAT = 20,
    CINE_TARGET_VAL2_FLOAT = 21,
    CINE_TARGET_VAL3_FLOAT = 22,
    CINE_TARGET_GROUP = 23,
    CINE_TARGET_END = 24,
};

enum : uint8_t {
    CINE_CLASS_TIMED = 0,
    CINE_CLASS_TOKEN = 1,
    CINE_CLASS_ANGLE_KEY = 2,
    CINE_CLASS_FOV_KEY = 3,
    CINE_CLASS_LOOK_AT_KEY = 4,
};

struct CineField {
    uint8_t valueType;
    uint8_t targetField;
};

struct CineStatementDef {
    uint8_t statementClass;
    bool prefix;                       // code, group (when the header asks), scene and time come first
    CineField fields[CINE_FIELDS_MAX]; // the statement's own, ended by CINE_TARGET_END
};

// Null for a code without a definition.
const CineStatementDef* CiCommandGetStatement(unsigned code);
