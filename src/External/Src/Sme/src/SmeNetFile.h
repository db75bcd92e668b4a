// A sound whose name is a URL reads through a network file: one HTTP/1.1 GET that follows redirects, takes
// chunked bodies, and pulls the ICY metadata blocks of shoutcast streams out of the audio so that their stream
// titles become tags. It cannot seek backwards, and its length is unknown until a Content-Length arrives.
#pragma once
#include <cstdint>

#include "SmeFile.h"
#include "SmeOs.h"

enum : int {
    SME_NET_SERVER_UNKNOWN = -1,
    SME_NET_SERVER_HTTP = 1,
    SME_NET_SERVER_ICY = 2,
    SME_NET_SERVER_ICECAST = 3,
};

// The codec type a network file suggests for its data.
enum : int {
    SME_NET_HINT_NONE = 0,
    SME_NET_HINT_OGG = 3,
    SME_NET_HINT_MP3 = 4,
};

constexpr uint32_t SME_NET_METADATA_BYTES = 4081; // 255 × 16 and a terminator

class SmeNetFile : public SmeFile {
public:
    ~SmeNetFile() override;
    // The tags gathered since the last call, moved onto the list handed out, which only the reader touches.
    SmeResult GetTags(SmeTagList** list) override;
    // "http://" names; "mms://" answers 78 and "https://" 25, since there is no TLS here.
    SmeResult DeviceOpen(const void* name, uint32_t* size) override;
    SmeResult DeviceClose() override;
    SmeResult DeviceRead(void* buffer, uint32_t bytes, uint32_t* read) override;
    // Forward only, by reading on.
    SmeResult DeviceSeek(uint32_t position) override;
    SmeResult DeviceCancel() override;

    int socket = -1;
    int serverKind = SME_NET_SERVER_UNKNOWN;
    int httpStatus = 0;
    uint32_t metadataInterval = 0;
    uint32_t metadataLeft = 0;
    char* metadata = nullptr;
    int codecHint = SME_NET_HINT_NONE;
    bool chunked = false;
    bool chunkSeen = false; // a chunk's data end with a line end that the next chunk's size line follows
    bool lastChunk = false;
    uint32_t chunkLeft = 0;
    uint32_t received = 0;
    uint32_t contentLength = SME_FILE_LENGTH_UNKNOWN;

private:
    SmeResult HttpOpen(const char* host, int port, const char* path, const char* authorization);
    SmeResult ReadHeaders(const char* path, uint32_t deadline);
    SmeResult ReadMetadata();
    void AddTag(int kind, const char* name, const char* text, uint32_t length, bool unique);

    SmeCriticalSection tagLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}; // the file thread adds, the reader takes
    SmeTagList* gathered = nullptr;                                        // under tagLock
    SmeTagList* handedOut = nullptr;
};
