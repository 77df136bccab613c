/*
 * Builds the alert text for failed items, listing at most kFailureLines of them.
 */
#include "QuorvantaApp/ResultsTable/FailureReport.h"

#include "QuorvantaCore/lang/Tr.h"

namespace quorvanta::app {

std::string failureReportText(const FailureLines& failures) {
    std::string text;
    for (std::size_t i = 0; i < failures.size() && i < kFailureLines; ++i) {
        if (i > 0) text += '\n';
        text += "“" + failures[i].first + "”: " + failures[i].second;
    }
    // With 7 failures, 5 lines are listed and the count passed is 2.
    if (failures.size() > kFailureLines)
        text += '\n' + core::tr("… and %lld more", static_cast<long long>(failures.size() - kFailureLines));
    return text;
}

}  // namespace quorvanta::app
