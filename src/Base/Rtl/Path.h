// Portable path helpers built on PathSplit and PathMake, and the constants that identify the program.
// Every helper takes (destination, destination size in characters, sources ...), always terminates,
// cuts silently, and accepts a destination that is also one of its sources.
#pragma once

constexpr unsigned MAX_PATH = 260;      // a whole path, terminator included
constexpr unsigned MAX_PATH_PART = 256; // a drive, directory, file name or extension

// Names of content files as cache keys: ASCII case folded and both slashes alike; the names stay as given.
unsigned PathKeyHash(const char16_t* name);
bool PathKeyEqual(const char16_t* a, const char16_t* b);

// dir and fname joined with one separator, whether or not dir ends in one.
void PathAddFilename(char16_t* dst, unsigned dstChars, const char16_t* src, const char16_t* fname);
// The folder of the program's executable, ending in a separator.
void PathGetProgramDir(char16_t* dst, unsigned dstChars);
void PathGetFilename(char16_t* dst, unsigned dstChars, const char16_t* src);     // name and extension
void PathRemoveExtension(char16_t* dst, unsigned dstChars, const char16_t* src); // folder and name
void PathRemoveFilename(char16_t* dst, unsigned dstChars, const char16_t* src);  // folder only
// ext may lack its dot; it must not be the destination.
void PathSetExtension(char16_t* dst, unsigned dstChars, const char16_t* src, const char16_t* ext);
// src unchanged when it already has an extension.
void PathSetDefaultExtension(char16_t* dst, unsigned dstChars, const char16_t* src, const char16_t* ext);

const char16_t* ProductGetCode(); // "vd1"
const char* ProductGetCodeA();
const char16_t* ProductGetAbbrev(); // base name of the log, the snapshot marker and other files
const char16_t* ProductGetName();
unsigned ProductGetId();
unsigned BuildGetNumber();
