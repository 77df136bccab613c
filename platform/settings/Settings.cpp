/*
 * Settings live in two JSON objects behind a shared mutex. values_ holds what is handed to
 * persist. overlay_ is kept only in memory and hides a stored value under the same key. Typed
 * reads find a value and check its kind; a stored value of another kind is passed to
 * readAsOtherKind. Each set or remove goes through change, which stores the value, persists a
 * snapshot and posts a notice for the key.
 */
#include "platform/settings/Settings.h"

#include "platform/settings/FileSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvanta::platform {

std::optional<Settings::Found> Settings::lookup(std::string_view key) const {
    std::shared_lock lock(mutex_);
    // The overlay is searched first. Its values get stored=false, so a kind mismatch there only
    // reads as absent and is never reported.
    if (const auto found = overlay_.find(key); found != overlay_.end()) return Found{*found, false};
    if (const auto found = values_.find(key); found != values_.end()) return Found{*found, true};
    return std::nullopt;
}

template <class Fits>
std::optional<nlohmann::json> Settings::lookupAs(std::string_view key, SettingKind wanted, Fits fits) const {
    auto found = lookup(key);
    if (!found) return std::nullopt;
    if (fits(found->value)) return std::move(found->value);
    // lookup has returned a copy and released its shared lock by now. readAsOtherKind may call
    // dropStored, which takes mutex_ exclusively, and it could not take it while this thread held
    // the shared lock.
    if (found->stored) readAsOtherKind(key, wanted, found->value);
    return std::nullopt;
}

namespace {

bool fitsInteger(const nlohmann::json& value) {
    // Unsigned numbers above the int64 maximum do not fit: 9223372036854775808 reads as absent and
    // is reported. A float such as 3.0 is not an integer either.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return value.is_number_integer();
}

bool fitsTextList(const nlohmann::json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const nlohmann::json& item) { return item.is_string(); });
}

}  // namespace

std::optional<bool> Settings::boolean(std::string_view key) const {
    const auto value = lookupAs(key, SettingKind::boolean, [](const nlohmann::json& v) { return v.is_boolean(); });
    if (!value) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> Settings::integer(std::string_view key) const {
    const auto value = lookupAs(key, SettingKind::integer, fitsInteger);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return static_cast<std::int64_t>(value->get<std::uint64_t>());
    return value->get<std::int64_t>();
}

std::optional<double> Settings::real(std::string_view key) const {
    // Any number fits, so a stored integer 3 reads back as 3.0.
    const auto value = lookupAs(key, SettingKind::real, [](const nlohmann::json& v) { return v.is_number(); });
    if (!value) return std::nullopt;
    return value->get<double>();
}

std::optional<std::string> Settings::text(std::string_view key) const {
    const auto value = lookupAs(key, SettingKind::text, [](const nlohmann::json& v) { return v.is_string(); });
    if (!value) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> Settings::textList(std::string_view key) const {
    const auto value = lookupAs(key, SettingKind::textList, fitsTextList);
    if (!value) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *value) list.push_back(item.get<std::string>());
    return list;
}

// Data is kept as a JSON string holding the text, not as parsed JSON.
std::optional<std::string> Settings::data(std::string_view key) const { return text(key); }

void Settings::setBoolean(std::string_view key, bool value) { change(key, nlohmann::json(value)); }
void Settings::setInteger(std::string_view key, std::int64_t value) { change(key, nlohmann::json(value)); }
void Settings::setReal(std::string_view key, double value) {
    // NaN and infinity have no JSON form. Such a call is ignored: nothing is stored or written,
    // and no notice is posted.
    if (std::isfinite(value)) change(key, nlohmann::json(value));
}
void Settings::setText(std::string_view key, std::string_view value) {
    change(key, nlohmann::json(std::string(value)));
}
void Settings::setTextList(std::string_view key, const std::vector<std::string>& value) {
    change(key, nlohmann::json(value));
}
void Settings::setData(std::string_view key, std::string_view json) { setText(key, json); }
// Removing a key that is absent still writes the file and posts a notice.
void Settings::remove(std::string_view key) { change(key, std::nullopt); }

void Settings::setOverlay(std::string_view key, const SettingValue& value) {
    auto json = std::visit([](const auto& v) { return nlohmann::json(v); }, value);
    // Overlay values never reach persist and post no notice.
    std::unique_lock lock(mutex_);
    overlay_[std::string(key)] = std::move(json);
}

Connection Settings::observe(std::string_view key, Executor& executor, std::function<void()> callback) {
    return changes_.observe(key, executor, std::move(callback));
}

bool Settings::dropStored(std::string_view key, const nlohmann::json& value) {
    std::unique_lock lock(mutex_);
    const auto found = values_.find(key);
    // Only a value still equal to the one read is dropped, so a value set since then is kept.
    // Returns true when something was erased.
    if (found == values_.end() || *found != value) return false;
    values_.erase(found);
    return true;
}

void Settings::resetStored(nlohmann::json values) {
    std::unique_lock lock(mutex_);
    values_ = std::move(values);
}

void Settings::change(std::string_view key, std::optional<nlohmann::json> value) {
    {
        // changeMutex_ spans both storing and persisting, so concurrent changes reach persist one
        // at a time, in the order they were stored. mutex_ is released before persist, so reads
        // are not held up by the file write.
        std::lock_guard order(changeMutex_);
        nlohmann::json snapshot;
        {
            std::unique_lock lock(mutex_);
            if (value)
                values_[std::string(key)] = std::move(*value);
            else
                values_.erase(std::string(key));
            // A copy, so persist works on values that no other thread changes under it.
            snapshot = values_;
        }
        persist(snapshot);
    }
    // Outside both locks: an observer on an inline executor may read or write the store. Every
    // notice is posted after its own value was stored, so whichever call runs last reads the last
    // value stored.
    changes_.post(key);
}

Settings& standardSettings() { return standardFileSettings(); }

}  // namespace quorvanta::platform
