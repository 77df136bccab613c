/*
 * Each factory pairs a frame literal with a reason key and the values the key inserts. The
 * constructor builds the English `what_` once, while `text` and `reasonText` translate through
 * Lang each time they are called. Equality compares frame, key and values, so two reasons with the
 * same inputs are equal.
 */
#include "QuorvantaCore/content/ContentUnavailable.h"

#include "QuorvantaCore/lang/Lang.h"
#include "QuorvantaCore/lang/TextFormat.h"
#include "QuorvantaCore/lang/Tr.h"

#include <utility>

namespace quorvanta::core {
namespace {

// These literals are both the English format strings and the translation keys; each %@ takes the
// next value in order.
constexpr std::string_view kNotAvailable = trNoop("content index not available: %@");
constexpr std::string_view kIncomplete = trNoop("content index incomplete: %@");
constexpr std::string_view kRebuilding = trNoop("it was damaged and is being built again");
constexpr std::string_view kCannotOpen = trNoop("%@ cannot be opened: %@");
constexpr std::string_view kCannotSetAside = trNoop("%@ is damaged (%@) and cannot be set aside: %@");
constexpr std::string_view kSearchFailed = trNoop("the search failed: %@");

std::vector<FormatArg> args(const std::vector<std::string>& values) { return {values.begin(), values.end()}; }

}  // namespace

ContentUnavailable::ContentUnavailable(std::string_view frame, std::string_view key, std::vector<std::string> values)
    : frame_(frame), key_(key), values_(std::move(values)) {
    // With an empty key, the first value is the whole reason, so `values_` must not be empty. For
    // example, incomplete("disk full") gives "content index incomplete: disk full".
    const std::string reason = key_.empty() ? values_.at(0) : formatText(key_, args(values_));
    const FormatArg whole[] = {reason};
    what_ = formatText(frame_, whole);
}

ContentUnavailable ContentUnavailable::rebuilding() { return {kNotAvailable, kRebuilding, {}}; }

ContentUnavailable ContentUnavailable::cannotOpen(const std::string& path, const std::string& words) {
    return {kNotAvailable, kCannotOpen, {path, words}};
}

ContentUnavailable ContentUnavailable::cannotSetAside(const std::string& path, const std::string& fault,
                                                      const std::string& words) {
    return {kNotAvailable, kCannotSetAside, {path, fault, words}};
}

ContentUnavailable ContentUnavailable::searchFailed(const std::string& words) {
    return {kNotAvailable, kSearchFailed, {words}};
}

// The empty key leaves the system's words as the reason, untranslated.
ContentUnavailable ContentUnavailable::incomplete(const std::string& words) { return {kIncomplete, {}, {words}}; }

std::string ContentUnavailable::reasonText() const {
    return key_.empty() ? values_.at(0) : Lang::shared().tr(key_, args(values_));
}

std::string ContentUnavailable::text() const { return tr(frame_, reasonText()); }

}  // namespace quorvanta::core
