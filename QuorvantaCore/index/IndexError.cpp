/*
 * Builds IndexError values; each factory works out the printed form up front, so what() only hands
 * back a pointer into the stored string.
 */
#include "QuorvantaCore/index/IndexError.h"

#include "QuorvantaCore/util/ErrorDescription.h"

#include <utility>

namespace quorvanta::core {

IndexError::IndexError(Case c, std::string path, int error, std::string printed)
    : case_(c), path_(std::move(path)), error_(error), printed_(std::move(printed)) {}

IndexError IndexError::cannotOpen(std::string path, int error) {
    // This line runs before `path` is moved into the constructor, so it still sees the root.
    std::string printed = describeErrorCase("cannotOpen", path);
    return IndexError(Case::cannotOpen, std::move(path), error, std::move(printed));
}

IndexError IndexError::cancelled() { return IndexError(Case::cancelled, "", 0, "cancelled"); }

}  // namespace quorvanta::core
