#pragma once

// An article body (the panel's Markdown mixed with HTML and ":::" notes) as
// HTML, in two forms: a whole document with a style sheet in the theme's
// colours for the web view, and a fragment with inline styles for the
// rich-text view. Raw HTML is filtered piece by piece and the result once
// more as a whole. Pure functions; safe to run off the UI thread.

#include <QString>

namespace kestivo::usercentre {

/// Bodies are cut to this many characters before they are converted.
inline constexpr qsizetype kMaxArticleBodyLength = 1024 * 1024;

/// The body cut to kMaxArticleBodyLength (never half a surrogate pair).
QString cappedArticleBody(const QString& body);

/// The complete document for the web view.
QString articleDocumentHtml(const QString& content, bool isDark);

/// The inline-styled fragment for the rich-text view.
QString articleFragmentHtml(const QString& content);

} // namespace kestivo::usercentre
