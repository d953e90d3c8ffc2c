#pragma once

// The pipeline's view of the remote account configuration: what the static
// BoardConfig facade serves now, and the configuration-source mode in force.

#include "pipeline/pipeline_services.h"

namespace kestivo::account {

class RemoteBoardConfig : public BoardConfigView {
public:
    bool isInitialized() const override;
    bool isReady() const override;
    OrderedMap<QString, QString> geoxUrl() const override;
    QStringList nodeLineKeep() const override;
    QString apiProxyUrl() const override;
    QString apiProxyNodeYaml() const override;
    /// Throws before the facade is initialised.
    QStringList allPanelUrls() const override;
    int activeOssMode() const override;
};

} // namespace kestivo::account
