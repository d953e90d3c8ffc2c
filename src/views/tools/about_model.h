#pragma once

// The About page: the application's name and version, the core it drives,
// the platform it runs on, and the hidden switch into developer mode (seven
// taps on the header, each at most two seconds after the previous one).

#include "views/tools/tools_services.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestivo {

class DevModeNotifier;

class AboutModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tools page")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString appName READ appName CONSTANT FINAL)
    Q_PROPERTY(QString versionText READ versionText CONSTANT FINAL)
    /// Two sections, each {title, rows: [{id, icon, label, value, lines}]}.
    /// The core's rows name the core the client runs, once its "-v" line is
    /// read.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged FINAL)

public:
    AboutModel(ToolsServices services, QString version, QString buildNumber, QString platform, QString systemVersion,
               QObject* parent = nullptr);

    QString appName() const;
    QString versionText() const;
    QVariantList sections() const;

    /// A tap on the header.
    Q_INVOKABLE void tapHeader();
    int tapCount() const { return m_taps; }

    /// "Linux" for Qt's kernel type "linux", and so on.
    static QString platformName(const QString& kernelType);

    /// A core's name and version as its "-v" line gives them: "Mihomo Meta
    /// v1.19.0 linux amd64 with go1.23" names "Mihomo Meta" at "v1.19.0"; a
    /// closing remark in brackets joins the name ("Mihomo Meta (ZuviCore
    /// stand-in)"). None for a line of another shape.
    struct CoreIdentity {
        QString name;
        QString version;
    };
    static std::optional<CoreIdentity> coreIdentityOf(const QString& versionLine);

Q_SIGNALS:
    void sectionsChanged();

public:
    QString title() const;

private:
    ToolsServices m_services;
    std::shared_ptr<DevModeNotifier> m_devMode;
    QString m_version, m_buildNumber, m_platform, m_systemVersion;
    /// The core's "-v" line: not asked yet (none), or asked (empty when it
    /// gave none).
    std::optional<QString> m_coreLine;
    int m_taps = 0;
    std::optional<QDateTime> m_lastTap;
};

} // namespace kestivo
