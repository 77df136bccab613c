/*
 * Renders page 0 of a PDF from an open file descriptor with poppler and returns it as a QImage.
 * PdfDocument opens the descriptor, the page box sets a resolution that scales the longest side to
 * the requested pixel count, and the renderer draws with antialiasing in ARGB32. Any failure along
 * the way returns a null image.
 */
#include "QuorvantaApp/ResultsTable/PdfPage.h"

#include "QuorvantaCore/content/PdfDocument.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <memory>

namespace quorvanta::app {

QImage firstPdfPage(int fd, std::uint64_t size, int longestSide) {
    const auto pdf = core::PdfDocument::open(fd, size);
    // A document that did not open, or has no pages, gives a null image.
    if (!pdf || pdf->document().pages() <= 0) return {};
    const std::unique_ptr<poppler::page> first(pdf->document().create_page(0));
    if (!first) return {};
    const poppler::rectf box = first->page_rect();
    const double longest = std::max(box.width(), box.height());
    // Points are 1/72 inch: the resolution that makes the longest side longestSide.
    const double dpi = longest > 0 ? 72.0 * longestSide / longest : 72.0;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image image = renderer.render_page(first.get(), dpi, dpi);
    // The format must match, because the QImage wrap below assumes ARGB32 rows.
    if (!image.is_valid() || image.format() != poppler::image::format_argb32) return {};
    // That QImage constructor wraps poppler's buffer without owning it; copy() detaches before
    // `image` is destroyed on return.
    return QImage(reinterpret_cast<const uchar*>(image.const_data()), image.width(), image.height(),
                  image.bytes_per_row(), QImage::Format_ARGB32)
        .copy();
}

}  // namespace quorvanta::app
