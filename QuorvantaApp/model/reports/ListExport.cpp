/*
 * Exports a report's list: runExport asks the dialogs for a path, renders the text only once one
 * is chosen, and passes it to core::ExportFile::write along with the external-drive folders as
 * views. Any failure that comes back becomes one alert, whose text failureText picks by the
 * failure's reason. The other functions return the dialogs' translated strings.
 */
#include "QuorvantaApp/model/reports/ListExport.h"

#include "QuorvantaCore/index/ExportFile.h"
#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"
#include "platform/fs/FileSystem.h"
#include "platform/volumes/ExternalDrives.h"

#include <optional>
#include <string_view>

namespace quorvanta::app {
namespace {

// The alert's informative text for a list that was not written to `path`: the rule's sentence when
// the rule refused the path, else the file and the system's reason in its own words.
std::string failureText(const core::ExportFile::Failure& failure, const std::string& path) {
    // Both rule refusals share one sentence. A system failure breaks out of the switch to the
    // message that names the path and the errno text.
    switch (failure.reason) {
        case core::ExportFile::Failure::Reason::suffix:
        case core::ExportFile::Failure::Reason::externalDrive:
            return core::tr(
                "Lists are only written as .csv/.m3u and never to external drives (/media, /run/media, "
                "/mnt). Choose a folder on the internal volume.");
        case core::ExportFile::Failure::Reason::system:
            break;
    }
    return core::tr("The list could not be written to %@: %@.", path, platform::errnoText(failure.error));
}

}  // namespace

std::vector<std::string> defaultExternalFolders() {
    // Copies the platform's fixed mount folders into owned strings, so the result can go to
    // runExport or be swapped for a caller's own list.
    return {platform::kExternalDriveFolders.begin(), platform::kExternalDriveFolders.end()};
}

std::string exportMessage() {
    return core::tr("The export only writes a list. %@ deletes and moves nothing.", core::AppInfo::name());
}

std::string csvFilter() { return core::tr("CSV (*.csv)"); }

std::string m3uFilter() { return core::tr("M3U playlist (*.m3u)"); }

std::string csvTitle() { return core::tr("Export CSV"); }

std::string m3uTitle() { return core::tr("Export M3U playlist"); }

void runExport(ReportDialogs& dialogs, const SaveRequest& request, const std::function<std::string()>& render,
               const std::vector<std::string>& externalFolders) {
    // A cancelled dialog returns before render is called, so no text is built for an export that
    // does not happen.
    const std::optional<std::string> path = dialogs.chooseSavePath(request);
    if (!path) return;
    // These views point into externalFolders, a parameter that outlives the write.
    const std::vector<std::string_view> folders(externalFolders.begin(), externalFolders.end());
    const std::optional<core::ExportFile::Failure> failure = core::ExportFile::write(render(), *path, folders);
    if (failure) dialogs.showAlert(core::tr("Export not possible"), failureText(*failure, *path));
}

}  // namespace quorvanta::app
