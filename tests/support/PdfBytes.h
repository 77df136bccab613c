// Small PDF documents made at test time, for the readers of PDFs (content text, page counts, the
// preview).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvanta::test {

// A PDF with one Letter-sized page per text, each text drawn in Helvetica (an empty text gives a
// page without text), with a correct cross-reference table; no texts give a valid document of 0
// pages. `padding` bytes of comment after the header make a larger file of the same document.
std::string pdfWithPages(const std::vector<std::string>& pages, std::size_t padding = 0);

}  // namespace quorvanta::test
