/*
 * Builds the problem report's mailto link: a localized subject and body from the report's facts,
 * each percent-encoded byte by byte, after the address.
 */
#include "QuorvantaApp/model/help/ProblemReport.h"

#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

namespace quorvanta::app {

namespace {

// The unreserved characters of URI syntax, tested by byte value.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string percentEncoded(std::string_view text, std::string_view keep) {
    // Indexed by one nibble of the byte.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Reserves the worst case, three output bytes per input byte.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // Unsigned, so bytes from 0x80 up (UTF-8) shift correctly: 0xC3 gives "%C3", and a space
        // (0x20) gives "%20".
        const auto c = static_cast<unsigned char>(ch);
        // With an empty `keep`, only unreserved bytes pass as they are.
        if (unreserved(c) || keep.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string problemReportURL(const ProblemReport& report) {
    // The same "?" appears in both the subject and the body.
    const std::string version = report.version.empty() ? "?" : report.version;
    const std::string subject = core::tr("%@ %@: problem report", core::AppInfo::name(), version);
    const std::string body = std::string("\n") + core::tr("What did you do, and what happened instead?") + "\n" + "\n" +
                             "--\n" + core::tr("Version: %@", version) + "\n" + core::tr("System: %@", report.system) +
                             "\n" + core::tr("Language: %@", report.language);
    // Only the address keeps "@"; in the subject and the body it becomes %40.
    return "mailto:" + percentEncoded(report.address, "@") + "?subject=" + percentEncoded(subject) +
           "&body=" + percentEncoded(body);
}

}  // namespace quorvanta::app
