/*
 * Shows the folder chooser for one drive and adds each chosen folder to the draft, reducing the
 * outcome to one message for the editor.
 */
#include "QuorvantaApp/Sources/Pick.h"

#include "QuorvantaApp/model/sources/SourceDraft.h"
#include "QuorvantaApp/model/sources/SourceRules.h"
#include "QuorvantaApp/shell/DialogPresenter.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/fs/XdgDirs.h"

namespace quorvanta::app {

std::optional<std::string> pick(SourceDraft& draft, const Candidate& candidate, DialogPresenter& dialogs,
                                QWidget* parent) {
    FolderRequest request;
    request.message = core::tr("Folder that %@ should index on “%@”", core::AppInfo::name(), candidate.name);
    request.confirm = core::tr("Add");
    const std::string home = platform::homeDir().string();
    // Non-internal drives start at their root. The system disk starts at home, or at "/" when the
    // home path comes back empty.
    request.startAt = !candidate.isInternal ? candidate.root : home.empty() ? "/" : home;
    const auto chosen = dialogs.chooseFolders(request, parent);
    if (!chosen) return std::nullopt;
    std::string message;
    // Each refusal overwrites the message, so only the last refusal survives. An accepted folder
    // does not clear it: if A is refused and B accepted, the answer is A's refusal.
    for (const std::string& folder : *chosen)
        if (!draft.add(folder, candidate)) message = refusalMessage(folder, candidate);
    // An empty string is still a value and clears the editor's message; only a cancelled chooser
    // returns nullopt.
    return message;
}

}  // namespace quorvanta::app
