// A value of the settings window kept under one key of the settings store and read and written
// there directly: nothing is cached, so a value written here is what every other reader of the key
// sees at once, and a value written elsewhere is what get() returns next. While the key is absent,
// or holds a value of another kind, get() returns the fallback.
//
// Threads: as the store (any thread); follow's callback runs on the executor given.
#pragma once

#include "platform/dispatch/Executor.h"
#include "platform/notify/Connection.h"
#include "platform/settings/Settings.h"

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorvanta::app {

template <class T>
class StoredDefault {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::string>, "a flag or a text");

public:
    StoredDefault(platform::Settings& store, std::string_view key, T fallback)
        : store_(store), key_(key), fallback_(std::move(fallback)) {}

    T get() const {
        if constexpr (std::is_same_v<T, bool>)
            return store_.boolean(key_).value_or(fallback_);
        else
            return store_.text(key_).value_or(fallback_);
    }

    void set(const T& value) const {
        if constexpr (std::is_same_v<T, bool>)
            store_.setBoolean(key_, value);
        else
            store_.setText(key_, value);
    }

    std::string_view key() const { return key_; }

    // `changed` runs on `executor` after each set or remove of the key, by anyone, while the
    // returned token lives.
    platform::Connection follow(platform::Executor& executor, std::function<void()> changed) const {
        return store_.observe(key_, executor, std::move(changed));
    }

private:
    platform::Settings& store_;
    const std::string key_;
    const T fallback_;
};

}  // namespace quorvanta::app
