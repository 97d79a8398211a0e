#pragma once

#include "http/HTTPAuth.h"
#include "http/URL.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// What one camera's HTTP client remembers of the challenges it has answered, per origin (scheme,
// host and port), so that later requests carry their answer at once instead of paying a 401 round
// trip each: Basic is sent as it stands; Digest reuses the server's nonce with the next nonce
// count and a fresh client nonce. Nothing is offered to an origin before it has challenged, and an
// origin's answer is never offered to another. Used at once by the control requests, information
// requests and both streams: every member takes the one lock, and a nonce count is taken and
// written into its answer under it.
class HTTPAuthCache {
public:
    HTTPAuthCache(std::string username, std::string password);
    HTTPAuthCache(const HTTPAuthCache&) = delete;
    HTTPAuthCache& operator=(const HTTPAuthCache&) = delete;

    // The Authorization value to send with a new request to `url`, for its request target; none
    // until `url`'s origin has challenged with something this client can answer.
    std::optional<std::string> preemptive(const URL& url);

    // Answers a 401 from `url`'s origin (its WWW-Authenticate values in order) and remembers the
    // challenge for the requests that follow, replacing what was known. None when no challenge can
    // be answered; the origin is then forgotten, so nothing more is sent to it unasked.
    // `rejected`: the request that drew the 401 carried this client's credentials. Unless the
    // camera says only its nonce had gone stale, they were refused (a changed password): the
    // origin is then refused (see refused()) and none is the answer.
    std::optional<std::string> answer(const URL& url, const std::vector<std::string>& challenges,
                                      bool rejected = false);

    // The camera refused the credentials that answered its own challenge.
    void refuse(const URL& url);
    // Whether `url`'s origin refused these credentials. Nothing more goes to it with them: every
    // failed login counts against the account, and a camera that locks accounts would lock this
    // one within seconds. Requests then fail at once as unauthorized.
    bool refused(const URL& url);
    // A new connection attempt: each refused origin is asked once more.
    void forgetRefusals();

private:
    struct Entry {
        HTTPAuth::Challenge challenge;
        std::uint32_t nc = 0; // Digest: answers given with the challenge's nonce so far
    };
    static std::optional<std::string> originOf(const URL& url);
    // Under mutex_.
    std::optional<std::string> respond(Entry& entry, const URL& url);

    const std::string username_;
    const std::string password_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_; // by origin
    std::set<std::string> refused_;        // origins
};

} // namespace velmora
