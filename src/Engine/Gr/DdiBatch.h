// The flags of the draw batch records (DdiCmdBatchShader, DdiCmdBatchDraw) that the back ends read.
#pragma once
#include <cstdint>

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
    DDI_ITEM_WRAP_LIGHTING = 0x800,
    DDI_ITEM_NO_DIR_LIGHTS = 0x1000,
    DDI_ITEM_DEPTH_WRITE_RULE = 0xE0000,
};
