/*
 * Three plug-in records are built from one template, and the first two share the same state
 * handling. Create allocates a state per unit and hangs it on the context, the parameter calls and
 * the read callbacks work on it, and Release deletes it. Tests reach the same state through the
 * unit, so it is valid only between those two calls.
 */
#include <cstdio>
#include <cstring>

#include "SmeRenderDsp.h"

namespace {

const SmeDspParamInfo SOURCE_PARAMS[] = {{-16, 16, 1, "Value", "", "The value of every sample"}};
const SmeDspParamInfo GAIN_PARAMS[] = {{0, 4, 1, "Gain", "x", nullptr}};

SmeRenderPlugin* State(SmeDspPluginContext* context) {
    return (SmeRenderPlugin*)context->pluginData;
}

SmeResult Create(SmeDspPluginContext* context) {
    SmeRenderPlugin* state = new SmeRenderPlugin;
    // The starting value comes from the record's own parameter table, so Create serves both
    // plug-ins: each table gives 1.
    state->value = context->unit->record.paramInfo[0].defaultValue;
    context->pluginData = state;
    return SME_OK;
}

SmeResult Release(SmeDspPluginContext* context) {
    delete State(context);
    context->pluginData = nullptr;
    return SME_OK;
}

SmeResult SetParameter(SmeDspPluginContext* context, int, float value) {
    State(context)->value = value;
    return SME_OK;
}

SmeResult GetParameter(SmeDspPluginContext* context, int, float* value, char* text) {
    *value = State(context)->value;
    // The caller must supply a text buffer of at least 32 bytes; a value of 0.5 reads "0.50".
    std::snprintf(text, 32, "%.2f", (double)*value);
    return SME_OK;
}

SmeResult ReadSource(SmeDspPluginContext* context, float*, float* out, uint32_t length, int, int outChannels) {
    ++State(context)->reads;
    float value = State(context)->value;
    // Samples are interleaved, so 1024 frames on 2 channels fill 2048 floats.
    for (uint32_t i = 0; i < length * (uint32_t)outChannels; ++i)
        out[i] = value;
    return SME_OK;
}

SmeResult ReadGain(SmeDspPluginContext* context, float* in, float* out, uint32_t length, int inChannels, int) {
    ++State(context)->reads;
    float gain = State(context)->value;
    // The output is written with the input's channel count, so `out` must have room for `length *
    // inChannels` samples.
    for (uint32_t i = 0; i < length * (uint32_t)inChannels; ++i)
        out[i] = in[i] * gain;
    return SME_OK;
}

SmeDspPluginRecord Record(const char* name, int channels, SmeDspReadCallback read, const SmeDspParamInfo* params) {
    SmeDspPluginRecord record = {};
    // The record is zeroed first and the last byte is never copied into, so a name that is too
    // long is cut but still terminated.
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.version = SME_DSP_VERSION;
    record.channels = channels;
    record.read = read;
    // Without parameters there is no state either: no Create runs, so such a unit has no value or
    // read count to look at.
    if (params) {
        record.create = Create;
        record.release = Release;
        record.paramCount = 1;
        record.paramInfo = params;
        record.setParameter = SetParameter;
        record.getParameter = GetParameter;
    }
    return record;
}

} // namespace

SmeDspPluginRecord SmeRenderSourceRecord(int channels) {
    return Record("Render Source", channels, ReadSource, SOURCE_PARAMS);
}

SmeDspPluginRecord SmeRenderGainRecord() {
    return Record("Render Gain", 0, ReadGain, GAIN_PARAMS);
}

SmeDspPluginRecord SmeRenderPassRecord() {
    return Record("Render Pass", 0, nullptr, nullptr);
}

SmeRenderPlugin* SmeRenderPluginOf(SmeDspUnit* unit) {
    return (SmeRenderPlugin*)unit->context.pluginData;
}
