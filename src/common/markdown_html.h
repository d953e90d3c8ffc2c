#pragma once

// Markdown from the panel (notices, ticket messages, articles) as HTML. Raw
// HTML in the text passes through as written, so the result is untrusted like
// any panel HTML and goes through the untrusted-HTML filter before it is drawn.

#include <QString>

namespace kestivo {

/// GitHub-flavoured Markdown as HTML; raw HTML in it passes through as
/// written, so the result is untrusted like any panel HTML. A text whose
/// markup would grow far beyond its own size comes back escaped, unformatted.
QString noticeMarkdownToHtml(const QString& markdown);

} // namespace kestivo
