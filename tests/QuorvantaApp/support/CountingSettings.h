// A settings store that counts what it would write to its file, and writes no file.
#pragma once

#include "platform/settings/Settings.h"

#include <nlohmann/json.hpp>

namespace quorvanta::app::test {

class CountingSettings final : public platform::Settings {
public:
    int writes = 0;

protected:
    void persist(const nlohmann::json&) override { ++writes; }
};

}  // namespace quorvanta::app::test
