// Draw batch records (DDI_CMD_BATCH_*) as both hardware back ends read them: the layout, and the item list a
// batch makes. Items keep the order of their groups; within a group they are chained by vertex format, so that
// each back end switches its vertex layout as seldom as it can.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrDdi.h"

constexpr unsigned DDI_BATCH_HEADER_BYTES = 16;

// Shader flags of DDI_CMD_BATCH_SHADER.
enum : uint32_t {
    DDI_SHADER_DEPTH_TEST_OFF = 0x80,
    DDI_SHADER_DEPTH_WRITES_OFF = 0x100,
    DDI_SHADER_FACTOR_ITEM_COLOR = 0x20000,
    DDI_SHADER_FACTOR_ZERO = 0x40000,
    DDI_SHADER_LIGHTING = 0x80000,
    DDI_SHADER_DEPTH_WRITE_ALLOWED = 0x400000,
    DDI_SHADER_NO_DEPTH_WRITES = 0x3800000,
    DDI_SHADER_DEPTH_WRITE_RULE = 0x4000000,
    DDI_SHADER_DEPTH_BIAS = 0x40000000,
};
// Item flags of the batch draw records.
enum : uint32_t {
    DDI_ITEM_DEPTH_EQUAL = 0x4,
    DDI_ITEM_LATER_LESSEQUAL = 0x40,
    DDI_ITEM_NO_FOG = 0x100,
    DDI_ITEM_NO_MULTISAMPLE = 0x200,
    DDI_ITEM_NO_DIR_LIGHTS = 0x1000,
    DDI_ITEM_DEPTH_WRITE_RULE = 0xE0000,
};
// Fields of the batch draw records.
enum : unsigned {
    DDI_ITEM_FLAGS = 24,
    DDI_ITEM_COLOR = 28,
    DDI_ITEM_GROUP = 32,
    DDI_ITEM_LIGHT_MASK = 36,
    DDI_ITEM_CONSTANTS = 40,
    DDI_ITEM_CONSTANT_COUNT = 48,
};

// Fills items from one batch record and returns the index of the first item to draw, -1 for none. An item type
// has the fields item, material, shader, fvf and next; resolve(command, record, shader, &item) fills the rest and
// the vertex format.
template <typename Item, typename Resolve>
int32_t DdiBatchBuild(const uint8_t* batch, TArray<Item>* items, Resolve resolve) {
    struct Chain {
        int32_t head, tail;
        uint32_t fvf;
    };
    items->Trunc(0);
    items->SetGrowthStep(256);
    int32_t first = -1;
    Chain chains[4];
    int32_t lastTail = -1;
    auto reset = [&chains] {
        for (Chain& chain : chains)
            chain = {-1, -1, 0};
    };
    auto flush = [&] {
        for (Chain& chain : chains) {
            if (chain.head < 0) continue;
            if (lastTail < 0)
                first = chain.head;
            else
                (*items)[(unsigned)lastTail].next = chain.head;
            lastTail = chain.tail;
        }
        reset();
    };
    reset();
    const uint8_t* curr = batch + DDI_BATCH_HEADER_BYTES;
    const uint8_t* term = batch + ReadLe32(batch + 12);
    const uint8_t* shader = nullptr;
    const uint8_t* material = nullptr;
    bool anyItem = false;
    uint32_t group = 0;
    while (curr < term) {
        uint32_t command = ReadLe32(curr + 4);
        if (command == DDI_CMD_BATCH_SHADER || command == DDI_CMD_BATCH_TEXTURE_SET) {
            // A batch may end right after them: it draws nothing.
            (command == DDI_CMD_BATCH_SHADER ? shader : material) = curr;
            curr += ReadLe32(curr);
            continue;
        }
        ASSERT(command == DDI_CMD_BATCH_DRAW_DYNASET || command == DDI_CMD_BATCH_DRAW_GEOSET);
        uint32_t itemGroup = ReadLe32(curr + DDI_ITEM_GROUP);
        if (anyItem && itemGroup != group) flush();
        anyItem = true;
        group = itemGroup;
        ASSERT(shader);
        Item entry = {};
        entry.item = curr;
        entry.material = material;
        entry.shader = shader;
        entry.next = -1;
        resolve(command, curr, shader, &entry);
        int32_t index = (int32_t)items->Add(entry);
        Chain* chain = &chains[3];
        for (unsigned c = 0; c < 3; ++c)
            if (chains[c].head < 0 || chains[c].fvf == entry.fvf) {
                chain = &chains[c];
                break;
            }
        chain->fvf = entry.fvf;
        if (chain->head < 0)
            chain->head = index;
        else
            (*items)[(unsigned)chain->tail].next = index;
        chain->tail = index;
        curr += ReadLe32(curr);
    }
    flush();
    if (lastTail >= 0) (*items)[(unsigned)lastTail].next = -1;
    return first;
}
