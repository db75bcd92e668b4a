// The loopback test peer's web portal: HTTP/1.1 on 127.0.0.1, and a second listener speaking HTTPS with a
// self-signed certificate (OpenSSL) for the certificate paths. Each request is read whole (headers and
// Content-Length body), kept for assertions, and answered with what the test set for its path: a status and a
// body, or a misbehaviour. Unknown paths get 404.
#pragma once
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerHttpRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // names as sent
    std::string body;
};

struct PeerHttpAnswer {
    enum Kind {
        NORMAL,
        SILENT,       // never answers
        CUT_MID_BODY, // announces the body, sends half of it and closes
    };
    unsigned status = 200;
    std::string body;
    Kind kind = NORMAL;
};

// The answer to a request that no set answer covers, in place of 404 (the accounts' portal of PeerAuth.h);
// called on the portal's threads.
using PeerHttpHandler = std::function<PeerHttpAnswer(const PeerHttpRequest& request)>;

class CPeerPortal {
public:
    // port 0: the system picks one. With a certificate name the listener speaks HTTPS under that name.
    explicit CPeerPortal(uint16_t port = 0, const char* certificateName = nullptr);
    ~CPeerPortal();
    CPeerPortal(const CPeerPortal&) = delete;
    CPeerPortal& operator=(const CPeerPortal&) = delete;

    uint16_t Port() const { return m_port; }
    bool Listening() const { return m_fd >= 0; }
    const std::string& CertificateFile() const { return m_certFile; } // PEM, for the client's trust
    // The path is the whole target, "/Spawned/Veskan" included.
    void Answer(const std::string& path, PeerHttpAnswer answer);
    void SetHandler(PeerHttpHandler handler);
    std::vector<PeerHttpRequest> Requests();

private:
    void Listen();
    void Serve(int fd);
    bool MakeCertificate(const char* name);

    int m_fd = -1;
    uint16_t m_port = 0;
    SSL_CTX* m_ssl = nullptr;
    std::string m_certFile;
    std::atomic<bool> m_stop{false};
    std::thread m_listener;
    std::mutex m_lock;
    std::map<std::string, PeerHttpAnswer> m_answers;
    PeerHttpHandler m_handler;
    std::vector<PeerHttpRequest> m_requests;
    std::vector<std::thread> m_threads;
    std::vector<int> m_open;
};

// A "Reply" document of the elements in order: {{"Session", "abc"}, ...}.
std::string PeerPortalReply(const std::vector<std::pair<std::string, std::string>>& elements);
