/*
 * Maps the action words to their enum values by exact, case-sensitive comparison; other text gives
 * nullopt.
 */
#include "remote/APICommand.h"

namespace velmora {

std::optional<APICommand::SubjectAction> APICommand::subjectActionFromRawValue(std::string_view raw) {
    if (raw == "next")
        return SubjectAction::next;
    if (raw == "clear")
        return SubjectAction::clear;
    return std::nullopt;
}

} // namespace velmora
