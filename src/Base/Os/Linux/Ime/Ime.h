// The input-method layer: composition, candidate lists and reading strings of Chinese, Japanese and Korean input
// methods become input records in the OS input queue, so the game draws them itself. Under it is the classic
// input-method manager or the text services framework. Window thread only.
#pragma once
#include <cstdint>

#include "Base/Os/OsInput.h"

// Language of the active keyboard layout.
enum : uint32_t {
    IME_LANG_NONE = 0,
    IME_LANG_KOR = 1,
    IME_LANG_CHT = 2,
    IME_LANG_CHS = 3,
    IME_LANG_JPN = 4,
};

// Types of the input records this layer produces; the payload (a record below) is freed by the consumer with
// MemFree.
enum : uint32_t {
    IME_INPUT_CANDIDATES_CHANGED = 5, // ImeCandidateRecord
    IME_INPUT_CANDIDATES_OPENED = 6,  // ImeCandidateRecord
    IME_INPUT_CANDIDATES_CLOSED = 7,
    IME_INPUT_STATE = 9,    // code = state word, flags = language
    IME_INPUT_READING = 10, // ImeReadingRecord
    IME_INPUT_READING_CLOSED = 11,
    IME_INPUT_SELECTION = 12,   // x = caret, code = start, flags = end
    IME_INPUT_COMPOSITION = 13, // ImeCompositionRecord
};

// The payloads are u32 words (little-endian) followed by their data; ImeRecordWord reads word n.
// ImeCompositionRecord: {start, end, caret, composing, block caret, run count, text bytes, run bytes}, the whole
// edit text (UTF-16 with its terminator), then the runs {start, end, attribute}.
// ImeCandidateRecord (IME_CANDIDATE_RECORD_BYTES): {candidate-list flag, total candidates, vertical flag,
// selection (-1 none), page start, page size, strings present, string bytes}, then the page's candidates,
// zero-terminated UTF-16, at most 255 characters each.
// ImeReadingRecord: {vertical 0 or horizontal 1, characters, highlight index (-1 none), bytes}, then one u32 per
// character holding its UTF-16 code.
constexpr unsigned IME_RECORD_HEADER_WORDS = 8;
constexpr unsigned IME_READING_HEADER_WORDS = 4;
constexpr unsigned IME_CANDIDATE_RECORD_BYTES = 5152;
constexpr unsigned IME_MAX_CANDIDATES = 10;
constexpr unsigned IME_MAX_CHARS = 255;
constexpr unsigned IME_MAX_RUNS = 256;

uint32_t ImeRecordWord(const void* record, unsigned index);

void ImeInitialize();
void ImeAttachWindow(uint32_t window);
void ImeShutdown(uint32_t window);
void ImeEnable(uint32_t window);
void ImeDisable(uint32_t window);
void ImeCloseCandidates(uint32_t window, uint32_t index);
void ImeSelectCandidate(uint32_t window, uint32_t index, uint32_t candidate);
void ImeSetCandidatePage(uint32_t window, uint32_t index, uint32_t firstCandidate);
void ImeCancelComposition(uint32_t window);
void ImeCompleteComposition(uint32_t window);
void ImeCandidatePageDown();
void ImeCandidatePageUp();
// The game draws candidates and reading (on) or the input method its own windows.
void ImeSetUiLess(bool on);

// Non-zero: the window procedure must not pass the message on.
int ImeFilterMessage(const OsInputMsg& msg);
// Tells whether the fetched message is an input-method hotkey.
void ImeGetMessage(const OsInputMsg& msg, bool* isHotkey);
bool ImeTranslateMessage(const OsInputMsg& msg, OsInputEvent* osMsg);
bool ImeTranslateAppMessage(const OsInputMsg& msg, OsInputEvent* osMsg);
void ImeActivateApp();
void ImeDeactivateApp();
void ImeSetText(const char16_t* text, unsigned chars);
void ImeSetTextRect(int left, int top, int right, int bottom);
void ImeSetSelection(int caret, int from, int to);
