// Coded text: zero-terminated strings of 16-bit words that name strings of the per-language string files by id,
// with their parameters, so that a text can be kept and sent without its language. The encoders build them,
// TextValidateCoded checks those that come from servers, and TextDecode turns one into language text once the
// string files it needs are in memory. Every call works on the calling thread's text context.
#pragma once
#include <cstdint>

template <typename T> class TArray;

using CodedString = char16_t; // one word of a coded string
using TextStringId = uint32_t;

constexpr unsigned LANGUAGES = 18; // text languages 0 (English) to 17

// A parameter list is a run of (type, value) pairs ended by type 0. Types 1-6 and 13-15 take an unsigned
// number, 7-9 a zero-terminated text (characters from 10 up), 10-12 a coded string. The scratch strings
// returned below stay valid until the thread's next TextBuffersTrim.
const CodedString* TextEncodeId(TextStringId id);
const CodedString* TextEncode(TextStringId id, ...);
// Whether a text may be a text parameter: a server's text is checked before it is one.
bool TextIsLiteral(const char16_t* text);
// The caller's buffer is emptied; its count then includes the final word.
const CodedString* TextEncodeIdTo(TArray<CodedString>* buffer, TextStringId id);
const CodedString* TextEncodeTo(TArray<CodedString>* buffer, TextStringId id, ...);
// The first string reference of the coded string (with its key) and new parameters.
const CodedString* TextEncodeWithParams(const CodedString* codedString, ...);
// A coded string whose numeric parameters of types firstType to lastType are replaced by what the callback
// makes of their numbers: a coded string, or null for an empty text. Never an invalid string: an invalid result
// becomes the coded string of id 0.
using TextSubstituteProc = const CodedString* (*)(uint32_t number);
const CodedString* TextSubstituteParams(const CodedString* codedString, unsigned firstType, unsigned lastType,
                                        TextSubstituteProc callback);
// Appends to the coded string in the buffer (an empty buffer takes no join word).
const CodedString* TextAppendIdTo(TArray<CodedString>* buffer, TextStringId id);
const CodedString* TextAppendTo(TArray<CodedString>* buffer, TextStringId id, ...);
const CodedString* TextAppendCodedTo(TArray<CodedString>* buffer, const CodedString* codedString);
// The existing coded string (which may be empty) followed by another.
const CodedString* TextConcatCoded(const CodedString* existing, const CodedString* codedString);
const CodedString* TextConcatId(const CodedString* existing, TextStringId id);
const CodedString* TextConcat(const CodedString* existing, TextStringId id, ...);
// Recycles the thread's scratch strings (once per frame), keeping at most 16 buffers.
void TextBuffersTrim();

// The string ids that may not be encoded without a key: one bit per id (bit id % 8 of byte id / 8). The bitmap
// is kept, not copied; the count never changes once set.
void TextSetEncryptedMask(unsigned stringCount, const uint8_t* bitmap);
// The check for coded strings that come from a server: false for anything the decoder could not take.
bool TextValidateCoded(const CodedString* codedString);

// Requests a missing archive file; called once per file.
using TextDownloadProc = void (*)(uint32_t fileId);
void TextSetDownloadFunc(TextDownloadProc downloadFunc, unsigned stringsPerFile);
// File i of the language holds the strings i * stringsPerFile and on; names are archive file-id paths or
// loose file paths, copied. Once per language, after TextSetDownloadFunc.
void TextSetLanguageFiles(unsigned language, unsigned fileCount, const char16_t* const* fileNames);
// Advances the cache clock, drops strings unused for a minute, polls the files being waited for and delivers
// the decodes whose strings are present. Called every frame.
void TextCacheUpdate(unsigned elapsedMs);
void TextSetLanguage(unsigned language);
unsigned TextGetLanguage();
void TextSetGender(unsigned gender); // 1 selects female forms

// Called once with the finished text, which is valid only during the call: inside TextDecode when every string
// is in memory, else inside a later TextCacheUpdate.
using TextDecodeProc = void (*)(void* param, const char16_t* text);
struct TextDecodeRequest;
// Identifies the decode while it is pending.
using HTextDecode = const TextDecodeRequest*;
HTextDecode TextDecode(const CodedString* codedString, TextDecodeProc resultFunc, void* param);
// Every pending decode with exactly this function and parameter calls nothing any more.
void TextDecodeCancel(TextDecodeProc resultFunc, void* param);
