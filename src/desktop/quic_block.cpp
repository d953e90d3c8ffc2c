/*
 * Keeps the QUIC choice in two observable values, the chosen mode and what is in force, with the
 * preferences behind them. A change reaches the observers before it is stored, and a failing store
 * leaves the value in memory standing.
 */
#include "desktop/quic_block.h"

#include "state/preferences.h"

namespace kestivo {

QuicBlock::QuicBlock(Preferences& preferences)
    : m_preferences(preferences)
{ }

QuicBlockMode QuicBlock::parse(const std::optional<QString>& text, bool legacy)
{
    if (text) {
        for (const auto mode : enumValues<QuicBlockMode>()) {
            if (enumName(mode) == *text)
                return mode;
        }
    }
    return legacy ? QuicBlockMode::block : QuicBlockMode::allow;
}

QCoro::Task<> QuicBlock::load()
{
    try {
        const auto text = co_await m_preferences.getStringValue(kModeKey);
        bool legacy = true;
        // The older flag counts only when no mode is stored. An unknown stored name such as "junk"
        // skips it, so legacy stays true and parse answers block.
        if (!text || text->isEmpty())
            legacy = co_await m_preferences.getFlag(kLegacyKey, true);
        m_mode->set(parse(text, legacy));
    } catch (const std::exception&) {
        // An unreadable store keeps the current mode.
    }
}

QCoro::Task<> QuicBlock::set(QuicBlockMode mode)
{
    m_mode->set(mode);
    // The last reported effect belonged to the previous mode, so it is dropped until
    // publishEffective delivers a new one.
    m_effective->set(std::nullopt);
    try {
        const QString name = enumName(mode);
        co_await m_preferences.setStringValue(kModeKey, name);
    } catch (const std::exception&) {
        // The choice holds for this run even when it cannot be stored.
    }
}

QuicBlock& quicBlock()
{
    static QuicBlock instance(preferences());
    return instance;
}

} // namespace kestivo
