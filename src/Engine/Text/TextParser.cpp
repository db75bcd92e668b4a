#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextLocal.h"

using namespace IText;

namespace {

struct Ref {
    const CodedString* begin; // the id's first word
    const CodedString* end;   // just past the key
    TextStringId id;
    uint64_t key;
};

enum ItemKind { ITEM_END, ITEM_LITERAL, ITEM_REF };
// What starts the segment loop: a terminator that ends the segment, a literal run, or a string reference with
// its join word (if any). The item's words are [begin, walk position) for the first two, [begin, ref.end) for a
// reference.
struct Item {
    ItemKind kind;
    const CodedString* begin;
    bool joined;
    Ref ref;
};

enum ParamKind { PARAM_NONE, PARAM_NUMBER, PARAM_LITERAL, PARAM_SEGMENT };
// A parameter from its type word at begin; a literal's characters are [runBegin, runEnd); a segment parameter's
// nested segment is left for the caller to walk.
struct Param {
    ParamKind kind;
    unsigned type;
    const CodedString* begin;
    const CodedString* runBegin;
    const CodedString* runEnd;
    uint32_t value;
};

#define WALK_CHECK(expr)                                                                                               \
    do {                                                                                                               \
        if (!(expr)) return Fail(#expr, __LINE__);                                                                     \
    } while (0)

// A cursor over [data, term) that reads the grammar's pieces. Each check holds, fails the walk (lenient) or ends
// the program (strict), so a strict walk never sees false.
class CWalk {
public:
    CWalk(const CodedString* start, const CodedString* end, bool strictFlag)
        : data(start), term(end), strict(strictFlag) {}

    bool NextItem(Item* item) {
        WALK_CHECK(data < term);
        item->begin = data;
        item->joined = false;
        switch (*data) {
        case TERM_INTERMEDIATE:
            WALK_CHECK(data + 1 < term);
            ++data;
            item->kind = ITEM_END;
            return true;
        case TERM_FINAL:
            WALK_CHECK(data + 1 == term);
            ++data;
            item->kind = ITEM_END;
            return true;
        case CONCAT_LITERAL:
            ++data;
            item->kind = ITEM_LITERAL;
            return SkipRun();
        case CONCAT_CODED:
            ++data;
            item->joined = true;
            break;
        }
        item->kind = ITEM_REF;
        return ReadRef(&item->ref);
    }

    // PARAM_NONE when a word 0-3 ends the parameters (the word is not consumed).
    bool NextParam(Param* param) {
        WALK_CHECK(data < term);
        param->begin = data;
        param->kind = PARAM_NONE;
        if (*data <= CONCAT_LITERAL) return true;
        param->type = *data - WORD_VALUE_BASE;
        if (IsParamSegment(data)) {
            ++data;
            param->kind = PARAM_SEGMENT;
            return true;
        }
        WALK_CHECK(IsParam(data));
        if (IsParamLiteral(data)) {
            param->runBegin = ++data;
            if (!SkipRun()) return false;
            param->runEnd = data - 1;
            param->kind = PARAM_LITERAL;
            return true;
        }
        WALK_CHECK(IsParamNumeric(data));
        ++data;
        param->kind = PARAM_NUMBER;
        return ReadValue(&param->value);
    }

    bool Nest() {
        WALK_CHECK(depth < TEXT_NEST_MAX);
        ++depth;
        return true;
    }

    const CodedString* data;
    const CodedString* term;
    bool strict;
    unsigned depth = 0;

private:
    // Characters up to and including the TERM_INTERMEDIATE that ends them.
    bool SkipRun() {
        for (;;) {
            WALK_CHECK(data < term);
            WALK_CHECK((*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST));
            if (*data++ == TERM_INTERMEDIATE) return true;
        }
    }

    // Wraps at the width of T.
    template <typename T> bool ReadValue(T* value) {
        T result = 0;
        for (;;) {
            WALK_CHECK(data < term);
            WALK_CHECK((*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
            unsigned word = *data++;
            if (!(word & WORD_BIT_MORE)) {
                *value = result + (T)(word - WORD_VALUE_BASE);
                return true;
            }
            result = (result + (T)((word & ~WORD_BIT_MORE) - WORD_VALUE_BASE)) * WORD_VALUE_RADIX;
        }
    }

    // A key follows the id when the next word has bit 15 set.
    bool ReadRef(Ref* ref) {
        ref->begin = data;
        if (!ReadValue(&ref->id)) return false;
        ref->key = 0;
        if (data < term && (*data & WORD_BIT_MORE) && !ReadValue(&ref->key)) return false;
        ref->end = data;
        WALK_CHECK(data <= term);
        return true;
    }

    bool Fail(const char* text, int line) {
        if (!strict) return false;
        TextContext* context = GetContext();
        if (context->parserDebugDataStart) {
            LogWords("Text parser data string:", context->parserDebugDataStart,
                     (unsigned)(context->parserDebugDataTerm - context->parserDebugDataStart));
            LogMsgA(LOG_TYPE_ERROR, "");
        }
        if (context->substituteText) {
            char title[64];
            StrPrintfA(title, sizeof title, "Text parser substitute string %u:", context->substituteId);
            LogWords(title, context->substituteText, StrLen(context->substituteText));
            LogMsgA(LOG_TYPE_ERROR, "");
        }
        ErrorAssert(text, __FILE__, line);
    }
};

// Every entry point of CParser records its range, so that a failing check can show it and parses never nest.
TextContext* ParseBegin(const CodedString* data, const CodedString* term) {
    TextContext* context = GetContext();
    ASSERT(!context->parserDebugDataStart);
    ASSERT(!context->parserDebugDataTerm);
    ASSERT(data);
    ASSERT(term);
    context->parserDebugDataStart = data;
    context->parserDebugDataTerm = term;
    return context;
}

void ParseEnd(TextContext* context) {
    context->parserDebugDataStart = nullptr;
    context->parserDebugDataTerm = nullptr;
}

bool ValidateSegment(CWalk& walk) {
    for (;;) {
        Item item;
        if (!walk.NextItem(&item)) return false;
        if (item.kind == ITEM_END) return true;
        if (item.kind == ITEM_LITERAL) continue;
        for (;;) {
            Param param;
            if (!walk.NextParam(&param)) return false;
            if (param.kind == PARAM_NONE) break;
            if (param.kind != PARAM_SEGMENT) continue;
            if (!walk.Nest() || !ValidateSegment(walk)) return false;
            --walk.depth;
        }
    }
}

// Walks one valid segment, handing every reference to visit(ref, leaf) after its parameters. True when the
// segment holds a reference.
template <typename Visit> bool RefSegment(CWalk& walk, Visit& visit) {
    bool holdsRef = false;
    for (;;) {
        Item item;
        walk.NextItem(&item);
        if (item.kind == ITEM_END) return holdsRef;
        if (item.kind == ITEM_LITERAL) continue;
        holdsRef = true;
        bool leaf = true;
        for (;;) {
            Param param;
            walk.NextParam(&param);
            if (param.kind == PARAM_NONE) break;
            if (param.kind == PARAM_SEGMENT && RefSegment(walk, visit)) leaf = false;
        }
        visit(item.ref, leaf);
    }
}

// Skips the parameters of a reference; true when one of them holds a reference.
bool ParamsHoldRef(CWalk& walk) {
    auto ignore = [](const Ref&, bool) {};
    bool holdsRef = false;
    for (;;) {
        Param param;
        walk.NextParam(&param);
        if (param.kind == PARAM_NONE) return holdsRef;
        if (param.kind == PARAM_SEGMENT && RefSegment(walk, ignore)) holdsRef = true;
    }
}

struct Resolve {
    TextStringId id;
    const char16_t* text;
    TArray<CodedString>* dest;
    TArray<TextStringId>* idArray;
};

void AddText(TArray<CodedString>* dest, const char16_t* text) {
    AddWords(dest, text, StrLen(text));
}

// Separators and the number agreement are tags for the language fix-ups.
void AddNumber(TArray<CodedString>* dest, uint32_t number) {
    char16_t digits[10];
    unsigned count = 0;
    for (uint32_t rest = number; count == 0 || rest; rest /= 10)
        digits[count++] = (char16_t)(u'0' + rest % 10);
    while (count) {
        dest->Add(digits[--count]);
        if (count && count % 3 == 0) AddText(dest, u"[sep]");
    }
    AddText(dest, number == 1 ? u"[sing]" : u"[plur]");
}

// The slot a placeholder name selects by the hash of the five characters after its "%": 1-6 for "num1%" to
// "num6%", 7-9 for "str1%" to "str3%", else 0.
unsigned PlaceholderSlot(const char16_t* name) {
    static const struct SlotHashes {
        unsigned hash[9];
        SlotHashes() {
            static const char16_t* const s_names[] = {u"num1%", u"num2%", u"num3%", u"num4%", u"num5%",
                                                      u"num6%", u"str1%", u"str2%", u"str3%"};
            for (unsigned slot = 0; slot < arrsize(s_names); ++slot)
                hash[slot] = StrHashI(s_names[slot]);
        }
    } s_slots;
    unsigned hash = StrHashI(name, 5);
    for (unsigned slot = 0; slot < arrsize(s_slots.hash); ++slot) {
        if (s_slots.hash[slot] == hash) return slot + 1;
    }
    return 0;
}

// Writes what the first parameter of the slot shows, if there is one.
void FillSlot(const Resolve& resolve, CWalk walk, const CodedString* paramsEnd, unsigned slot) {
    auto ignore = [](const Ref&, bool) {};
    while (walk.data < paramsEnd) {
        Param param;
        walk.NextParam(&param);
        unsigned paramSlot = param.type <= 9 ? param.type : param.type <= 12 ? param.type - 3 : 0;
        if (param.kind == PARAM_SEGMENT) {
            const CodedString* data = walk.data;
            RefSegment(walk, ignore);
            if (paramSlot != slot) continue;
            // Resolved from the inside out: only literal runs are left.
            while (*data != TERM_INTERMEDIATE) {
                ASSERT(*data == CONCAT_LITERAL);
                for (++data; *data != TERM_INTERMEDIATE; ++data)
                    resolve.dest->Add(*data);
                ++data;
            }
            return;
        }
        if (paramSlot != slot) continue;
        if (param.kind == PARAM_NUMBER)
            AddNumber(resolve.dest, param.value);
        else
            AddWords(resolve.dest, param.runBegin, (unsigned)(param.runEnd - param.runBegin));
        return;
    }
}

// The string's text with its placeholders filled from the parameters that start at the walk's position.
void FillText(const Resolve& resolve, const CWalk& params, const CodedString* paramsEnd) {
    const char16_t* text = resolve.text;
    while (*text) {
        if (*text != u'%') {
            // A character below 10 would end the run early; the decode's final check refuses what stands for it.
            resolve.dest->Add(*text < STRING_CHAR_FIRST ? TEXT_CHAR_SUBSTITUTE : *text);
            ++text;
            continue;
        }
        ++text;
        if (*text == u'%') {
            resolve.dest->Add(u'%');
            ++text;
            continue;
        }
        const char16_t* close = StrChr(text, u'%');
        if (!close) return;
        unsigned slot = PlaceholderSlot(text);
        text = close + 1;
        if (slot) FillSlot(resolve, params, paramsEnd, slot);
    }
}

// Copies one segment, replacing the ready references with the id. *unreplaced: a reference is left in the copy;
// *replaced: a reference was replaced in it.
void ResolveSegment(CWalk& walk, const Resolve& resolve, bool* unreplaced, bool* replaced) {
    TArray<CodedString>* dest = resolve.dest;
    for (;;) {
        Item item;
        walk.NextItem(&item);
        if (item.kind != ITEM_REF) {
            AddWords(dest, item.begin, (unsigned)(walk.data - item.begin));
            if (item.kind == ITEM_END) return;
            continue;
        }
        if (item.ref.id == resolve.id) {
            CWalk params = walk;
            CWalk scan = walk;
            if (!ParamsHoldRef(scan)) {
                walk.data = scan.data;
                dest->Add(CONCAT_LITERAL);
                FillText(resolve, params, walk.data);
                dest->Add(TERM_INTERMEDIATE);
                *replaced = true;
                continue;
            }
        }
        AddWords(dest, item.begin, (unsigned)(item.ref.end - item.begin));
        bool innerUnreplaced = false;
        bool innerReplaced = false;
        for (;;) {
            Param param;
            walk.NextParam(&param);
            if (param.kind == PARAM_NONE) break;
            if (param.kind == PARAM_SEGMENT) {
                dest->Add(*param.begin);
                ResolveSegment(walk, resolve, &innerUnreplaced, &innerReplaced);
            } else {
                AddWords(dest, param.begin, (unsigned)(walk.data - param.begin));
            }
        }
        *unreplaced = true;
        if (!innerUnreplaced && innerReplaced) resolve.idArray->Add(item.ref.id);
    }
}

struct Substitute {
    unsigned first;
    unsigned last;
    TextSubstituteProc callback;
    TArray<CodedString>* dest;
};

void SubstituteSegment(CWalk& walk, const Substitute& substitute) {
    TArray<CodedString>* dest = substitute.dest;
    for (;;) {
        Item item;
        walk.NextItem(&item);
        const CodedString* end = item.kind == ITEM_REF ? item.ref.end : walk.data;
        AddWords(dest, item.begin, (unsigned)(end - item.begin));
        if (item.kind == ITEM_END) return;
        if (item.kind == ITEM_LITERAL) continue;
        for (;;) {
            Param param;
            walk.NextParam(&param);
            if (param.kind == PARAM_NONE) break;
            if (param.kind == PARAM_SEGMENT) {
                dest->Add(*param.begin);
                SubstituteSegment(walk, substitute);
                continue;
            }
            if (param.kind != PARAM_NUMBER || param.type < substitute.first || param.type > substitute.last) {
                AddWords(dest, param.begin, (unsigned)(walk.data - param.begin));
                continue;
            }
            unsigned offset = param.type - substitute.first;
            if (const CodedString* result = substitute.callback(param.value)) {
                dest->Add((CodedString)(WORD_VALUE_BASE + 10 + offset));
                AddWords(dest, result, StrLen(result));
            } else {
                dest->Add((CodedString)(WORD_VALUE_BASE + 7 + offset)); // an empty literal
            }
            dest->Add(TERM_INTERMEDIATE);
        }
    }
}

} // namespace

const CodedString* CParser::Validate(const CodedString* data, const CodedString* term, bool strict) {
    TextContext* context = ParseBegin(data, term);
    CWalk walk(data, term, strict);
    bool valid = ValidateSegment(walk);
    ParseEnd(context);
    return valid ? walk.data : nullptr;
}

void CParser::CollectLeafIds(const CodedString* data, const CodedString* term, TArray<TextStringId>* idArray) {
    TextContext* context = ParseBegin(data, term);
    CWalk walk(data, term, true);
    auto visit = [idArray](const Ref& ref, bool leaf) {
        if (leaf) idArray->Add(ref.id);
    };
    RefSegment(walk, visit);
    ParseEnd(context);
}

uint64_t CParser::FindKey(const CodedString* data, const CodedString* term, TextStringId id) {
    TextContext* context = ParseBegin(data, term);
    CWalk walk(data, term, true);
    // References are visited after their parameters, so the last in reading order is the one starting last.
    const CodedString* last = nullptr;
    uint64_t key = 0;
    auto visit = [&](const Ref& ref, bool) {
        if (ref.id == id && ref.begin > last) {
            last = ref.begin;
            key = ref.key;
        }
    };
    RefSegment(walk, visit);
    ParseEnd(context);
    return key;
}

void CParser::ResolveString(const CodedString* data, const CodedString* term, TextStringId id, const char16_t* text,
                            TArray<CodedString>* dest, TArray<TextStringId>* idArray) {
    TextContext* context = ParseBegin(data, term);
    context->substituteId = id;
    context->substituteText = text;
    CWalk walk(data, term, true);
    bool unreplaced = false;
    bool replaced = false;
    ResolveSegment(walk, {id, text, dest, idArray}, &unreplaced, &replaced);
    context->substituteId = 0;
    context->substituteText = nullptr;
    ParseEnd(context);
}

void IText::SubstituteWalk(const CodedString* data, const CodedString* term, unsigned first, unsigned last,
                           TextSubstituteProc callback, TArray<CodedString>* dest) {
    CWalk walk(data, term, true);
    SubstituteSegment(walk, {first, last, callback, dest});
}
