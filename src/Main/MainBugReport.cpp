/*
 * Mails a crash report by speaking SMTP over a plain TCP socket. MainBugReportMail tries the
 * servers in turn: MainBugReportSend lays the job record behind the report text in the caller's
 * buffer and starts a thread, which connects and lets Converse answer each matching reply with the
 * next command. Caller and thread share two atomics in the handle: stop goes in, done comes out
 * and makes the exit code readable. The buffer has to outlive the thread, so it is freed only
 * after MainBugReportAbort has joined it.
 */
#include <cstdarg>
#include <cstring>
#include <new>

#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsTcp.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Main/MainBugReportLocal.h"

using namespace IMainBugReport;

// The makers' own endpoints.
static const char s_noReply[] = "no-reply@quillmere.net";
static const char s_greetingHost[] = "vandrel-client.quillmere.net";
// Addresses are separated by ';': Converse sends one rcpt command for each, while the To header
// gets the whole list as it stands.
static const char s_makersRecipients[] = "crash-reports@quillmere.net";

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
#ifdef VANDREL_TEST_HOOKS
static const char* s_recipients = s_makersRecipients;
#else
static constexpr const char* s_recipients = s_makersRecipients;
#endif

struct MainBugReportThread {
    OsThread* thread;
    Job* job;
    // Read by the conversation through Job::stop, so the handle must not be destroyed before the
    // thread has ended.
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

bool MainBugReportSendStrings(int sock, const char* first, ...) {
    bool result = true;
    va_list args;
    va_start(args, first);
    // The list must end in nullptr, as va_arg would otherwise read past the arguments passed.
    for (const char* str = first; str; str = va_arg(args, const char*))
        result = OsTcpSend(sock, str, (unsigned)strlen(str));
    va_end(args);
    return result;
}

// A line of the message that starts with '.' gets a second one, so no text of the report or the notes can
// end the message early and have the rest read as commands.
static void AppendStuffed(TArray<char>* message, const char* text) {
    for (; *text; ++text) {
        // The last character is taken from the message built so far, not from the text, so a line
        // start is also seen where two parts meet. "a\n.b" becomes "a\n..b".
        bool lineStart = !message->Count() || message->Top() == '\n';
        if (*text == '.' && lineStart) message->Add('.');
        message->Add(*text);
    }
}

// Drops lines that do not start with the pattern ('?' matches any character); true when a line did, with the
// pattern dropped. Text without a '\n' that does not match stays.
static bool ScanReply(char* reply, unsigned* used, const char* pattern) {
    for (;;) {
        // In a multi-line reply such as "250-first" and "250 last" the '-' fails against the
        // pattern's space, so the first line is dropped and the last one counts.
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
    // Added without stuffing, since this single dot on its own line is what ends the message.
    message.AddBytes("\r\n.\r\n", 5);
    return OsTcpSend(sock, message.Ptr(), message.Count());
}

// Runs the conversation on a connected socket; 0 once the server accepted the message.
static unsigned Converse(int sock, const Job* job) {
    if (job->port != SMTP_PORT && !MainBugReportSendStrings(sock, "\x08", nullptr)) return 1;

    const char* recipients = s_recipients;
    const char* recipient = recipients;
    char reply[REPLY_BYTES];
    unsigned used = 0;
    // Names the reply being waited for: 0 the greeting, 1 the answer to helo, 2 to the sender or
    // to a recipient with more to follow, 3 to the last recipient, 4 to data, 5 to the message.
    unsigned state = 0;
    for (;;) {
        const char* pattern = state == 4 ? "354 " : "2?? ";
        // Reply lines that do not match, such as a refusal with 550, are dropped here without an
        // answer, and the loop reads on. It stops reading when 1459 bytes hold neither a match nor
        // a newline.
        if (!ScanReply(reply, &used, pattern)) {
            // Room for a terminator is kept, as the reply buffer always had it.
            int got = used < REPLY_BYTES - 1 ? OsTcpReceive(sock, reply + used, REPLY_BYTES - 1 - used, job->stop) : 0;
            if (got < 0) return 1;
            if (!got) return state == 5 ? 0 : 1;
            used += (unsigned)got;
            continue;
        }
        // The switch moves state on before the send is checked, so the step that sent is kept
        // apart.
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
            // For "a;b" the first pass sends a and stays in state 2; after the server's reply the
            // second sends b, finds no ';' and goes on to state 3.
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
    int sock = OsTcpConnect(job->host, job->port, job->stop);
    if (sock < 0) return 1;
    unsigned result = Converse(sock, job);
    OsTcpClose(sock);
    return result;
}

static void MailThreadMain(void* param) {
    ErrorThreadAttach();
    MainBugReportThread* thread = (MainBugReportThread*)param;
    thread->exitCode = MainBugReportThreadProc(thread->job);
    // Set last: a poller that sees done may read exitCode.
    thread->done = true;
}

MainBugReportThread* MainBugReportSend(const char* moduleName, const char* server, const char* title,
                                       const char* sourcePath, unsigned line, const char* notes, unsigned bufferSize,
                                       char* buffer, bool synchronous, bool useSender) {
    // Aligning the record down moves it by at most 7 bytes, so more than one alignment of spare
    // room leaves a byte in front of it for the report's terminator.
    ASSERT(bufferSize > sizeof(Job) + alignof(Job));
    // Sized for this platform's pointers: the record must end inside the buffer.
    uintptr_t start = ((uintptr_t)buffer + bufferSize - sizeof(Job)) & ~(uintptr_t)(alignof(Job) - 1);
    Job* job = new ((void*)start) Job;
    ((char*)start)[-1] = 0;
    job->report = buffer;

    // For an 18-character host followed by ":587", the port becomes 587 and hostChars 19, the host
    // plus its terminator. Without a colon the whole string is the host, cut to fit the field.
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
    // Notes of 1535 bytes, the longest the crash dialog passes, take 1535 + 13 + 2 + 1 = 1551 of
    // the field's 1554 bytes.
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
    // Both links must be in place before the thread starts, as it reads them at once.
    job->stop = &thread->stop;
    thread->thread = OsThreadStart(MailThreadMain, thread);
    if (!thread->thread) {
        // No thread: report a failed mail through the handle, as if it had run.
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
    if (thread->thread) OsThreadJoin(thread->thread);
    // Built by placement new in MemAlloc memory, so destructor and release are separate steps.
    // Both come after the join, because the thread writes exitCode and done in here.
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
        // At 50 ms a round, 30000 ms allow 600 sleeps; done is tested before the time, so a mail
        // that ends during the last sleep still counts.
        for (unsigned waited = 0; !(done = MainBugReportIsDone(thread, &exitCode)) && waited < server.timeoutMs;
             waited += DIALOG_POLL_MS)
            OsThreadSleep(DIALOG_POLL_MS);
        // Comes before MemFree, as the thread reads the report and the job record from this
        // buffer.
        MainBugReportAbort(thread);
        MemFree(buffer);
        if (done && !exitCode) return true;
    }
    return false;
}
