#pragma once

// Whether a page of the shell is on screen, as a value to watch: true while
// the current page label is the page's, otherwise what the handler answers
// for the current label and view mode. It follows both while someone holds
// it.

#include "common/reactive.h"
#include "enum/enums.h"

#include <functional>
#include <memory>

namespace kestivo {

class HolderContainer;

std::shared_ptr<reactive::Computed<bool>> isCurrentPageProvider(HolderContainer& holders, PageLabel label,
                                                                std::function<bool(PageLabel, ViewMode)> handler = {});

} // namespace kestivo
