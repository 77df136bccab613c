// The name of the running system as a person reads it ("Debian GNU/Linux 12 (bookworm)"): the
// PRETTY_NAME of the first os-release file that gives one, else the kernel's name and release from
// uname ("Linux 6.1.0-18-amd64").
//
// Errors: none; an unreadable file counts as one without a name, and "?" stands for a system that
// uname cannot name either.
// Threads: any.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::platform {

// PRETTY_NAME of `osRelease`, else of `fallbackRelease`, else uname's system name and release.
std::string systemName(const std::string& osRelease = "/etc/os-release",
                       const std::string& fallbackRelease = "/usr/lib/os-release");

// The value of PRETTY_NAME in the text of an os-release file, its quotes and escapes removed (the
// last assignment wins, as when a shell reads the file); empty when the file has none.
std::string prettyName(std::string_view osReleaseText);

}  // namespace quorvanta::platform
