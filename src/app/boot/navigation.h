#pragma once

// The navigation item table the tools page's extra entries come from: the
// account home, plans and invitations, each kept alive wherever it is shown.

#include "models/view_states.h"

namespace kestivo {

class Navigation {
public:
    /// The fixed table, a new list each call; it depends on no setting.
    static QList<NavigationItem> getItems();
};

} // namespace kestivo
