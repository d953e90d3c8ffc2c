#pragma once

// The panel side's start-up against stand-in panels: a stand-in serving the
// configuration document (and playing a panel), the remote configuration
// pointed at it, the diagnostic file in the test's home, and fresh domain and
// initialisation notifiers installed as the panel client's domain source.

#include "../config/oss_fixture.h"
#include "account/panel/board_initialization_notifier.h"
#include "account/panel/domain_status.h"
#include "support/secure_store_fixture.h"

#include <QStringList>

#include <memory>

namespace kestivo::test {

class PanelFixture : public AccountFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Serves a document listing the panels at oss.document("custom").
    void setPanels(const QStringList& panels) const;
    /// The remote configuration reading `source` (the custom document by
    /// default); the document is not fetched yet.
    void configure(const QString& source = {});
    /// A new pair of notifiers, installed as the panel client's domain source.
    void makeNotifiers();
    QString diagnosticText() const;

    OssStandIn oss;
    std::shared_ptr<account::DomainStatusNotifier> domains;
    std::shared_ptr<account::BoardInitializationNotifier> init;
};

} // namespace kestivo::test
