/*
 * Reads a sound from an HTTP or ICY server as a file that only moves forward. DeviceOpen parses
 * the address; HttpOpen sends the request, follows redirects and leaves the socket at the headers,
 * from which ReadHeaders learns length, chunking, metadata interval, tags and codec hint.
 * DeviceRead then hands out body bytes, using countdown members to know when a chunk size or a
 * metadata block is due, and DeviceSeek skips ahead by calling it. Tags are gathered under tagLock
 * and handed out in a separate list.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SmeMemory.h"
#include "SmeNet.h"
#include "SmeNetFile.h"
#include "SmeString.h"
#include "SmeTag.h"

namespace {

constexpr int MAX_REDIRECTS = 16;
constexpr uint32_t LINE_BYTES = 4096;
constexpr uint32_t AUTH_BYTES = 4096;
constexpr int NAME_CHARS = 255; // host and path must be shorter
constexpr uint32_t URL_BYTES = 8192;
// A response's header lines together; a server that sends more is broken.
constexpr uint32_t HEADER_LIMIT = 65536;
// From the first connection to the last header of the answer, redirects included: a server that trickles ends too.
constexpr uint32_t HEADER_MS = 3 * SME_NET_TIMEOUT_MS;
constexpr uint32_t RECEIVE_PIECE = 4096;
constexpr uint32_t SKIP_PIECE = 16384;

enum Scheme { SCHEME_HTTP, SCHEME_HTTPS, SCHEME_MMS, SCHEME_NONE };

struct Url {
    Scheme scheme = SCHEME_NONE;
    char host[NAME_CHARS + 1] = {};
    int port = 80;
    char path[NAME_CHARS + 1] = {};
    char authorization[AUTH_BYTES + 1] = {}; // Base64 of the user information; empty without
};

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (SmeCharLower(*text) != SmeCharLower(*prefix)) return false;
    return true;
}

bool EndsWithNoCase(const char* text, const char* suffix) {
    const size_t length = std::strlen(text), suffixLength = std::strlen(suffix);
    return length >= suffixLength && StartsWithNoCase(text + length - suffixLength, suffix);
}

// The scheme and the characters it takes.
Scheme SchemeOf(const char* url, int* chars) {
    static const struct {
        const char* prefix;
        Scheme scheme;
    } SCHEMES[] = {{"http://", SCHEME_HTTP},     {"http:\\\\", SCHEME_HTTP}, {"https://", SCHEME_HTTPS},
                   {"https:\\\\", SCHEME_HTTPS}, {"mms://", SCHEME_MMS},     {"mms:\\\\", SCHEME_MMS}};
    for (const auto& s : SCHEMES) {
        if (StartsWithNoCase(url, s.prefix)) {
            *chars = (int)std::strlen(s.prefix);
            return s.scheme;
        }
    }
    return SCHEME_NONE;
}

// Three bytes become four characters, and = fills a short last group: a:b gives YTpi, a: gives
// YTo=. The room includes the terminator, so five characters need 9 bytes.
bool Base64(const char* text, size_t length, char* out, size_t room) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if ((length + 2) / 3 * 4 + 1 > room) return false;
    size_t o = 0;
    for (size_t i = 0; i < length; i += 3) {
        const uint32_t b0 = (unsigned char)text[i];
        const uint32_t b1 = i + 1 < length ? (unsigned char)text[i + 1] : 0;
        const uint32_t b2 = i + 2 < length ? (unsigned char)text[i + 2] : 0;
        const uint32_t triple = b0 << 16 | b1 << 8 | b2;
        out[o++] = ALPHABET[triple >> 18 & 63];
        out[o++] = ALPHABET[triple >> 12 & 63];
        out[o++] = i + 1 < length ? ALPHABET[triple >> 6 & 63] : '=';
        out[o++] = i + 2 < length ? ALPHABET[triple & 63] : '=';
    }
    out[o] = 0;
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Cuts the text from left to right. After the scheme, host:8080/a.mp3 gives host, port 8080 and
// path /a.mp3; a bare host gives port 80 and path /. The host may come out empty, which HttpOpen
// relies on for a Location such as /path.
SmeResult ParseUrl(const char* text, Url* url) {
    int chars = 0;
    url->scheme = SchemeOf(text, &chars);
    if (url->scheme == SCHEME_NONE) return SME_ERR_INVALID_PARAM;
    const char* at = text + chars;
    const char* slash = std::strchr(at, '/');
    const char* user = std::strchr(at, '@');
    // An @ behind the first slash belongs to the path, not to user information.
    if (user && (!slash || user < slash)) {
        if (!Base64(at, (size_t)(user - at), url->authorization, sizeof url->authorization))
            return SME_ERR_INVALID_PARAM;
        at = user + 1;
    }
    const size_t hostChars = std::strcspn(at, ":/");
    if (hostChars >= NAME_CHARS) return SME_ERR_INVALID_PARAM;
    std::memcpy(url->host, at, hostChars);
    url->host[hostChars] = 0;
    at += hostChars;
    url->port = 80;
    if (*at == ':') {
        ++at;
        const size_t digits = std::strspn(at, "0123456789");
        // Five digits at most keep atoi within an int; 70000 passes here and is refused by the
        // range check below.
        if (digits == 0 || digits > 5) return SME_ERR_INVALID_PARAM;
        url->port = std::atoi(at);
        if (url->port > 65535) return SME_ERR_INVALID_PARAM;
        at += digits;
    }
    size_t pathChars = std::strlen(at);
    while (pathChars > 0 && IsBlank(at[pathChars - 1]))
        --pathChars;
    if (pathChars == 0 || IsBlank(at[0])) {
        std::strcpy(url->path, "/");
        return SME_OK;
    }
    if (pathChars >= NAME_CHARS) return SME_ERR_INVALID_PARAM;
    std::memcpy(url->path, at, pathChars);
    url->path[pathChars] = 0;
    return SME_OK;
}

// 200 is the only success. 502 gives the server error, while codes without a case, such as 206 or
// 506, give the general SME_ERR_HTTP.
SmeResult StatusResult(int status) {
    switch (status) {
    case 200: return SME_OK;
    case 401:
    case 403: return SME_ERR_HTTP_ACCESS;
    case 404: return SME_ERR_FILE_NOT_FOUND;
    case 407: return SME_ERR_HTTP_PROXY_AUTH;
    case 408: return SME_ERR_HTTP_TIMEOUT;
    default: return status >= 500 && status <= 505 ? SME_ERR_HTTP_SERVER_ERROR : SME_ERR_HTTP;
    }
}

// HEADER_MS from now: how long the lines of an answer's head, or of a chunk's, may take.
uint32_t LineDeadline() {
    uint32_t now = 0;
    SmeOsTimeGetMs(&now);
    return now + HEADER_MS;
}

bool SameServer(const Url& a, const Url& b) {
    return a.port == b.port && StartsWithNoCase(a.host, b.host) && std::strlen(a.host) == std::strlen(b.host);
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307;
}

// The value after a header's name, leading blanks skipped; null when the line is another header.
const char* ValueOf(const char* line, const char* name) {
    const size_t length = std::strlen(name);
    if (std::strncmp(line, name, length) != 0) return nullptr;
    line += length;
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

// The value of `key` in ICY metadata: to the next ';' (or the block's end) without its closing quote.
const char* MetadataValue(const char* text, const char* key, size_t* length) {
    // In StreamTitle='A - B'; the key StreamTitle=' gives A - B with length 5. The result points
    // into the text and is not terminated there, so callers must use the length.
    const char* value = std::strstr(text, key);
    if (!value) return nullptr;
    value += std::strlen(key);
    const char* end = std::strchr(value, ';');
    if (!end) end = value + std::strlen(value);
    if (end > value && end[-1] == '\'') --end;
    *length = (size_t)(end - value);
    return value;
}

} // namespace

// A list from GetTags must not be used after this. Socket and metadata buffer are released by
// DeviceClose instead.
SmeNetFile::~SmeNetFile() {
    if (gathered) gathered->Free();
    if (handedOut) handedOut->Free();
}

void SmeNetFile::AddTag(int kind, const char* name, const char* text, uint32_t length, bool unique) {
    SmeCriticalSectionScope hold(&tagLock);
    // When the list cannot be made the tag is dropped, so a lack of memory costs the tag and not
    // the stream.
    if (!gathered && SmeTagList::Create(&gathered) != SME_OK) return;
    gathered->Add(kind, name, text, length, SME_TAG_DATA_TEXT, unique);
}

SmeResult SmeNetFile::GetTags(SmeTagList** list) {
    if (!list) return SME_ERR_INVALID_PARAM;
    *list = nullptr;
    if (!handedOut && SmeTagList::Create(&handedOut) != SME_OK) return SME_ERR_MEMORY;
    {
        // Reading adds to gathered alone, so the caller can walk handedOut without the lock; new
        // tags reach it only through the merge of a later call.
        SmeCriticalSectionScope hold(&tagLock);
        if (gathered) handedOut->Merge(gathered);
    }
    *list = handedOut;
    return SME_OK;
}

SmeResult SmeNetFile::DeviceOpen(const void* name, uint32_t* size) {
    *size = SME_FILE_LENGTH_UNKNOWN;
    flags &= ~SME_FILE_SEEKABLE;
    if (!name) return SME_ERR_INVALID_PARAM;
    // 16-bit names are ASCII for a URL.
    char text[URL_BYTES];
    size_t length = 0;
    const bool wide = flags & SME_FILE_WIDE_NAME;
    for (;; ++length) {
        if (length == URL_BYTES) return SME_ERR_INVALID_PARAM;
        const uint32_t c = wide ? ((const char16_t*)name)[length] : ((const unsigned char*)name)[length];
        // Replacing matters here: 0x0100 cut to 8 bits would be 0 and end the address early.
        text[length] = (char)(c < 0x80 ? c : '?');
        if (!c) break;
    }
    Url url;
    SmeResult result = ParseUrl(text, &url);
    if (result != SME_OK) return result;
    if (url.scheme == SCHEME_MMS) return SME_ERR_UNSUPPORTED_CALL;
    // Fetching an https address as plain HTTP on port 80 would send its request in clear text where the owner
    // asked for encryption; without TLS here, such an address is not one this file can open.
    if (url.scheme == SCHEME_HTTPS) return SME_ERR_INVALID_PARAM;
    // Clears what an earlier open could have left, since ReadHeaders sets only what the headers
    // mention and serverKind keeps the first kind it is given.
    serverKind = SME_NET_SERVER_UNKNOWN;
    metadataInterval = metadataLeft = chunkLeft = received = 0;
    contentLength = SME_FILE_LENGTH_UNKNOWN;
    chunked = chunkSeen = lastChunk = false;
    result = HttpOpen(url.host, url.port, url.path, url.authorization[0] ? url.authorization : nullptr);
    if (result != SME_OK) {
        // HttpOpen can fail with the socket and the metadata buffer still in place; this releases
        // both.
        DeviceClose();
        return result;
    }
    *size = contentLength;
    return SME_OK;
}

// One turn of the loop is one request. The first answer that is not a redirect ends it with only
// the status line consumed, so ReadHeaders goes on with the first header on the same socket.
SmeResult SmeNetFile::HttpOpen(const char* host, int port, const char* path, const char* authorization) {
    Url current;
    std::snprintf(current.host, sizeof current.host, "%s", host);
    std::snprintf(current.path, sizeof current.path, "%s", path);
    current.port = port;
    // The user information is for the server it names; a redirect to another one goes without.
    const Url origin = current;
    const uint32_t deadline = LineDeadline();
    // Holds the longest request: up to 4096 characters of Base64, a path and a host of at most 254
    // each, and the fixed text. The appends below rely on this size; the same buffer then takes
    // the answer's lines.
    char* line = (char*)SME_MEM_ALLOC(LINE_BYTES + AUTH_BYTES + 2 * NAME_CHARS + 256);
    if (!line) return SME_ERR_MEMORY;
    SmeResult result = SME_OK;
    for (int redirects = 0;; ++redirects) {
        // The deadline covers the whole open: a redirect after it goes nowhere.
        uint32_t now = 0;
        SmeOsTimeGetMs(&now);
        // The signed difference survives the wrap of the millisecond counter: deadline 0xFFFFFFF0
        // and time 5 give 21, which counts as reached.
        if ((int32_t)(now - deadline) >= 0) {
            result = SME_ERR_HTTP_TIMEOUT;
            break;
        }
        result = SmeNetConnect(current.host, current.port, &socket, deadline);
        if (result != SME_OK) break;
        int n = std::snprintf(line, LINE_BYTES + AUTH_BYTES + 2 * NAME_CHARS + 256,
                              "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: SME/%d.%d\r\nIcy-MetaData:1\r\n",
                              current.path, current.host, 22, 2);
        if (authorization && SameServer(current, origin))
            n += std::sprintf(line + n, "Authorization: Basic %s\r\n", authorization);
        n += std::sprintf(line + n, "Connection: close\r\n\r\n");
        result = SmeNetSend(socket, line, (uint32_t)n, nullptr);
        if (result == SME_OK) result = SmeNetReadLine(socket, line, LINE_BYTES, deadline);
        if (result != SME_OK) break;
        char protocol[16] = {};
        httpStatus = 0;
        // Streaming servers may answer with ICY in place of an HTTP version. A line without a
        // number leaves status 0, which StatusResult turns into SME_ERR_HTTP.
        if (std::sscanf(line, "%15s %d", protocol, &httpStatus) < 1 ||
            (std::strcmp(protocol, "HTTP/1.0") != 0 && std::strcmp(protocol, "HTTP/1.1") != 0 &&
             std::strcmp(protocol, "ICY") != 0)) {
            result = SME_ERR_INVALID_PARAM;
            break;
        }
        if (!IsRedirect(httpStatus)) {
            result = StatusResult(httpStatus);
            break;
        }
        // Sixteen redirects are followed, so the seventeenth request must bring the final answer.
        if (redirects == MAX_REDIRECTS) {
            result = SME_ERR_HTTP;
            break;
        }
        // The Location header names where to ask next.
        const char* location = nullptr;
        // Stops as soon as the header is found, because location points into line, which the next
        // read would overwrite.
        for (uint32_t headerBytes = 0; !location && headerBytes < HEADER_LIMIT;) {
            result = SmeNetReadLine(socket, line, LINE_BYTES, deadline);
            if (result != SME_OK || !line[0]) break;
            headerBytes += (uint32_t)std::strlen(line) + 1;
            if (std::strncmp(line, "Location: ", 10) == 0) location = line + 10;
        }
        if (!location) {
            if (result == SME_OK) result = SME_ERR_HTTP;
            break;
        }
        char target[LINE_BYTES + 8];
        int chars = 0;
        std::snprintf(target, sizeof target, "%s%s", SchemeOf(location, &chars) == SCHEME_NONE ? "http://" : "",
                      location);
        Url next;
        result = ParseUrl(target, &next);
        if (result == SME_OK && next.scheme != SCHEME_HTTP) result = SME_ERR_INVALID_PARAM;
        if (result != SME_OK) break;
        // A Location without a server ("/path") stays on this server and port.
        if (next.host[0]) {
            std::strcpy(current.host, next.host);
            current.port = next.port;
        }
        if (next.path[0]) std::strcpy(current.path, next.path);
        // Every request gets its own connection, matching the Connection: close it sent; -1 marks
        // the old one as gone should the next connect fail.
        SmeNetClose(socket);
        socket = -1;
    }
    SME_MEM_FREE(line);
    if (result != SME_OK) return result;
    // The path after all redirects is passed, since its ending can choose the codec hint.
    result = ReadHeaders(current.path, deadline);
    if (result != SME_OK) return result;
    if (metadataInterval) {
        // The first metadata block comes after one whole interval of sound. A block has up to 255
        // * 16 = 4080 bytes plus the terminator, so the buffer must hold at least 4081.
        metadataLeft = metadataInterval;
        metadata = (char*)SME_MEM_ALLOC(SME_NET_METADATA_BYTES);
        if (!metadata) return SME_ERR_MEMORY;
    }
    return SME_OK;
}

SmeResult SmeNetFile::ReadHeaders(const char* path, uint32_t deadline) {
    static const char* const ICY_TAGS[] = {"icy-br",    "icy-pub", "icy-notice1", "icy-notice2", "icy-name",
                                           "icy-genre", "icy-url", "icy-irc",     "icy-icq",     "icy-aim"};
    static const char* const ICE_TAGS[] = {"ice-bitrate", "ice-description", "ice-public", "ice-name",
                                           "ice-genre",   "ice-url",         "ice-irc",    "ice-icq",
                                           "ice-aim",     "ice-audio-info",  "ice-private"};
    char line[LINE_BYTES];
    char name[32];
    uint32_t headerBytes = 0;
    for (;;) {
        const SmeResult read = SmeNetReadLine(socket, line, sizeof line, deadline);
        if (read == SME_ERR_HTTP_TIMEOUT) return read;
        // An empty line or a read error other than a timeout just ends the headers; it does not
        // fail the open.
        if (read != SME_OK || !line[0]) break;
        headerBytes += (uint32_t)std::strlen(line) + 1;
        if (headerBytes > HEADER_LIMIT) return SME_ERR_HTTP;
        int kind = SME_NET_SERVER_UNKNOWN;
        const char* value;
        if ((value = ValueOf(line, "Content-Length:"))) {
            contentLength = (uint32_t)std::strtoul(value, nullptr, 10);
            kind = SME_NET_SERVER_HTTP;
        } else if ((value = ValueOf(line, "Transfer-Encoding:")) && std::strncmp(value, "chunked", 7) == 0) {
            chunked = true;
            kind = SME_NET_SERVER_HTTP;
        } else if ((value = ValueOf(line, "icy-metaint:"))) {
            metadataInterval = (uint32_t)std::strtoul(value, nullptr, 10);
            kind = SME_NET_SERVER_ICY;
        } else {
            for (const char* tag : ICY_TAGS) {
                std::snprintf(name, sizeof name, "%s:", tag);
                if ((value = ValueOf(line, name))) {
                    AddTag(SME_TAG_KIND_SHOUTCAST, tag, value, (uint32_t)std::strlen(value), false);
                    kind = SME_NET_SERVER_ICY;
                    break;
                }
            }
            for (const char* tag : ICE_TAGS) {
                if (kind != SME_NET_SERVER_UNKNOWN) break;
                std::snprintf(name, sizeof name, "%s: ", tag);
                if ((value = ValueOf(line, name))) {
                    AddTag(SME_TAG_KIND_ICECAST, tag, value, (uint32_t)std::strlen(value), false);
                    kind = SME_NET_SERVER_ICECAST;
                }
            }
        }
        // The first header that reveals a kind decides: Content-Length before icy-name makes this
        // an HTTP server, though the tag is still added.
        if (serverKind == SME_NET_SERVER_UNKNOWN) serverKind = kind;
    }
    // A server of unknown kind is taken for MP3, like an ICY one. For the others the path decides:
    // /a.ogg gives the OGG hint, and /a.wav leaves the hint as it was.
    if (serverKind == SME_NET_SERVER_ICY || serverKind == SME_NET_SERVER_UNKNOWN)
        codecHint = SME_NET_HINT_MP3;
    else if (EndsWithNoCase(path, ".ogg"))
        codecHint = SME_NET_HINT_OGG;
    else if (EndsWithNoCase(path, ".mp3"))
        codecHint = SME_NET_HINT_MP3;
    return SME_OK;
}

// A block starts with one byte that counts units of 16: 3 means 48 bytes of text follow, 0 means
// there is no text and the tags stay as they are.
SmeResult SmeNetFile::ReadMetadata() {
    unsigned char blocks = 0;
    uint32_t got = 0;
    SmeResult result = SmeNetReceive(socket, &blocks, 1, &got);
    // A stream that ends here is reported as a socket error, not as the end of the file.
    if (got != 1) return result == SME_OK || result == SME_ERR_FILE_EOF ? SME_ERR_NET_SOCKET_ERROR : result;
    const uint32_t bytes = blocks * 16u;
    if (bytes) {
        result = SmeNetReceive(socket, metadata, bytes, &got);
        if (result != SME_OK) return result;
    }
    // MetadataValue searches the buffer as a string, so it needs a terminator; for an empty block
    // this also hides the previous block's text.
    metadata[bytes] = 0;
    size_t length = 0;
    if (const char* title = MetadataValue(metadata, "StreamTitle='", &length)) {
        const char* split = nullptr;
        // Only the first separator splits: A - B - C becomes artist A and title B - C. The bound
        // keeps the search from running on into the rest of the block.
        for (const char* at = title; at + 3 <= title + length && !split; ++at)
            if (std::strncmp(at, " - ", 3) == 0) split = at;
        if (split) {
            AddTag(SME_TAG_KIND_SHOUTCAST, "ARTIST", title, (uint32_t)(split - title), true);
            AddTag(SME_TAG_KIND_SHOUTCAST, "TITLE", split + 3, (uint32_t)(title + length - split - 3), true);
        } else {
            AddTag(SME_TAG_KIND_SHOUTCAST, "ARTIST", title, (uint32_t)length, true);
        }
    }
    if (const char* url = MetadataValue(metadata, "StreamUrl='", &length))
        AddTag(SME_TAG_KIND_SHOUTCAST, "StreamUrl", url, (uint32_t)length, true);
    return SME_OK;
}

// The stages below shrink bytes in turn, so that the one receive at the end does not cross a
// chunk, a metadata block or the end of the content. Asked for 8000 with 3000 left before the next
// metadata block and 10000 of content, it receives at most 3000.
SmeResult SmeNetFile::DeviceRead(void* buffer, uint32_t bytes, uint32_t* read) {
    *read = 0;
    if (chunked) {
        if (lastChunk) return SME_ERR_FILE_EOF;
        if (chunkLeft == 0) {
            char line[LINE_BYTES];
            SmeResult result = SME_OK;
            const uint32_t deadline = LineDeadline();
            // A chunk's data is followed by a line end of its own, which must be read off before
            // the next size line; the first chunk has none before it.
            if (chunkSeen) result = SmeNetReadLine(socket, line, sizeof line, deadline);
            if (result == SME_OK) result = SmeNetReadLine(socket, line, sizeof line, deadline);
            if (result != SME_OK) return result;
            chunkSeen = true;
            // Hexadecimal digits up to the first other character; sizes beyond 32 bits stay at the largest.
            uint64_t size = 0;
            for (const char* at = line; *at && std::strchr("0123456789abcdefABCDEF", *at); ++at) {
                const int digit = *at <= '9' ? *at - '0' : (SmeCharLower(*at) - 'a' + 10);
                size = size * 16 + (uint64_t)digit;
                if (size > UINT32_MAX) size = UINT32_MAX;
            }
            chunkLeft = (uint32_t)size;
            if (chunkLeft == 0) lastChunk = true;
        }
        if (chunkLeft == 0 || bytes == 0) return SME_ERR_FILE_EOF;
        if (bytes > chunkLeft) bytes = chunkLeft;
    }
    if (metadataInterval) {
        if (metadataLeft == 0) {
            if (codecHint == SME_NET_HINT_MP3) {
                SmeResult result = ReadMetadata();
                if (result != SME_OK) return result;
            } else if (codecHint != SME_NET_HINT_NONE && codecHint != SME_NET_HINT_OGG) {
                return SME_ERR_INVALID_PARAM;
            }
            metadataLeft = metadataInterval;
        }
        if (bytes > metadataLeft) bytes = metadataLeft;
    }
    if (contentLength != SME_FILE_LENGTH_UNKNOWN) {
        if (received >= contentLength) return SME_ERR_FILE_EOF;
        if (bytes > contentLength - received) bytes = contentLength - received;
    }
    // One call gives at most 4096 bytes, so callers must repeat it until they have enough.
    if (bytes > RECEIVE_PIECE) bytes = RECEIVE_PIECE;
    SmeResult result = SmeNetReceive(socket, buffer, bytes, read);
    // Metadata is not counted here, so received is the position within the body that DeviceSeek
    // compares with.
    received += *read;
    if (metadataInterval) metadataLeft -= *read;
    if (chunked) chunkLeft -= *read;
    return result;
}

// The connection cannot go back, so this moves forward by reading and dropping: from 10000 to
// 50000 it drops 40000 bytes in ten or more reads. After a failure received stays where the last
// read left it.
SmeResult SmeNetFile::DeviceSeek(uint32_t position) {
    if (position < received) return SME_ERR_FILE_COULD_NOT_SEEK;
    uint32_t distance = position - received;
    if (!distance) return SME_OK;
    void* scratch = SME_MEM_ALLOC(distance < SKIP_PIECE ? distance : SKIP_PIECE);
    if (!scratch) return SME_ERR_MEMORY;
    SmeResult result = SME_OK;
    while (distance > 0) {
        uint32_t got = 0;
        const uint32_t piece = distance < SKIP_PIECE ? distance : SKIP_PIECE;
        // A read that brings nothing counts as a failure too, as the loop might otherwise never
        // end.
        if (DeviceRead(scratch, piece, &got) != SME_OK || got == 0) {
            result = SME_ERR_FILE_COULD_NOT_SEEK;
            break;
        }
        distance -= got;
    }
    SME_MEM_FREE(scratch);
    return result;
}

// Leaves the socket number and the metadata buffer in place, since a read in progress may still be
// using them; DeviceClose releases both.
SmeResult SmeNetFile::DeviceCancel() {
    SmeNetShutdown(socket);
    return SME_OK;
}

// Also cleans up after a failed open, when the metadata buffer may still be null, which SmeMemFree
// accepts. The tags stay until the file object is destroyed.
SmeResult SmeNetFile::DeviceClose() {
    SmeNetClose(socket);
    socket = -1;
    SME_MEM_FREE(metadata);
    metadata = nullptr;
    return SME_OK;
}
