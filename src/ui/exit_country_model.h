#pragma once

// The exit-country line under a home's connection state: hidden, "checking",
// the exit country (unless the node's name already announces it) or the
// unreachable-node warning. The line keeps its height whatever it shows.

#include "common/reactive.h"
#include "ui/exit_country.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestivo {

class DetectionState;
class HolderContainer;

class ExitCountryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the home page over the state holders")
    /// ExitCountryPhase as a number: 0 hidden, 1 probing, 2 ready, 3 failed.
    Q_PROPERTY(int phase READ phase NOTIFY changed FINAL)
    /// What the line shows; empty when it shows nothing.
    Q_PROPERTY(QString text READ text NOTIFY changed FINAL)

public:
    struct Inputs {
        std::shared_ptr<reactive::Value<std::optional<qint64>>> runTime;
        std::shared_ptr<reactive::Value<Mode>> mode;
        std::shared_ptr<reactive::Value<QString>> nodeName;
        std::shared_ptr<reactive::Value<NetworkDetectionState>> detection;
        /// The detection's answer was fetched while connected.
        std::function<bool()> exitConfirmed;
        /// A check while connected found no exit on a live network.
        std::function<bool()> exitUnreachable;
        /// The interface language ("en", "zh", …).
        std::function<QString()> languageCode;
    };

    ExitCountryModel(HolderContainer& holders, DetectionState& detection, QObject* parent = nullptr);
    explicit ExitCountryModel(Inputs inputs, QObject* parent = nullptr);

    int phase() const { return static_cast<int>(m_phase); }
    QString text() const { return m_text; }

    /// Reads again (the interface language changed).
    void refresh();

Q_SIGNALS:
    void changed();

private:
    Inputs m_in;
    std::vector<reactive::Subscription> m_watches;
    ExitCountryPhase m_phase = ExitCountryPhase::hidden;
    QString m_text;
};

} // namespace kestivo
