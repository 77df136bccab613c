/*
 * Ends the process in a fixed order: output is flushed, the model winds down within `bound`, the
 * instance lets go, then the seam or _exit runs.
 */
#include "QuorvantaApp/model/entry/ProcessEnd.h"

#include "QuorvantaApp/model/app/AppModel.h"

#include <unistd.h>

#include <iostream>

namespace quorvanta::app {

void ProcessEnd::finish(AppModel* model, int status) const {
    std::cout.flush();
    std::fflush(out);
    std::fflush(stderr);
    if (model) model->windDown(bound);
    if (letGo) letGo();
    if (exit) {
        exit(status);
        return;
    }
    _exit(status);
}

}  // namespace quorvanta::app
