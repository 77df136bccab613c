/*
 * Turns a settings file's problem into a translated clause, then builds the serving mode's
 * start-up warning and the desktop message from it. Both messages come only when a problem was
 * recorded; the desktop one also needs the name the file was kept under.
 */
#include "QuorvantaApp/model/prefs/SettingsNotice.h"

#include "QuorvantaCore/lang/Tr.h"
#include "QuorvantaCore/util/AppInfo.h"

namespace quorvanta::app {
namespace {

using Kind = platform::SettingsProblem::Kind;
using platform::SettingKind;

// `key` is the setting's name, passed on from the problem's detail; the clause names the kind that
// was wanted.
std::string otherKindReason(const std::string& key, SettingKind wanted) {
    switch (wanted) {
        case SettingKind::boolean:
            return core::tr("the value of “%@” is not true or false", key);
        case SettingKind::integer:
            return core::tr("the value of “%@” is not a whole number", key);
        case SettingKind::real:
            return core::tr("the value of “%@” is not a number", key);
        case SettingKind::text:
            return core::tr("the value of “%@” is not a text", key);
        case SettingKind::textList:
            return core::tr("the value of “%@” is not a list of texts", key);
    }
    // Reached only for a value outside the listed kinds; the bare key is then the clause.
    return key;
}

}  // namespace

std::string settingsProblemReason(const platform::SettingsProblem& problem) {
    switch (problem.kind) {
        case Kind::cannotRead:
            // The system's own words for why the file could not be read.
            return problem.error.message();
        case Kind::folder:
            return core::tr("it is a folder");
        case Kind::empty:
            return core::tr("it is empty");
        case Kind::tooLarge:
            // Shifting by 20 gives whole MiB, rounded down.
            return core::tr("it is larger than %lld MiB",
                            static_cast<long long>(platform::FileSettings::kMaxFileBytes >> 20));
        case Kind::notJSON:
            return core::tr("it is not valid JSON (%@)", problem.detail);
        case Kind::tooDeep:
            return core::tr("it is nested more than %lld levels deep",
                            static_cast<long long>(platform::FileSettings::kMaxDepth));
        case Kind::notAnObject:
            return core::tr("it holds no JSON object");
        case Kind::otherKind:
            return otherKindReason(problem.detail, problem.wanted);
    }
    // A kind outside the listed ones gives an empty clause.
    return {};
}

std::optional<std::string> settingsWarning(const platform::FileSettings& settings) {
    const auto problem = settings.problem();
    if (!problem) return std::nullopt;
    return core::tr(
        "The settings file %@ could not be read: %@. %@ uses the default settings for what it could not read.",
        settings.path().string(), settingsProblemReason(*problem), core::AppInfo::name());
}

std::optional<SettingsKeptAside> settingsKeptAside(const platform::FileSettings& settings) {
    const auto kept = settings.keptAside();
    const auto problem = settings.problem();
    // Either one missing gives no message: a file not moved aside, or no reason to quote.
    if (!kept || !problem) return std::nullopt;
    return SettingsKeptAside{core::tr("Your settings file could not be read"),
                             core::tr("%@: %@. It was kept as %@, and a new settings file was written.",
                                      settings.path().string(), settingsProblemReason(*problem), kept->string())};
}

}  // namespace quorvanta::app
