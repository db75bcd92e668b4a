// The ASIO output and its driver list.
#include <cstring>

#include "Platform/Asio/Asio.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeOutputAsio.h"
#include "SmePcmConvert.h"
#include "SmeSound.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// Characters in a driver or output name, the terminator included; also how many characters
// LoadByName compares.
constexpr int NAME_CHARS = 32;
constexpr int KEY_CHARS = 128;
constexpr int VALUE_BYTES = 256;
// The LIST_ values stay among the helpers here: callers test them against 0 and return an
// SmeResult of their own.
constexpr int LIST_NOT_PRESENT = -1000;
constexpr int LIST_NULL_BUFFER = -5001;
constexpr int LIST_NO_SUCH_DRIVER = -5003;
constexpr int NO_SOURCE = 8; // an output channel map entry that names no mix channel

// One usable driver from the registry, a node owned by its AsioDriverList. Indices follow the
// order of the list and start at 0.
struct AsioEntry {
    AsioEntry* next;
    int index;
    AsioGuid clsid;
    char server[VALUE_BYTES];
    char description[VALUE_BYTES];
    // A COM reference held from LoadByName until the driver is released, null otherwise; FreeList
    // releases one that is still held.
    AsioDriver* driver;
};

// Made by BuildList and freed by Close through FreeList. Playback works with the one driver that
// `loaded` names.
struct AsioDriverList {
    AsioEntry* first;
    // Also the index the next entry gets while the list is built.
    int count;
    int loaded; // index of the loaded driver, -1 none
    // Pairs the AsioComInitialize in BuildList with the AsioComUninitialize in FreeList.
    bool comInitialised;
};

// What one ASIO output keeps between calls. InitSteps fills the playback part, RecordStart the
// capture part, and the driver's buffer switch works on both through g_active.
struct AsioFields {
    AsioDriverList* list;
    int inputs;
    int outputs;
    // The driver's preferred size, taken as it is. Each buffer switch moves this many frames per
    // channel.
    int bufferSize; // frames
    // Set when the driver answered the first OutputReady call with 0; the buffer switch then calls
    // it after each block it has written.
    bool outputReady;
    AsioBufferInfo* buffers; // inputs, then outputs
    // Same order as `buffers`, so output o is at inputs + o in both.
    AsioChannelInfo* channels;
    // One block of interleaved engine output, from which ToDriver picks single channels.
    float* mix;
    // CreateBuffers gets the address of this table, so it lives in the fields and not on the stack
    // of InitSteps.
    AsioCallbacks callbacks;
    char (*outputNames)[NAME_CHARS];
    // Capture.
    float* ring;
    // Two driver buffers, set by RecordStart.
    uint32_t ringLength; // frames
    // In frames. A looping recording wraps it below ringLength; one that does not loop leaves it
    // at ringLength.
    uint32_t writePosition;
    bool loop;
    bool capturing; // until a recording that does not loop reaches the ring's end
    // Not owned. Its channel count is the interleave of the ring.
    SmeSound* recordSound;
};

// How the driver's callbacks find their output. InitSteps sets it before CreateBuffers hands the
// callbacks over, and Close clears it; while it is null both buffer switches return at once.
SmeOutput* g_active = nullptr;

AsioFields* FieldsOf(SmeOutputState* state) {
    return SmeOutputFields<AsioFields>(state);
}

void Lower(char* text) {
    for (; *text; ++text)
        *text = SmeCharLower(*text);
}

// The InprocServer32 file of the class named by `clsid`, when the classes list it and it is on disk.
bool ServerOf(const char* clsid, char* server) {
    char wanted[VALUE_BYTES];
    // The copy is bounded and the last byte set by hand, so a long registry text still ends inside
    // `wanted`.
    SmeStrCopyN(wanted, clsid, sizeof(wanted) - 1);
    wanted[sizeof(wanted) - 1] = 0;
    Lower(wanted);
    char name[KEY_CHARS];
    for (uint32_t i = 0; AsioRegEnumKey(ASIO_ROOT_CLASSES, "clsid", i, name, sizeof(name)); ++i) {
        // Both sides are lowered for the comparison, as the same class id may be written in either
        // case. `name` keeps its spelling for the path below.
        char lower[KEY_CHARS];
        SmeStrCopy(lower, name);
        Lower(lower);
        if (SmeStrCompare(lower, wanted) != 0) continue;
        // Large enough for the longest key: 6 characters of prefix, up to 127 of name, 15 of
        // suffix and the terminator make 149 of 256.
        char path[2 * KEY_CHARS];
        SmeStrCopy(path, "clsid\\");
        SmeStrCat(path, name);
        SmeStrCat(path, "\\InprocServer32");
        // The first matching class decides, even when its file is missing; the search does not go
        // on.
        return AsioRegQueryString(ASIO_ROOT_CLASSES, path, "", server, VALUE_BYTES) && AsioFileExists(server);
    }
    return false;
}

// Drivers are released before COM is shut down, because their Release still runs COM objects. A
// null list is accepted, so Close can call this after an init that stopped early.
void FreeList(AsioDriverList* list) {
    if (!list) return;
    while (AsioEntry* entry = list->first) {
        // The entry is unlinked before it is freed, as its `next` cannot be read afterwards.
        list->first = entry->next;
        if (entry->driver) entry->driver->Release();
        SME_MEM_FREE(entry);
    }
    if (list->comInitialised) AsioComUninitialize();
    SME_MEM_FREE(list);
}

// Reads the registry on the first call; later calls keep that list until Close drops it. Each
// entry point that needs drivers calls this first, so the order of queries and init does not
// matter.
SmeResult BuildList(AsioFields* fields) {
    if (fields->list) return SME_OK;
    AsioDriverList* list = (AsioDriverList*)SME_MEM_CALLOC(sizeof(AsioDriverList));
    if (!list) return SME_ERR_MEMORY;
    // The zeroed memory would otherwise name entry 0 as loaded.
    list->loaded = -1;
    fields->list = list;
    // `tail` points at the link to fill next, which appends without a special case for the first
    // entry and keeps the registry's order.
    AsioEntry** tail = &list->first;
    char key[KEY_CHARS];
    // A missing key ends the loop at once, which leaves an empty list and SME_OK. Having no
    // drivers is not an error here; InitSteps and GetDriverCaps turn it into one.
    for (uint32_t i = 0; AsioRegKeyExists(ASIO_ROOT_MACHINE, "software\\asio") &&
                         AsioRegEnumKey(ASIO_ROOT_MACHINE, "software\\asio", i, key, sizeof(key));
         ++i) {
        char path[2 * KEY_CHARS];
        SmeStrCopy(path, "software\\asio\\");
        SmeStrCat(path, key);
        char clsid[VALUE_BYTES], server[VALUE_BYTES];
        AsioGuid guid = {};
        // A key without a class id, without a server file on disk or with a malformed id is passed
        // over and uses up no index: if the second of three keys fails, the others become 0 and 1.
        if (!AsioRegQueryString(ASIO_ROOT_MACHINE, path, "clsid", clsid, sizeof(clsid)) || !ServerOf(clsid, server) ||
            !AsioGuidFromString(clsid, &guid))
            continue;
        AsioEntry* entry = (AsioEntry*)SME_MEM_CALLOC(sizeof(AsioEntry));
        if (!entry) return SME_ERR_MEMORY;
        entry->index = list->count++;
        entry->clsid = guid;
        SmeStrCopy(entry->server, server);
        // Without a description the registry key's own name is shown.
        if (!AsioRegQueryString(ASIO_ROOT_MACHINE, path, "description", entry->description, VALUE_BYTES))
            SmeStrCopy(entry->description, key);
        *tail = entry;
        tail = &entry->next;
    }
    // COM is needed from the first AsioCreateDriver on, so it is started only when there is
    // something to create.
    if (list->count > 0) {
        AsioComInitialize();
        list->comInitialised = true;
    }
    return SME_OK;
}

// Null for a null list, for an index past the end and for -1, which no entry carries. Loaded and
// LoadByName rely on the last case when nothing is loaded.
AsioEntry* EntryAt(const AsioDriverList* list, int index) {
    AsioEntry* entry = list ? list->first : nullptr;
    while (entry && entry->index != index)
        entry = entry->next;
    return entry;
}

// A name that does not fit is cut to capacity − 4 characters and "...".
int ListName(const AsioDriverList* list, int index, char* name, int capacity) {
    if (!name) return LIST_NULL_BUFFER;
    const AsioEntry* entry = EntryAt(list, index);
    if (!entry) return LIST_NO_SUCH_DRIVER;
    if (capacity <= 0) return 0;
    // Strictly less, so that the terminator fits too.
    if ((int)SmeStrLen(entry->description) < capacity) {
        SmeStrCopy(name, entry->description);
    } else {
        // With a capacity of 16, a 20-character description keeps 12 characters, gets 3 dots and
        // ends at index 15. Below 4 nothing is kept, and the dots are cut to the room left:
        // capacity 3 gives "..".
        const int kept = capacity - 4 > 0 ? capacity - 4 : 0;
        SmeStrCopyN(name, entry->description, (size_t)kept);
        name[kept] = 0;
        SmeStrCatN(name, "...", (size_t)(capacity - 1 - kept));
    }
    return 0;
}

// Releases the loaded driver and creates the one of that name; when that fails, the one before comes back.
bool LoadByName(AsioDriverList* list, const char* name) {
    AsioEntry* wanted = nullptr;
    for (AsioEntry* entry = list->first; entry && !wanted; entry = entry->next)
        if (SmeStrCompareN(entry->description, name, NAME_CHARS) == 0) wanted = entry;
    // An unknown name returns before anything is released, so the loaded driver stays.
    if (!wanted) return false;
    // Must be looked up while `loaded` still holds the old index.
    AsioEntry* before = EntryAt(list, list->loaded);
    if (before && before->driver) {
        before->driver->Release();
        before->driver = nullptr;
    }
    // From here until a creation succeeds, Loaded returns null.
    list->loaded = -1;
    // A success code alone is not enough; the pointer must have been set as well.
    if (AsioCreateDriver(wanted->clsid, &wanted->driver) == 0 && wanted->driver) {
        list->loaded = wanted->index;
        return true;
    }
    wanted->driver = nullptr;
    // The class that has just failed is not tried a second time. The result is false even when the
    // earlier driver is back, so the caller knows it did not get the one it asked for.
    if (before && before != wanted && AsioCreateDriver(before->clsid, &before->driver) == 0 && before->driver)
        list->loaded = before->index;
    return false;
}

// The driver the other functions talk to, or null before a load, after a failed start and after
// Close.
AsioDriver* Loaded(const AsioFields* fields) {
    const AsioEntry* entry = fields->list ? EntryAt(fields->list, fields->list->loaded) : nullptr;
    return entry ? entry->driver : nullptr;
}

// Initialises the loaded driver. On failure it is released and the list goes back to none loaded,
// so that Close neither disposes buffers on it nor releases it again.
int StartDriver(AsioFields* fields, void* window) {
    AsioDriver* driver = Loaded(fields);
    if (!driver) return LIST_NOT_PRESENT;
    // Unlike the other driver calls, ASIO's init returns true on success, not 0.
    if (driver->Init(window)) {
        char name[NAME_CHARS + 1] = {};
        driver->GetDriverName(name);
        driver->GetDriverVersion();
        return 0;
    }
    char message[124] = {};
    driver->GetErrorMessage(message);
    // Fetched before `loaded` is reset, since the lookup depends on it.
    AsioEntry* entry = EntryAt(fields->list, fields->list->loaded);
    driver->Release();
    entry->driver = nullptr;
    fields->list->loaded = -1;
    return LIST_NOT_PRESENT;
}

// Reverses a sample's bytes in place. An odd width leaves the middle byte alone: 3 bytes 1 2 3
// become 3 2 1.
void Swap(uint8_t* sample, int bytes) {
    for (int i = 0; i < bytes / 2; ++i) {
        const uint8_t kept = sample[i];
        sample[i] = sample[bytes - 1 - i];
        sample[bytes - 1 - i] = kept;
    }
}

// The mix channel's interleaved samples into one driver buffer of the channel's type; types 0 to 4 are the
// big-endian forms of 16 to 20.
void ToDriver(void* to, const float* from, int stride, int frames, int type) {
    // Each big-endian type is handled as its little-endian partner and swapped at the end: type 2
    // becomes 18, is written as 32-bit PCM, then has every 4 bytes reversed.
    const bool bigEndian = type >= 0 && type <= 4;
    const int plain = bigEndian ? type + 16 : type;
    int width = 0;
    switch (plain) {
    case 16:
        SmePcmConvert(to, from, SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCMFLOAT, (uint32_t)frames, 1, stride, 1);
        width = 2;
        break;
    case 17:
        SmePcmConvert(to, from, SME_SOUND_FORMAT_PCM24, SME_SOUND_FORMAT_PCMFLOAT, (uint32_t)frames, 1, stride, 1);
        width = 3;
        break;
    case 18:
        SmePcmConvert(to, from, SME_SOUND_FORMAT_PCM32, SME_SOUND_FORMAT_PCMFLOAT, (uint32_t)frames, 1, stride, 1);
        width = 4;
        break;
    // Float outputs get the mix as it is; values beyond ±1 are not clamped here.
    case 19:
        for (int i = 0; i < frames; ++i)
            ((float*)to)[i] = from[i * stride];
        width = 4;
        break;
    case 20:
        for (int i = 0; i < frames; ++i)
            ((double*)to)[i] = from[i * stride];
        width = 8;
        break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 24:
    case 25:
    case 26:
    // These types are not converted: the output gets zeros, at 4 bytes per sample.
    case 27: std::memset(to, 0, (size_t)frames * 4); return;
    default: return;
    }
    // Comes after the conversion, which wrote the samples in little-endian order.
    if (bigEndian)
        for (int i = 0; i < frames; ++i)
            Swap((uint8_t*)to + i * width, width);
}

// One driver sample as float.
float FromDriver(const uint8_t* at, int type) {
    const bool bigEndian = type >= 0 && type <= 4;
    const int plain = bigEndian ? type + 16 : type;
    // Zeroed and as wide as the largest sample, so the byte swap works on a copy and the driver's
    // buffer is left unchanged.
    uint8_t b[8] = {};
    const int width = AsioScriptedDriver::SampleBytes(plain);
    std::memcpy(b, at, (size_t)width);
    if (bigEndian) Swap(b, width);
    switch (plain) {
    // Bytes 00 40 give 0x4000 = 16384, hence 0.5; 00 80 becomes -32768 through the int16_t cast,
    // hence -1.
    case 16: return (float)(int16_t)(b[0] | b[1] << 8) / 32768.0f;
    case 17:
        // The three bytes go to the top of a 32-bit word, so the shift back by 8 carries the sign:
        // FF FF FF becomes 0xFFFFFF00, then -1.
        return (float)((int32_t)((uint32_t)b[0] << 8 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 24) >> 8) / 8388608.0f;
    case 18: {
        int32_t v;
        std::memcpy(&v, b, 4);
        return (float)v / 2147483648.0f;
    }
    case 19: {
        float v;
        std::memcpy(&v, b, 4);
        return v;
    }
    case 20: {
        double v;
        std::memcpy(&v, b, 8);
        return (float)v;
    }
    default: return 0;
    }
}

// Does the work of one driver period: first takes the inputs into the recording ring, then pulls a
// block from the mixer, spreads it over the output buffers and reports it ready. `index` picks
// which half of each channel's double buffer belongs to the host now.
AsioTime* TimeInfoSwitch(AsioTime* time, int index, int) {
    SmeOutput* output = g_active;
    if (!output) return time;
    AsioFields* fields = FieldsOf(&output->state);
    SmeSystem* system = output->system;
    const int frames = fields->bufferSize;
    if (fields->ring && fields->capturing) {
        const int soundChannels = fields->recordSound->channels;
        for (int i = 0; i < fields->inputs; ++i) {
            const AsioChannelInfo& info = fields->channels[i];
            // Inputs beyond the sound's channels are dropped. Sound channels without an input keep
            // the zeros the ring was made with.
            if (info.channel >= soundChannels) continue;
            const int width = AsioScriptedDriver::SampleBytes(info.type);
            const uint8_t* from = (const uint8_t*)fields->buffers[i].buffers[index];
            // A width of 0 marks a sample type of unknown size, which is not read at all.
            for (int f = 0; f < frames && width > 0; ++f) {
                // The ring is two driver buffers long: with 512 frames the position goes 0, 512,
                // 1024, and 1024 becomes 0 again when looping.
                const uint32_t at = (fields->writePosition + (uint32_t)f) % fields->ringLength;
                fields->ring[at * (uint32_t)soundChannels + (uint32_t)info.channel] =
                    FromDriver(from + f * width, info.type);
            }
        }
        fields->writePosition += (uint32_t)frames;
        if (fields->writePosition >= fields->ringLength) {
            if (fields->loop) {
                fields->writePosition %= fields->ringLength;
            } else {
                // Stays at the end, so RecordGetPosition reports the full ring once the recording
                // is over.
                fields->writePosition = fields->ringLength;
                fields->capturing = false;
            }
        }
    }
    // Capture has already advanced at this point, so a mixer failure does not hold up a recording;
    // the outputs are not written.
    if (output->state.readFromMixer(&output->state, fields->mix, (uint32_t)frames) != SME_OK) return time;
    const int mixChannels = system->outputChannels;
    for (int o = 0; o < fields->outputs; ++o) {
        const AsioChannelInfo& info = fields->channels[fields->inputs + o];
        if (info.channel >= mixChannels) continue;
        // FIXME: the system's output channel map, with the system's speaker routing; until then output n plays
        // mix channel n.
        const int source = info.channel < NO_SOURCE ? info.channel : NO_SOURCE;
        void* to = fields->buffers[fields->inputs + o].buffers[index];
        // Outputs numbered 8 and above get silence even when the mix has that many channels.
        if (source == NO_SOURCE) {
            std::memset(to, 0, (size_t)frames * (size_t)AsioScriptedDriver::SampleBytes(info.type));
            continue;
        }
        // Starting at `source` and stepping by the mix's channel count picks one channel out of
        // the interleaved block.
        ToDriver(to, fields->mix + source, mixChannels, frames, info.type);
    }
    // Comes after every output has been handled, as it tells the driver that the block may be
    // played.
    if (fields->outputReady) Loaded(fields)->OutputReady();
    return time;
}

// For drivers that call without time information: asks for the position itself and goes on as
// TimeInfoSwitch does.
void BufferSwitch(int index, int directProcess) {
    SmeOutput* output = g_active;
    if (!output) return;
    AsioTime time = {};
    Loaded(FieldsOf(&output->state))->GetSamplePosition(&time.samplePosition, &time.systemTime);
    time.flags = 0x3;
    TimeInfoSwitch(&time, index, directProcess);
}

// The rate is read from the driver once, during init, so a later change is not passed on.
void RateChanged(double) {}

// Answers from the arguments alone and changes no state. `value` matters for selector 1 only,
// where 5 gives 1 and 4 gives 0.
int Message(int selector, int value, void*, double*) {
    switch (selector) {
    case 1: return value == 2 || value == 3 || (value >= 5 && value <= 9) ? 1 : 0;
    case 2: return 2;
    case 3:
    case 5:
    case 6:
    case 7: return 1;
    default: return 0;
    }
}

// Frees the engine's own arrays. The driver's sample memory goes with DisposeBuffers, which Close
// has to call first because it takes a non-null `buffers` as the sign that there is something to
// dispose.
void FreeBuffers(AsioFields* fields) {
    SME_MEM_FREE(fields->buffers);
    SME_MEM_FREE(fields->channels);
    SME_MEM_FREE(fields->mix);
    SME_MEM_FREE(fields->outputNames);
    fields->buffers = nullptr;
    fields->channels = nullptr;
    fields->mix = nullptr;
    fields->outputNames = nullptr;
}

SmeResult GetNumDrivers(SmeOutputState* state, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    AsioFields* fields = FieldsOf(state);
    if (BuildList(fields) != SME_OK) return SME_ERR_MEMORY;
    *count = fields->list->count;
    return SME_OK;
}

// The status of ListName is not passed on: an index without an entry leaves `name` as it was and
// still returns SME_OK.
SmeResult GetDriverName(SmeOutputState* state, int driver, char* name, int capacity) {
    AsioFields* fields = FieldsOf(state);
    if (BuildList(fields) != SME_OK) return SME_ERR_MEMORY;
    if (name && capacity > 0) ListName(fields->list, driver, name, capacity);
    return SME_OK;
}

// Neither the index nor the caps pointer is used; the answer is whether there is any driver at
// all.
SmeResult GetDriverCaps(SmeOutputState* state, int, uint32_t*) {
    AsioFields* fields = FieldsOf(state);
    if (BuildList(fields) != SME_OK) return SME_ERR_MEMORY;
    return fields->list->count > 0 ? SME_OK : SME_ERR_OUTPUT_NODRIVERS;
}

SmeResult Close(SmeOutputState* state);

// Stops at the first failure and leaves what was made so far in `fields`; Init then calls Close,
// which copes with each stage. Rate and format are results here: the driver dictates the rate, and
// the mix is float.
SmeResult InitSteps(SmeOutputState* state, AsioFields* fields, int driver, int* rate, int channels, int* format,
                    void* window) {
    SmeOutput* output = state->output;
    if (BuildList(fields) != SME_OK) return SME_ERR_MEMORY;
    if (fields->list->count == 0) return SME_ERR_OUTPUT_INIT;
    if (driver < 0) driver = 0;
    char name[NAME_CHARS] = {};
    if (ListName(fields->list, driver, name, NAME_CHARS) != 0 || !LoadByName(fields->list, name))
        return SME_ERR_OUTPUT_INIT;
    *format = SME_SOUND_FORMAT_PCMFLOAT;
    AsioDriver* loaded = nullptr;
    int minimum = 0, maximum = 0, granularity = 0;
    double hz = 0;
    // The order counts: the queries are valid only on a driver that has been initialised, and the
    // short circuit keeps them from running otherwise.
    if (StartDriver(fields, window) != 0 || !(loaded = Loaded(fields)) ||
        loaded->GetBufferSize(&minimum, &maximum, &fields->bufferSize, &granularity) != 0 ||
        loaded->GetSampleRate(&hz) != 0)
        return SME_ERR_OUTPUT_INIT;
    *rate = (int)hz;
    // A trial call; a driver that does not want the notification returns an error.
    fields->outputReady = loaded->OutputReady() == 0;
    if (loaded->GetChannels(&fields->inputs, &fields->outputs) != 0 || fields->bufferSize <= 0)
        return SME_ERR_OUTPUT_INIT;

    const int all = fields->inputs + fields->outputs;
    fields->buffers = (AsioBufferInfo*)SME_MEM_CALLOC(sizeof(AsioBufferInfo) * (size_t)all);
    fields->channels = (AsioChannelInfo*)SME_MEM_CALLOC(sizeof(AsioChannelInfo) * (size_t)all);
    fields->mix = (float*)SME_MEM_CALLOC(sizeof(float) * (size_t)fields->bufferSize * (size_t)channels);
    // One more than needed, so the size is not 0 for a driver without outputs.
    fields->outputNames = (char(*)[NAME_CHARS])SME_MEM_CALLOC((size_t)NAME_CHARS * (size_t)(fields->outputs + 1));
    if (!fields->buffers || !fields->channels || !fields->mix || !fields->outputNames) return SME_ERR_MEMORY;
    for (int i = 0; i < all; ++i) {
        fields->buffers[i].isInput = i < fields->inputs;
        // Numbers start again at 0 for the outputs: with 2 inputs and 2 outputs the four entries
        // get 0, 1, 0, 1.
        fields->buffers[i].channel = i < fields->inputs ? i : i - fields->inputs;
    }
    fields->callbacks = {BufferSwitch, RateChanged, Message, TimeInfoSwitch};
    g_active = output;
    if (loaded->CreateBuffers(fields->buffers, all, fields->bufferSize, &fields->callbacks) != 0) {
        // Clears `buffers` before Close runs, so that Close does not ask the driver to dispose
        // buffers it never made.
        FreeBuffers(fields);
        return SME_ERR_OUTPUT_CREATEBUF;
    }
    for (int i = 0; i < all; ++i) {
        fields->channels[i].channel = fields->buffers[i].channel;
        fields->channels[i].isInput = fields->buffers[i].isInput;
        // Channel and direction are inputs of this call and have to be set first; it fills in the
        // sample type and name the buffer switch and the line below use.
        if (loaded->GetChannelInfo(&fields->channels[i]) != 0) return SME_ERR_OUTPUT_INIT;
        // Copies at most 31 characters, so the zeroed 32nd byte always ends the name.
        if (i >= fields->inputs) SmeStrCopyN(fields->outputNames[i - fields->inputs], fields->channels[i].name, 31);
    }
    return SME_OK;
}

// The caller's driver data is passed to the driver as its window. After a failure everything is
// closed again, so a new Init starts from nothing.
SmeResult Init(SmeOutputState* state, int driver, uint32_t, int* rate, int channels, int* format, uint32_t, int,
               void* driverData) {
    AsioFields* fields = FieldsOf(state);
    SmeResult result = InitSteps(state, fields, driver, rate, channels, format, driverData);
    if (result != SME_OK) Close(state);
    return result;
}

// From here on the driver calls the buffer switch. Start and Stop report a driver call error when
// no driver is loaded.
SmeResult Start(SmeOutputState* state) {
    AsioDriver* driver = Loaded(FieldsOf(state));
    return driver && driver->Start() == 0 ? SME_OK : SME_ERR_OUTPUT_DRIVERCALL;
}

SmeResult Stop(SmeOutputState* state) {
    AsioDriver* driver = Loaded(FieldsOf(state));
    return driver && driver->Stop() == 0 ? SME_OK : SME_ERR_OUTPUT_DRIVERCALL;
}

// Hands out the driver list itself, which the output still owns; null before the list is built and
// after Close.
SmeResult GetHandle(SmeOutputState* state, void** handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    *handle = FieldsOf(state)->list;
    return SME_OK;
}

// Goes back through init in reverse: driver buffers, the engine's arrays, the ring, then the list
// with the driver in it. Pointers are cleared on the way, so it also works after a partial init or
// a second time.
SmeResult Close(SmeOutputState* state) {
    AsioFields* fields = FieldsOf(state);
    AsioDriver* driver = Loaded(fields);
    if (driver && fields->buffers) driver->DisposeBuffers();
    FreeBuffers(fields);
    SME_MEM_FREE(fields->ring);
    fields->ring = nullptr;
    fields->recordSound = nullptr;
    FreeList(fields->list);
    fields->list = nullptr;
    // Another output may have become the active one since, and must stay so.
    if (g_active == state->output) g_active = nullptr;
    return SME_OK;
}

// There is one capture device: the inputs of the driver loaded for playback.
SmeResult RecordGetNumDrivers(SmeOutputState*, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = 1;
    return SME_OK;
}

SmeResult RecordGetDriverInfo(SmeOutputState* state, int driver, char* name, int capacity, SmeGuid*) {
    if (driver != 0) return SME_ERR_INVALID_PARAM;
    AsioFields* fields = FieldsOf(state);
    if (BuildList(fields) != SME_OK) return SME_ERR_MEMORY;
    if (name && capacity > 0) {
        // With an empty list ListName writes nothing, so the name is made empty beforehand.
        name[0] = 0;
        ListName(fields->list, 0, name, capacity);
    }
    return SME_OK;
}

// Needs an output whose init succeeded, since the ring is sized from the driver's buffer. No
// driver call is made: the running buffer switch starts filling the ring.
SmeResult RecordStart(SmeOutputState* state, int, SmeSound* target, bool loop) {
    if (!target) return SME_ERR_INVALID_PARAM;
    AsioFields* fields = FieldsOf(state);
    SmeOutput* output = state->output;
    SME_MEM_FREE(fields->ring);
    fields->ringLength = 2 * (uint32_t)fields->bufferSize;
    // For 512-frame buffers and a stereo sound: 1024 frames × 2 channels × 4 bytes = 8192 bytes,
    // zeroed.
    fields->ring = (float*)SME_MEM_CALLOC(sizeof(float) * fields->ringLength * (size_t)target->channels);
    if (!fields->ring) return SME_ERR_MEMORY;
    // The ring's format and length go into the output's record, whatever the target sound was made
    // with.
    output->record.format = SME_SOUND_FORMAT_PCMFLOAT;
    output->record.ringLength = fields->ringLength;
    fields->writePosition = 0;
    fields->loop = loop;
    fields->capturing = true;
    fields->recordSound = target;
    return SME_OK;
}

// Serves as recordStop. The ring stays until the next RecordStart or Close frees it.
SmeResult RecordNothing(SmeOutputState*) {
    return SME_OK;
}

SmeResult RecordGetPosition(SmeOutputState* state, uint32_t* frames) {
    if (!frames) return SME_ERR_INVALID_PARAM;
    *frames = FieldsOf(state)->writePosition;
    return SME_OK;
}

// Offsets and lengths are in bytes, the position in frames. A range over the end comes back in two
// parts: in a ring of 8192, offset 6144 and length 4096 give 2048 bytes there and 2048 from the
// start.
SmeResult RecordLock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                     uint32_t* firstLength, uint32_t* secondLength) {
    AsioFields* fields = FieldsOf(state);
    if (!fields->ring || !fields->recordSound) return SME_ERR_INTERNAL;
    if (!first || !second || !firstLength || !secondLength) return SME_ERR_INVALID_PARAM;
    const uint32_t bytes = fields->ringLength * (uint32_t)fields->recordSound->channels * sizeof(float);
    if (offset >= bytes) return SME_ERR_INVALID_PARAM;
    *first = (uint8_t*)fields->ring + offset;
    if (offset + length > bytes) {
        *firstLength = bytes - offset;
        *second = fields->ring;
        *secondLength = length - *firstLength;
    } else {
        *firstLength = length;
        *second = nullptr;
        *secondLength = 0;
    }
    return SME_OK;
}

// RecordLock hands out pointers into the ring itself, so there is nothing to copy back.
SmeResult RecordUnlock(SmeOutputState*, void*, void*, uint32_t, uint32_t) {
    return SME_OK;
}

SmeOutputDesc Description() {
    SmeOutputDesc desc = {};
    desc.name = "SME ASIO Output";
    desc.version = 0x10100;
    desc.getNumDrivers = GetNumDrivers;
    desc.getDriverName = GetDriverName;
    desc.getDriverCaps = GetDriverCaps;
    desc.init = Init;
    desc.close = Close;
    desc.getHandle = GetHandle;
    desc.type = SME_OUTPUT_ASIO;
    // FieldsOf looks for the fields at this offset behind the output object, so the size has to
    // cover both.
    desc.objectSize = SmeOutputFieldsOffset(false) + sizeof(AsioFields);
    desc.start = Start;
    desc.stop = Stop;
    desc.recordGetNumDrivers = RecordGetNumDrivers;
    desc.recordGetDriverInfo = RecordGetDriverInfo;
    desc.recordStart = RecordStart;
    desc.recordStop = RecordNothing;
    desc.recordGetPosition = RecordGetPosition;
    desc.recordLock = RecordLock;
    desc.recordUnlock = RecordUnlock;
    return desc;
}

} // namespace

const SmeOutputDesc* SmeAsioOutputDescription() {
    // Built on the first call and kept for the life of the process, so the pointer stays valid.
    static const SmeOutputDesc desc = Description();
    return &desc;
}
