#pragma once

#include "async/Stream.h"
#include "async/Task.h"
#include "http/HTTPClient.h"
#include "http/XCError.h"
#include "support/FakeCamera.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

namespace velmora::test {

// Every kind of challenge the fake camera can make, with the scheme that answers it.
struct ChallengeKind {
    FakeCamera::Auth auth;
    const char* scheme;
};
inline const std::vector<ChallengeKind> kEveryChallengeKind = {{FakeCamera::Auth::basic, "Basic"},
                                                               {FakeCamera::Auth::digestMD5, "Digest"},
                                                               {FakeCamera::Auth::digestMD5NoQop, "Digest"},
                                                               {FakeCamera::Auth::digestSHA256, "Digest"},
                                                               {FakeCamera::Auth::basicAndDigest, "Digest"}};

inline URL parseURL(const std::string& text) {
    auto url = URL::parse(text);
    EXPECT_TRUE(url) << text;
    return url.value_or(URL{});
}

inline std::string blockingGet(const HTTPClient& client, const std::string& url) {
    return async::blockOn(async::Runtime::shared().executor(), [&]() -> asio::awaitable<std::string> {
        auto request = client.get(parseURL(url));
        co_return co_await std::move(request);
    });
}

// A control request to the fake camera; its answer's body.
inline std::string control(const HTTPClient& client, const FakeCamera& camera,
                           const std::vector<URLQueryItem>& items) {
    return blockingGet(client,
                       parseURL(camera.url("/-wvhttp-01-/control.cgi")).withQueryItems(items).string());
}

// What a stream delivered until it ended or `maxParts` parts had come (then it is dropped).
struct StreamOutcome {
    std::vector<HTTPClient::Part> parts;
    std::exception_ptr error;
    bool ended = false;
};

inline StreamOutcome collectStream(const HTTPClient& client, const std::string& url, double idleTimeout,
                                   std::size_t maxParts) {
    // Not a structured binding: clang 14 (the sanitizer builds) cannot capture one in a lambda.
    auto made = async::makeStream<HTTPClient::Part>(async::Buffering::unbounded());
    auto& stream = made.first;
    client.stream(parseURL(url), idleTimeout, made.second);
    return async::blockOn(async::Runtime::shared().executor(), [&]() -> asio::awaitable<StreamOutcome> {
        StreamOutcome outcome;
        try {
            while (outcome.parts.size() < maxParts) {
                auto next = stream.next();
                auto part = co_await std::move(next);
                if (!part) {
                    outcome.ended = true;
                    break;
                }
                outcome.parts.push_back(std::move(*part));
            }
        } catch (...) {
            outcome.error = std::current_exception();
            outcome.ended = true;
        }
        stream.cancel();
        co_return outcome;
    });
}

// The XCError an outcome or a call ended with; nullopt for none or another error type.
inline std::optional<XCError> xcError(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const XCError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

inline std::optional<std::error_code> systemError(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}

// The message an error carries, as the operator would read it.
inline std::string messageOf(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

template <typename F> std::exception_ptr errorOf(F&& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace velmora::test
