// Poppler writes its parse errors to standard error unless told otherwise, and library code never
// prints. PdfDocument, through which the process opens every PDF, calls silencePoppler() before it
// loads a document.
//
// Threads: safe from any thread; the first call installs a handler that drops the messages, later
// calls do nothing.
#pragma once

namespace quorvanta::core {

void silencePoppler();

}  // namespace quorvanta::core
