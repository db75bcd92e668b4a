#include <new>

#include "Base/Crypt/Crypt.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BitIo.h"
#include "Engine/Text/TextLocal.h"

using namespace IText;

namespace {

// What a request for an id beyond its language's files gets: a record of the empty text.
const uint8_t s_emptyRecord[STRING_HEADER_BYTES] = {STRING_HEADER_BYTES, 0, 0, 0, 16, 0};

// Codes 1 to 31 of packed characters (0 ends the text): every character of the placeholders and of the fix-up tags.
const char16_t s_fixedChars[] = u"0123456strnum()[]<>%#/:-'\" ,.!\n";
static_assert(arrsize(s_fixedChars) == 32);

unsigned RecordBytes(const uint8_t* record) {
    return ReadLe16(record);
}

// A header-only record holds the empty text.
bool HoldsText(const uint8_t* record) {
    return record && RecordBytes(record) > STRING_HEADER_BYTES;
}

} // namespace

// A file just joined is polled at once, then at every 32 ms step for the first 256 ms, then every 128 ms step.
bool IText::PollDue(unsigned old, unsigned now) {
    if (old > 256) return (old & ~127u) != (now & ~127u);
    if (old >= 1) return (old & ~31u) != (now & ~31u);
    return true;
}

void CTextCache::Init() {
    m_table.SetSlotCount(8);
}

void CTextCache::Destroy() {
    while (CStringEntry* entry = m_table.Head()) {
        m_table.Remove(entry);
        entry->m_readyLink.Unlink();
        MemFree(entry->m_record);
        entry->~CStringEntry();
        MemFree(entry);
    }
    m_pendingFileList.UnlinkAll();
    for (TArray<CTextFile*>& files : m_fileArray) {
        for (unsigned index = 0; index < files.Count(); ++index) {
            CTextFile* file = files[index];
            if (file->m_file) HandleClose(file->m_file);
            MemFree(file->m_name);
            file->~CTextFile();
            MemFree(file);
        }
        files.Free();
    }
    m_missingArray.Free();
}

void CTextCache::SetLanguageFiles(unsigned language, unsigned fileCount, const char16_t* const* fileNames) {
    ASSERT(language < LANGUAGES);
    ASSERT(!m_fileArray[language].Count());
    ASSERT(m_stringsPerFile);
    ASSERT((uint64_t)fileCount * m_stringsPerFile <= UINT32_MAX);
    for (unsigned index = 0; index < fileCount; ++index) {
        CTextFile* file = new (ALLOCZERO(sizeof(CTextFile))) CTextFile;
        file->m_name = StrDup(fileNames[index]);
        file->m_language = language;
        file->m_firstString = index * m_stringsPerFile;
        file->m_endString = file->m_firstString + m_stringsPerFile;
        m_fileArray[language].Add(file);
    }
}

CStringEntry* CTextCache::Find(unsigned language, TextStringId index) {
    return m_table.FindIf(index, [language, index](const CStringEntry* entry) {
        return entry->m_index == index && entry->m_language == language;
    });
}

CStringEntry* CTextCache::Add(unsigned language, TextStringId index) {
    CStringEntry* entry = new (ALLOCZERO(sizeof(CStringEntry))) CStringEntry;
    entry->m_index = index;
    entry->m_language = language;
    entry->m_pendingArray.SetGrowthStep(64);
    m_table.Add(entry, index);
    return entry;
}

// The full list of the table is kept in least-recently-used order.
void CTextCache::Touch(CStringEntry* entry) {
    entry->m_lastUsed = m_clock;
    m_table.m_fullList.Link(entry, LIST_LINK_BEFORE, nullptr);
}

void CTextCache::RequestString(unsigned language, TextStringId index, CDecodeRequest* request) {
    ASSERT(language < arrsize(m_fileArray));
    // Server texts carry such ids; the program itself chooses the language.
    if (index >= m_stringsPerFile * m_fileArray[language].Count()) {
        LogMsgA(LOG_TYPE_ERROR, "Text: String %u lies beyond the string files of language %u", index, language);
        m_missingArray.Add({request, index});
        return;
    }
    CStringEntry* entry = Find(language, index);
    if (!entry) entry = Add(language, index);
    Touch(entry);
    entry->m_pendingArray.Add(request);
    if (entry->m_record) {
        m_readyList.Link(entry, LIST_LINK_BEFORE, nullptr);
        return;
    }
    ASSERT(m_stringsPerFile);
    m_pendingFileList.Link(m_fileArray[language][index / m_stringsPerFile], LIST_LINK_BEFORE, nullptr);
}

void CTextCache::DropOld() {
    for (unsigned dropped = 0; dropped < TEXT_CACHE_DROPS_PER_UPDATE; ++dropped) {
        CStringEntry* entry = m_table.Head();
        if (!entry || !HoldsText(entry->m_record) || entry->m_pendingArray.Count() || entry->m_busy ||
            m_clock - entry->m_lastUsed <= TEXT_CACHE_KEEP_MS)
            return;
        m_table.Remove(entry);
        MemFree(entry->m_record);
        entry->~CStringEntry();
        MemFree(entry);
    }
}

void CTextCache::Update(TextContext* context, unsigned elapsedMs) {
    m_clock += elapsedMs;
    DropOld();
    // A poll may deliver decodes whose result functions poll again: the next record is taken first, and one
    // that such a poll took out of the list ends this round.
    for (CTextFile* file = m_pendingFileList.Head(); file;) {
        CTextFile* next = m_pendingFileList.Next(file);
        Poll(context, file, elapsedMs);
        file = next;
    }
    // Each delivery may ask for further strings of either kind.
    for (;;) {
        if (CStringEntry* entry = m_readyList.Head()) {
            Complete(context, entry);
        } else if (unsigned count = m_missingArray.Count()) {
            CMissingString missing = m_missingArray[count - 1];
            m_missingArray.Trunc(count - 1);
            missing.request->StringArrived(context, missing.index, s_emptyRecord);
        } else {
            return;
        }
    }
}

void CTextCache::Poll(TextContext* context, CTextFile* file, unsigned elapsedMs) {
    unsigned old = file->m_pollTime;
    file->m_pollTime += elapsedMs;
    if (!PollDue(old, file->m_pollTime)) return;

    uint32_t fileId = FileIdFromPath(file->m_name);
    if (fileId && !file->m_downloadRequested) {
        file->m_downloadRequested = true;
        ASSERT(m_downloadFunc);
        m_downloadFunc(fileId);
    }
    if (!file->m_file) {
        file->m_file = FileOpen(file->m_name, FILE_OPEN_READ, nullptr);
        if (!file->m_file) return;
    }
    if (!FileIsReady(file->m_file)) return;

    unsigned bytes;
    const void* contents = FileLock(file->m_file, &bytes);
    bool complete = ReadFile(file, (const uint8_t*)contents, bytes);
    FileUnlock(file->m_file, contents);
    HandleClose(file->m_file);
    file->m_file = nullptr;
    file->m_pollTime = 0;
    m_pendingFileList.Unlink(file);
    if (!complete) {
        // A damaged file is fetched again once a string of it is asked for; its waiting decodes stay pending.
        file->m_downloadRequested = false;
        return;
    }
    // A delivery may ask for a string further on that the file holds no text for: its entry has no record yet and
    // waits for the file's next reading, which that request has queued.
    for (TextStringId index = file->m_firstString; index < file->m_endString; ++index) {
        CStringEntry* entry = Find(file->m_language, index);
        if (entry && entry->m_record) Complete(context, entry);
    }
}

bool CTextCache::ReadFile(const CTextFile* file, const uint8_t* contents, unsigned bytes) {
    unsigned offset = 0;
    for (TextStringId index = file->m_firstString; index < file->m_endString; ++index) {
        unsigned left = bytes - offset;
        unsigned size = left >= STRING_HEADER_BYTES ? ReadLe16(contents + offset) : 0;
        unsigned bits = size ? contents[offset + 4] : 0;
        if (size < STRING_HEADER_BYTES || size > left || bits < 1 || bits > 16) {
            LogMsgA(LOG_TYPE_ERROR, "Invalid text string file data at language %u string %u", file->m_language, index);
            return false;
        }
        Store(file->m_language, index, contents + offset, size);
        offset += size;
    }
    return true;
}

// Reading a file caches every string of it that has a text.
void CTextCache::Store(unsigned language, TextStringId index, const uint8_t* record, unsigned bytes) {
    CStringEntry* entry = Find(language, index);
    if (!entry) {
        if (bytes <= STRING_HEADER_BYTES) return;
        entry = Add(language, index);
    }
    Touch(entry);
    if (HoldsText(entry->m_record)) return;
    ASSERT_TEXT(bytes, "data->bytes");
    MemFree(entry->m_record);
    entry->m_record = (uint8_t*)MemDup(record, bytes, 0, __FILE__, __LINE__);
}

// The waiting requests are handed the record from the last to the first.
void CTextCache::Complete(TextContext* context, CStringEntry* entry) {
    ++entry->m_busy;
    while (unsigned count = entry->m_pendingArray.Count()) {
        CDecodeRequest* request = entry->m_pendingArray[count - 1];
        entry->m_pendingArray.Trunc(count - 1);
        request->StringArrived(context, entry->m_index, entry->m_record);
    }
    entry->m_pendingArray.Free();
    m_readyList.Unlink(entry);
    --entry->m_busy;
}

const char16_t* IText::UnpackString(TextContext* context, const uint8_t* record, uint64_t key) {
    unsigned bytes = RecordBytes(record);
    ASSERT_TEXT(bytes >= STRING_HEADER_BYTES, "data->bytes >= sizeof(StringHeader)");
    unsigned charBase = ReadLe16(record + 2);
    unsigned bits = record[4];
    ASSERT(bits >= 1 && bits <= 16); // records are checked when their file is read
    unsigned payloadBytes = bytes - STRING_HEADER_BYTES;
    const uint8_t* source = record + STRING_HEADER_BYTES;

    TArray<uint8_t>* payload = &context->payloadArray;
    if (key && payloadBytes) {
        uint8_t keyBytes[8];
        WriteLe64(keyBytes, key);
        TArray<uint8_t> material;
        CryptKeyProcessRaw(CRYPT_ALGORITHM_RC4, 0, sizeof keyBytes, keyBytes, &material);
        HCryptKey cryptKey = CryptKeyCreate(CRYPT_ALGORITHM_RC4, material.Count(), material.Ptr());
        CryptProcess(cryptKey, payload, payloadBytes, source);
        HandleClose(cryptKey);
    } else {
        payload->SetCount(payloadBytes);
        MemCopy(payload->Ptr(), source, payloadBytes);
    }

    TArray<char16_t>* text = &context->textArray;
    if (!charBase && bits == 16 && !(payloadBytes & 1)) {
        unsigned count = payloadBytes / 2;
        text->SetCount(count + 1);
        for (unsigned index = 0; index < count; ++index)
            (*text)[index] = ReadLe16(payload->Ptr() + 2 * index);
        (*text)[count] = 0;
        return text->Ptr();
    }
    unsigned count = payloadBytes * 8 / bits + 1;
    // One more than the codes read: bits left over at the end of the payload may form a last nonzero code.
    text->SetCount(count + 1);
    CBitReaderLsb reader;
    reader.Init(payload->Ptr(), payloadBytes);
    for (unsigned index = 0; index < count; ++index) {
        unsigned code = reader.Read(bits);
        (*text)[index] = !code ? 0 : code < 32 ? s_fixedChars[code - 1] : (char16_t)(charBase + code - 32);
    }
    (*text)[count] = 0;
    return text->Ptr();
}

void TextSetDownloadFunc(TextDownloadProc downloadFunc, unsigned stringsPerFile) {
    CTextCache* cache = &GetContext()->cache;
    cache->m_downloadFunc = downloadFunc;
    cache->m_stringsPerFile = stringsPerFile;
}

void TextSetLanguageFiles(unsigned language, unsigned fileCount, const char16_t* const* fileNames) {
    GetContext()->cache.SetLanguageFiles(language, fileCount, fileNames);
}

void TextCacheUpdate(unsigned elapsedMs) {
    TextContext* context = GetContext();
    context->cache.Update(context, elapsedMs);
}

#ifdef VANDREL_TEST_HOOKS
unsigned ITextFileReadsForTest() {
    auto* context = (IText::TextContext*)PropGet(PROP_SLOT_TEXT);
    unsigned reads = 0;
    if (context)
        for (IText::CTextFile* file = context->cache.m_pendingFileList.Head(); file;
             file = context->cache.m_pendingFileList.Next(file))
            reads += file->m_file != nullptr;
    return reads;
}
#endif
