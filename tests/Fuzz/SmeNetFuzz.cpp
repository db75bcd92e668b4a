// The sound stream's HTTP and ICY answers from a hostile server on 127.0.0.1: every connection gets the input
// (status line, headers, chunks, ICY metadata), "{port}" in it replaced by the server's port, and then the server
// closes. The stream opens through its redirects and reads to its end. Nothing may crash or leak, and nothing
// waits: the server's close ends every read, and names other than addresses are not looked up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "SmeNetFile.h"
#include "SmeNetTest.h"
#include "SmeTag.h"

namespace {

// Serves the current input on every connection, one after another, for the life of the process.
struct Server {
    std::mutex lock;
    std::string answer;
    int listener = -1;
    int port = 0;

    Server() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, (sockaddr*)&address, sizeof address) || listen(listener, 16) ||
            getsockname(listener, (sockaddr*)&address, &size))
            std::abort();
        port = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    void Serve() {
        for (;;) {
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // The request, up to its blank line.
            std::string request;
            char byte;
            while (request.size() < 65536 && recv(client, &byte, 1, 0) == 1) {
                request += byte;
                if (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0) break;
            }
            std::string reply;
            {
                std::lock_guard<std::mutex> guard(lock);
                reply = answer;
            }
            for (size_t sent = 0; sent < reply.size();) {
                ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += (size_t)n;
            }
            close(client);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server server;
    if (size > 65536) return 0;
    static const bool numeric = (SmeNetSetNumericOnlyForTest(true), true);
    (void)numeric;
    {
        std::lock_guard<std::mutex> guard(server.lock);
        server.answer.assign((const char*)data, size);
        for (size_t at; (at = server.answer.find("{port}")) != std::string::npos;)
            server.answer.replace(at, 6, std::to_string(server.port));
    }
    const std::string url = "http://user:pass@127.0.0.1:" + std::to_string(server.port) + "/stream.mp3";
    SmeNetFile* file = SmeFileCreate<SmeNetFile>(nullptr);
    if (!file) std::abort();
    if (file->Open(url.c_str(), 0, 0, false, nullptr) == SME_OK) {
        char buffer[4096];
        uint32_t got = 0;
        for (unsigned reads = 0; reads < 256 && file->DeviceRead(buffer, sizeof buffer, &got) == SME_OK; ++reads) {
        }
        SmeTagList* tags = nullptr;
        file->GetTags(&tags);
    }
    SmeFileRelease(file);
    return 0;
}
