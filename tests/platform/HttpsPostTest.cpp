/*
 * Sends real HTTPS requests to a local TLS server and checks both the reply the caller gets and
 * what the server recorded. Each test has its own server, whose certificate file is passed with
 * the request as an extra authority. Failures of trust, host name, scheme, connection or reply
 * size must all surface as an empty optional, while an HTTP error status still counts as a reply.
 */
#include "platform/HttpsPost.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/TlsTestServer.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

using testing::TlsTestServer;

class HttpsPostTest : public ::testing::Test {
protected:
    // A request that succeeds against the fixture's server as it stands; the failure tests change
    // one part of it, so the refusal can be put down to that part.
    HttpRequest request(const std::string& url) const {
        HttpRequest made;
        made.url = url;
        made.headers = {{"Content-Type", "application/json"},
                        {"User-Agent", "Quib"},
                        {"Accept", "text/plain"},
                        {"Accept-Language", "*"},
                        {"Accept-Encoding", "identity"}};
        made.body = "{\"id\":\"X\",\"text\":\"a/b\"}";
        made.timeoutSeconds = 15;
        made.extraCAFile = certificate;
        return made;
    }
    std::string url() const { return "https://" + server.host() + "/crash-reports"; }

    // Declaration order matters: the certificate path is built from the folder, and the server is
    // constructed with that path. Destruction runs in reverse, so the server ends before its
    // folder is removed.
    testing::TempFolder folder;
    std::filesystem::path certificate = folder / "ca.pem";
    TlsTestServer server{certificate};
};

TEST_F(HttpsPostTest, PostsTheBodyWithTheCallersFieldsAndNoOthers) {
    const auto reply = HttpsPost::perform(request(url()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (HttpReply{200, "sent\n"}));
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].requestLine, "POST /crash-reports HTTP/1.1");
    EXPECT_EQ(received[0].body, "{\"id\":\"X\",\"text\":\"a/b\"}");
    std::vector<std::string> fields;
    for (const auto& line : received[0].headerLines) {
        // Host and Content-Length come from the HTTP client, not from the caller. They are left
        // out of the comparison, then accounted for by the total below: 5 fields given plus these
        // 2 make 7.
        if (line.rfind("Host: ", 0) == 0 || line.rfind("Content-Length: ", 0) == 0) continue;
        fields.push_back(line);
    }
    EXPECT_EQ(fields,
              (std::vector<std::string>{"Content-Type: application/json", "User-Agent: Quib",
                                        "Accept: text/plain", "Accept-Language: *",
                                        "Accept-Encoding: identity"}));
    EXPECT_EQ(received[0].headerLines.size(), 7u);
}

TEST_F(HttpsPostTest, GivesTheStatusAndBodyOfAnyReply) {
    server.setReply({429, "too-often: busy"});
    EXPECT_EQ(HttpsPost::perform(request(url())), (HttpReply{429, "too-often: busy"}));
    // The limit is inclusive: a body of exactly mostReplyBytes is delivered, and one byte more
    // makes the whole request fail instead of giving a shortened body.
    server.setReply({200, std::string(HttpsPost::mostReplyBytes, 'x')});
    EXPECT_TRUE(HttpsPost::perform(request(url())));
    server.setReply({200, std::string(HttpsPost::mostReplyBytes + 1, 'x')});
    EXPECT_FALSE(HttpsPost::perform(request(url())));
}

TEST_F(HttpsPostTest, AnUntrustedPeerOrAnotherSchemeGetsNothing) {
    HttpRequest untrusted = request(url());
    // Without the extra authority nothing vouches for the test certificate, so the handshake must
    // fail.
    untrusted.extraCAFile.reset();
    EXPECT_FALSE(HttpsPost::perform(untrusted));
    HttpRequest missingBundle = request(url());
    // A bundle that cannot be read must fail the request, not be skipped.
    missingBundle.extraCAFile = folder / "missing.pem";
    EXPECT_FALSE(HttpsPost::perform(missingBundle));
    // The certificate names 127.0.0.1, not localhost.
    EXPECT_FALSE(HttpsPost::perform(
        request("https://localhost:" + std::to_string(server.port()) + "/crash-reports")));
    EXPECT_FALSE(HttpsPost::perform(
        request("http://127.0.0.1:" + std::to_string(server.port()) + "/crash-reports")));
    EXPECT_FALSE(HttpsPost::perform(request("file:///etc/passwd")));
    // Under TLS 1.3 the server's side of a handshake ends before the client has judged the
    // certificate, so a refused peer may still count as a connection; no request reached it.
    for (const auto& received : server.received()) EXPECT_EQ(received.requestLine, "");
}

TEST_F(HttpsPostTest, AClosedPortAnswersNothingAtOnce) {
    int port = 0;
    {
        // Starting a server and letting it go out of scope yields a port that was just in use and
        // now has no listener.
        testing::TempFolder other;
        TlsTestServer closed{other / "ca.pem"};
        port = closed.port();
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpsPost::perform(
        request("https://127.0.0.1:" + std::to_string(port) + "/crash-reports")));
    // The request allows 15 seconds, so finishing within 2 shows that a refused connection is
    // reported at once and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(HttpsPostTest, PostAnswersOnItsOwnThread) {
    std::mutex mutex;
    std::condition_variable done;
    // Two layers of optional keep two facts apart: the outer one says the callback has run, the
    // inner one whether it brought a reply.
    std::optional<std::optional<HttpReply>> answer;
    HttpsPost::curl()(request(url()), [&](std::optional<HttpReply> reply) {
        std::lock_guard lock(mutex);
        answer = std::move(reply);
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    // The predicate covers an answer that arrives before the wait begins, when the notification
    // would otherwise be missed.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, (HttpReply{200, "sent\n"}));
    // The callback takes this mutex, so the lock is given up before joining; joining a thread that
    // still needed it would deadlock.
    lock.unlock();
    HttpsPost::joinAnswered();
}

}  // namespace
}  // namespace quib
