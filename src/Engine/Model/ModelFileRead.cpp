// Copying out of model chunks, and the conversions of stored codes.
#include <cstdarg>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/ModelFileLocal.h"

using namespace IModelFile;

namespace {

// Supplies the pieces that chunk parsers are built from: copies out of a byte range, readers for
// string tables and key lists, an in-place sort, and the mapping of stored codes to engine values.
// Copies check the source bytes and the block size before they allocate. Refusals go through
// Refuse, which takes the file name from the shared state and hands the code back, so a parser can
// log and return in one statement. The mapping functions keep no state and give a default for
// codes beyond their tables.
constexpr uint8_t SORT_ORDERS[] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
constexpr uint8_t TEXTURE_OPS[] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
// File slot 0 maps to 6, the same value as BLIT_SLOT_NONE, and file slots 1 to 6 map to 0 to 5.
constexpr uint8_t BLIT_SLOTS[] = {6, 0, 1, 2, 3, 4, 5};
constexpr uint32_t BLIT_SLOT_NONE = 6;
constexpr uint32_t BLIT_SLOT_COMPANION = 0x20;

struct TextureFlagBit {
    uint32_t file;
    uint32_t engine;
};
// The bits do not keep their order, so the word is translated bit by bit. File flags 0x804 become
// 0x8 and 0x10, 0x18 together, before ModelFileMapTextureFlags applies its pair rules.
constexpr TextureFlagBit TEXTURE_FLAGS[] = {
    {0x1, 0x1},     {0x2, 0x2},       {0x4, 0x8},       {0x8, 0x20},       {0x10, 0x200000},   {0x20, 0x40000},
    {0x40, 0x800},  {0x80, 0x80},     {0x100, 0x100},   {0x200, 0x200},    {0x400, 0x400},     {0x800, 0x10},
    {0x1000, 0x40}, {0x2000, 0x4000}, {0x4000, 0x8000}, {0x8000, 0x20000}, {0x10000, 0x80000},
};

} // namespace

// The logged name is whatever s_file.currentFileName holds, so a loader must set it before it
// parses.
unsigned IModelFile::Refuse(unsigned code, const char* format, ...) {
    char detail[256];
    va_list args;
    va_start(args, format);
    StrPrintfVA(detail, sizeof detail, format, args);
    va_end(args);
    char16_t shown[MAX_PATH];
    LogMsgA(LOG_TYPE_ERROR, "Model: '%S' refused: %s", DisplayName(CurrentFileName(), shown, MAX_PATH), detail);
    return code;
}

const char16_t* IModelFile::CurrentFileName() {
    return s_file.currentFileName ? s_file.currentFileName : u"";
}

// The buffer is written only for an archive id. Otherwise the result is the name itself, so
// callers must use the returned pointer, not the buffer.
const char16_t* IModelFile::DisplayName(const char16_t* name, char16_t* buffer, unsigned chars) {
    uint32_t id = FileIdFromPath(name);
    if (!id) return name;
    StrPrintf(buffer, chars, u"%#08x", id);
    return buffer;
}

bool IModelFile::AllocChecked(uint64_t bytes, void** block) {
    // Tested before the cast to unsigned, which would cut a size of 0x100000010 down to 0x10.
    if (bytes >= MAX_ALLOC) return false;
    *block = MemAlloc((unsigned)bytes, 0, __FILE__, __LINE__);
    return true;
}

bool IModelFile::CopyBlock(Reader* reader, uint64_t bytes, const uint8_t** block) {
    const uint8_t* source = reader->Take(bytes);
    void* copy;
    // When the allocation fails, the cursor has already moved past the bytes, so the parse must
    // end after a false.
    if (!source || !AllocChecked(bytes, &copy)) return false;
    MemCopy(copy, source, (size_t)bytes);
    *block = (const uint8_t*)copy;
    return true;
}

void IModelFile::ReadStringTable(const void* chunk, unsigned bytes, ModelStringTable* table) {
    // Emptied first, so that each early return below leaves a valid table.
    table->count = 0;
    table->strings = nullptr;
    if (!chunk || bytes < 4) return;
    uint32_t count = ReadLe32(chunk);
    Reader reader = {(const uint8_t*)chunk + 4, (const uint8_t*)chunk + bytes};
    const uint8_t* first = reader.at;
    // This pass only proves that every string ends inside the chunk. An oversized count runs out
    // of bytes here, before anything is allocated.
    for (uint32_t i = 0; i < count; ++i) {
        for (;;) {
            const uint8_t* unit = reader.Take(2);
            if (!unit) return;
            if (!ReadLe16(unit)) break;
        }
    }
    if (!count) return;
    uint64_t textBytes = (uint64_t)(reader.at - first);
    uint64_t pointers = (uint64_t)count * sizeof(const char16_t*);
    // Pointers and text share one block. With 8-byte pointers, the strings "a" and "" take 16
    // bytes of pointers and 6 of text, and the second string starts two units in.
    void* block;
    if (!AllocChecked(pointers + textBytes, &block)) return;
    auto* strings = (const char16_t**)block;
    auto* text = (char16_t*)((uint8_t*)block + pointers);
    MemCopy(text, first, (size_t)textBytes);
    // The first pass found each terminator, so StrLen stays inside the copied text.
    for (uint32_t i = 0; i < count; ++i) {
        strings[i] = text;
        text += StrLen(text) + 1;
    }
    table->count = count;
    table->strings = strings;
}

unsigned IModelFile::ReadKeyList(Reader* reader, uint32_t count, unsigned valueBytes, Carver* carver,
                                 ModelKeyList* list, unsigned code, const char* what) {
    *list = {};
    if (!count) return MODEL_LOAD_OK;
    uint64_t timeBytes = (uint64_t)count * 4;
    const uint8_t* times = reader->Take(timeBytes);
    const uint8_t* values = times ? reader->Take((uint64_t)count * valueBytes) : nullptr;
    // Checked only while measuring, since the copying pass reads the same bytes again.
    if (!carver->Copying()) {
        if (!values) return Refuse(code, "%s: %u keys do not fit", what, count);
        if (count == 1) return Refuse(code, "%s: one key (keyCount >= 2)", what);
        for (uint32_t k = 1; k < count; ++k) {
            // Times compare as signed and may repeat: 0, 10, 10 passes, while 0, 10, 5 is refused.
            if ((int32_t)ReadLe32(times + 4 * k) < (int32_t)ReadLe32(times + 4 * (k - 1)))
                return Refuse(code, "%s: key time %u goes back (keyTimes[lo+1]>keyTimes[lo])", what, k);
        }
    }
    list->count = count;
    // While measuring, both copies return null but still add to the carver's size, so both passes
    // must make the same calls in the same order.
    list->times = (const int32_t*)carver->Copy(times, timeBytes);
    list->values = (const float*)carver->Copy(values, (uint64_t)count * valueBytes);
    return MODEL_LOAD_OK;
}

void IModelFile::RangeSort(void* records, unsigned count, unsigned recordBytes, uint64_t (*key)(const void* record)) {
    constexpr unsigned STACK = 32;
    struct Range {
        unsigned first, count;
    };
    Range stack[STACK];
    unsigned depth = 0;
    auto* base = (uint8_t*)records;
    auto at = [&](unsigned i) { return base + (size_t)i * recordBytes; };
    uint8_t swapBuffer[128];
    ASSERT(recordBytes <= sizeof swapBuffer);
    auto swap = [&](unsigned a, unsigned b) {
        if (a == b) return;
        MemCopy(swapBuffer, at(a), recordBytes);
        MemCopy(at(a), at(b), recordBytes);
        MemCopy(at(b), swapBuffer, recordBytes);
    };
    Range range = {0, count};
    for (;;) {
        if (range.count >= 2) {
            unsigned first = range.first, last = range.first + range.count - 1;
            // The middle record serves as pivot, so input that is already sorted splits into even
            // halves.
            swap(first, first + range.count / 2);
            uint64_t pivot = key(at(first));
            unsigned i = first + 1, j = last;
            for (;;) {
                while (i <= last && key(at(i)) <= pivot)
                    ++i;
                while (j > first && key(at(j)) >= pivot)
                    --j;
                if (j < i) break;
                swap(i++, j--);
            }
            // Records before i have keys up to the pivot and those after j have keys from it on.
            // So j is the pivot's final place, and any records between j and i equal it and belong
            // to neither part.
            swap(first, j);
            Range left = {first, j - first}, right = {i, last + 1 - i};
            Range& larger = left.count >= right.count ? left : right;
            Range& smaller = left.count >= right.count ? right : left;
            if (smaller.count >= 2) {
                // The smaller part goes first, so the stack never holds more than log2 of the count.
                if (larger.count >= 2) {
                    ASSERT(depth < STACK);
                    stack[depth++] = larger;
                }
                range = smaller;
                continue;
            }
            if (larger.count >= 2) {
                range = larger;
                continue;
            }
        }
        if (!depth) return;
        range = stack[--depth];
    }
}

// Bits 0x2 and 0x4 together add a third render bit. For 0x36 render is 0xE0000, and blend is 0xE:
// 0xC from the bits 0x30 shifted down, and 0x2 taken as it is.
void ModelFileMapShaderFlags(uint32_t fileFlags, uint32_t* renderFlags, uint32_t* blendFlags) {
    uint32_t render = 0;
    if (fileFlags & 0x2) render |= 0x20000;
    if (fileFlags & 0x4) render |= 0x80000;
    if ((fileFlags & 0x6) == 0x6) render |= 0x40000;
    if (fileFlags & 0x1) render |= 0x80;
    if (fileFlags & 0x8) render |= 0x40;
    *renderFlags = render;
    *blendFlags = ((fileFlags >> 2) & 0xC) | (fileFlags & 0x2);
}

uint32_t ModelFileMapTextureFlags(uint32_t fileFlags) {
    uint32_t flags = 0;
    for (const TextureFlagBit& bit : TEXTURE_FLAGS)
        if (fileFlags & bit.file) flags |= bit.engine;
    // Contradicting pairs cancel out; each of the two groups needs the other.
    if ((flags & 0x3) == 0x3) flags &= ~0x3u;
    if ((flags & 0x28) == 0x28) flags &= ~0x28u;
    if ((flags & 0x50) == 0x50) flags &= ~0x50u;
    // Runs after the pairs cancel, because that can empty a group. File flags 0x7 become 0xB, the
    // pair 0x3 cancels to leave 0x8, and without its partner group that goes too.
    if (!(flags & 0x3)) flags &= ~0x78u;
    if (!(flags & 0x78)) flags &= ~0x3u;
    return flags;
}

// Several codes share an order: 5 to 7 give 5, 8 and 9 give 11. Codes from 11 on give 0, like code
// 0.
uint32_t ModelFileMapSortOrder(uint32_t fileSort) {
    return fileSort < arrsize(SORT_ORDERS) ? SORT_ORDERS[fileSort] : 0;
}

uint32_t ModelFileMapTextureOp(uint32_t fileOp) {
    return fileOp < arrsize(TEXTURE_OPS) ? TEXTURE_OPS[fileOp] : 0;
}

uint32_t ModelFileMapBlitSlot(uint32_t fileSlot, uint32_t pathByte, uint32_t blitSlotFlag) {
    if (!blitSlotFlag) return BLIT_SLOT_NONE;
    uint32_t low = fileSlot & 0x1F;
    if (low >= arrsize(BLIT_SLOTS)) return BLIT_SLOT_NONE;
    // File slot 5 is for cube textures only.
    if (low == 5 && !(pathByte & 0x80)) return BLIT_SLOT_NONE;
    // File slot 0x23 has the low part 3, which maps to 2, and keeps the companion bit: 0x22.
    return BLIT_SLOTS[low] | (fileSlot & BLIT_SLOT_COMPANION);
}
