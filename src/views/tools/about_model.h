#pragma once

// The About page: the application's name and version, the core it drives,
// the platform it runs on, and the hidden switch into developer mode (seven
// taps on the header, each at most two seconds after the previous one).

#include "views/tools/tools_services.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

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
    Q_PROPERTY(QVariantList sections READ sections CONSTANT FINAL)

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

public:
    QString title() const;

private:
    ToolsServices m_services;
    std::shared_ptr<DevModeNotifier> m_devMode;
    QString m_version, m_buildNumber, m_platform, m_systemVersion;
    int m_taps = 0;
    std::optional<QDateTime> m_lastTap;
};

} // namespace kestivo
