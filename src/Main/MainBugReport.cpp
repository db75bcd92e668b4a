#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Main/MainBugReportLocal.h"

using namespace IMainBugReport;

// The makers' own endpoints.
static const char s_noReply[] = "no-reply@quillmere.net";
static const char s_greetingHost[] = "vandrel-client.quillmere.net";
static const char s_makersRecipients[] = "crash-reports@quillmere.net";

constexpr unsigned POLL_SLICE_MS = 250; // how soon an abort is noticed
constexpr unsigned DIALOG_POLL_MS = 50;

// Tried in order until one accepts the report.
struct MailServer {
    const char* server;
    unsigned timeoutMs;
};
static const MailServer s_mailServers[] = {
    {"mail.quillmere.net", 30000},
    {"mail.quillmere.net:587", 30000},
};

static CCritSect s_senderLock;
static char s_sender[128] = "no-reply@quillmere.net";
static const char* s_recipients = s_makersRecipients;

struct MainBugReportThread {
    pthread_t thread;
    Job* job;
    std::atomic<bool> stop;
    std::atomic<bool> done;
    unsigned exitCode; // valid once done
};

const char* IMainBugReport::NoReplyAddress() {
    return s_noReply;
}

const char* IMainBugReport::GreetingHost() {
    return s_greetingHost;
}

#ifdef VANDREL_TEST_HOOKS
void IMainBugReport::SetRecipientsForTest(const char* recipients) {
    s_recipients = recipients ? recipients : s_makersRecipients;
}
#endif

void MainBugReportSetSender(const char16_t* address) {
    char sender[128];
    StrUnicodeToAnsi(sender, address, sizeof(sender));
    s_senderLock.Enter();
    StrCopyA(s_sender, sender, sizeof(s_sender));
    s_senderLock.Leave();
}

static bool Stopped(const Job* job) {
    return job->stop && *job->stop;
}

// Waits in slices, so that an abort ends the wait; false on abort or failure.
static bool WaitSocket(const Job* job, int sock, short events) {
    for (;;) {
        if (Stopped(job)) return false;
        pollfd entry = {sock, events, 0};
        int ready = poll(&entry, 1, POLL_SLICE_MS);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

static bool SendAll(int sock, const char* data, size_t bytes) {
    while (bytes) {
        ssize_t sent = send(sock, data, bytes, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        bytes -= (size_t)sent;
    }
    return true;
}

bool MainBugReportSendStrings(int sock, const char* first, ...) {
    bool result = true;
    va_list args;
    va_start(args, first);
    for (const char* str = first; str; str = va_arg(args, const char*))
        result = SendAll(sock, str, strlen(str));
    va_end(args);
    return result;
}

// A line of the message that starts with '.' gets a second one, so no text of the report or the notes can
// end the message early and have the rest read as commands.
static void AppendStuffed(TArray<char>* message, const char* text) {
    for (; *text; ++text) {
        bool lineStart = !message->Count() || message->Top() == '\n';
        if (*text == '.' && lineStart) message->Add('.');
        message->Add(*text);
    }
}

static int Connect(const Job* job, const sockaddr_in* addr) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) return -2;
    if (connect(sock, (const sockaddr*)addr, sizeof(*addr)) && errno != EINPROGRESS) {
        close(sock);
        return -1;
    }
    int error = 0;
    socklen_t size = sizeof(error);
    if (!WaitSocket(job, sock, POLLOUT) || getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) || error) {
        close(sock);
        return -1;
    }
    return sock;
}

// Drops lines that do not start with the pattern ('?' matches any character); true when a line did, with the
// pattern dropped. Text without a '\n' that does not match stays.
static bool ScanReply(char* reply, unsigned* used, const char* pattern) {
    for (;;) {
        if (*used >= 4) {
            unsigned i = 0;
            while (i < 4 && (pattern[i] == '?' || pattern[i] == reply[i]))
                ++i;
            if (i == 4) {
                memmove(reply, reply + 4, *used - 4);
                *used -= 4;
                return true;
            }
        }
        char* newline = (char*)memchr(reply, '\n', *used);
        if (!newline) return false;
        unsigned drop = (unsigned)(newline + 1 - reply);
        memmove(reply, reply + drop, *used - drop);
        *used -= drop;
    }
}

static bool SendMessage(int sock, const Job* job, const char* recipients) {
    TArray<char> message;
    const char* parts[] = {
        "From: ",        s_noReply,    " <",
        s_noReply,       ">\r\nTo: ",  recipients,
        "\r\nSubject: ", job->subject, "\r\nContent-Type: text/plain; charset=\"utf-8\"",
        "\r\n\r\n",      job->report,  "\r\n*--> Email from <--*\r\n",
        job->from,       "\r\n\r\n",   job->notes,
    };
    for (const char* part : parts)
        AppendStuffed(&message, part);
    message.AddBytes("\r\n.\r\n", 5);
    return SendAll(sock, message.Ptr(), message.Count());
}

// Runs the conversation on a connected socket; 0 once the server accepted the message.
static unsigned Converse(int sock, const Job* job) {
    if (job->port != SMTP_PORT && !MainBugReportSendStrings(sock, "\x08", nullptr)) return 1;

    const char* recipients = s_recipients;
    const char* recipient = recipients;
    char reply[REPLY_BYTES];
    unsigned used = 0;
    unsigned state = 0;
    for (;;) {
        const char* pattern = state == 4 ? "354 " : "2?? ";
        if (!ScanReply(reply, &used, pattern)) {
            if (!WaitSocket(job, sock, POLLIN)) return 1;
            // Room for a terminator is kept, as the reply buffer always had it.
            ssize_t got = used < REPLY_BYTES - 1 ? recv(sock, reply + used, REPLY_BYTES - 1 - used, 0) : 0;
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return state == 5 ? 0 : 1;
            used += (unsigned)got;
            continue;
        }
        unsigned acting = state;
        bool sent = true;
        switch (state) {
        case 0:
            sent = MainBugReportSendStrings(sock, "helo ", s_greetingHost, "\r\n", nullptr);
            state = 1;
            break;
        case 1:
            sent = MainBugReportSendStrings(sock, "mail from:<", s_noReply, ">\r\n", nullptr);
            recipient = recipients;
            state = 2;
            break;
        case 2: {
            while (*recipient == ' ')
                ++recipient;
            const char* end = strchr(recipient, ';');
            if (end) {
                TArray<char> address;
                address.AddBytes(recipient, (unsigned)(end - recipient));
                address.Add(0);
                sent = MainBugReportSendStrings(sock, "rcpt to:<", address.Ptr(), ">\r\n", nullptr);
                recipient = end + 1;
            } else {
                sent = MainBugReportSendStrings(sock, "rcpt to:<", recipient, ">\r\n", nullptr);
                state = 3;
            }
            break;
        }
        case 3:
            sent = MainBugReportSendStrings(sock, "data\r\n", nullptr);
            state = 4;
            break;
        case 4:
            sent = SendMessage(sock, job, recipients);
            state = 5;
            break;
        case 5: sent = MainBugReportSendStrings(sock, "quit\r\n", nullptr); break;
        default: ASSERT_SWITCH(state);
        }
        // Only a failed quit leaves the mail accepted.
        if (!sent) return acting == 5 ? 0 : 1;
    }
}

unsigned MainBugReportThreadProc(Job* job) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (getaddrinfo(job->host, nullptr, &hints, &answer)) return 1;

    int sock = -1;
    for (addrinfo* entry = answer; entry && sock < 0 && !Stopped(job); entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
        sockaddr_in addr = *(const sockaddr_in*)entry->ai_addr;
        addr.sin_port = htons((uint16_t)job->port);
        sock = Connect(job, &addr);
        if (sock == -2) break; // no socket can be made at all
    }
    freeaddrinfo(answer);
    if (sock < 0) return 1;

    unsigned result = Converse(sock, job);
    close(sock);
    return result;
}

static void* MailThreadMain(void* param) {
    ErrorThreadAttach();
    MainBugReportThread* thread = (MainBugReportThread*)param;
    thread->exitCode = MainBugReportThreadProc(thread->job);
    thread->done = true;
    return nullptr;
}

MainBugReportThread* MainBugReportSend(const char* moduleName, const char* server, const char* title,
                                       const char* sourcePath, unsigned line, const char* notes, unsigned bufferSize,
                                       char* buffer, bool synchronous, bool useSender) {
    ASSERT(bufferSize > sizeof(Job) + alignof(Job));
    // Sized for this platform's pointers: the record must end inside the buffer.
    uintptr_t start = ((uintptr_t)buffer + bufferSize - sizeof(Job)) & ~(uintptr_t)(alignof(Job) - 1);
    Job* job = new ((void*)start) Job;
    ((char*)start)[-1] = 0;
    job->report = buffer;

    const char* colon = strchr(server, ':');
    job->port = colon ? StrToUnsignedA(colon + 1, nullptr, 0) : SMTP_PORT;
    unsigned hostChars = colon ? (unsigned)(colon - server) + 1 : sizeof(job->host);
    StrCopyA(job->host, server, hostChars < sizeof(job->host) ? hostChars : sizeof(job->host));

    if (useSender) {
        s_senderLock.Enter();
        StrCopyA(job->from, s_sender, sizeof(job->from));
        s_senderLock.Leave();
    } else {
        StrCopyA(job->from, s_noReply, sizeof(job->from));
    }

    const char* fileName = sourcePath;
    for (const char* ch = sourcePath; *ch; ++ch)
        if (*ch == '\\' || *ch == '/') fileName = ch + 1;
    bool hasNotes = notes && *notes;
    StrPrintfA(job->subject, sizeof(job->subject), "Error:%s %s (%s:%u)%s", title, moduleName, fileName, line,
               hasNotes ? " (notes)" : "");
    // A line break in the title would end the header early.
    for (char* ch = job->subject; *ch; ++ch)
        if (*ch == '\r' || *ch == '\n') *ch = ' ';
    if (hasNotes)
        StrPrintfA(job->notes, sizeof(job->notes), "User notes:\r\n%s\r\n", notes);
    else
        job->notes[0] = 0;

    if (synchronous) {
        job->stop = nullptr;
        MainBugReportThreadProc(job);
        return nullptr;
    }
    MainBugReportThread* thread =
        new (MemAlloc(sizeof(MainBugReportThread), MEM_ZERO, __FILE__, __LINE__)) MainBugReportThread;
    thread->job = job;
    job->stop = &thread->stop;
    if (pthread_create(&thread->thread, nullptr, MailThreadMain, thread)) {
        // No thread: report a failed mail through the handle, as if it had run.
        thread->thread = 0;
        thread->exitCode = 1;
        thread->done = true;
    }
    return thread;
}

bool MainBugReportIsDone(MainBugReportThread* thread, unsigned* exitCode) {
    if (!thread) {
        *exitCode = 0;
        return true;
    }
    if (!thread->done) return false;
    *exitCode = thread->exitCode;
    return true;
}

void MainBugReportAbort(MainBugReportThread* thread) {
    if (!thread) return;
    thread->stop = true;
    // The conversation notices the flag within a poll slice; only a host-name lookup can hold it longer.
    if (thread->thread) pthread_join(thread->thread, nullptr);
    thread->~MainBugReportThread();
    MemFree(thread);
}

bool MainBugReportMail(const ErrorReportMail* mail) {
    unsigned reportBytes = (unsigned)strlen(mail->report) + 1;
    unsigned bufferSize = reportBytes + (unsigned)(sizeof(Job) + alignof(Job));
    for (const MailServer& server : s_mailServers) {
        char* buffer = (char*)MemAlloc(bufferSize, 0, __FILE__, __LINE__);
        memcpy(buffer, mail->report, reportBytes);
        MainBugReportThread* thread =
            MainBugReportSend(mail->moduleName, server.server, mail->title, mail->sourcePath, (unsigned)mail->line,
                              mail->notes, bufferSize, buffer, false, mail->includeSender);
        unsigned exitCode = 1;
        bool done = false;
        for (unsigned waited = 0; !(done = MainBugReportIsDone(thread, &exitCode)) && waited < server.timeoutMs;
             waited += DIALOG_POLL_MS)
            usleep(DIALOG_POLL_MS * 1000);
        MainBugReportAbort(thread);
        MemFree(buffer);
        if (done && !exitCode) return true;
    }
    return false;
}
