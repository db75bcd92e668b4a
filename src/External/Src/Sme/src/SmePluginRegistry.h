// The descriptions of every output back end, codec and DSP effect a system knows, kept as private copies in
// registration order, which is the search order everywhere; and the factory that makes objects from them.
#pragma once
#include "SmeList.h"
#include "SmeResult.h"

class SmeCodec;
class SmeDspUnit;
class SmeOutput;
class SmeSystem;
struct SmeCodecDesc;
struct SmeDspPluginRecord;
struct SmeOutputDesc;

enum : int {
    SME_PLUGIN_OUTPUT = 0,
    SME_PLUGIN_CODEC = 1,
    SME_PLUGIN_DSP = 2,
};

constexpr int SME_PLUGIN_PATH_CHARS = 256;

class SmePluginRegistry {
public:
    // A registry on the engine heap, which Release frees.
    static SmeResult Create(SmePluginRegistry** registry);

    void SetSystem(SmeSystem* owner) { system = owner; }
    // 256 characters or more: 37.
    SmeResult SetPluginPath(const char* path);

    // Appends a copy; kind and index (the entry's position in its list) may be null.
    SmeResult RegisterOutput(const SmeOutputDesc* description, int* kind, int* index);
    SmeResult RegisterCodec(const SmeCodecDesc* description, int* kind, int* index);
    SmeResult RegisterDsp(const SmeDspPluginRecord* description, int* kind, int* index);
    SmeResult GetNumOutputs(int* count);
    SmeResult GetNumCodecs(int* count);
    SmeResult GetNumDsps(int* count);
    // An index beyond the list: 66 with the out cleared.
    SmeResult GetOutput(int index, SmeOutputDesc** description);
    SmeResult GetCodec(int index, SmeCodecDesc** description);
    SmeResult GetDsp(int index, SmeDspPluginRecord** description);
    SmeResult Unregister(int kind, int index);
    // Unregisters every codec, DSP and output, then frees the registry.
    SmeResult Release();

    // With *unit null a unit of the description's kind is allocated, else the caller's object is initialised.
    SmeResult CreateDsp(const SmeDspPluginRecord* description, SmeDspUnit** unit);
    SmeResult CreateOutput(const SmeOutputDesc* description, SmeOutput** output);
    // A codec object with the file and tag services, not yet opened; the default wave-format query when the
    // description has none.
    SmeResult CreateCodec(const SmeCodecDesc* description, SmeCodec** codec);

    SmeListNode outputs;
    SmeListNode codecs;
    SmeListNode dsps;
    char pluginPath[SME_PLUGIN_PATH_CHARS] = {};
    SmeSystem* system = nullptr;
};
