/*
 * Keeps the phase and text of the exit-country line up to date for QML. Changes in the watched
 * inputs lead to refresh, which reads all inputs again, lets exitCountryPhase decide and signals
 * only a real difference. One constructor gathers the inputs from the application's state and
 * delegates to the other, which works on any set of inputs.
 */
#include "ui/exit_country_model.h"

#include "common/localized_text_source.h"
#include "common/region_label.h"
#include "desktop/detection_state.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "models/ip_info.h"
#include "state/holders/app_state_notifier.h"
#include "ui/live_home_status.h"

namespace kestivo {

namespace {

// Cuts the locale down to the bare language that countryNameForCode compares with: "zh_CN" and
// "zh-CN" both give "zh".
QString interfaceLanguage()
{
    return localizedLocale().section(u'_', 0, 0).section(u'-', 0, 0).toLower();
}

} // namespace

// The lambdas hold detection by reference, so it must outlive this model.
ExitCountryModel::ExitCountryModel(HolderContainer& holders, DetectionState& detection, QObject* parent)
    : ExitCountryModel(Inputs { holders.get(runTimeProvider).node(), LiveHomeStatus::coreMode(holders),
                                LiveHomeStatus::currentNodeName(holders), detection.state(),
                                [&detection] { return detection.exitConfirmed(); },
                                [&detection] { return detection.exitUnreachable(); }, interfaceLanguage },
                       parent)
{
    // Connected in this constructor only; a model built from Inputs needs its owner to call
    // refresh after a language change.
    connect(&Localization::instance(), &Localization::languageChanged, this, &ExitCountryModel::refresh);
}

// exitConfirmed and exitUnreachable are plain functions and are not watched, so a change in them
// shows only at the next refresh.
ExitCountryModel::ExitCountryModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{
    const auto update = [this](const auto&, const auto&) { refresh(); };
    // Whether a connection runs, not its run time: that moves every second
    // and would work the line out again each time for the same text.
    m_watches.push_back(reactive::watch(
        reactive::select(m_in.runTime, [](const std::optional<qint64>& runTime) { return runTime.has_value(); }),
        update));
    m_watches.push_back(reactive::watch(m_in.mode, update));
    m_watches.push_back(reactive::watch(m_in.nodeName, update));
    m_watches.push_back(reactive::watch(m_in.detection, update));
    refresh();
}

void ExitCountryModel::refresh()
{
    const bool connected = m_in.runTime->get().has_value();
    const bool direct = m_in.mode->get() == Mode::direct;
    const auto& value = m_in.detection->get();
    const bool ready = m_in.exitConfirmed();
    // In direct mode a failed check raises no warning, and exitUnreachable is not even asked.
    const bool failed = direct ? false : m_in.exitUnreachable();
    const auto phase = exitCountryPhase(connected, value, failed, ready);

    const auto& texts = appLocalizations();
    QString text;
    switch (phase) {
    case ExitCountryPhase::hidden:
        break;
    case ExitCountryPhase::probing:
        text = texts.text(msg::exitCountryProbing);
        break;
    case ExitCountryPhase::ready: {
        const QString code = value.ipInfo->countryCode();
        const auto nodeRegion = connected ? nodeRegionCode(m_in.nodeName->get()) : std::nullopt;
        // When the node's name already gives the same country, the phase stays ready but the text
        // stays empty.
        if (!exitSameAsNodeRegion(nodeRegion, code))
            text = texts.exitCountry(exitCountryLabel(code, m_in.languageCode()));
        break;
    }
    case ExitCountryPhase::failed:
        text = texts.text(msg::exitProbeFailedHint);
        break;
    }
    // Skips the signal when nothing visible changed, so bindings are not evaluated again for the
    // same line.
    if (phase == m_phase && text == m_text)
        return;
    // Both fields are set before the signal, so a handler does not read a new phase with an old
    // text.
    m_phase = phase;
    m_text = text;
    Q_EMIT changed();
}

} // namespace kestivo
