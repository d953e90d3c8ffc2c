#pragma once

// The article web view lives in the web-content module, above this floor:
// the module's loader fills these hooks, and without them articles show in
// rich text.

#include <functional>

class QQuickItem;

namespace kestivo {

class ArticlePageModel;

struct ArticleWebViewHook {
    /// Whether an article web view can be shown (the module loads).
    static inline std::function<bool()> available;
    /// Shows the page's document in a web view placed over the item, for as
    /// long as the item is visible; its failure to load calls the model's
    /// webViewFailed.
    static inline std::function<void(QQuickItem* area, ArticlePageModel* model)> attach;
};

} // namespace kestivo
