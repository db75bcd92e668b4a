#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Text/Text.h"

namespace IText {

// Word classes of a coded string, decided by value and position.
enum : CodedString {
    TERM_FINAL = 0,        // the last word of the whole string
    TERM_INTERMEDIATE = 1, // ends a literal run or a nested segment
    CONCAT_CODED = 2,      // a string reference follows
    CONCAT_LITERAL = 3,    // a literal run follows
    STRING_CHAR_FIRST = 10,
    WORD_VALUE_BASE = 0x100, // a digit d is the word d + 0x100
    WORD_BIT_MORE = 0x8000,  // on every digit but the last
};
constexpr uint32_t WORD_VALUE_RADIX = 0x7F00;
constexpr unsigned TEXT_PARAM_TYPE_LAST = 15;
// Nested segments deeper than this are refused, so every walk's recursion stays small.
constexpr unsigned TEXT_NEST_MAX = 32;
// Shown for a string character that would end its run early; the final check then refuses the text.
constexpr char16_t TEXT_CHAR_SUBSTITUTE = 0x1A;

constexpr unsigned TEXT_BUFFERS_KEPT = 16;
constexpr unsigned TEXT_CACHE_KEEP_MS = 60000;
constexpr unsigned TEXT_CACHE_DROPS_PER_UPDATE = 128;
constexpr unsigned STRING_HEADER_BYTES = 6;

inline bool IsValueWord(CodedString word) {
    return (word & ~WORD_BIT_MORE) >= WORD_VALUE_BASE;
}
inline bool IsParam(const CodedString* data) {
    return (unsigned)(*data - 0x101) <= 14;
}
inline bool IsParamLiteral(const CodedString* data) {
    return *data >= 0x107 && *data <= 0x109;
}
inline bool IsParamSegment(const CodedString* data) {
    return *data >= 0x10A && *data <= 0x10C;
}
inline bool IsParamNumeric(const CodedString* data) {
    return (*data >= 0x101 && *data <= 0x106) || (*data >= 0x10D && *data <= 0x10F);
}

// Walks over (data, term) ranges, where term lies just past the last word. Every walk follows the segment grammar
// and records its range in the thread's context while it runs, so walks never nest.
class CParser {
public:
    // Just past the last word accepted: term for a valid coded string. A violation is fatal when strict, else
    // the result is null.
    static const CodedString* Validate(const CodedString* data, const CodedString* term, bool strict);
    // The id of every reference none of whose coded parameters still holds a reference, in reading order.
    static void CollectLeafIds(const CodedString* data, const CodedString* term, TArray<TextStringId>* idArray);
    // The key of the last reference with the id in reading order; 0 when it has none.
    static uint64_t FindKey(const CodedString* data, const CodedString* term, TextStringId id);
    // Replaces every ready reference with the id by a literal run of its text, placeholders filled, and adds the
    // references that became leaves to the id array.
    static void ResolveString(const CodedString* data, const CodedString* term, TextStringId id, const char16_t* text,
                              TArray<CodedString>* dest, TArray<TextStringId>* idArray);
};

// Walks of segments after validation, without the parse bookkeeping.
// Copies a valid coded string, passing numbers of types first to last through the callback.
void SubstituteWalk(const CodedString* data, const CodedString* term, unsigned first, unsigned last,
                    TextSubstituteProc callback, TArray<CodedString>* dest);

// A scratch buffer of the encoders.
struct CTextBuffer {
    TLink<CTextBuffer> m_link;
    TArray<CodedString> m_array;
};

struct TextContext;
struct CDecodeRequest;

struct CStringEntry {
    THashLink<CStringEntry> m_hashLink; // in the string table, whose full list is the LRU order
    TLink<CStringEntry> m_readyLink;
    TextStringId m_index;
    unsigned m_language;
    TArray<CDecodeRequest*> m_pendingArray;
    uint8_t* m_record; // header and payload, or null
    unsigned m_lastUsed;
    unsigned m_busy; // completions under way: their result functions may update the cache meanwhile
};

struct CTextFile {
    TLink<CTextFile> m_link; // in the pending-file list
    bool m_downloadRequested;
    unsigned m_pollTime;
    char16_t* m_name;
    HFile m_file;
    unsigned m_language;
    TextStringId m_firstString;
    TextStringId m_endString;
};

// A request for an id beyond its language's files.
struct CMissingString {
    CDecodeRequest* request;
    TextStringId index;
};

struct CTextCache {
    TextDownloadProc m_downloadFunc;
    TListDeclare<CStringEntry, &CStringEntry::m_readyLink> m_readyList;
    THashTableDeclare<CStringEntry, &CStringEntry::m_hashLink> m_table;
    TArray<CTextFile*> m_fileArray[LANGUAGES];
    TListDeclare<CTextFile, &CTextFile::m_link> m_pendingFileList;
    unsigned m_stringsPerFile;
    unsigned m_clock;
    TArray<CMissingString> m_missingArray;

    void Init();
    void Destroy();
    void SetLanguageFiles(unsigned language, unsigned fileCount, const char16_t* const* fileNames);
    void RequestString(unsigned language, TextStringId index, CDecodeRequest* request);
    void Update(TextContext* context, unsigned elapsedMs);
    // Stores the records of a file's contents; false at the first record that is not accepted (logged).
    bool ReadFile(const CTextFile* file, const uint8_t* contents, unsigned bytes);

private:
    CStringEntry* Find(unsigned language, TextStringId index);
    CStringEntry* Add(unsigned language, TextStringId index);
    void Touch(CStringEntry* entry);
    void DropOld();
    void Poll(TextContext* context, CTextFile* file, unsigned elapsedMs);
    void Store(unsigned language, TextStringId index, const uint8_t* record, unsigned bytes);
    void Complete(TextContext* context, CStringEntry* entry);
};

struct CDecodeRequest {
    THashLink<CDecodeRequest> m_hashLink;
    TLink<CDecodeRequest> m_link; // in the active or the free list
    TextDecodeProc m_resultFunc;
    void* m_param;
    unsigned m_current;
    TArray<CodedString> m_buffer[2];
    // The words of the first string whose text holds a character below 10, for the log: the parser hands on
    // TEXT_CHAR_SUBSTITUTE in their place.
    TArray<char16_t> m_badText;
    unsigned m_language;
    unsigned m_pendingCount;
    unsigned m_gender;

    void Start(TextContext* context, const CodedString* codedString, const CodedString* codedStringTerm);
    // A string it waits for is present: record is its header and payload.
    void StringArrived(TextContext* context, TextStringId index, const uint8_t* record);

private:
    void RequestIds(TextContext* context);
    void Release(TextContext* context);
};

struct CTextDecoder {
    TListDeclare<CDecodeRequest, &CDecodeRequest::m_link> m_freeList;
    TListDeclare<CDecodeRequest, &CDecodeRequest::m_link> m_activeList;
    THashTableDeclare<CDecodeRequest, &CDecodeRequest::m_hashLink> m_table;

    void Init();
    void Destroy();
};

// Fix-up rules: a tag's row by the hash of its name, the language and where the tag stands.
enum : uint32_t {
    FIXUP_TYPE_BOUNDARY = 0,
    FIXUP_TYPE_ESCAPE = 1,
    FIXUP_TYPE_FORM = 2,
    FIXUP_TYPE_PLURAL = 3,
    FIXUP_TYPE_MARKER = 4,
    FIXUP_TYPE_ARTICLE = 5,
    FIXUP_TYPE_PARTICLE = 6,
};
constexpr uint32_t FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR = 0x782D2CF2;
constexpr unsigned TEXT_FIXUP_RULES = 59;
struct TextFixupRule {
    uint32_t language; // 18: every language
    uint32_t type;
    uint32_t hash;
    uint32_t position; // 0 after a word, 1 at a word start, 2 either
};
// Sorted by hash.
const TextFixupRule* TextFixupRules(unsigned* count);
// The first row with the hash whose language and position match (18 and 2 match all); null when none does.
const TextFixupRule* TextFixupFindRule(uint32_t hash, unsigned language, unsigned position);

// A run of one character class of the text being fixed up.
enum : unsigned {
    TEXT_SPAN_FIXUP = 0, // "[" to "]"
    TEXT_SPAN_MARKUP = 1,
    TEXT_SPAN_WORD = 2,
    TEXT_SPAN_OTHER = 3,
};
struct TextSpan {
    const char16_t* first;
    const char16_t* last; // inclusive
    unsigned type;
    bool escape;    // a backslash and the character it escapes
    bool dropSpace; // a tag before it takes the space it starts with
    const TextFixupRule* rule;
};

struct TextContext {
    unsigned m_inUseCount;
    TListDeclare<CTextBuffer, &CTextBuffer::m_link> m_inUseList;
    unsigned m_freeCount;
    TListDeclare<CTextBuffer, &CTextBuffer::m_link> m_freeList;

    const CodedString* parserDebugDataStart;
    const CodedString* parserDebugDataTerm;
    TextStringId substituteId;
    const char16_t* substituteText;

    CTextCache cache;
    TArray<uint8_t> payloadArray;
    TArray<TextStringId> decodeIdArray;
    TArray<char16_t> textArray;
    CTextDecoder decoder;
    TArray<TextSpan> spanArray; // empty between texts

    unsigned gender;
    unsigned language;
    unsigned strCount;
    const uint8_t* encryptedMask;
};

// The calling thread's context; fatal when the thread has none.
TextContext* GetContext();

void AddWords(TArray<CodedString>* array, const CodedString* words, unsigned count);
// Logs the words as "%04x " groups, eight to a line.
void LogWords(const char* title, const CodedString* words, unsigned count);

// Scratch buffers.
TArray<CodedString>* BufferTake(TextContext* context);
void BuffersDestroy(TextContext* context);

// Whether a file waited for since old ms is polled again now.
bool PollDue(unsigned old, unsigned now);
// The record's text in the context's text array, valid until the next unpack.
const char16_t* UnpackString(TextContext* context, const uint8_t* record, uint64_t key);

// The language fix-ups: the display text of a coded string of literal runs, zero-terminated, into the emptied
// destination.
void TextFixupApply(TArray<char16_t>* dest, const CodedString* text, unsigned language, unsigned gender);

} // namespace IText

#ifdef VANDREL_TEST_HOOKS
// The calling context's string files whose reads are under way (a missing file is not read): a picture taken before
// they end lacks their texts.
unsigned ITextFileReadsForTest();
#endif
