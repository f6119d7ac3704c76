/*
 * Sends one HTTPS POST through libcurl, either on the calling thread with perform or on a new
 * thread with post. perform sets up a fresh handle, gathers the reply through collectReply and
 * gives a reply only if each step succeeded. post records its thread in a process-wide list
 * guarded by a mutex, and joinAnswered later joins and removes the threads whose flag is set.
 */
#include "platform/HttpsPost.hpp"

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/CurlLibrary.hpp"

namespace quib {

namespace {

struct ReplySink {
    std::string body;
    bool overflowed = false;
};

std::size_t collectReply(char* data, std::size_t size, std::size_t count, void* sinkPointer) {
    auto* sink = static_cast<ReplySink*>(sinkPointer);
    const std::size_t bytes = size * count;
    // The limit itself is allowed: with 65,000 bytes held, a chunk of 536 is taken and one of 600
    // is refused whole.
    if (sink->body.size() + bytes > HttpsPost::mostReplyBytes) {
        sink->overflowed = true;
        return 0;  // ends the transfer with a write error
    }
    sink->body.append(data, bytes);
    return bytes;
}

std::optional<std::string> fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<HttpReply> HttpsPost::perform(const HttpRequest& request) {
    const CurlLibrary* curl = CurlLibrary::shared();
    if (!curl) return std::nullopt;
    std::optional<std::string> extraCertificates;
    if (request.extraCAFile) {
        extraCertificates = fileText(*request.extraCAFile);
        // A bundle that was named but cannot be read trusts nothing more: nothing is posted.
        if (!extraCertificates) return std::nullopt;
    }

    const auto handle = std::unique_ptr<CURL, decltype(curl->curl_easy_cleanup)>(
        curl->curl_easy_init(), curl->curl_easy_cleanup);
    if (!handle) return std::nullopt;
    curl_slist* fields = nullptr;
    for (const auto& [name, value] : request.headers) {
        // libcurl copies the string, so the temporary may go at once, and each call returns the
        // list's head to pass to the next.
        fields = curl->curl_slist_append(fields, (name + ": " + value).c_str());
    }
    // curl would add "Expect: 100-continue" to a larger body; the service gets only ours.
    fields = curl->curl_slist_append(fields, "Expect:");
    const auto fieldList = std::unique_ptr<curl_slist, decltype(curl->curl_slist_free_all)>(
        fields, curl->curl_slist_free_all);

    CURL* easy = handle.get();
    // libcurl does not copy what CURLOPT_POSTFIELDS points to, so this string must live,
    // unchanged, until the transfer ends.
    const std::string body = request.body.value_or("");
    ReplySink sink;
    // At least a millisecond: 0 means no time-out to libcurl.
    const double millis = std::isfinite(request.timeoutSeconds)
                              ? std::max(1.0, std::min(request.timeoutSeconds * 1000.0, 3.6e6))
                              : 1.0;
    bool set = true;
    const auto option = [&](CURLoption which, auto value) {
        // The call stands before "&& set" so that each option is still applied after a failure,
        // while one failure keeps set false. Values go through C varargs unconverted, hence the
        // long literals and casts below.
        set = curl->curl_easy_setopt(easy, which, value) == CURLE_OK && set;
    };
    option(CURLOPT_URL, request.url.c_str());
    option(CURLOPT_PROTOCOLS_STR, "https");
    option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // A redirect is handed back as the reply with its own status, so the body goes to no second
    // address.
    option(CURLOPT_FOLLOWLOCATION, 0L);
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);
    option(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps libcurl from using signals for time-outs, which matters since transfers run on several
    // threads.
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_TIMEOUT_MS, static_cast<long>(millis));
    option(CURLOPT_POST, 1L);
    option(CURLOPT_POSTFIELDS, body.c_str());
    option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    option(CURLOPT_HTTPHEADER, fieldList.get());
    option(CURLOPT_WRITEFUNCTION, &collectReply);
    option(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    curl_blob certificates{};
    if (extraCertificates) {
        certificates.data = extraCertificates->data();
        certificates.len = extraCertificates->size();
        // With NOCOPY libcurl reads the bytes in place, so extraCertificates must stay untouched
        // until the transfer is over.
        certificates.flags = CURL_BLOB_NOCOPY;
        option(CURLOPT_CAINFO_BLOB, &certificates);
    }
    // A request that cannot be set up as asked is not made at all.
    if (!set) return std::nullopt;
    if (curl->curl_easy_perform(easy) != CURLE_OK || sink.overflowed) return std::nullopt;
    // Any status the server sends counts as a reply, a 500 as much as a 200; judging it is left to
    // the caller.
    long status = 0;
    if (curl->curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        return std::nullopt;
    }
    return HttpReply{status, std::move(sink.body)};
}

namespace {

struct Transfer {
    std::thread thread;
    // Shared with the running thread, so the flag stays valid when the vector moves or erases this
    // entry.
    std::shared_ptr<std::atomic<bool>> answered;
};

struct Transfers {
    std::mutex mutex;
    std::vector<Transfer> running;
};

Transfers& transfers() {
    // Never destroyed: a transfer that outlived its wait may still be running at exit.
    static Transfers* const all = new Transfers();
    return *all;
}

}  // namespace

void HttpsPost::post(const HttpRequest& request, Completion completion) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The thread works on its own copies of the request and completion, since the caller's may be
    // gone before the transfer ends.
    std::thread thread([request, completion = std::move(completion), answered] {
        auto reply = perform(request);
        // Set first, so whoever the completion wakes finds this thread among the answered.
        answered->store(true);
        completion(std::move(reply));
    });
    Transfers& all = transfers();
    std::lock_guard lock(all.mutex);
    all.running.push_back({std::move(thread), std::move(answered)});
}

void HttpsPost::joinAnswered() {
    Transfers& all = transfers();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.running, [](Transfer& transfer) {
        if (!transfer.answered->load()) return false;
        // The flag is set before the completion runs, so this may wait for the completion to
        // return. The join must come before the erase, because destroying a joinable std::thread
        // terminates the process.
        transfer.thread.join();
        return true;
    });
}

HttpsPost::Function HttpsPost::curl() {
    return [](const HttpRequest& request, Completion completion) {
        post(request, std::move(completion));
    };
}

}  // namespace quib
