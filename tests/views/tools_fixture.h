#pragma once

// The tools view models over the real state layer, with the core, the
// controller and the interface services replaced by recorders.

#include "desktop/quic_block.h"
#include "views/tools/tools_services.h"
#include "views/views_state_fixture.h"

#include <QStringList>

#include <utility>

namespace kestivo::test {

/// Each tools row that opens a sheet, and the sheet's object name.
inline constexpr std::pair<const char*, const char*> kToolSheets[] { { "basicConfig", "tools-sheet-network" },
                                                                     { "appRouting", "tools-sheet-routing" },
                                                                     { "dnsQuery", "tools-sheet-dns" },
                                                                     { "dashboard", "tools-sheet-dashboard" },
                                                                     { "about", "tools-sheet-about" } };

class ToolsFixture : public ViewsStateFixture {
protected:
    ToolsFixture();
    void TearDown() override;

    /// The services, recording toasts and messages into the lists below.
    ToolsServices services();
    /// Moves the injected clock.
    void advance(qint64 ms) { clock = clock.addMSecs(ms); }

    QStringList toasts;
    QList<ToastKind> toastKinds;
    QStringList messages;
    QStringList routes;
    QDateTime clock = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
    QuicBlock quic { *prefs };
};

} // namespace kestivo::test
