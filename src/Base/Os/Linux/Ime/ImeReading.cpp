#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Platform/WinMsg/WinMsg.h"

using namespace IIme;

// Where an input method without GetReadingString keeps its reading in its private data.
struct PrivateLayout {
    unsigned minBytes;  // the private block must be larger
    unsigned pointerAt; // pointer in the private block
    unsigned secondAt;  // pointer in what the first points to; 0: none
    unsigned countAt;
    unsigned cursorAt;
    unsigned charsAt;
    bool codePage; // bytes of the input language's code page, count and cursor in bytes
};

static bool FindLayout(uint32_t id, uint32_t versionLs, PrivateLayout* layout) {
    switch (id) {
    case 0x04010804: *layout = {28, versionLs < 2 ? 28u : 32u, 0, 156, 160, 56, false}; return true;
    case 0x04020804: *layout = {32, 32, 0, 96, 100, 64, false}; return true;
    case 0x04020404:
    case 0x04030404:
    case 0x04040404: *layout = {24, 24, 0, 156, 160, 56, false}; return true;
    case 0x05000404: *layout = {12, 12, 32, 80, 84, 64, true}; return true;
    case 0x05010404:
    case 0x05020404:
    case 0x05030804:
    case 0x06000804: *layout = {4, 4, 24, 96, 100, 64, false}; return true;
    default: return false;
    }
}

static const uint8_t* PointerAt(const uint8_t* block, unsigned offset) {
    const uint8_t* pointer;
    MemCopy(&pointer, block + offset, sizeof pointer);
    return pointer;
}

static uint32_t Word(const uint8_t* at) {
    return ImeRecordWord(at, 0);
}

// The reading from the input method's private data: characters into chars, their number returned.
static unsigned ReadPrivate(HIMC context, const ImeId* id, char16_t* chars, unsigned maxChars, uint32_t* cursor) {
    const Imm32& imm = Get()->imm;
    PrivateLayout layout;
    if (!FindLayout(id->id, id->versionLs, &layout) || !imm.lockIMC || !imm.lockIMCC || !imm.getIMCCSize) return 0;
    ImmInputContext* input = imm.lockIMC(context);
    if (!input) return 0;
    unsigned count = 0;
    uint32_t size = imm.getIMCCSize(input->hPrivate);
    const uint8_t* block = (const uint8_t*)imm.lockIMCC(input->hPrivate);
    if (block && size > layout.minBytes && size >= layout.pointerAt + sizeof(void*)) {
        // What the path reaches inside the private block must lie wholly in it; beyond that, the characters lie
        // between their offset and the count, so a count past that room is damage, not a reading.
        auto outside = [block, size](const uint8_t* at, size_t bytes) {
            return at >= block && at < block + size && (size_t)(block + size - at) < bytes;
        };
        const uint8_t* data = PointerAt(block, layout.pointerAt);
        if (data && layout.secondAt)
            data = outside(data, layout.secondAt + sizeof data) ? nullptr : PointerAt(data, layout.secondAt);
        if (data && outside(data, layout.cursorAt + 4)) {
            LogMsgA(LOG_TYPE_ERROR, "Ime: reading data runs past the private block of %u bytes", size);
            data = nullptr;
        }
        if (data) {
            count = Word(data + layout.countAt);
            *cursor = Word(data + layout.cursorAt);
            size_t room = layout.countAt - layout.charsAt;
            size_t bytes = layout.codePage ? (size_t)count : (size_t)count * 2;
            if (bytes > room || count > maxChars) {
                LogMsgA(LOG_TYPE_ERROR, "Ime: reading of %u characters does not fit its %zu bytes", count, room);
                count = 0;
            } else if (layout.codePage) {
                // Eight-bit text is UTF-8 here; the cursor counts bytes.
                const char* text = (const char*)data + layout.charsAt;
                char16_t head[IME_MAX_CHARS];
                *cursor = StrFromUtf8Count(head, IME_MAX_CHARS, text, *cursor < count ? *cursor : count);
                count = StrFromUtf8Count(chars, maxChars, text, count);
            } else {
                const uint8_t* text = data + layout.charsAt;
                for (unsigned i = 0; i < count; ++i)
                    chars[i] = (char16_t)(text[2 * i] | (text[2 * i + 1] << 8));
            }
        }
    }
    if (block) imm.unlockIMCC(input->hPrivate);
    if (imm.unlockIMC) imm.unlockIMC(context);
    if (*cursor > count) *cursor = count;
    return count;
}

static bool IsHorizontalWithoutFunction(const ImeId* id) {
    HKL layout = ImmGetKeyboardLayout();
    if (layout == 0xE0040804 || layout == 0xE0090404 || layout == 0xE00E0804) return true;
    // Traditional Chinese input methods keep their orientation in the registry, which has none of their keys
    // here: vertical, as with the value absent.
    (void)id;
    return false;
}

void IIme::ReadReadingString() {
    ImeState* ime = Get();
    const ImeId* id = GetId();
    if (!ime->imm.getContext) return;
    HIMC context = ime->imm.getContext(ime->window);
    if (!context) return;
    char16_t chars[IME_MAX_CHARS];
    unsigned count = 0;
    uint32_t cursor = 0;
    bool horizontal;
    if (ime->getReadingString) {
        int32_t errorIndex = 0;
        bool vertical = false;
        uint32_t maxChars = 0;
        unsigned needed = ime->getReadingString(context, 0, nullptr, &errorIndex, &vertical, &maxChars);
        if (needed > IME_MAX_CHARS) needed = IME_MAX_CHARS;
        if (needed) count = ime->getReadingString(context, needed, chars, &errorIndex, &vertical, &maxChars);
        if (count > needed) count = needed;
        cursor = errorIndex < 0 ? count : (uint32_t)errorIndex;
        horizontal = !vertical;
    } else {
        count = ReadPrivate(context, id, chars, IME_MAX_CHARS, &cursor);
        horizontal = IsHorizontalWithoutFunction(id);
    }
    if (ime->imm.releaseContext) ime->imm.releaseContext(ime->window, context);

    void* record = NewRecord((IME_READING_HEADER_WORDS + count) * 4);
    PutWord(record, 0, horizontal);
    PutWord(record, 1, count);
    PutWord(record, 2, cursor < count ? cursor : 0xFFFFFFFF);
    PutWord(record, 3, 4 * count);
    for (unsigned i = 0; i < count; ++i)
        PutWord(record, IME_READING_HEADER_WORDS + i, chars[i]);
    QueueRecord(WM_APP + 9, record);
}
