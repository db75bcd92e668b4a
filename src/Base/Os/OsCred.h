// The saved login of the product (target "Vandrel"), kept in a store that only its user can read, and the
// wiping of buffers that held a password. UI thread.
#pragma once

// Both texts are valid only during the callback.
struct OsCredLogin {
    const char16_t* userName;
    const char16_t* password;
};

// login is null when there is no usable saved login.
using OsCredReadProc = void (*)(const OsCredLogin* login, void* userData);
// result 1 on success, else 0.
using OsCredResultProc = void (*)(unsigned result, void* userData);

// Without a callback it only reads.
void OsCredRead(OsCredReadProc proc, void* userData);
// Replaces an older saved login. With a callback the result goes there and 0 is returned.
unsigned OsCredWrite(const char16_t* userName, const char16_t* password, OsCredResultProc proc, void* userData);
unsigned OsCredDelete(OsCredResultProc proc, void* userData);

// Clears every byte in a way that the compiler may not drop.
void OsZeroSecure(void* buffer, unsigned bytes);
