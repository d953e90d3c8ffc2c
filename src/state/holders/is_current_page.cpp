/*
 * Builds the watched form of the page check, comparing labels first and turning to the handler on
 * a mismatch.
 */
#include "state/holders/is_current_page.h"

#include "state/holders/app_state_notifier.h"

namespace kestivo {

std::shared_ptr<reactive::Computed<bool>> isCurrentPageProvider(HolderContainer& holders, PageLabel label,
                                                                std::function<bool(PageLabel, ViewMode)> handler)
{
    auto page = holders.get(currentPageLabelProvider).node();
    auto mode = holders.use(viewModeProvider);
    return reactive::Computed<bool>::make([=](reactive::Reader& read) {
        const PageLabel current = read(page);
        if (current == label)
            return true;
        // With no handler a mismatch is simply false, and the view mode is not read.
        return handler && handler(current, read(mode));
    });
}

} // namespace kestivo
