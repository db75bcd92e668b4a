// Handles: opaque pointers to records of one process-wide table, each naming a reference-counted object, a
// type name for diagnostics and a 32-bit access key that every user presents, so that a handle of one kind
// passed where another is expected, or a handle used after its close, ends the program at once.
#pragma once
#include <cstddef>
#include <cstdint>

// Base of every object reachable through a handle; each handle holds one reference and the last handle
// closed destroys the object. Allocated with new (__FILE__, __LINE__) so that the heap records the caller.
class HandleObject {
public:
    HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
    virtual ~HandleObject();

    static void* operator new(size_t bytes, const char* file, int line);
    static void operator delete(void* block);
    static void operator delete(void* block, const char* file, int line);

    // References that owners hold beside the handles (an object naming another); the last release, by a
    // handle close or here, destroys the object.
    void AddRef();
    void Release();
    int32_t GetRefCount() const { return __atomic_load_n(&m_refCount, __ATOMIC_SEQ_CST); }

private:
    // Changed only atomically (std::atomic_ref in Handle.cpp): a plain member keeps <atomic>, and the <string> it
    // pulls in, out of every file that includes this header.
    int32_t m_refCount = 0;
};

// A typed handle: a distinct pointer type per kind, which the handle calls take as any handle.
#define DECLARE_HANDLE(name)                                                                                           \
    struct name##__;                                                                                                   \
    using name = name##__*

// The four-character code spelled by the key's bytes, most significant first: "file" is 0x66696C65.
constexpr uint32_t HandleKey(const char (&code)[5]) {
    return (uint32_t)(uint8_t)code[0] << 24 | (uint32_t)(uint8_t)code[1] << 16 | (uint32_t)(uint8_t)code[2] << 8 |
           (uint32_t)(uint8_t)code[3];
}
constexpr uint32_t HANDLE_KEY_UNCHECKED = 0; // a record with this key accepts any key

// The close procedure learns that a handle went away; the duplicate procedure gets the old and new handle.
using HandleCloseProc = void (*)(void* handle);
using HandleDupProc = void (*)(void* oldHandle, void* newHandle);

void* HandleCreate(HandleObject* object, const char* typeName, uint32_t accessKey, HandleCloseProc closeProc,
                   HandleDupProc dupProc);
HandleObject* HandleGetObject(const void* handle, uint32_t accessKey); // null for a null handle
void HandleClose(void* handle);
void HandleCloseSafe(void* handle); // null is ignored
void* HandleDuplicate(void* handle);
