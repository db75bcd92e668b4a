// Tagged sections inside chunk data, the nested progress of map runs, the Header chunk and dependency names.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/MapLocal.h"

// Frames the parts of chunk data as tagged sections and keeps the progress of nested map work,
// next to the reader and writer of the dependency names and the check of the header chunk. A
// section starts with a one-byte tag, followed in the raw and bloated stages by a 32-bit
// little-endian body length. Reading moves the caller's cursor; writing appends to a byte array,
// and a length not known yet is filled in when the section is ended. Progress is a stack of tasks,
// each a range inside its parent's, so pushes and pops must pair up.
static unsigned SectionHeaderBytes(unsigned stage) {
    return stage == MAP_STAGE_RAW || stage == MAP_STAGE_BLOATED ? 5 : 1;
}

// A header that does not fit leaves the cursor where it was. Once the header is read, the cursor
// stands on the body, even when the body is too long and the result is false. Stages without a
// length leave *length untouched.
bool MsChunkReadAnyTag(unsigned stage, const uint8_t** cursor, const uint8_t* end, unsigned* tag, unsigned* length) {
    unsigned header = SectionHeaderBytes(stage);
    // The pointer order is tested first, since a negative distance cast to size_t would pass as a
    // huge one.
    if (*cursor > end || (size_t)(end - *cursor) < header) return false;
    const uint8_t* at = *cursor;
    *cursor += header;
    *tag = at[0];
    if (header == 1) return true;
    uint32_t bytes = ReadLe32(at + 1);
    if (length) *length = bytes;
    return bytes <= (size_t)(end - *cursor);
}

// A different tag still uses up the header, so a caller that wants to try another tag must keep
// the old cursor.
bool MsChunkReadTag(unsigned stage, const uint8_t** cursor, const uint8_t* end, unsigned tag, unsigned* length) {
    ASSERT_TEXT(SectionHeaderBytes(stage) == 5 || length == nullptr, "bytes == NULL");
    unsigned found;
    return MsChunkReadAnyTag(stage, cursor, end, &found, length) && found == tag;
}

bool MsChunkSkipSection(unsigned stage, const uint8_t** cursor, const uint8_t* end) {
    ASSERT(stage != MAP_STAGE_STRIP);
    unsigned tag, length = 0;
    if (!MsChunkReadAnyTag(stage, cursor, end, &tag, &length)) return false;
    *cursor += length;
    return true;
}

void MsChunkWriteTag(unsigned stage, unsigned tag, uint32_t length, unsigned* lengthPos, TArray<uint8_t>* buffer) {
    ASSERT(tag < 256);
    buffer->Add((uint8_t)tag);
    if (SectionHeaderBytes(stage) == 1) return;
    if (lengthPos) *lengthPos = buffer->Count();
    uint8_t bytes[4];
    WriteLe32(bytes, length);
    buffer->AddBytes(bytes, 4);
}

void MsChunkEndSection(unsigned stage, unsigned lengthPos, TArray<uint8_t>* buffer) {
    ASSERT(stage != MAP_STAGE_STRIP);
    ASSERT(lengthPos + 4 <= buffer->Count());
    // The body is what follows the four length bytes: with lengthPos 1 and 15 bytes in the buffer,
    // 15 - 1 - 4 gives 10.
    WriteLe32(buffer->Ptr() + lengthPos, buffer->Count() - lengthPos - 4);
}

void MsChunkWriteU16(TArray<uint8_t>* buffer, uint16_t value) {
    uint8_t bytes[2];
    WriteLe16(bytes, value);
    buffer->AddBytes(bytes, 2);
}

void MsProgressInit(MsProgress* progress, MapProgressProc callback, unsigned user) {
    progress->callback = callback;
    progress->user = user;
    progress->current = progress->nextStart = progress->lastReported = 0;
    progress->m_tasks.SetGrowthStep(32);
    progress->m_tasks.SetCount(4, 1);
    // The root task spans the whole run; MsProgressPop asserts that a task lies above it.
    progress->m_tasks[0] = {0, 1};
}

static void Report(MsProgress* progress) {
    if (!progress->callback) return;
    progress->lastReported = progress->current;
    progress->callback(nullptr, progress->user, progress->current);
}

// Each task ends no later than its parent, so rounding never carries progress past 1.0.
void MsProgressPush(MsProgress* progress, float cost) {
    ASSERT(cost <= 1.0f);
    ASSERT_TEXT(progress->m_tasks.Count(), "m_tasks.Count()");
    const MsProgressTask& parent = progress->m_tasks.Top();
    float start = progress->nextStart < parent.end ? progress->nextStart : parent.end;
    // The cost is a share of the whole parent, not of what is left of it: under a task from 0.2 to
    // 1.0, a first push of 0.5 covers 0.2 to 0.6.
    float end = start + cost * (parent.end - parent.start);
    progress->m_tasks.Add({start, end < parent.end ? end : parent.end});
}

void MsProgressPop(MsProgress* progress) {
    ASSERT_TEXT(progress->m_tasks.Count() > 1, "m_tasks.Count() > 1");
    unsigned count = progress->m_tasks.Count();
    float end = progress->m_tasks[count - 1].end;
    // The parent's last share ends on the parent's end exactly, whatever the sum of the shares rounded to.
    float parentEnd = progress->m_tasks[count - 2].end;
    if (parentEnd - end < 1e-4f) end = parentEnd;
    // Moving nextStart puts the next sibling right after this task, even if the task itself
    // reported nothing.
    progress->current = progress->nextStart = end;
    progress->m_tasks.Trunc(count - 1);
    Report(progress);
}

void MsProgressUpdate(MsProgress* progress, float fraction) {
    const MsProgressTask& task = progress->m_tasks.Top();
    // Moves the reported value alone: nextStart stays, and a task pushed after this still starts
    // where the last popped one ended.
    progress->current = task.start + (task.end - task.start) * fraction;
    Report(progress);
}

static void LogBadName(const char16_t* name) {
    char16_t* display = FileDisplayName(name);
    LogMsg(LOG_TYPE_ERROR, u"MapPath: Invalid filename '%s'", display);
    MemFree(display);
}

bool MapPathRead(unsigned bytes, const void* data, MapNameList* names) {
    ASSERT_TEXT(bytes, "dataLength");
    ASSERT(data);
    ASSERT_TEXT(names, "filenames");
    if (bytes < 5) {
        LogMsg(LOG_TYPE_ERROR, u"MapPath: Invalid size");
        return false;
    }
    const uint8_t* at = (const uint8_t*)data;
    uint32_t signature = ReadLe32(at);
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(LOG_TYPE_ERROR, u"MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE, signature);
        return false;
    }
    if (at[4] != 1) {
        LogMsg(LOG_TYPE_ERROR, u"MapPath: Invalid version (found %u, expected %u)", at[4], 1u);
        return false;
    }
    // Names already in the list survive a refusal, which cuts back to this count.
    unsigned kept = names->Count();
    const uint8_t* cursor = at + 5;
    const uint8_t* end = at + bytes;
    char16_t name[MAP_PATH_MAX_CHARS + 1];
    while (cursor != end) {
        unsigned chars = 0;
        const uint8_t* scan = cursor;
        bool ended = false;
        for (; end - scan >= 2; scan += 2) {
            char16_t c = ReadLe16(scan);
            if (!c) {
                ended = true;
                break;
            }
            // Characters beyond the buffer are counted but not stored, so the length test below
            // still sees the overlong name.
            if (chars < MAP_PATH_MAX_CHARS) name[chars] = c;
            ++chars;
        }
        // A trailing name without its NUL (or an odd byte) is a name cut short: refused like a bad one.
        if (!ended || !chars || chars >= MAP_PATH_MAX_CHARS) {
            name[chars < MAP_PATH_MAX_CHARS ? chars : MAP_PATH_MAX_CHARS] = 0;
            LogBadName(name);
            names->Trunc(kept);
            return false;
        }
        name[chars] = 0;
        for (unsigned i = 0; i <= chars; ++i)
            names->Add(name[i]);
        cursor = scan + 2;
    }
    return true;
}

void MapPathWrite(const MapNameList* names, TArray<uint8_t>* buffer) {
    ASSERT_TEXT(names, "filenames");
    ASSERT(buffer);
    uint8_t header[5];
    WriteLe32(header, MAP_PATH_SIGNATURE);
    header[4] = 1;
    buffer->AddBytes(header, 5);
    for (const char16_t* name = names->Ptr(); name < names->Term() && *name;) {
        unsigned chars = 0;
        while (name[chars])
            ++chars;
        // The same limit as in MapPathRead, so a written name can be read back.
        if (chars >= MAP_PATH_MAX_CHARS) {
            LogBadName(name);
            FATAL("pathValid");
        }
        for (unsigned i = 0; i <= chars; ++i)
            MsChunkWriteU16(buffer, name[i]);
        name += chars + 1;
    }
}

bool MapHeaderLoad(unsigned, const char16_t*, unsigned, unsigned bytes, const void* data, const MapNameList*,
                   MsProgress*, CMap*) {
    // A short chunk or a wrong magic is refused without a log line; a wrong version is logged.
    if (bytes < 8 || ReadLe32(data) != MAP_HEADER_MAGIC) return false;
    uint32_t version = ReadLe32((const uint8_t*)data + 4);
    if (version != MAP_HEADER_VERSION) {
        LogMsg(LOG_TYPE_ERROR, u"Map incorrect header version (found %u, expected %u)", version, MAP_HEADER_VERSION);
        return false;
    }
    return true;
}
