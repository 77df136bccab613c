// The Help menu's problem report: a new e-mail to the support address, with a subject that names
// the application and its version and a body that leaves room for the user's account above the
// facts a reply needs (version, system, interface language).
//
// problemReportURL is pure: the same facts give the same link. Every byte of the subject and the
// body outside the unreserved characters (letters, digits, "-", ".", "_", "~") is percent-encoded
// as UTF-8, so spaces are %20, line feeds %0A, and "+", "&", "=", "#" never reach a mail client
// as themselves (some read a "+" as a space). The address keeps its "@".
//
// Threads: any; the texts are looked up in the interface language at the time of the call.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::app {

struct ProblemReport {
    std::string address;   // the support address, without "mailto:"
    std::string version;   // the build's version; empty: "?"
    std::string system;    // platform::systemName()
    std::string language;  // the interface language's code ("de")
};

// "mailto:<address>?subject=…&body=…", fully percent-encoded.
std::string problemReportURL(const ProblemReport& report);

// Every byte of `text` outside the unreserved characters and `keep` as %XX (upper-case hex).
std::string percentEncoded(std::string_view text, std::string_view keep = {});

}  // namespace quorvanta::app
