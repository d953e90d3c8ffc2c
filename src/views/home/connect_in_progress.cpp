/*
 * Creates the flag once, so every caller shares the same source.
 */
#include "views/home/connect_in_progress.h"

namespace kestivo {

const std::shared_ptr<reactive::Source<bool>>& connectInProgress()
{
    static const auto flag = reactive::Source<bool>::make(false);
    return flag;
}

} // namespace kestivo
