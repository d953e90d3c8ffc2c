#pragma once

// The pipeline's fallback inbound step backed by the account layer: picks the
// loopback port around the document's own ports, then writes the fallback
// nodes and the password-protected listener.

#include "pipeline/pipeline_services.h"

namespace kestivo::account {

class AccountApiFallback : public ApiFallbackInjection {
public:
    QCoro::Task<bool> inject(Json& config, const std::optional<QString>& nodeText) override;
    std::optional<QString> lastAppliedNodeYaml() const override { return m_lastApplied; }

private:
    std::optional<QString> m_lastApplied;
};

} // namespace kestivo::account
