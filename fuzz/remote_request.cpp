// Reads arbitrary bytes as a remote-control request the way the server does: the head up to the
// blank line, parsed, routed, and every query item applied as a setting to a camera's dials and
// to a zone, as a "set" request would.
#include "model/Dial.h"
#include "remote/APIError.h"
#include "remote/APIRouter.h"
#include "remote/HTTPRequest.h"
#include "remote/HTTPResponse.h"
#include "remote/RemoteSettingKeys.h"
#include "remote/TrackingSettingKeys.h"
#include "text/Text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

template <class Target> void applyEach(Target target, const velmora::APICommand::Values& values) {
    for (const auto& [key, value] : values) {
        const Target before = target;
        try {
            velmora::apply(target, key, value);
        } catch (const velmora::APIError& error) {
            // A refused value leaves the dials untouched and says why in a sentence.
            check(error.status == 400 && !error.message.empty());
            check(target == before);
        }
        // Equal to itself: no NaN got in.
        check(target == target);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The readers of single texts.
    if (auto decoded = velmora::text::percentDecode(input))
        check(velmora::text::isValidUTF8(*decoded));
    check(velmora::text::isValidUTF8(velmora::text::percentDecodeLossy(input)));
    (void)velmora::text::readDecimal(input);
    (void)velmora::text::readInteger(input);

    // The head as the server cuts it out of the bytes received.
    const std::size_t end = input.find("\r\n\r\n");
    const std::string head = velmora::text::replacingInvalidUTF8(input.substr(0, end));
    auto request = velmora::HTTPRequest::parse(head);
    if (!request)
        return 0;
    check(!request->method.empty() && request->method == velmora::text::asciiUppercased(request->method));
    for (const auto& [name, value] : request->headers)
        check(name == velmora::text::asciiLowercased(name));
    (void)request->token();

    auto query = request->query;
    query.erase("token");
    auto routed = velmora::APIRouter::route(request->path, query);
    if (auto* error = std::get_if<velmora::APIError>(&routed)) {
        check(error->status >= 400 && error->status < 600);
        // Whatever the caller sent, the answer can be written.
        auto bytes = velmora::HTTPResponse::error(*error).serialized();
        check(bytes.rfind("HTTP/1.1 ", 0) == 0);
    }

    applyEach(velmora::TrackingSettings{}, query);
    applyEach(velmora::Zone(velmora::UUID::random(), "Podium", true, -4, 4, -90, 90, 2, 1, 4, true), query);
    return 0;
}
