/*
 * Backs a TUN on/off row without keeping a copy of its state: each read goes to the holder
 * container, and two watches turn changes there into one signal. The instance methods forward to
 * static ones that take the container, so a row drawn without a model follows the same logic. A
 * toggle writes through patchClashConfigProvider, while the reads come from appConfigProvider.
 */
#include "views/tools/tun_switch_model.h"

#include "common/holder_container.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/dev_mode_notifier.h"

namespace kestivo {

TunSwitchModel::TunSwitchModel(HolderContainer& holders, std::function<void()> resetTunAdminDenied, QObject* parent)
    : QObject(parent)
    , m_holders(holders)
    , m_resetTunAdminDenied(std::move(resetTunAdminDenied))
{
    // One signal serves both sources, since the fallback flag alone can change unavailable and the
    // subtitle.
    const auto notify = [this](const auto&, const auto&) { Q_EMIT changed(); };
    m_watches.push_back(reactive::watch(m_holders.get(appConfigProvider).node(), notify));
    m_watches.push_back(reactive::watch(m_holders.get(tunFallbackProvider).node(), notify));
}

TunSwitchModel::~TunSwitchModel() = default;

QString TunSwitchModel::title() const
{
    return appLocalizations().text(QStringLiteral("tun"));
}

QString TunSwitchModel::subtitle() const
{
    return subtitle(m_holders);
}

bool TunSwitchModel::checked() const
{
    return checked(m_holders);
}

bool TunSwitchModel::unavailable() const
{
    return unavailable(m_holders);
}

bool TunSwitchModel::checked(HolderContainer& holders)
{
    return holders.get(appConfigProvider).state().patchClashConfig.tun.enable;
}

bool TunSwitchModel::unavailable(HolderContainer& holders)
{
    // The fallback flag counts only while the switch is on, so a flag still set after switching
    // off is ignored.
    return checked(holders) && holders.get(tunFallbackProvider).state();
}

QString TunSwitchModel::subtitle(HolderContainer& holders, PlatformFacilities platform)
{
    if (unavailable(holders))
        return appLocalizations().text(QStringLiteral("tunFallbackToSystemProxy"));
    return platform.tunNeedsElevatedClient ? appLocalizations().text(QStringLiteral("tunDesc")) : QString();
}

void TunSwitchModel::toggle(bool on)
{
    setTunEnabled(m_holders, m_resetTunAdminDenied, on);
}

void TunSwitchModel::setTunEnabled(HolderContainer& holders, const std::function<void()>& resetTunAdminDenied, bool on)
{
    // The reset comes before the write, so that whatever reacts to the new config finds the
    // refusal already forgotten. Switching off skips it, as does an empty callback.
    if (on && resetTunAdminDenied)
        resetTunAdminDenied();
    holders.get(patchClashConfigProvider).updateState([on](const ClashConfig& c) {
        return c.copyWith([on](ClashConfig& n) { n.tun.enable = on; });
    });
}

} // namespace kestivo
