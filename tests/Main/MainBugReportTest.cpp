/*
 * Runs the bug report mailer against a small SMTP server on the loopback address and checks both
 * what it sends and how it ends. SmtpServer plays a script on its own thread, while
 * MainBugReportSend works on another and the test waits in WaitDone. A script speaks with Say and
 * listens with ReadUntil or Command, and returning from it closes the connection. The report
 * buffer also holds the sender's job record, so it has to outlive the sending thread; each test
 * therefore finishes with WaitDone or an abort before its Report goes out of scope.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Main/MainBugReportLocal.h"

namespace {

using Clock = std::chrono::steady_clock;

// A loopback SMTP server of the test. Each command must arrive alone: the client waits for every reply.
class SmtpServer {
public:
    // The socket listens before the constructor returns, so a client can connect even if the
    // thread has not reached accept yet. The thread starts last because it uses m_listen, and it
    // takes its own copy of the script.
    explicit SmtpServer(std::function<void(SmtpServer*)> script) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in = {};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one; getsockname then reads it back
        // for the address given to the client.
        bind(m_listen, (sockaddr*)&in, sizeof(in));
        listen(m_listen, 4);
        socklen_t size = sizeof(in);
        getsockname(m_listen, (sockaddr*)&in, &size);
        m_server = "127.0.0.1:" + std::to_string(ntohs(in.sin_port));
        m_thread = std::thread([this, script] {
            pollfd p = {m_listen, POLLIN, 0};
            // A client that never connects would otherwise block this thread for good, and the
            // destructor's join with it. The receive limit set below does the same for a client
            // that falls silent.
            if (poll(&p, 1, 20000) != 1) return;
            m_peer = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            timeval limit = {20, 0};
            setsockopt(m_peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            script(this);
            close(m_peer);
        });
    }
    ~SmtpServer() {
        // The join comes first, since the thread still uses the listening socket and this object's
        // members.
        m_thread.join();
        close(m_listen);
    }
    const std::string& Server() const { return m_server; }

    // MSG_NOSIGNAL keeps a write to a closed connection from killing the test process with
    // SIGPIPE.
    void Say(const std::string& text) { send(m_peer, text.data(), text.size(), MSG_NOSIGNAL); }
    // Reads up to and including the terminator; empty when the client closed first.
    std::string ReadUntil(const std::string& end) {
        // Bytes after the terminator stay in m_pending for the next call: if "data\r\nquit\r\n"
        // arrives at once, the first call returns "data\r\n" and the second finds "quit\r\n"
        // without receiving. An error or the 20-second limit also gives an empty string.
        while (m_pending.find(end) == std::string::npos) {
            char buffer[512];
            ssize_t got = recv(m_peer, buffer, sizeof(buffer), 0);
            if (got <= 0) return {};
            m_pending.append(buffer, (size_t)got);
        }
        size_t stop = m_pending.find(end) + end.size();
        std::string text = m_pending.substr(0, stop);
        m_pending.erase(0, stop);
        return text;
    }
    // One command line, which must be all the client sent so far.
    std::string Command() {
        std::string line = ReadUntil("\r\n");
        char extra;
        // Looks for early bytes in both places they can be, already buffered or still in the
        // socket. The peek neither waits nor takes the byte, so a later read still gets it. The
        // flag is never reset, so one early command marks the whole conversation.
        if (!m_pending.empty() || recv(m_peer, &extra, 1, MSG_PEEK | MSG_DONTWAIT) > 0) aheadOfReply = true;
        commands.push_back(line);
        return line;
    }
    // The client's first byte, the greeting and the replies to helo, mail from and rcpt.
    void AcceptEnvelope() {
        ReadUntil("\x08");
        Say("220 ready\r\n");
        // Three rounds fit a report with one recipient; each further recipient would send another
        // rcpt command.
        for (int i = 0; i < 3; ++i) {
            Command();
            Say("250 ok\r\n");
        }
    }

    std::vector<std::string> commands;
    std::string message;
    bool aheadOfReply = false;

private:
    int m_listen = -1;
    int m_peer = -1;
    std::string m_server;
    std::string m_pending;
    std::thread m_thread;
};

unsigned WaitDone(MainBugReportThread* thread) {
    // No test expects 99. The code is read before the abort below, which also ends a thread that
    // ran out of time.
    unsigned exitCode = 99;
    Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (!MainBugReportIsDone(thread, &exitCode) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MainBugReportAbort(thread);
    return exitCode;
}

struct Report {
    // The filler is not zero, so a terminator found in front of the job record must have been
    // written by the sender.
    std::vector<char> buffer = std::vector<char>(8192, 'R');
    explicit Report(const char* text) { memcpy(buffer.data(), text, strlen(text) + 1); }
};

MainBugReportThread* Send(const std::string& server, Report* report, const char* notes, bool useSender = false) {
    return MainBugReportSend("Vandrel", server.c_str(), "Assertion failed", "C:\\src\\Game\\Map.cpp", 42, notes,
                             (unsigned)report->buffer.size(), report->buffer.data(), false, useSender);
}

// The body and notes must be passed with their dots already doubled, as they travel on the wire.
// The From header names the no-reply address, and the sender's own address appears only in the
// text.
std::string ExpectedMessage(const std::string& recipients, const std::string& subject, const std::string& body,
                            const std::string& from, const std::string& notes) {
    std::string noReply = IMainBugReport::NoReplyAddress();
    return "From: " + noReply + " <" + noReply + ">\r\nTo: " + recipients + "\r\nSubject: " + subject +
           "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n" + body + "\r\n*--> Email from <--*\r\n" + from +
           "\r\n\r\n" + notes + "\r\n.\r\n";
}

TEST(MainBugReport, FullConversation) {
    // The separators differ on purpose, with and without a space: the rcpt commands must come out
    // trimmed, while the To header repeats this string unchanged.
    const char* recipients = "a@x.test; b@x.test;c@x.test";
    IMainBugReport::SetRecipientsForTest(recipients);
    MainBugReportSetSender(u"player@example.test");
    SmtpServer server([](SmtpServer* smtp) {
        if (smtp->ReadUntil("\x08") != "\x08") return; // not port 25: the byte comes first
        // The hyphen marks a greeting that goes on, so helo may only follow the next line.
        smtp->Say("220-Welcome\r\n");
        smtp->Say("220 ready\r\n");
        smtp->Command();
        smtp->Say("25"); // a reply split over two receives
        smtp->Say("0 hi\r\n");
        smtp->Command();
        // A line without a reply code comes first and has to be passed over.
        smtp->Say("noise\r\n250 ok\r\n");
        for (int i = 0; i < 3; ++i) {
            smtp->Command();
            smtp->Say("250 ok\r\n");
        }
        smtp->Command();
        smtp->Say("354 go ahead\r\n");
        smtp->message = smtp->ReadUntil("\r\n.\r\n");
        smtp->Say("250 queued\r\n");
        smtp->Command();
        smtp->Say("221 bye\r\n");
    });
    // A lone "." line in the notes would end the message early without dot-stuffing.
    Report report("line one\n.starts with a dot\r\nlast");
    EXPECT_EQ(WaitDone(Send(server.Server(), &report, "first\r\n.\r\nquit\r\n", true)), 0u);
    // The recipients are shared by all tests, so they are put back, but only after the sending
    // thread has ended.
    IMainBugReport::SetRecipientsForTest(nullptr);

    std::string host = IMainBugReport::GreetingHost();
    std::string noReply = IMainBugReport::NoReplyAddress();
    std::vector<std::string> expected = {
        "helo " + host + "\r\n",
        "mail from:<" + noReply + ">\r\n",
        "rcpt to:<a@x.test>\r\n",
        "rcpt to:<b@x.test>\r\n",
        "rcpt to:<c@x.test>\r\n",
        "data\r\n",
        "quit\r\n",
    };
    EXPECT_EQ(server.commands, expected);
    EXPECT_FALSE(server.aheadOfReply);
    // The directory is cut from the file's path, and the subject ends in (notes) because notes
    // were given. Both the report's line and the lone dot in the notes gain a second dot.
    EXPECT_EQ(server.message, ExpectedMessage(recipients, "Error:Assertion failed Vandrel (Map.cpp:42) (notes)",
                                              "line one\n..starts with a dot\r\nlast", "player@example.test",
                                              "User notes:\r\nfirst\r\n..\r\nquit\r\n\r\n"));
}

// The result hangs on the reply to the message itself: once that is 250 the exit code is 0, even
// if the server closes before quit is answered. A refusal or a close before that gives 1.
TEST(MainBugReport, EndsOnTheServersTerms) {
    struct Case {
        const char* name;
        std::function<void(SmtpServer*)> script;
        unsigned exitCode;
    };
    const Case cases[] = {
        {"refused greeting",
         [](SmtpServer* smtp) {
             smtp->ReadUntil("\x08");
             smtp->Say("554 go away\r\n");
         },
         1},
        {"closed before the message was accepted",
         [](SmtpServer* smtp) {
             smtp->AcceptEnvelope();
             smtp->Command(); // data
             smtp->Say("451 later\r\n");
         },
         1},
        {"closed right after accepting the message",
         [](SmtpServer* smtp) {
             smtp->AcceptEnvelope();
             smtp->Command();
             smtp->Say("354 go\r\n");
             smtp->ReadUntil("\r\n.\r\n");
             smtp->Say("250 queued\r\n");
         },
         0},
    };
    // A single recipient, to match the three replies of AcceptEnvelope.
    IMainBugReport::SetRecipientsForTest("only@x.test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer server(c.script);
        Report report("report");
        EXPECT_EQ(WaitDone(Send(server.Server(), &report, "")), c.exitCode);
    }
    IMainBugReport::SetRecipientsForTest(nullptr);
}

TEST(MainBugReport, AbortEndsASilentServer) {
    // The server never greets, so the client stays waiting. The script's read returns when the
    // abort closes the connection.
    SmtpServer server([](SmtpServer* smtp) { smtp->ReadUntil("never"); });
    Report report("report");
    MainBugReportThread* thread = Send(server.Server(), &report, "");
    unsigned exitCode;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(MainBugReportIsDone(thread, &exitCode));
    MainBugReportAbort(thread); // returns once the thread ended; the server then sees the close
    // A null thread counts as done, with exit code 0.
    EXPECT_TRUE(MainBugReportIsDone(nullptr, &exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST(MainBugReport, JobRecordAtTheEndOfTheBuffer) {
    struct Case {
        const char* server;
        unsigned port;
        const char* host;
    };
    const Case cases[] = {
        {"127.0.0.1", 25, "127.0.0.1"},
        {"127.0.0.1:0x24B", 587, "127.0.0.1"},
        {"127.0.0.1:1", 1, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        Report report("text");
        unsigned size = 4099; // an odd size, so the record is aligned down
        MainBugReportThread* thread = MainBugReportSend("Vandrel", c.server, "Title", "src/Base/Rtl/Mem.cpp", 7,
                                                        nullptr, size, report.buffer.data(), false, false);
        uintptr_t end = (uintptr_t)report.buffer.data() + size;
        // The record goes as far back as fits, rounded down to a multiple of 8. In an aligned
        // buffer, a record of 1000 bytes would start at 3099 rounded down to 3096.
        uintptr_t start = (end - sizeof(IMainBugReport::Job)) & ~(uintptr_t)7;
        const IMainBugReport::Job* job = (const IMainBugReport::Job*)start;
        EXPECT_LE(start + sizeof(IMainBugReport::Job), end);
        // The byte before the record ends the report text, so a report that fills the buffer can't
        // run on into it.
        EXPECT_EQ(((const char*)start)[-1], 0);
        EXPECT_EQ(job->report, report.buffer.data());
        EXPECT_EQ(job->port, c.port);
        EXPECT_STREQ(job->host, c.host);
        EXPECT_STREQ(job->from, IMainBugReport::NoReplyAddress());
        EXPECT_STREQ(job->subject, "Error:Title Vandrel (Mem.cpp:7)");
        // Null notes are stored as an empty string, and the subject above has no (notes) at its
        // end.
        EXPECT_STREQ(job->notes, "");
        WaitDone(thread); // nothing listens there: it fails, which is not what this test looks at
    }
}

} // namespace
