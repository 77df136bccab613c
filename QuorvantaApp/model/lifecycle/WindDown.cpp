// The model's part in the end of the process: the scans and writes it must wait for, and the
// content index, closed here because the process ends without running destructors.
#include "QuorvantaApp/model/lifecycle/Lifecycle.h"

#include "QuorvantaCore/content/ContentIndex.h"

namespace quorvanta::app {

bool AppModel::windDown(std::chrono::milliseconds bound) {
    requireMain();
    const bool ended = work_->close(bound);
    // Its log folded back, the database is one file again; an update still running writes nothing
    // more, and the next run reads what it missed again.
    if (content_) content_->close();
    return ended;
}

}  // namespace quorvanta::app
