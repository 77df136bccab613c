// The text of the alert that reports the items a file action could not handle: one line per
// failure for the first kFailureLines, each "“name”: description", joined by line feeds; when
// there are more, a line feed and core::tr("… and %lld more") with the number left out. The lines
// themselves are not translated (the descriptions already are); no failures give "".
//
// Threads: any; it only reads the language (core::tr).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quorvanta::app {

inline constexpr std::size_t kFailureLines = 5;

// (item name, failure description) pairs, in the order the items were handled.
using FailureLines = std::vector<std::pair<std::string, std::string>>;

std::string failureReportText(const FailureLines& failures);

}  // namespace quorvanta::app
