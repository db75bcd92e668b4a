/*
 * Checks how the plugin registry copies, finds and removes descriptions, and how it makes DSP
 * units from them. The first two tests create a registry and release it themselves; the others
 * borrow the one that belongs to a render system and must not release it. Leaks are found by
 * comparing the library's bytes in use before and after, so the first reading has to come before
 * whatever is meant to be freed. Positions are counted separately for each kind of plugin.
 */
#include <gtest/gtest.h>
#include <string>

#include "SmeCodec.h"
#include "SmeDspUnit.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmePluginRegistry.h"
#include "SmeRenderDsp.h"
#include "SmeRenderSystem.h"

namespace sme_plugin_registry_test {

namespace {

int64_t BytesInUse() {
    int64_t bytes = 0;
    SmeMemGetStats(&bytes, nullptr);
    return bytes;
}

// A Google Test ASSERT cannot be used in a function that returns a value, hence EXPECT. The caller
// owns the registry and has to release it.
SmePluginRegistry* MakeRegistry() {
    SmePluginRegistry* registry = nullptr;
    EXPECT_EQ(SmePluginRegistry::Create(&registry), SME_OK);
    return registry;
}

} // namespace

TEST(SmePluginRegistry, PluginPath) {
    SmePluginRegistry* registry = MakeRegistry();
    EXPECT_EQ(registry->SetPluginPath(std::string(255, 'p').c_str()), SME_OK);
    // 255 characters is the longest path accepted. The different letter lets the next check prove
    // that a refused call leaves the earlier path as it was.
    EXPECT_EQ(registry->SetPluginPath(std::string(256, 'q').c_str()), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(std::string(registry->pluginPath), std::string(255, 'p'));
    EXPECT_EQ(registry->SetPluginPath(nullptr), SME_ERR_INVALID_PARAM);
    registry->Release();
}

// Copies are kept in registration order, found by position, and all given back by Unregister and Release.
TEST(SmePluginRegistry, RegisteredCopies) {
    const int64_t before = BytesInUse();
    SmePluginRegistry* registry = MakeRegistry();
    SmeOutputDesc first = {}, second = {};
    first.name = "First";
    first.type = SME_OUTPUT_WINMM;
    second.name = "Second";
    // Both outputs share a type, so only their names and positions tell them apart.
    second.type = SME_OUTPUT_WINMM;
    SmeCodecDesc codec = {};
    codec.name = "Codec";
    SmeDspPluginRecord dsp = SmeRenderGainRecord();
    // "Render Gain" has 11 characters and its terminator is at index 11, so index 13 is past the
    // end of the string.
    dsp.name[13] = 'x'; // after the name's end: not kept

    // Starting at -1 shows that the calls wrote these, even where the expected value is 0.
    int kind = -1, index = -1;
    EXPECT_EQ(registry->RegisterOutput(&first, &kind, &index), SME_OK);
    EXPECT_EQ(kind, SME_PLUGIN_OUTPUT);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(registry->RegisterOutput(&second, &kind, &index), SME_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(registry->RegisterCodec(&codec, &kind, &index), SME_OK);
    EXPECT_EQ(kind, SME_PLUGIN_CODEC);
    EXPECT_EQ(registry->RegisterDsp(&dsp, &kind, &index), SME_OK);
    EXPECT_EQ(kind, SME_PLUGIN_DSP);
    EXPECT_EQ(registry->RegisterOutput(nullptr, &kind, &index), SME_ERR_INVALID_PARAM);

    SmeOutputDesc* output = nullptr;
    EXPECT_EQ(registry->GetOutput(1, &output), SME_OK);
    EXPECT_STREQ(output->name, "Second");
    EXPECT_NE(output, &second); // a copy
    SmeDspPluginRecord* copy = nullptr;
    // Position 0, although two outputs and a codec were registered earlier.
    EXPECT_EQ(registry->GetDsp(0, &copy), SME_OK);
    EXPECT_STREQ(copy->name, "Render Gain");
    EXPECT_EQ(copy->name[13], 0);
    EXPECT_EQ(registry->GetDsp(1, &copy), SME_ERR_PLUGIN_MISSING);
    // A failed lookup clears the pointer; it does not leave the previous copy in it.
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(registry->GetCodec(-1, nullptr), SME_ERR_INVALID_PARAM);
    int count = 0;
    EXPECT_EQ(registry->GetNumOutputs(&count), SME_OK);
    EXPECT_EQ(count, 2);

    // Removing an entry moves the later ones down: "Second" goes from position 1 to 0, and
    // position 1 is then empty. A caller that keeps a position has to look it up again after this.
    EXPECT_EQ(registry->Unregister(SME_PLUGIN_OUTPUT, 0), SME_OK);
    EXPECT_EQ(registry->GetOutput(0, &output), SME_OK);
    EXPECT_STREQ(output->name, "Second");
    EXPECT_EQ(registry->Unregister(SME_PLUGIN_OUTPUT, 1), SME_ERR_PLUGIN_MISSING);
    EXPECT_EQ(registry->Unregister(3, 0), SME_ERR_INVALID_PARAM);
    // An output, the codec and the DSP are still registered here, so the byte count below also
    // proves that Release frees them.
    EXPECT_EQ(registry->Release(), SME_OK);
    EXPECT_EQ(BytesInUse(), before);
}

TEST(SmePluginRegistry, SearchOrderIsRegistrationOrder) {
    SmeRenderSystem render(SME_OUTPUT_DSOUND);
    const int unused = 3; // no built-in output has this type
    SmeRenderOutput later(unused);
    // A copy of the other description under a new name, so both match the type and only their
    // order can decide.
    SmeOutputDesc earlier = later.desc;
    earlier.name = "Earlier";
    SmePluginRegistry* registry = nullptr;
    ASSERT_EQ(render.system->GetPluginRegistry(&registry), SME_OK);
    // Counted before registering, because outputs already present take the first positions and
    // "Earlier" gets the next one.
    int registered = 0;
    ASSERT_EQ(registry->GetNumOutputs(&registered), SME_OK);
    ASSERT_EQ(registry->RegisterOutput(&earlier, nullptr, nullptr), SME_OK);
    ASSERT_EQ(registry->RegisterOutput(&later.desc, nullptr, nullptr), SME_OK);
    ASSERT_EQ(render.system->SetOutput(unused), SME_OK);
    EXPECT_STREQ(render.system->output->desc.name, "Earlier");
    EXPECT_EQ(render.system->outputIndex, registered);
}

TEST(SmePluginRegistry, CreatingUnits) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    SmePluginRegistry* registry = nullptr;
    ASSERT_EQ(render.system->GetPluginRegistry(&registry), SME_OK);
    // Read after Init, so that the system's own memory is not counted as the unit's.
    const int64_t before = BytesInUse();
    SmeDspUnit* unit = nullptr;
    SmeDspPluginRecord record = SmeRenderPassRecord();
    struct Case {
        int kind;
        SmeResult result;
    };
    // Kinds 1 to 3 are known but cannot be created, while 8 and -1 are not kinds at all; the two
    // groups give different errors. In both, no unit and no memory may be left behind.
    const Case refused[] = {{1, SME_ERR_UNSUPPORTED},
                            {2, SME_ERR_UNSUPPORTED},
                            {3, SME_ERR_UNSUPPORTED},
                            {8, SME_ERR_INVALID_PARAM},
                            {-1, SME_ERR_INVALID_PARAM}};
    for (const Case& c : refused) {
        record.kind = c.kind;
        EXPECT_EQ(registry->CreateDsp(&record, &unit), c.result) << c.kind;
        EXPECT_EQ(unit, nullptr);
        EXPECT_EQ(BytesInUse(), before);
    }

    // A failing create callback frees the unit.
    record = SmeRenderPassRecord();
    record.create = [](SmeDspPluginContext*) { return (SmeResult)SME_ERR_FILE_BAD; };
    EXPECT_EQ(registry->CreateDsp(&record, &unit), SME_ERR_FILE_BAD);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(BytesInUse(), before);

    // An effect's instance is at least the size its description asks for; the unit joins the system's list.
    record = SmeRenderPassRecord();
    record.instanceSize = 4096;
    ASSERT_EQ(registry->CreateDsp(&record, &unit), SME_OK);
    // At least, not exactly: the unit itself takes memory on top of its 4096-byte instance.
    EXPECT_GE(BytesInUse(), before + 4096);
    // The list head's prev link is its tail, so a new unit is added at the end.
    EXPECT_EQ(render.system->units.prev, &unit->systemLink);
    EXPECT_EQ(unit->context.unit, unit);
    EXPECT_EQ(unit->Release(true), SME_OK);
    EXPECT_EQ(BytesInUse(), before);
}

} // namespace sme_plugin_registry_test
