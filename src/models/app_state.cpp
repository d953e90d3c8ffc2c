/*
 * Picks the layout class from the view's width alone; height is ignored.
 */
#include "models/app_state.h"

#include "common/utils.h"

namespace kestivo {

ViewMode AppState::viewMode() const
{
    return utils().getViewMode(viewSize.width);
}

} // namespace kestivo
