// Registry values: string and 32-bit number values in keys below two roots, the machine (a store beside the
// executable) and the current user (a store in the user's configuration folder). Key and value names ignore
// ASCII case; '\' separates key levels. Failures read as null keys, empty strings and 0 and are not logged;
// after a failed call OsGetLastError tells why (2 missing, 4 not writable, 5 refused). UI thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HOsRegKey);

// The two roots: fixed values that are never closed.
#define OS_REG_LOCAL_MACHINE ((HOsRegKey)(uintptr_t)0x80000002)
#define OS_REG_CURRENT_USER ((HOsRegKey)(uintptr_t)0x80000001)

enum : unsigned {
    OS_REG_ACCESS_READ = 1,
    OS_REG_ACCESS_WRITE = 2,
    OS_REG_ACCESS_ALL = OS_REG_ACCESS_READ | OS_REG_ACCESS_WRITE,
};

// Set once at start-up: names are then limited to 259 bytes of eight-bit text and strings pass through it.
void OsRegSetAnsiMode(bool ansi);

// Null when the key does not exist, or when write access is asked where the store cannot be written.
HOsRegKey OsRegOpenKey(HOsRegKey key, const char16_t* keyName, unsigned access);
// Creates the key and its missing parents.
HOsRegKey OsRegCreateKey(HOsRegKey key, const char16_t* keyName, unsigned access);
void OsRegClose(HOsRegKey key); // null is ignored
// Refused while the key has sub-keys; its values go with it. Nothing for a null root.
void OsRegDeleteKey(HOsRegKey key, const char16_t* keyName);
void OsRegDeleteValue(HOsRegKey key, const char16_t* value);
// A string value only, terminated at string[chars - 1]; empty when the key is null, the value is missing,
// of another type or does not fit.
void OsRegReadString(HOsRegKey key, const char16_t* value, unsigned chars, char16_t* string);
// 1 and the value for a 32-bit number value; else 0 with *result = 0. A null key returns 0 and leaves *result.
unsigned OsRegReadDword(HOsRegKey key, const char16_t* value, uint32_t* result);
void OsRegWriteString(HOsRegKey key, const char16_t* value, const char16_t* string);
void OsRegWriteDword(HOsRegKey key, const char16_t* value, uint32_t data);
// "Software\<programName>" of the machine, else of the current user; dest empty when neither opens.
void OsRegReadProgramString(const char16_t* programName, const char16_t* valueName, char16_t* dest, unsigned chars);
