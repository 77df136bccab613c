// The words for the content index's condition, shown by the settings' content section and told by
// the serving mode.
#include "QuorvantaApp/model/maintenance/Maintenance.h"

#include "QuorvantaCore/lang/Tr.h"

namespace quorvanta::app::maintenance {

// The cases are checked in order, so an unavailable or incomplete state that carries a problem is
// told instead of any earlier damage.
std::optional<std::string> contentNotice(const core::ContentIndex::Health& health) {
    using State = core::ContentIndex::State;
    if (health.state == State::unavailable && health.problem)
        return core::tr("Content search is not available: %@", health.problem->reasonText());
    if (health.state == State::incomplete && health.problem)
        return core::tr(
            "The content index could not be written: %@. Content searches answer with an error until it is brought "
            "up to date; this is tried again on its own.",
            health.problem->reasonText());
    // An index never found damaged gets no words. This also holds for an unavailable or incomplete
    // one without a problem.
    if (health.damages == 0) return std::nullopt;
    if (health.state == State::rebuilding)
        return core::tr(
            "The content index was damaged (%@) and is being built again from the content folders. The damaged file "
            "was kept as %@.",
            health.fault, health.keptAs);
    // Any other state after damage reads as already built again. For example, with damages 1 and
    // the state no longer rebuilding, this sentence is returned.
    return core::tr(
        "The content index was damaged (%@) and has been built again from the content folders. The damaged file was "
        "kept as %@.",
        health.fault, health.keptAs);
}

}  // namespace quorvanta::app::maintenance
