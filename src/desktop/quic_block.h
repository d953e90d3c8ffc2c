#pragma once

// The user's QUIC setting (make applications fall back from QUIC to TCP by
// rejecting UDP 443) and what the last configuration build put in force, as
// observable values kept in the preferences.

#include "common/reactive.h"
#include "pipeline/pipeline_services.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo {

class Preferences;

class QuicBlock {
public:
    static inline const QString kModeKey = QStringLiteral("zuvi_quic_mode");
    /// The older form: true = block, false = allow.
    static inline const QString kLegacyKey = QStringLiteral("zuvi_block_quic");

    explicit QuicBlock(Preferences& preferences);

    /// The member named exactly by `text`; otherwise allow when `legacy` is
    /// false, else block.
    static QuicBlockMode parse(const std::optional<QString>& text, bool legacy);

    /// Reads the stored mode; a failed read keeps the current one.
    QCoro::Task<> load();
    /// Stores the user's choice; the effect is unknown until the next build.
    QCoro::Task<> set(QuicBlockMode mode);
    /// What the last build put in force (the pipeline reports it).
    void publishEffective(QuicEffective effective) { m_effective->set(effective); }

    QuicBlockMode mode() { return m_mode->get(); }
    std::optional<QuicEffective> effective() { return m_effective->get(); }
    const std::shared_ptr<reactive::Source<QuicBlockMode>>& modeValue() const { return m_mode; }
    const std::shared_ptr<reactive::Source<std::optional<QuicEffective>>>& effectiveValue() const
    {
        return m_effective;
    }

private:
    Preferences& m_preferences;
    std::shared_ptr<reactive::Source<QuicBlockMode>> m_mode
        = reactive::Source<QuicBlockMode>::make(QuicBlockMode::block);
    std::shared_ptr<reactive::Source<std::optional<QuicEffective>>> m_effective
        = reactive::Source<std::optional<QuicEffective>>::make(std::nullopt);
};

/// The process-wide setting over the application's preferences.
QuicBlock& quicBlock();

} // namespace kestivo
