#pragma once

// What a page's PanelValueView reads from one of the account's panel reads;
// its load-failure view checks whether the panel is reachable.

#include "account/panel/panel_diagnosis.h"
#include "account/providers/panel_read.h"
#include "views/usercentre/panel_value_view.h"

#include <memory>

namespace kestivo {

template <typename T> PanelValueDeps<T> panelValue(std::shared_ptr<account::PanelRead<T>> read)
{
    return PanelValueDeps<T> {
        .node = read->node(),
        .future = [read] { return read->future(); },
        .invalidate = [read] { read->invalidate(); },
        .diagnose = [] { return account::PanelDiagnosis::diagnosePanelUnreachable(); },
    };
}

} // namespace kestivo
