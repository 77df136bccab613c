#include "file_actions/FileActions.h"
#include "file_actions/SystemFailure.h"

#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/text/Case.h"
#include "QuorvantaCore/text/CharClass.h"
#include "platform/fs/PathText.h"
#include "platform/fs/RenameNoReplace.h"

#include <cerrno>
#include <vector>

namespace quorvanta::FileActions {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

void checkName(std::string_view name) {
    if (name.empty()) throw Failure::invalidName(core::tr("The name cannot be empty."));
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        throw Failure::invalidName(core::tr("The name cannot contain “/” and cannot be “.” or “..”."));
    if (name.size() > kMaxNameBytes) throw Failure::invalidName(core::tr("The name is too long (255 bytes at most)."));
}

// Whether a new name that differs from the item's own only in letter case reaches nothing but the
// item itself: the file system folds case (exFAT, FAT and NTFS drives, a casefolded folder), so
// the name answers, yet the folder lists no entry spelled that way and no entry other than the
// item that matches it ignoring case. Inode numbers cannot tell this: FUSE file systems give each
// name they are asked for a node of its own. Two hard links "a.txt" and "A.txt" of one file on
// a case-sensitive file system are two entries, and so an existing name.
bool onlyTheItemAnswers(const std::string& folder, std::string_view oldName, std::string_view newName,
                        platform::FileSystem& fs) {
    std::vector<std::string> names;
    if (const int error = fs.listFolder(folder, names)) throw systemFailure(Action::rename, error);
    const std::string folded = core::text::lowercased(newName);
    bool itemListed = false;
    for (const std::string& entry : names) {
        if (entry == oldName) {
            itemListed = true;
        } else if (core::text::lowercased(entry) == folded) {
            return false;
        }
    }
    return itemListed;
}

}  // namespace

std::string changeName(std::string_view path, std::string_view newName, const ProtectedPlaces& places,
                       platform::FileSystem& fs) {
    const std::string checked = check(path, Action::rename, places, fs);
    const std::string_view name = core::text::trimBlanks(newName);
    checkName(name);

    const std::string folder = platform::parentPath(checked);
    const std::string_view oldName = std::string_view(checked).substr(checked.rfind('/') + 1);
    const std::string target = platform::joinPath(folder, name);
    if (target == checked) return checked;

    platform::FileStatus atTarget;
    if (core::text::lowercased(name) == core::text::lowercased(oldName) && fs.lstat(target, atTarget) == 0) {
        // A new letter case that already answers. Where only the item itself does, rename()
        // changes the case in place; it may replace, but there is nothing else to replace.
        if (!onlyTheItemAnswers(folder, oldName, name, fs)) throw Failure::exists(std::string(name));
        if (const int error = fs.rename(checked, target)) throw systemFailure(Action::rename, error);
        return target;
    }

    const int error = platform::renameNoReplace(fs, checked, target);
    if (error == EEXIST) throw Failure::exists(std::string(name));
    if (error) throw systemFailure(Action::rename, error);
    return target;
}

}  // namespace quorvanta::FileActions
