/*
 * Keeps three circular lists of descriptions, for outputs, codecs and DSP units, and builds
 * objects from a description. Registering copies the caller's struct to the engine heap and links
 * the copy through a node inside it, whose data pointer leads back to the copy; lookup and removal
 * rely on that pointer. An index is just a position, so removing an entry moves the later ones
 * down by one. The create methods take a description, not an index, and don't check that it is
 * registered.
 */
#include <cstring>
#include <new>

#include "SmeCodec.h"
#include "SmeDspResampler.h"
#include "SmeDspUnit.h"
#include "SmeDspWaveTable.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmePluginRegistry.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// The entry at `index` of a list, or null.
SmeListNode* At(SmeListNode* head, int index) {
    if (index < 0) return nullptr;
    SmeListNode* node = head->next;
    // Stepping past the last entry arrives back at the head, which means not found: index 2 in a
    // list of two ends there.
    for (int i = 0; i < index && node != head; ++i)
        node = node->next;
    return node == head ? nullptr : node;
}

int Count(const SmeListNode* head) {
    int count = 0;
    for (const SmeListNode* node = head->next; node != head; node = node->next)
        ++count;
    return count;
}

int IndexOf(const SmeListNode* head, const SmeListNode* entry) {
    int index = 0;
    for (const SmeListNode* node = head->next; node != head; node = node->next, ++index)
        if (node == entry) return index;
    return -1;
}

// Appends a copy of the description whose registry link is `link` inside it.
template <typename Desc>
SmeResult Register(SmeListNode* head, const Desc* description, int kindNumber, int* kind, int* index,
                   SmeListNode Desc::*link) {
    if (!description) return SME_ERR_INVALID_PARAM;
    Desc* copy = (Desc*)SME_MEM_ALLOC(sizeof(Desc));
    if (!copy) return SME_ERR_MEMORY;
    *copy = *description;
    // The struct copy also brought over the source's link, so the node is set up afresh, with the
    // new copy as its data, before it joins the list.
    SmeListInit(&(copy->*link), copy);
    SmeListAddTail(head, &(copy->*link));
    if (kind) *kind = kindNumber;
    if (index) *index = IndexOf(head, &(copy->*link));
    return SME_OK;
}

// Hands out the registry's own copy, so the pointer is good until that entry is unregistered. The
// result is cleared before the lookup, so a missing entry leaves null.
template <typename Desc> SmeResult Get(SmeListNode* head, int index, Desc** description) {
    if (!description) return SME_ERR_INVALID_PARAM;
    *description = nullptr;
    SmeListNode* node = At(head, index);
    if (!node) return SME_ERR_PLUGIN_MISSING;
    *description = (Desc*)node->data;
    return SME_OK;
}

SmeResult CountOf(const SmeListNode* head, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = Count(head);
    return SME_OK;
}

// A unit object of kind T on the engine heap, at least as large as the description asks.
template <typename T> SmeDspUnit* MakeUnit(uint32_t instanceSize) {
    // A description may ask for more room than T takes; the extra bytes follow the object and
    // start as zero.
    size_t bytes = instanceSize > sizeof(T) ? instanceSize : sizeof(T);
    void* memory = SME_MEM_CALLOC(bytes);
    return memory ? new (memory) T : nullptr;
}

} // namespace

SmeResult SmePluginRegistry::Create(SmePluginRegistry** registry) {
    if (!registry) return SME_ERR_INVALID_PARAM;
    void* memory = SME_MEM_ALLOC(sizeof(SmePluginRegistry));
    *registry = memory ? new (memory) SmePluginRegistry : nullptr;
    return memory ? SME_OK : SME_ERR_MEMORY;
}

SmeResult SmePluginRegistry::SetPluginPath(const char* path) {
    // The length excludes the terminator, so 255 characters is the longest path that fits. A
    // rejected path leaves the old one in place.
    if (!path || SmeStrLen(path) >= SME_PLUGIN_PATH_CHARS) return SME_ERR_INVALID_PARAM;
    SmeStrCopy(pluginPath, path);
    return SME_OK;
}

SmeResult SmePluginRegistry::RegisterOutput(const SmeOutputDesc* description, int* kind, int* index) {
    return Register(&outputs, description, SME_PLUGIN_OUTPUT, kind, index, &SmeOutputDesc::link);
}

SmeResult SmePluginRegistry::RegisterCodec(const SmeCodecDesc* description, int* kind, int* index) {
    return Register(&codecs, description, SME_PLUGIN_CODEC, kind, index, &SmeCodecDesc::link);
}

SmeResult SmePluginRegistry::RegisterDsp(const SmeDspPluginRecord* description, int* kind, int* index) {
    SmeResult result = Register(&dsps, description, SME_PLUGIN_DSP, kind, index, &SmeDspPluginRecord::link);
    if (result != SME_OK) return result;
    // The name is text: nothing after its end is kept.
    SmeDspPluginRecord* copy = (SmeDspPluginRecord*)dsps.prev->data;
    // Clearing the field and then copying at most one character less than it holds keeps the name
    // terminated; a longer name is cut.
    std::memset(copy->name, 0, sizeof copy->name);
    SmeStrCopyN(copy->name, description->name, sizeof copy->name - 1);
    return SME_OK;
}

SmeResult SmePluginRegistry::GetNumOutputs(int* count) {
    return CountOf(&outputs, count);
}

SmeResult SmePluginRegistry::GetNumCodecs(int* count) {
    return CountOf(&codecs, count);
}

SmeResult SmePluginRegistry::GetNumDsps(int* count) {
    return CountOf(&dsps, count);
}

SmeResult SmePluginRegistry::GetOutput(int index, SmeOutputDesc** description) {
    return Get(&outputs, index, description);
}

SmeResult SmePluginRegistry::GetCodec(int index, SmeCodecDesc** description) {
    return Get(&codecs, index, description);
}

SmeResult SmePluginRegistry::GetDsp(int index, SmeDspPluginRecord** description) {
    return Get(&dsps, index, description);
}

SmeResult SmePluginRegistry::Unregister(int kind, int index) {
    SmeListNode* head = kind == SME_PLUGIN_OUTPUT  ? &outputs
                        : kind == SME_PLUGIN_CODEC ? &codecs
                        : kind == SME_PLUGIN_DSP   ? &dsps
                                                   : nullptr;
    if (!head) return SME_ERR_INVALID_PARAM;
    SmeListNode* node = At(head, index);
    if (!node) return SME_ERR_PLUGIN_MISSING;
    // The node lies inside the block that its data points to, so it must leave the list before
    // that block is freed.
    SmeListRemove(node);
    SME_MEM_FREE(node->data);
    return SME_OK;
}

SmeResult SmePluginRegistry::Release() {
    while (!SmeListIsEmpty(&codecs))
        Unregister(SME_PLUGIN_CODEC, 0);
    while (!SmeListIsEmpty(&dsps))
        Unregister(SME_PLUGIN_DSP, 0);
    while (!SmeListIsEmpty(&outputs))
        Unregister(SME_PLUGIN_OUTPUT, 0);
    // The registry was built by placement new on engine memory, so the destructor is called by
    // hand before the memory goes back. The pointer is dead afterwards.
    this->~SmePluginRegistry();
    SME_MEM_FREE(this);
    return SME_OK;
}

// A caller's own unit is initialised in place without a look at the description's kind. On failure
// the caller's pointer keeps its old value, and just a unit allocated here is freed, since the
// caller still owns its own.
SmeResult SmePluginRegistry::CreateDsp(const SmeDspPluginRecord* description, SmeDspUnit** unit) {
    if (!description || !unit) return SME_ERR_INVALID_PARAM;
    SmeDspUnit* made = *unit;
    const bool allocated = !made;
    if (allocated) {
        switch (description->kind) {
        case SME_DSP_KIND_PLAIN: made = MakeUnit<SmeDspFilter>(description->instanceSize); break;
        case SME_DSP_KIND_SOUNDCARD: made = MakeUnit<SmeDspSoundCard>(description->instanceSize); break;
        case SME_DSP_KIND_CODEC: made = MakeUnit<SmeDspCodec>(description->instanceSize); break;
        case SME_DSP_KIND_WAVETABLE: made = MakeUnit<SmeDspWaveTable>(description->instanceSize); break;
        case SME_DSP_KIND_RESAMPLER: made = MakeUnit<SmeDspResampler>(description->instanceSize); break;
        case 1:
        case 2:
        case 3: return SME_ERR_UNSUPPORTED;
        default: return SME_ERR_INVALID_PARAM;
        }
        if (!made) return SME_ERR_MEMORY;
    }
    made->system = system;
    SmeResult result = made->InitFromRecord(description);
    if (result == SME_OK && made->record.create) result = made->record.create(&made->context);
    if (result != SME_OK) {
        if (allocated) made->FreeObject();
        return result;
    }
    // Joining the system's list comes last, so a unit that failed to initialise never has to be
    // unlinked.
    if (system) SmeListAddTail(&system->units, &made->systemLink);
    *unit = made;
    return SME_OK;
}

SmeResult SmePluginRegistry::CreateOutput(const SmeOutputDesc* description, SmeOutput** output) {
    if (!description || !output) return SME_ERR_INVALID_PARAM;
    // Every back end, OpenAL's included, keeps its own fields behind the base object, as large as it asks.
    const bool polling = description->polling != 0;
    const size_t base = SmeOutputFieldsOffset(polling);
    // A description asking for less than the base, or for 0, still gets base bytes. The zeroed
    // memory gives the fields behind the base object a known start.
    void* memory = SME_MEM_CALLOC(description->objectSize > base ? description->objectSize : base);
    if (!memory) return SME_ERR_MEMORY;
    SmeOutput* made = polling ? new (memory) SmePolledOutput : new (memory) SmeOutput;
    made->desc = *description;
    // The copied link may still point at neighbours in the registry's list, so the output's copy
    // is detached from them.
    SmeListInit(&made->desc.link, nullptr);
    made->state.output = made;
    made->state.readFromMixer = SmeOutputReadFromMixer;
    made->system = system;
    *output = made;
    return SME_OK;
}
