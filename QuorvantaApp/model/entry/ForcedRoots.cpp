#include "QuorvantaApp/model/entry/ForcedRoots.h"

#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quorvanta::app {

ForcedRoots ForcedRoots::check(const std::vector<std::string>& roots, platform::FileSystem& files) {
    ForcedRoots checked;
    for (const std::string& root : roots) {
        int fd = -1;
        // An empty path names nothing; the kernel says so too, but a root must never depend on
        // how a file system layer treats "".
        const int error = root.empty() ? ENOENT : files.open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, fd);
        if (error == 0) {
            ::close(fd);
            checked.usable.push_back(root);
        } else {
            // An empty root is shown as a pair of quotes, so the line still shows what was given.
            checked.refusals.push_back(core::tr("%@ cannot index the folder %@: %@", core::AppInfo::name(),
                                                root.empty() ? std::string("“”") : root, platform::errnoText(error)));
        }
    }
    return checked;
}

}  // namespace quorvanta::app
