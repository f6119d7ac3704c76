#pragma once
// The one HTTPS POST this system makes: a problem report to the crash-report service. Only
// https, the peer and its name verified, no redirect followed, no cookies, no content decoding,
// the caller's header fields and no others of curl's choosing but Host and Content-Length, and
// a reply body of at most 64 KiB. The transfer runs on a thread of its own and answers once.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quib {

struct HttpRequest {
    std::string url;
    // Sent in this order.
    std::vector<std::pair<std::string, std::string>> headers;
    // None: an empty body.
    std::optional<std::string> body;
    double timeoutSeconds = 15;
    // Certificates trusted beside the system's, for a test service with a certificate of its
    // own.
    std::optional<std::filesystem::path> extraCAFile;
};

struct HttpReply {
    long status = 0;
    std::string body;

    friend bool operator==(const HttpReply&, const HttpReply&) = default;
};

struct HttpsPost {
    // Called once, on any thread: the reply, or none when no reply came.
    using Completion = std::function<void(std::optional<HttpReply>)>;
    // Posts the request and later calls the completion; may call it before it returns.
    using Function = std::function<void(const HttpRequest&, Completion)>;

    static constexpr std::size_t mostReplyBytes = 65'536;

    // The transfer on the calling thread: the reply, or none when libcurl cannot be loaded,
    // the request is refused, the peer cannot be reached or verified, the time-out passes or
    // the reply is longer than mostReplyBytes.
    static std::optional<HttpReply> perform(const HttpRequest& request);
    // perform on a thread of its own, then the completion there.
    static void post(const HttpRequest& request, Completion completion);
    // Waits for the threads of post whose completion has been called to end, so a process
    // that got its answer ends after them, their TLS state released; a transfer still out is
    // left running.
    static void joinAnswered();
    // post as a Function.
    static Function curl();
};

}  // namespace quib
