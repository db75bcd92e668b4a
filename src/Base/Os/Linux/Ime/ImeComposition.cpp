/*
 * Keeps the edit text in step with the input method and queues a snapshot of it after each change.
 * The range [start, end) marks the piece being composed, so every new composition string replaces
 * the one before it, and a result string collapses the range behind the committed text.
 * OnComposition reads the strings through the manager, ReadRuns adds the Japanese clauses, and
 * ProduceComposition packs text, range and runs into a record. The edit state must already exist,
 * with its terminator in place.
 */
#include "Base/Os/Linux/Ime/ImeLocal.h"
#include "Base/Rtl/Log.h"
#include "Platform/WinMsg/WinMsg.h"

using namespace IIme;

// The text must hold at least its terminator, or the subtraction wraps.
static unsigned TextChars(const ImeEditState* edit) {
    return edit->text.Count() - 1;
}

// The range [start, end) of the edit text, cut to the text (the edit control may report a stale selection).
static void ClampRange(ImeEditState* edit) {
    unsigned chars = TextChars(edit);
    if (edit->start > chars) edit->start = chars;
    if (edit->end > chars) edit->end = chars;
    // An end before the start gives an empty range at start, so the next string is inserted there
    // and removes nothing.
    if (edit->end < edit->start) edit->end = edit->start;
}

// Puts chars characters in place of [start, end) and leaves the range around them. In "abcd" with
// range [1, 3), three new characters change the count from 5 to 6, the tail "d" plus terminator
// goes from 3 to 4, and end becomes 4.
static void Replace(ImeEditState* edit, const char16_t* text, unsigned chars) {
    ClampRange(edit);
    unsigned removed = edit->end - edit->start;
    unsigned oldCount = edit->text.Count();
    unsigned newCount = oldCount - removed + chars;
    // Growing comes before the tail moves, so there is room for it; the cut to the new count has
    // to wait until the tail is in its new place.
    if (newCount > oldCount) edit->text.SetCount(newCount);
    char16_t* data = edit->text.Ptr();
    MemCopy(data + edit->start + chars, data + edit->end, (size_t)(oldCount - edit->end) * sizeof(char16_t));
    if (chars) MemCopy(data + edit->start, text, chars * sizeof(char16_t));
    edit->text.Trunc(newCount);
    edit->end = edit->start + chars;
}

// At most IME_MAX_CHARS characters of a composition string; chars receives their number.
static bool ReadString(HIMC context, uint32_t index, char16_t* buffer, unsigned* chars) {
    const Imm32& imm = Get()->imm;
    *chars = 0;
    if (!imm.getCompositionString) return false;
    // Size and result are in bytes, and a negative result is an error. Zero bytes is a success: an
    // empty composition string then removes the previous one from the text.
    int32_t bytes = imm.getCompositionString(context, index, buffer, IME_MAX_CHARS * sizeof(char16_t));
    if (bytes < 0) return false;
    // The count is the input method's word, not a proof of what it wrote.
    if ((uint32_t)bytes > IME_MAX_CHARS * sizeof(char16_t)) {
        LogMsgA(LOG_TYPE_ERROR, "Ime: composition string %u claims %d bytes", index, bytes);
        return false;
    }
    *chars = (unsigned)bytes / sizeof(char16_t);
    return true;
}

static uint32_t RunAttribute(uint8_t attribute) {
    return attribute <= 5 ? attribute : 6;
}

// Japanese clauses: each run takes the attribute of its first character.
static void ReadRuns(HIMC context, ImeEditState* edit, unsigned chars) {
    // Runs after Replace, because the clause offsets count from the composition and edit->start
    // turns them into text positions. The entry point is known to be present, since ReadString has
    // just used it.
    const Imm32& imm = Get()->imm;
    uint32_t clauses[IME_MAX_RUNS + 1];
    uint8_t attributes[IME_MAX_CHARS];
    int32_t clauseBytes = imm.getCompositionString(context, GCS_COMPCLAUSE, clauses, sizeof clauses);
    int32_t attrBytes = imm.getCompositionString(context, GCS_COMPATTR, attributes, sizeof attributes);
    // Fewer than 8 bytes cannot hold the two boundaries that a single clause needs.
    if (clauseBytes < 8 || attrBytes < 0) return;
    if ((uint32_t)clauseBytes > sizeof clauses || (uint32_t)attrBytes > sizeof attributes) {
        LogMsgA(LOG_TYPE_ERROR, "Ime: %d bytes of clauses or %d of attributes overrun their buffers", clauseBytes,
                attrBytes);
        return;
    }
    // Boundaries are shared by neighbours, so n + 1 of them make n clauses. The words 0, 2, 5 (12
    // bytes) give [0, 2) and [2, 5), which become [10, 12) and [12, 15) when the composition
    // starts at 10.
    unsigned count = (unsigned)clauseBytes / 4 - 1;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t from = clauses[i];
        uint32_t to = clauses[i + 1];
        if (from >= to || to > chars) {
            LogMsgA(LOG_TYPE_ERROR, "Ime: clause %u [%u, %u) outside a composition of %u", i, from, to, chars);
            // One bad clause discards those already added, so the record carries either all runs
            // or none.
            edit->runs.Trunc(0);
            return;
        }
        // A clause starting past the reported attributes gets 0xFF, which RunAttribute maps to 6.
        uint8_t attribute = from < (uint32_t)attrBytes ? attributes[from] : 0xFF;
        edit->runs.Add({edit->start + from, edit->start + to, RunAttribute(attribute)});
    }
}

// A traditional Chinese input method of unknown identity shows its composition as a reading string.
static void QueueCompositionAsReading(const char16_t* text, unsigned chars) {
    // One word per character after a four-word header: 3 characters take (4 + 3) * 4 = 28 bytes,
    // of which the last header word reports 12.
    void* record = NewRecord((IME_READING_HEADER_WORDS + chars) * 4);
    PutWord(record, 0, 1);
    PutWord(record, 1, chars);
    PutWord(record, 2, 0xFFFFFFFF);
    PutWord(record, 3, 4 * chars);
    for (unsigned i = 0; i < chars; ++i)
        PutWord(record, IME_READING_HEADER_WORDS + i, text[i]);
    QueueRecord(WM_APP + 2, record);
}

void IIme::OnComposition(uint32_t flags) {
    ImeState* ime = Get();
    ImeEditState* edit = ime->edit;
    HIMC context = ime->imm.getContext ? ime->imm.getContext(ime->window) : 0;
    if (context) {
        char16_t text[IME_MAX_CHARS];
        unsigned chars;
        // One message can carry both strings. The result goes first, replacing the old
        // composition; collapsing the range to its end then lets the new composition be inserted
        // after the committed text instead of over it.
        if ((flags & GCS_RESULTSTR) && ReadString(context, GCS_RESULTSTR, text, &chars)) {
            Replace(edit, text, chars);
            edit->start = edit->end;
            edit->caret = edit->end;
            edit->composing = 0;
            edit->blockCaret = 0;
            edit->runs.Trunc(0);
        }
        if ((flags & GCS_COMPSTR) && ReadString(context, GCS_COMPSTR, text, &chars)) {
            // The edit text stays untouched here, as the characters are shown in the reading
            // window.
            if (ime->curLang == IME_LANG_CHT && !GetId()->id) {
                QueueCompositionAsReading(text, chars);
            } else {
                Replace(edit, text, chars);
                int32_t cursor = ime->imm.getCompositionString(context, GCS_CURSORPOS, nullptr, 0);
                // A cursor outside the string, or an error, puts the caret at the start of the
                // composition. With start 4 and 3 characters, cursor 2 gives 6 and cursor 7 gives
                // 4.
                edit->caret = edit->start + (cursor > 0 && (unsigned)cursor <= chars ? (unsigned)cursor : 0);
                edit->blockCaret = ime->curLang == IME_LANG_KOR;
                edit->composing = 1;
                edit->runs.Trunc(0);
                if (ime->curLang == IME_LANG_JPN) ReadRuns(context, edit, chars);
            }
        }
        if (ime->imm.releaseContext) ime->imm.releaseContext(ime->window, context);
    }
    // Queued even without a context or a readable string; the record then repeats the current
    // state.
    ProduceComposition();
}

void IIme::OnEndComposition() {
    ImeEditState* edit = Get()->edit;
    // The range collapses at its end, so what was composed stays in the text and the next
    // composition follows it.
    edit->start = edit->end;
    edit->caret = 0;
    edit->composing = 0;
    edit->blockCaret = 0;
    edit->runs.Trunc(0);
    ProduceComposition();
}

// The text length includes the terminator. For "ab" and one run the record takes 32 + 6 + 12 = 50
// bytes.
void IIme::ProduceComposition() {
    ImeEditState* edit = Get()->edit;
    unsigned textBytes = edit->text.Count() * sizeof(char16_t);
    unsigned runCount = edit->runs.Count();
    unsigned runBytes = runCount * 12;
    uint8_t* record = (uint8_t*)NewRecord(IME_RECORD_HEADER_WORDS * 4 + textBytes + runBytes);
    const uint32_t header[IME_RECORD_HEADER_WORDS] = {edit->start,      edit->end, edit->caret, edit->composing,
                                                      edit->blockCaret, runCount,  textBytes,   runBytes};
    for (unsigned i = 0; i < IME_RECORD_HEADER_WORDS; ++i)
        PutWord(record, i, header[i]);
    uint8_t* text = record + IME_RECORD_HEADER_WORDS * 4;
    for (unsigned i = 0; i < edit->text.Count(); ++i) {
        text[2 * i] = (uint8_t)edit->text[i];
        text[2 * i + 1] = (uint8_t)(edit->text[i] >> 8);
    }
    // No padding follows the text, so the runs may begin off a word boundary, at byte 38 for "ab".
    uint8_t* runs = text + textBytes;
    for (unsigned i = 0; i < runCount; ++i) {
        PutWord(runs, 3 * i, edit->runs[i].start);
        PutWord(runs, 3 * i + 1, edit->runs[i].end);
        PutWord(runs, 3 * i + 2, edit->runs[i].attribute);
    }
    QueueRecord(WM_APP + 5, record);
}
