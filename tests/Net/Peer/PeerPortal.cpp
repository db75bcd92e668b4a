/*
 * Answers a test's HTTP requests over loopback, in plain text or TLS. The constructor binds the
 * port and starts a listener thread, which gives each accepted connection a thread of its own.
 * That thread loops: it reads a request, records it, looks for an answer by path, then for a
 * handler, then falls back to 404. The test and the connection threads share answers, handler and
 * records under one mutex, and an atomic flag ends the loops. Teardown joins the listener first,
 * so that no connection thread is added while the others are joined.
 */
#include "Net/Peer/PeerPortal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Net/Peer/Peer.h"

namespace {

// One connection's transport: plain or TLS.
class CHttpConn {
public:
    CHttpConn(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    // Owns the TLS session but not the descriptor, which Serve closes.
    ~CHttpConn() {
        if (m_ssl) SSL_free(m_ssl);
    }
    bool WaitReadable() {
        // Bytes OpenSSL has already decrypted sit in its own buffer, where poll cannot see them;
        // without this test the rest of a record could wait for the whole timeout.
        if (m_ssl && SSL_pending(m_ssl)) return true;
        pollfd p = {m_fd, POLLIN, 0};
        return poll(&p, 1, PEER_TIMEOUT_MS) == 1;
    }
    long Read(char* data, size_t bytes) {
        if (!WaitReadable()) return -1;
        return m_ssl ? SSL_read(m_ssl, data, (int)bytes) : read(m_fd, data, bytes);
    }
    bool Write(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            long n = m_ssl ? SSL_write(m_ssl, data.data() + done, (int)(data.size() - done))
                           : send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += (size_t)n;
        }
        return true;
    }

private:
    int m_fd;
    SSL* m_ssl;
};

bool ReadRequest(CHttpConn& conn, PeerHttpRequest* request) {
    std::string data;
    char buffer[4096];
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        long n = conn.Read(buffer, sizeof buffer);
        if (n <= 0 || data.size() > 65536) return false;
        data.append(buffer, (size_t)n);
    }
    size_t lineEnd = data.find("\r\n");
    std::string line = data.substr(0, lineEnd);
    // The path lies between the first and the last space: "GET /Session HTTP/1.1" has them at 3
    // and 12, which gives the 8 characters of "/Session". A line with fewer than two spaces is
    // rejected.
    size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || b == a) return false;
    request->method = line.substr(0, a);
    request->path = line.substr(a + 1, b - a - 1);
    size_t length = 0;
    // The last header's line break is the one found at end, so pos becomes end + 2 and the loop
    // stops; without headers it never starts.
    for (size_t pos = lineEnd + 2; pos < end;) {
        size_t next = data.find("\r\n", pos);
        std::string header = data.substr(pos, next - pos);
        size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::string value = header.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request->headers[header.substr(0, colon)] = value;
            if (!strcasecmp(header.substr(0, colon).c_str(), "Content-Length")) length = strtoul(value.c_str(), 0, 10);
        }
        pos = next + 2;
    }
    // The read that completed the headers may have brought part of the body, so only the remainder
    // is awaited. Without Content-Length nothing more is read.
    request->body = data.substr(end + 4);
    while (request->body.size() < length) {
        long n = conn.Read(buffer, sizeof buffer);
        if (n <= 0) return false;
        request->body.append(buffer, (size_t)n);
    }
    return true;
}

} // namespace

// Names and texts go in as given, so a text with "<" or "&" has to come already escaped.
std::string PeerPortalReply(const std::vector<std::pair<std::string, std::string>>& elements) {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Reply>\n";
    for (const auto& [name, text] : elements)
        doc += "\t<" + name + ">" + text + "</" + name + ">\n";
    return doc + "</Reply>\n";
}

CPeerPortal::CPeerPortal(uint16_t port, const char* certificateName) {
    // The TLS context must exist before the listener thread starts, because Serve reads it without
    // the lock. On failure m_fd stays -1 and Listening() is false.
    if (certificateName && !MakeCertificate(certificateName)) return;
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t size = sizeof addr;
    // getsockname overwrites addr with the bound address, which is how the port picked for port 0
    // becomes known.
    if (bind(m_fd, (sockaddr*)&addr, sizeof addr) || listen(m_fd, 16) || getsockname(m_fd, (sockaddr*)&addr, &size)) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(addr.sin_port);
    m_listener = std::thread([this] { Listen(); });
}

CPeerPortal::~CPeerPortal() {
    m_stop = true;
    if (m_listener.joinable()) m_listener.join();
    {
        // Shutting the sockets down wakes threads that wait for a client, which would otherwise
        // hold up the joins until their timeout.
        std::lock_guard<std::mutex> scope(m_lock);
        for (int fd : m_open)
            shutdown(fd, SHUT_RDWR);
    }
    // Joined without the lock: Serve takes it to record a request, and holding it here could
    // deadlock.
    for (std::thread& thread : m_threads)
        thread.join();
    if (m_fd >= 0) close(m_fd);
    if (m_ssl) SSL_CTX_free(m_ssl);
    if (!m_certFile.empty()) unlink(m_certFile.c_str());
}

void CPeerPortal::Answer(const std::string& path, PeerHttpAnswer answer) {
    std::lock_guard<std::mutex> scope(m_lock);
    m_answers[path] = std::move(answer);
}

void CPeerPortal::SetHandler(PeerHttpHandler handler) {
    std::lock_guard<std::mutex> scope(m_lock);
    m_handler = std::move(handler);
}

std::vector<PeerHttpRequest> CPeerPortal::Requests() {
    std::lock_guard<std::mutex> scope(m_lock);
    return m_requests;
}

void CPeerPortal::Listen() {
    while (!m_stop) {
        pollfd p = {m_fd, POLLIN, 0};
        // The 20 ms limit bounds how long a stop request goes unnoticed.
        if (poll(&p, 1, 20) != 1) continue;
        int fd = accept(m_fd, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> scope(m_lock);
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { Serve(fd); });
    }
}

void CPeerPortal::Serve(int fd) {
    // OpenSSL writes to the socket without MSG_NOSIGNAL: a client that hangs up mid-handshake must fail the write,
    // not end the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL* ssl = nullptr;
    // The handshake runs on the connection's thread, so a slow client does not keep the listener
    // from accepting others.
    if (m_ssl) {
        ssl = SSL_new(m_ssl);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ssl = nullptr;
            close(fd);
            return;
        }
    }
    {
        // This scope ends before close(fd), so the TLS session is freed while its descriptor is
        // still open.
        CHttpConn conn(fd, ssl);
        PeerHttpRequest request;
        while (!m_stop && ReadRequest(conn, &request)) {
            PeerHttpAnswer answer;
            PeerHttpHandler handler;
            {
                std::lock_guard<std::mutex> scope(m_lock);
                m_requests.push_back(request);
                auto found = m_answers.find(request.path);
                if (found != m_answers.end())
                    answer = found->second;
                else if (!(handler = m_handler))
                    answer.status = 404;
            }
            // Called on a copy and outside the lock, so a handler may take its time or call the
            // portal's own methods.
            if (handler) answer = handler(request);
            // The connection stays open without a byte sent, so the client meets its own timeout;
            // only the portal's end releases this thread.
            if (answer.kind == PeerHttpAnswer::SILENT) {
                while (!m_stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                break;
            }
            // The length is that of the full body even when it is cut: 11 bytes are announced and
            // 5 sent.
            std::string head = "HTTP/1.1 " + std::to_string(answer.status) +
                               " Peer\r\nContent-Length: " + std::to_string(answer.body.size()) +
                               "\r\nContent-Type: text/xml\r\n\r\n";
            if (answer.kind == PeerHttpAnswer::CUT_MID_BODY) {
                conn.Write(head + answer.body.substr(0, answer.body.size() / 2));
                break;
            }
            if (!conn.Write(head + answer.body)) break;
            // ReadRequest adds to the header map without clearing it, so the next request needs an
            // empty one.
            request = {};
        }
    }
    close(fd);
}

bool CPeerPortal::MakeCertificate(const char* name) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) return false;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until a day ahead, in seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, (const unsigned char*)name, -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed; the signature
    // comes last because it covers the fields set before it.
    X509_set_issuer_name(cert, subject);
    X509_sign(cert, key, EVP_sha256());
    char path[] = "/tmp/vd-peer-cert-XXXXXX";
    int fd = mkstemp(path);
    FILE* file = fdopen(fd, "w");
    PEM_write_X509(file, cert);
    fclose(file);
    m_certFile = path;
    m_ssl = SSL_CTX_new(TLS_server_method());
    bool ok = SSL_CTX_use_certificate(m_ssl, cert) == 1 && SSL_CTX_use_PrivateKey(m_ssl, key) == 1;
    // The context holds its own references to both, so these can be released.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}
