#include "http/HTTPAuthCache.h"

#include "text/Text.h"

#include "http/HTTPText.h"
#include "text/Text.h"

namespace velmora {

HTTPAuthCache::HTTPAuthCache(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {}

std::optional<std::string> HTTPAuthCache::originOf(const URL& url) {
    const auto port = url.effectivePort();
    if (url.host.empty() || !port)
        return std::nullopt;
    return url.scheme + "://" + url.hostForHeader() + ":" + text::decimal(*port);
}

std::optional<std::string> HTTPAuthCache::respond(Entry& entry, const URL& url) {
    if (!entry.challenge.digest)
        return HTTPAuth::answer(entry.challenge, url.requestTarget(), username_, password_, {});
    // A count that went all the way round cannot be told from an old one: ask for a new nonce.
    if (entry.nc == UINT32_MAX)
        return std::nullopt;
    ++entry.nc;
    return HTTPAuth::answer(entry.challenge, url.requestTarget(), username_, password_,
                            HTTPAuth::makeClientNonce(), entry.nc);
}

std::optional<std::string> HTTPAuthCache::preemptive(const URL& url) {
    const auto origin = originOf(url);
    if (!origin)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(*origin);
    if (it == entries_.end())
        return std::nullopt;
    return respond(it->second, url);
}

void HTTPAuthCache::refuse(const URL& url) {
    const auto origin = originOf(url);
    if (!origin)
        return;
    std::lock_guard lock(mutex_);
    entries_.erase(*origin);
    refused_.insert(*origin);
}

bool HTTPAuthCache::refused(const URL& url) {
    const auto origin = originOf(url);
    std::lock_guard lock(mutex_);
    return origin && refused_.contains(*origin);
}

void HTTPAuthCache::forgetRefusals() {
    std::lock_guard lock(mutex_);
    refused_.clear();
}

std::optional<std::string> HTTPAuthCache::answer(const URL& url, const std::vector<std::string>& challenges,
                                                 bool rejected) {
    const auto origin = originOf(url);
    if (!origin)
        return std::nullopt;
    auto challenge = HTTPAuth::choose(challenges);
    std::lock_guard lock(mutex_);
    if (!challenge) {
        entries_.erase(*origin);
        return std::nullopt;
    }
    // A Digest answer refused only for its old nonce says so (RFC 7616: stale=true); any other
    // refusal of the credentials would be repeated by answering again.
    const auto stale = challenge->parameters.find("stale");
    if (rejected && !(challenge->digest && stale != challenge->parameters.end() &&
                      text::asciiLowercased(stale->second) == "true")) {
        entries_.erase(*origin);
        refused_.insert(*origin);
        return std::nullopt;
    }
    Entry& entry = entries_[*origin];
    // The same nonce again (a server that hands out one nonce for a while) continues its count,
    // so that no nonce count is ever used twice with it.
    const auto nonce = [](const HTTPAuth::Challenge& c) -> std::optional<std::string> {
        auto it = c.parameters.find("nonce");
        return c.digest && it != c.parameters.end() ? std::optional(it->second) : std::nullopt;
    };
    if (!(nonce(entry.challenge) && nonce(entry.challenge) == nonce(*challenge)))
        entry.nc = 0;
    entry.challenge = std::move(*challenge);
    auto value = respond(entry, url);
    if (!value)
        entries_.erase(*origin);
    return value;
}

} // namespace velmora
