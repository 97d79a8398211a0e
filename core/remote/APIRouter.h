#pragma once

#include "remote/APICommand.h"
#include "remote/APIError.h"
#include "text/Text.h"
#include "tracking/UUID.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

namespace velmora {

// Turns a request's path and query into one command, or into the error that tells the caller
// what to send instead. Pure: it looks at text only and knows nothing of the cameras that exist.
struct APIRouter {
    using Result = std::variant<APICommand, APIError>;

    // `path` still percent-encoded; `query` without the item "token". Never throws.
    static Result route(std::string_view path, const APICommand::Values& query);

    // The position of the element a caller's text picks: a 1-based position, else an identity in its
    // 36-character form, else the first name equal to the text ignoring letter case.
    template <class List, class IdOf, class NameOf>
    static std::optional<std::size_t> index(std::string_view text, const List& list, IdOf id, NameOf name) {
        std::size_t count = 0;
        for (const auto& element : list) {
            (void)element;
            ++count;
        }
        if (auto n = text::readInteger(text); n && *n >= 1 && static_cast<std::uint64_t>(*n) <= count)
            return static_cast<std::size_t>(*n - 1);
        if (auto uuid = UUID::parse(text)) {
            std::size_t i = 0;
            for (const auto& element : list) {
                if (id(element) == *uuid)
                    return i;
                ++i;
            }
        }
        std::size_t i = 0;
        for (const auto& element : list) {
            if (text::equalsIgnoringCase(name(element), text))
                return i;
            ++i;
        }
        return std::nullopt;
    }
};

} // namespace velmora
