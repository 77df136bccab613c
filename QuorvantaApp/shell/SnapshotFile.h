// Writing the screenshot mode's picture: the image is encoded as PNG, written to a temporary file
// beside the target (".<name>.XXXXXX", mode 0644) and renamed over it, so that the path holds
// either the complete new picture or what it held before, never a part of one. On any failure the
// temporary file is removed.
//
// Threads: any thread (QImage only, no widget).
#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace quorvanta::app {

// None when the picture is in place at `path`; otherwise why nothing was written.
std::optional<std::string> writePng(const QImage& image, const std::string& path);

}  // namespace quorvanta::app
