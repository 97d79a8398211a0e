#pragma once

namespace velmora {

// Borne by the errors of a camera link that know whether trying again can help: a wrong address, a
// refused password or a device that is no camera stays so until the operator changes something,
// while a camera that is busy or rebooting comes back by itself. The session asks it of a failed
// connection to decide between retrying and reporting.
class LinkFailure {
public:
    virtual ~LinkFailure() = default;
    // Retrying cannot mend it: only the operator can.
    virtual bool isPermanent() const noexcept = 0;
};

} // namespace velmora
