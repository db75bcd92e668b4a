// Item names: an item's base name, type, flags, quantity, value and item code turned into three coded texts (the
// name with its count, the name for a count of one, and up to three description lines with colour classes).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Text/Text.h"

enum : unsigned {
    ITEM_NAME_OPT_COLORS = 0x1,
    ITEM_NAME_OPT_NAME = 0x2,       // the accessors return the name, not the singular name
    ITEM_NAME_OPT_CUSTOMIZER = 0x4, // the accessors add the customizer line
    ITEM_NAME_OPT_LIST_PRICE = 0x8,
    ITEM_NAME_OPT_NOTE = 0x10, // the accessors add text 77462 for ITEM_FLAG_NOTE
    ITEM_NAME_OPT_USAGE = 0x20,
    ITEM_NAME_OPT_TYPE = 0x40,
    ITEM_NAME_OPT_VALUE = 0x80,
    ITEM_NAME_OPT_NO_NAME_PARTS = 0x100,
    ITEM_NAME_OPT_CONDITION_COLOR = 0x200,
    ITEM_NAME_OPT_ALWAYS_COUNT = 0x400,
    ITEM_NAME_OPT_CACHED = 0xFF, // the options of an item's cached texts
};

constexpr unsigned ITEM_NAME_LINES = 3;

// One per item context, reused for every composition; the outputs live in its buffers until the next one.
struct ItemName {
    uint32_t requirementRank;
    uint32_t requirementAttribute;
    const CodedString* baseName;
    uint32_t colour;
    uint32_t damageType;
    uint32_t flags;
    TextStringId colourName;
    uint32_t itemFlags;
    uint32_t type;
    uint32_t value;
    uint32_t kind;
    uint32_t line;
    const CodedString* lineText; // the pending line, a scratch text of this composition
    TArray<CodedString> condition;
    TArray<CodedString> prefix;
    TArray<CodedString> row;
    TArray<CodedString> lines[ITEM_NAME_LINES];
    TArray<CodedString> suffix;
    TArray<CodedString> name;
    TArray<CodedString> singularName;
    bool (*errorGate)(); // false drops the log line of a damaged word; null logs every one
};

// The description, or null when every line is empty; name and singularName may be null.
const CodedString* ItemNameCompose(ItemName* composer, const CodedString* baseName, unsigned count, unsigned type,
                                   unsigned value, unsigned options, uint32_t itemFlags, uint32_t unitValue,
                                   uint32_t listPrice, unsigned codeCount, const uint32_t* code,
                                   const CodedString** name, const CodedString** singularName);
