// What the user is told about a settings file that could not be read in full (FileSettings.h): the
// reason in words, the serving mode's warning at start, and the desktop application's message once
// the file was moved aside. Every text is in the interface language; the system's own reasons (a
// file that cannot be opened) come in strerror's words, and the parser's message as it gives it.
//
// Threads: any (the texts read the shared language under its lock).
#pragma once

#include "platform/settings/FileSettings.h"

#include <optional>
#include <string>

namespace quorvanta::app {

// What was wrong, as the clause of a sentence: "it is empty", "it is not valid JSON (…)",
// "the value of “localAPI” is not true or false", ….
std::string settingsProblemReason(const platform::SettingsProblem& problem);

// The one line the serving mode prints at start when the file could not be read in full: the
// file, the reason, and that the defaults stand in. None when nothing was found wrong.
std::optional<std::string> settingsWarning(const platform::FileSettings& settings);

// The message and its informative text once the file was moved aside: the file, the reason and
// the name it was kept under. None before it was moved.
struct SettingsKeptAside {
    std::string message;
    std::string informative;
};
std::optional<SettingsKeptAside> settingsKeptAside(const platform::FileSettings& settings);

}  // namespace quorvanta::app
