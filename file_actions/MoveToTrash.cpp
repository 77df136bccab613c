/*
 * Runs check() on the path for the trash action, trashes the path it returns, and turns the trash
 * outcome into either the item's new place in the Trash or a thrown failure.
 */
#include "file_actions/FileActions.h"
#include "file_actions/SystemFailure.h"

#include "platform/trash/Trash.h"

namespace quorvanta::FileActions {

std::string moveToTrash(std::string_view path, const ProtectedPlaces& places, platform::FileSystem& fs) {
    std::string checked = check(path, Action::trash, places, fs);
    platform::Trash trash(fs);
    platform::TrashOutcome outcome = trash.trashItem(checked);
    switch (outcome.status) {
        case platform::TrashOutcome::Status::moved:
            return std::move(outcome.trashedPath);
        case platform::TrashOutcome::Status::missing:
            throw Failure::missing(std::move(checked));
        case platform::TrashOutcome::Status::noTrash:
            throw Failure::noTrash(std::move(checked));
        case platform::TrashOutcome::Status::failed:
            break;
    }
    // Only the failed case breaks out of the switch, so the platform's error is reported here as a
    // system failure of the trash action.
    throw systemFailure(Action::trash, outcome.error);
}

}  // namespace quorvanta::FileActions
