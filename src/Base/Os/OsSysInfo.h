// The machine described to crash reports and to the servers, the language and region of the user's locale,
// and the identity services (computer name, user name, new GUIDs).
#pragma once
#include <cstdint>

enum : unsigned {
    OS_CPU_FEATURE_3DNOW = 0x1,  // AuthenticAMD with extended leaf 0x80000001 EDX bit 31
    OS_CPU_FEATURE_CMOV = 0x2,   // leaf 1 EDX bit 15
    OS_CPU_FEATURE_EST = 0x4,    // leaf 1 ECX bit 7
    OS_CPU_FEATURE_HTT = 0x8,    // leaf 1 EDX bit 28
    OS_CPU_FEATURE_MMX = 0x10,   // leaf 1 EDX bit 23
    OS_CPU_FEATURE_PSN = 0x20,   // leaf 1 EDX bit 18
    OS_CPU_FEATURE_SSE = 0x40,   // leaf 1 EDX bit 25
    OS_CPU_FEATURE_SSE2 = 0x80,  // leaf 1 EDX bit 26
    OS_CPU_FEATURE_SSE3 = 0x100, // leaf 1 ECX bit 0
    OS_CPU_FEATURE_TSC = 0x200,  // leaf 1 EDX bit 4
};

constexpr uint8_t OS_SYSTEM_INFO_VERSION = 3;
constexpr uint16_t OS_DIRECTX_LEVEL_9 = 0x9020; // the Direct3D 9 stand-in is always present

// 180 bytes in natural alignment: two pad bytes follow osMinor and two follow directXLevel. Texts are
// terminated within their fields, except the vendor.
struct OsSystemInfo {
    uint8_t version; // OS_SYSTEM_INFO_VERSION
    uint8_t reserved;
    uint16_t size; // sizeof(OsSystemInfo)
    uint16_t processors;
    uint16_t cpuFeatures;  // OS_CPU_FEATURE_ bits
    uint16_t cpuClockMhz;  // measured; 0 without a time-stamp counter
    uint16_t cpuSignature; // family bits 8-11, model 4-7, stepping 0-3
    char cpuVendor[12];
    uint8_t osMajor;
    uint8_t osMinor;
    uint32_t osBuild;
    uint32_t memoryMb; // physical
    uint16_t directXLevel;
    uint32_t adapterValue2;
    uint32_t adapterValue1;
    uint32_t videoMemoryMb;
    char adapterDescription[64];
    char adapterText2[20];
    char soundDeviceName[24];
    char soundOutputName[16];
    uint32_t soundWord; // c | ((a | b << 12) << 4) of OsSetSoundInfo
};
static_assert(sizeof(OsSystemInfo) == 180);

// What the graphics back end tells about its adapter (92 bytes).
struct OsGraphicsInfo {
    uint32_t value1;
    uint32_t value2;
    uint32_t videoMemoryMb;
    char description[64];
    char text[16];
};
static_assert(sizeof(OsGraphicsInfo) == 92);

// Blocks at least 100 ms to measure the processor clock.
void OsGetSystemInfo(OsSystemInfo* info);
// Everything but the measured clock (left 0), without blocking or logging: what a crash report reads.
void OsGetSystemInfoNoClock(OsSystemInfo* info);
void OsSetGraphicsInfo(const OsGraphicsInfo* info);
// Names are cut to 24 and 16 bytes.
void OsSetSoundInfo(const char* deviceName, const char* outputName, unsigned a, unsigned b, unsigned c);
// The kernel release from uname ("6.1.0-18-amd64"), which the report carries beside the OS version 10.0.
void OsGetKernelRelease(char* dst, unsigned chars);
// The distribution's name ("Debian GNU/Linux 12 (bookworm)"), "Linux" when it does not say.
void OsGetOsName(char* dst, unsigned chars);
// The processor's brand string, else its vendor.
void OsGetCpuBrand(char* dst, unsigned chars);

// From the first of LC_ALL, LC_MESSAGES and LANG that is set; English when none names a known language.
// Class of the locale's Windows code page: 1252 -> 1, 949 -> 2, 950 -> 3, 936 -> 4, 932 -> 5, 1250 -> 6,
// 1251 -> 7, any other -> 0.
unsigned OsGetCodePageLanguage();
unsigned OsGetUserLanguage(); // language id: 0 English, 1 Korean ... 10 Russian
int OsGetRegionCode();        // country code 1 or 2 -> 0, 82 -> 1, else -1

// Both empty when the name cannot be read.
void OsGetComputerName(unsigned chars, char16_t* dst);
void OsGetUserName(unsigned chars, char16_t* dst);
// 16 bytes; false with the bytes cleared when no random bytes can be had.
bool OsCreateGuid(void* guid);
// Bytes of the OS's random source; false with the bytes cleared when it gives none.
bool OsGetRandomBytes(void* buffer, unsigned bytes);
