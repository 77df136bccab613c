// The core hands the views UTF-8 text in std::string (names, paths, translated texts); Qt wants
// QString. `qs` converts one, for the views that show such text.
#pragma once

#include <QString>

#include <string>

namespace quorvanta::app {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace quorvanta::app
