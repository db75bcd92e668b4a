// What tests may set on the web layer before GcWebOpen.
#pragma once

namespace IGcWeb {
struct Settings {
    unsigned timeoutMs;    // of a whole request
    unsigned maxBodyBytes; // a longer answer fails the request
    const char* caFile;    // null: the system's certificate store
};
extern Settings settings;
} // namespace IGcWeb
