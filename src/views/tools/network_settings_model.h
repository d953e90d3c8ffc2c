#pragma once

// The basic network settings: system proxy, port and bypass list; TUN, its
// helper service, IPv6, QUIC blocking, stack and MTU; LAN sharing, sniffing,
// the delay-test address and process matching. Every row watches one value
// and writes a change at once; the controller brings it to the core.

#include "common/reactive.h"
#include "enum/enums.h"
#include "pipeline/pipeline_services.h"
#include "views/tools/tools_services.h"
#include "widgets/list_input_model.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestivo {

class AppConfigNotifier;

class NetworkSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tools page")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString bypassTitle READ bypassTitle CONSTANT FINAL)
    /// [{title, rows: [{id, kind, title, subtitle, checked, options,
    /// optionIndex, inputValue, resetValue, busy}]}]; kind: "switch",
    /// "input", "options", "open", "plain".
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ListInputModel* bypassModel READ bypassModel CONSTANT FINAL)
    Q_PROPERTY(QString resetText READ resetText CONSTANT FINAL)

public:
    explicit NetworkSettingsModel(ToolsServices services, QObject* parent = nullptr);
    ~NetworkSettingsModel() override;

    QVariantList sections() const;
    QStringList rowIds() const;
    ListInputModel* bypassModel() const { return m_bypass; }
    QString resetText() const;
    bool helperRunning() const { return m_helperRunning; }
    bool removing() const { return m_removing; }

    Q_INVOKABLE void toggle(const QString& id, bool value);
    /// The choice's index, or -1 when dismissed.
    Q_INVOKABLE void answerOption(const QString& id, int index);
    /// The text dialog's answer; `given` false when dismissed.
    Q_INVOKABLE void answerInput(const QString& id, bool given, const QString& text);
    /// The error text of a text row's value, or "".
    Q_INVOKABLE QString validate(const QString& id, const QString& text) const;
    Q_INVOKABLE void activate(const QString& id);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void resetBypass();

    /// The actions, awaitable for tests.
    QCoro::Task<> chooseQuicMode(QuicBlockMode mode);
    QCoro::Task<> setIpv6(bool on);
    QCoro::Task<> setMtu(int mtu);
    QCoro::Task<> resetTun();
    QCoro::Task<> resetBypassList();
    QCoro::Task<> removeTunComponent();
    QCoro::Task<> refreshHelper();

    static std::optional<int> parsePort(const QString& text);
    static bool isTestUrl(const QString& text);
    static QString mtuSubtitle(int mtu);
    static QString mtuLabel(int mtu);
    static QString quicStatus(std::optional<QuicEffective> effective, QuicBlockMode mode, Mode coreMode);
    static const QList<int>& mtuChoices();

Q_SIGNALS:
    void changed();

public:
    QString title() const;
    QString bypassTitle() const;

private:
    void updatePatch(const std::function<void(ClashConfig&)>& fn);

    ToolsServices m_services;
    AppConfigNotifier& m_config;
    QPointer<ListInputModel> m_bypass;
    bool m_helperRunning = false;
    bool m_removing = false;
    std::vector<reactive::Subscription> m_watches;
};

/// What the bypass list page is shown with: the settings it edits. The
/// sheet releases this object when it closes; the settings stay.
class BypassPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the network settings page")
    Q_PROPERTY(kestivo::NetworkSettingsModel* network READ network CONSTANT FINAL)

public:
    explicit BypassPageModel(NetworkSettingsModel* network)
        : m_network(network)
    { }
    NetworkSettingsModel* network() const { return m_network; }

private:
    QPointer<NetworkSettingsModel> m_network;
};

} // namespace kestivo
