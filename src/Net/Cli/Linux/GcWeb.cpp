/*
 * Carries web requests from the calling thread to one libcurl worker and their results back. A
 * request moves from the pending list to the worker's running list, then to the done list, from
 * which the event handler takes it by id, calls back and frees it. The pending and done lists are
 * shared under one lock; the running list belongs to the worker until it has been joined.
 * GcWebOpen must come before any request, and GcWebClose stops the worker before freeing what is
 * left.
 */
#include "Net/Cli/Linux/GcWeb.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Net/Cli/Linux/GcWebLocal.h"

// By default a whole request may take 60 seconds and an answer may hold 1048576 bytes.
IGcWeb::Settings IGcWeb::settings = {60000, 1 << 20, nullptr};

namespace {

// The completion's message: {u32 request id}, told from other modules' by its source.
constexpr unsigned GC_WEB_MSG = 3;
constexpr int GC_WEB_EVENT_ORDER = 2;
// The longest the worker sleeps without socket activity; new requests and closing cut it short
// with a wakeup.
constexpr unsigned GC_WEB_POLL_MS = 1000;
constexpr unsigned GC_WEB_AGENT_CHARS = 64;

// One request with everything it owns: curl handle, header list, body and answer. Exactly one list
// or one function holds it at a time, and that holder must pass it on or free it.
struct GcWebReq {
    uint32_t id;
    CURL* easy;
    curl_slist* headers;
    void* body;
    EventContext* context;
    GcWebProc callback;
    void* userData;
    unsigned failure;
    uint32_t status;
    bool tooLong;
    TArray<uint8_t> response;
    // curl writes here while the handle lives, so the buffer has to be part of the request and not
    // of a stack frame.
    char error[CURL_ERROR_SIZE];
};

const int s_source = 0; // the address marks the layer's messages
CCritSect s_lock;
// Under the lock: requests for the worker to start, and finished ones waiting for their dispatch.
TArray<GcWebReq*> s_pending;
TArray<GcWebReq*> s_done;
uint32_t s_lastId;
// The worker's own.
TArray<GcWebReq*> s_running;
CURLM* s_multi;
pthread_t s_thread;
// Atomic because the closing thread sets it while the worker reads it.
std::atomic<bool> s_quit;
bool s_open;
char s_userAgent[GC_WEB_AGENT_CHARS];

// The handle goes first because curl keeps plain pointers to the headers, the body and the error
// buffer. The destructor is called by hand since the object was built in place in zeroed memory.
void ReqFree(GcWebReq* req) {
    if (req->easy) curl_easy_cleanup(req->easy);
    curl_slist_free_all(req->headers);
    MemFree(req->body);
    req->~GcWebReq();
    MemFree(req);
}

unsigned Remove(TArray<GcWebReq*>* list, GcWebReq* req) {
    for (unsigned i = 0; i < list->Count(); ++i) {
        if ((*list)[i] != req) continue;
        list->DeleteOrdered(i);
        return 1;
    }
    return 0;
}

// Worker, or the caller for a request that never started: hands the request to its context.
void Complete(GcWebReq* req) {
    {
        CCritSectScope scope(s_lock);
        // Listed before the message is posted, since the other thread may dispatch it at once and
        // must find the request.
        s_done.Add(req);
    }
    // Copied out because after a successful post the handler may already have freed the request.
    uint32_t id = req->id;
    if (EventPostMsg(req->context, (void*)&s_source, GC_WEB_MSG, &id, sizeof id)) return;
    // The context is gone or closing: nobody waits for the answer any more.
    unsigned found;
    {
        CCritSectScope scope(s_lock);
        found = Remove(&s_done, req);
    }
    // Whoever takes the request off the done list frees it, so a request already removed elsewhere
    // is not freed twice.
    if (found) ReqFree(req);
}

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    GcWebReq* req = (GcWebReq*)user;
    size_t bytes = size * count;
    if (req->response.Count() + bytes > IGcWeb::settings.maxBodyBytes) {
        req->tooLong = true;
        // Accepting fewer bytes than offered makes curl abort the transfer. With 1048000 bytes
        // held and a limit of 1048576, a further 1000 fail the request.
        return 0;
    }
    req->response.AddBytes(data, (unsigned)bytes);
    return bytes;
}

// The certificate's subject, as the handshake collected it; empty when it did not get that far.
void CertSubject(CURL* easy, char* subject, unsigned chars) {
    subject[0] = 0;
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1) return;
    // Entry 0 is the server's own certificate, given as "name:value" lines. Curl collects them
    // only with CURLOPT_CERTINFO, which GcWebRequest sets for secure requests.
    for (curl_slist* item = info->certinfo[0]; item; item = item->next) {
        if (!strncmp(item->data, "Subject:", 8)) StrCopyA(subject, item->data + 8, chars);
    }
}

void Finished(GcWebReq* req, CURLcode result) {
    // The handle must leave the multi handle before Complete, because from then on the event
    // thread may clean it up.
    curl_multi_remove_handle(s_multi, req->easy);
    Remove(&s_running, req);
    if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(req->easy, CURLINFO_RESPONSE_CODE, &status);
        req->status = (uint32_t)status;
        // Success means that an answer arrived: a 404 also ends here, with its status passed on.
        req->failure = GC_WEB_OK;
    } else {
        if (result == CURLE_PEER_FAILED_VERIFICATION) {
            if (strstr(req->error, "host name")) {
                char subject[256];
                CertSubject(req->easy, subject, sizeof subject);
                LogMsgA(LOG_TYPE_ERROR, "Web request invalid certificate (invalid common name: '%s')", subject);
            } else {
                LogMsgA(LOG_TYPE_ERROR, "Web request invalid certificate");
            }
        }
        // Replaces curl's own text about the refused write with the real cause.
        if (req->tooLong)
            StrPrintfA(req->error, sizeof req->error, "answer longer than %u bytes", IGcWeb::settings.maxBodyBytes);
        LogMsgA(LOG_TYPE_ERROR, "Web request error: %s", req->error[0] ? req->error : curl_easy_strerror(result));
        switch (result) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        // These four codes count as an unreachable server. A timeout falls to the default, even
        // when it struck while connecting.
        case CURLE_SEND_ERROR: req->failure = GC_WEB_FAILED_SEND; break;
        default: req->failure = GC_WEB_FAILED; break;
        }
    }
    Complete(req);
}

void StartPending() {
    TArray<GcWebReq*> start;
    {
        CCritSectScope scope(s_lock);
        // The list is emptied under the lock and worked through after it, because Complete takes
        // the same lock and callers should not wait for curl.
        for (unsigned i = 0; i < s_pending.Count(); ++i)
            start.Add(s_pending[i]);
        s_pending.SetCount(0);
    }
    for (unsigned i = 0; i < start.Count(); ++i) {
        GcWebReq* req = start[i];
        if (curl_multi_add_handle(s_multi, req->easy) != CURLM_OK) {
            LogMsgA(LOG_TYPE_ERROR, "Web request error: %s", "the request could not be started");
            req->failure = GC_WEB_FAILED_OPEN;
            Complete(req);
            continue;
        }
        s_running.Add(req);
    }
}

unsigned WebThreadProc(ExeThread*) {
    while (!s_quit) {
        StartPending();
        int running = 0;
        curl_multi_perform(s_multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(s_multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            GcWebReq* req = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, (char**)&req);
            // The result is passed by value, since removing the handle in Finished invalidates the
            // message curl returned.
            Finished(req, msg->data.result);
        }
        // A wakeup sent before this call is remembered by curl and ends the poll at once, so a
        // request queued since StartPending is not delayed.
        if (!s_quit) curl_multi_poll(s_multi, nullptr, 0, GC_WEB_POLL_MS, nullptr);
    }
    return 0;
}

void OnEvent(const EventHdr* hdr, const void* payload) {
    const uint8_t* bytes = (const uint8_t*)payload;
    const void* source;
    // The pointer lies at offset 4, behind the u32 message id, so it may be misaligned and is
    // copied out instead of read in place.
    MemCopy(&source, bytes + 4, sizeof source);
    if (ReadLe32(bytes) != GC_WEB_MSG || source != &s_source) return;
    if (hdr->handled) *hdr->handled = 1;
    uint32_t id = ReadLe32(bytes + EVENT_MSG_HEADER_BYTES);
    GcWebReq* req = nullptr;
    {
        CCritSectScope scope(s_lock);
        for (unsigned i = 0; i < s_done.Count() && !req; ++i) {
            if (s_done[i]->id != id) continue;
            req = s_done[i];
            s_done.DeleteOrdered(i);
        }
    }
    if (!req) return; // closed since
    GcWebResponse response = {req->status, req->response.Count(), req->response.Ptr()};
    // The request is off the list and the lock is released by now, so the callback may make new
    // requests or close the layer without this one being freed under it.
    req->callback(req->failure, req->failure ? nullptr : &response, req->userData);
    ReqFree(req);
}

// The header lines; curl's own defaults that the request should not carry are removed with empty values.
curl_slist* MakeHeaders(unsigned count, const GcWebHeader* headers) {
    curl_slist* list = nullptr;
    for (unsigned i = 0; i < count; ++i) {
        if (!headers[i].value || !headers[i].value[0]) continue;
        TArray<char> line;
        StrArrayPrintfA(&line, "%s: %s", headers[i].name, headers[i].value);
        // curl copies the string, so the line may go at the end of each pass.
        list = curl_slist_append(list, line.Ptr());
    }
    for (const char* drop : {"Accept:", "Expect:", "Content-Type:"})
        list = curl_slist_append(list, drop);
    return list;
}

} // namespace

bool GcWebOpen() {
    if (s_open) return true;
    StrPrintfA(s_userAgent, sizeof s_userAgent, "%S/%u.0 (Win32)", ProductGetAbbrev(), BuildGetNumber());
    s_open = true;
    // Repeated opens return earlier, so the handler is registered once. No thread starts here; the
    // first request does that.
    EventRegister(EVENT_MSG, OnEvent, GC_WEB_EVENT_ORDER);
    return true;
}

void GcWebClose() {
    if (!s_open) return;
    s_open = false;
    EventUnregister(EVENT_MSG, OnEvent);
    if (!s_multi) return;
    // Set before the wakeup, so that the woken worker sees it and leaves its loop.
    s_quit = true;
    curl_multi_wakeup(s_multi);
    ExeThreadJoin(s_thread);
    // The worker has ended, so its list can be touched from here without a lock. Each handle is
    // taken out of the multi handle before it is cleaned up.
    for (unsigned i = 0; i < s_running.Count(); ++i) {
        curl_multi_remove_handle(s_multi, s_running[i]->easy);
        ReqFree(s_running[i]);
    }
    s_running.Free();
    CCritSectScope scope(s_lock);
    for (TArray<GcWebReq*>* list : {&s_pending, &s_done}) {
        for (unsigned i = 0; i < list->Count(); ++i)
            ReqFree((*list)[i]);
        list->Free();
    }
    curl_multi_cleanup(s_multi);
    // Lets the first request after a reopening create a new multi handle and a new worker.
    s_multi = nullptr;
}

// clang-format off
void GcWebRequest(const char* host, bool secure, unsigned method, unsigned port, const char* path,
                  unsigned headerCount, const GcWebHeader* headers, unsigned bodyBytes, void* body,
                  GcWebProc callback, void* userData) {
    ASSERT(s_open);
    GcWebReq* req = new (ALLOCZERO(sizeof(GcWebReq))) GcWebReq();
    req->body = body;
    // Taken on the calling thread, so the result is posted back to the context that asked.
    req->context = EventContextGetActive();
    req->callback = callback;
    req->userData = userData;
    {
        CCritSectScope scope(s_lock);
        // Zero is skipped on overflow: after 0xFFFFFFFF the first increment gives 0 and the second
        // gives 1.
        req->id = ++s_lastId ? s_lastId : ++s_lastId;
    }
    // libcurl and its TLS library start with the first request, so a run that makes none keeps nothing of them.
    // OpenSSL's exit handler, registered after the executive's, would run before the executive stops the worker
    // making this call and leave that thread's error queue unfreed: without it, the thread's end frees the queue.
    static bool s_global = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) &&
                           curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (s_global && !s_multi && (s_multi = curl_multi_init())) {
        // A previous close left this true, which would end the new worker at once.
        s_quit = false;
        s_thread = ExeThreadCreate(WebThreadProc, nullptr, u"GcWeb");
    }
    req->easy = s_global && s_multi ? curl_easy_init() : nullptr;
    if (!req->easy) {
        LogMsgA(LOG_TYPE_ERROR, "Web request error: %s", "the request could not be made");
        req->failure = GC_WEB_FAILED_OPEN;
        // Even an immediate failure goes through the message, so the callback does not run inside
        // this call.
        Complete(req);
        return;
    }
    TArray<char> url;
    // The port is written out even when it is the scheme's default, and the path must bring its
    // own leading slash.
    StrArrayPrintfA(&url, "%s://%s:%u%s", secure ? "https" : "http", host, port, path);
    req->headers = MakeHeaders(headerCount, headers);
    CURL* easy = req->easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.Ptr());
    // Lets the worker get from a finished curl handle back to its request.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, req);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, req->error);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, req);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, req->headers);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, s_userAgent);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, (long)IGcWeb::settings.timeoutMs);
    if (secure) {
        curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
        if (IGcWeb::settings.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, IGcWeb::settings.caFile);
    }
    switch (method) {
    case GC_WEB_GET: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    case GC_WEB_POST:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, (long)bodyBytes);
        // curl does not copy these bytes, so the body stays with the request until ReqFree. A null
        // body becomes an empty text, because a null pointer would make curl ask a read callback
        // for data.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? (const char*)body : "");
        break;
    default: ASSERT_SWITCH(method);
    }
    {
        CCritSectScope scope(s_lock);
        // Queued last, with every option set, because the worker may start the request as soon as
        // the lock is released.
        s_pending.Add(req);
    }
    curl_multi_wakeup(s_multi);
}
// clang-format on
