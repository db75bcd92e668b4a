// The stored-credential file: whatever it holds, reading it stays inside the file and gives either a damaged
// file or a record whose name is terminated and whose blob fits, which writes back to the same file.
// Input: the file "credentials/Vandrel".
#include <cstdint>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzFile.h"
#include "Platform/Credentials/Cred.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_set =
        (CredSetFolderForTest(FuzzFolder().PathW()), mkdir(FuzzFolder().File("credentials").c_str(), 0700) == 0);
    if (!s_set || size > (1u << 14)) return 0;
    FuzzWriteFile("credentials/Vandrel", data, size);
    CredRecord* record = nullptr;
    unsigned error = CredRead(u"Vandrel", &record);
    if (error) {
        if (error != EBADMSG || record) abort();
        return 0;
    }
    unsigned chars = 0;
    while (chars < CRED_MAX_USER_CHARS && record->userName[chars])
        ++chars;
    if (chars == CRED_MAX_USER_CHARS || record->blobBytes > CRED_MAX_BLOB_BYTES) abort();
    // Written back, the file is what was read, unless the name held a terminator of its own.
    if (CredWrite(u"Vandrel", record->userName, record->blob, record->blobBytes)) abort();
    std::ifstream file(FuzzFolder().File("credentials/Vandrel"), std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    bool nameWhole = size >= 2 && (unsigned)(data[0] | data[1] << 8) == chars;
    if (nameWhole && (written.size() != size || memcmp(written.data(), data, size))) abort();
    CredFree(record);
    return 0;
}
