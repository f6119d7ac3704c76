/*
 * Serves HTTPS on a loopback port, one connection at a time, from a background thread that starts
 * in the constructor and is joined in the destructor. Each connection goes through a handshake, a
 * read up to the announced body length, a record of the request and one reply, and is then closed.
 * The test's thread and the server's thread share the reply and the list of requests under one
 * mutex, while the stop flag and the connection count are atomic.
 */
#pragma once
// A loopback HTTPS server for the tests of the one POST: a throwaway key and certificate for
// 127.0.0.1 made here, written where the client can be told to trust them, and a thread that
// answers each connection with the reply the test chose and keeps what it was sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quib::testing {

class TlsTestServer {
public:
    // One request as read. If the client closes before the blank line that ends the headers, an
    // entry is still recorded, with its fields empty.
    struct Received {
        std::string requestLine;
        std::vector<std::string> headerLines;  // as sent, in order
        std::string body;
    };
    struct Reply {
        int status = 200;
        std::string body = "sent\n";
    };

    // Writes the certificate to `certificateFile`.
    explicit TlsTestServer(const std::filesystem::path& certificateFile) {
        // A client that gives up mid-handshake (an untrusted certificate) closes its end
        // before the server's next write: that write must fail, not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
        makeCredentials(certificateFile);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at zero, so bind lets the system choose a free one. getsockname then
        // fills in the real address, which is where port_ comes from.
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no loopback socket");
        }
        port_ = ntohs(address.sin_port);
        // The thread starts last because serve() uses the listener and the TLS context at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~TlsTestServer() {
        // The loop sees the flag after at most one 50 ms poll, or once the connection in hand is
        // done. The join has to come before the listener is closed and the context freed, since
        // the thread uses both.
        stopping_ = true;
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(context_);
    }
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    void setReply(Reply reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(reply);
    }
    // Gives a copy made under the lock, so a test can look through it while the server goes on
    // adding requests.
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Connections accepted, whether or not their handshake succeeded.
    int connections() const { return connections_; }

private:
    void makeCredentials(const std::filesystem::path& certificateFile) {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        // The field counts from zero, so 2 means X.509 version 3, the version that allows the
        // extensions added below.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        // The certificate holds from an hour before its making to an hour after, so a server kept
        // longer than that would present an expired one.
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX extensions;
        X509V3_set_ctx_nodb(&extensions);
        X509V3_set_ctx(&extensions, certificate, certificate, nullptr, nullptr, 0);
        // Clients that connect to an IP address check it against the alternative name. The CA
        // constraint lets this self-signed certificate serve as its own trust root.
        for (const auto& [id, value] : std::vector<std::pair<int, const char*>>{
                 {NID_subject_alt_name, "IP:127.0.0.1"},
                 {NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &extensions, id, value);
            // X509_add_ext stores a copy, so the extension made here must still be freed.
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // The signature covers the fields and extensions set above, so signing has to come after
        // them.
        X509_sign(certificate, key, EVP_sha256());
        if (FILE* out = std::fopen(certificateFile.c_str(), "w")) {
            PEM_write_X509(out, certificate);
            std::fclose(out);
        }
        context_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(context_, certificate);
        SSL_CTX_use_PrivateKey(context_, key);
        // The context holds its own references to the certificate and key, so releasing these two
        // leaves it usable.
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            // Counted before the handshake, so a client that rejects the certificate adds to the
            // count but not to received().
            ++connections_;
            answer(client);
            ::close(client);
        }
    }

    void answer(int client) {
        SSL* tls = SSL_new(context_);
        SSL_set_fd(tls, client);
        if (SSL_accept(tls) == 1) {
            std::string data;
            char chunk[4096];
            std::size_t headerEnd = std::string::npos;
            std::size_t wanted = 0;
            for (;;) {
                // The read ends by length, because the client keeps its end open while it waits
                // for the reply. With the headers ending at 60 and a length of 5, it stops at 60 +
                // 4 + 5 = 69 bytes; the 4 are the blank line's characters.
                if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + wanted) break;
                const int got = SSL_read(tls, chunk, sizeof chunk);
                if (got <= 0) break;
                data.append(chunk, static_cast<std::size_t>(got));
                if (headerEnd == std::string::npos) {
                    // The search covers the whole buffer each time, so a blank line split between
                    // two reads is still found.
                    headerEnd = data.find("\r\n\r\n");
                    if (headerEnd != std::string::npos) wanted = contentLength(data, headerEnd);
                }
            }
            Received request;
            if (headerEnd != std::string::npos) {
                std::size_t at = 0;
                bool first = true;
                while (at < headerEnd) {
                    // The last header line ends at headerEnd itself, so the search always finds an
                    // end, and the step of 2 then carries at past headerEnd and stops the loop.
                    const std::size_t end = data.find("\r\n", at);
                    const std::string line = data.substr(at, end - at);
                    if (first)
                        request.requestLine = line;
                    else
                        request.headerLines.push_back(line);
                    first = false;
                    at = end + 2;
                }
                request.body = data.substr(headerEnd + 4);
            }
            Reply reply;
            {
                std::lock_guard lock(mutex_);
                // Recorded before the reply is written, so a client that has its answer can count
                // on finding the request in received().
                received_.push_back(std::move(request));
                reply = reply_;
            }
            const std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                                         " Status\r\nContent-Type: text/plain\r\nContent-Length: " +
                                         std::to_string(reply.body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + reply.body;
            SSL_write(tls, response.data(), static_cast<int>(response.size()));
            SSL_shutdown(tls);
        }
        SSL_free(tls);
    }

    static std::size_t contentLength(const std::string& data, std::size_t headerEnd) {
        const std::string head = data.substr(0, headerEnd);
        // The leading line break ties the match to the start of a header line. The spelling must
        // match exactly; a header written in another case counts as no length, and the body is
        // then not waited for.
        const std::string name = "\r\nContent-Length: ";
        const auto at = head.find(name);
        if (at == std::string::npos) return 0;
        return std::stoul(head.substr(at + name.size()));
    }

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    // Mutable because received() is const and still has to lock.
    mutable std::mutex mutex_;
    Reply reply_;
    std::vector<Received> received_;
    std::thread thread_;
};

}  // namespace quib::testing
