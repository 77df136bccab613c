#include "QuorvantaCore/content/ContentUnavailable.h"

#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/TextFormat.h"
#include "QuorvantaCore/lang/Tr.h"

#include <utility>

namespace quorvanta::core {
namespace {

constexpr std::string_view kNotAvailable = trNoop("content index not available: %@");
constexpr std::string_view kRebuilding = trNoop("it was damaged and is being built again");
constexpr std::string_view kCannotOpen = trNoop("%@ cannot be opened: %@");
constexpr std::string_view kCannotSetAside = trNoop("%@ is damaged (%@) and cannot be set aside: %@");
constexpr std::string_view kSearchFailed = trNoop("the search failed: %@");

std::vector<FormatArg> args(const std::vector<std::string>& values) { return {values.begin(), values.end()}; }

}  // namespace

ContentUnavailable::ContentUnavailable(std::string_view key, std::vector<std::string> values)
    : key_(key), values_(std::move(values)) {
    const std::vector<FormatArg> reason = args(values_);
    const FormatArg whole[] = {formatText(key_, reason)};
    what_ = formatText(kNotAvailable, whole);
}

ContentUnavailable ContentUnavailable::rebuilding() { return {kRebuilding, {}}; }

ContentUnavailable ContentUnavailable::cannotOpen(const std::string& path, const std::string& words) {
    return {kCannotOpen, {path, words}};
}

ContentUnavailable ContentUnavailable::cannotSetAside(const std::string& path, const std::string& fault,
                                                      const std::string& words) {
    return {kCannotSetAside, {path, fault, words}};
}

ContentUnavailable ContentUnavailable::searchFailed(const std::string& words) { return {kSearchFailed, {words}}; }

std::string ContentUnavailable::reasonText() const { return Lang::shared().tr(key_, args(values_)); }

std::string ContentUnavailable::text() const { return tr(kNotAvailable, reasonText()); }

}  // namespace quorvanta::core
