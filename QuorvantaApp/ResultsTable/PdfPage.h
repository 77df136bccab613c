// The first page of a PDF as a picture, for the preview.
//
// Threads: any thread; separate calls are independent.
// Errors: none are reported; a file that cannot be read (or changed its length since its size was
// taken), is no PDF, is locked or has no pages gives a null image.
#pragma once

#include <QImage>

#include <cstdint>

namespace quorvanta::app {

// The first page of the PDF in the regular file open on fd, whose size was `size` when it was
// taken, rendered so that its longest side is about `longestSide` pixels. fd stays the caller's.
QImage firstPdfPage(int fd, std::uint64_t size, int longestSide);

}  // namespace quorvanta::app
