#pragma once

// Resolves one name through the running core's DNS and lists the answer
// records: what the core, not the operating system, answers for a name.

#include "views/tools/tools_services.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class DnsQueryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the tools page")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    // String lists are declared as QList<QString>, the same type: QML tooling
    // matches that spelling, not QStringList, with list<string>.
    Q_PROPERTY(QList<QString> types READ types CONSTANT FINAL)
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    /// "empty" (nothing asked yet), "failed", "none" (no records), "answers".
    Q_PROPERTY(QString state READ state NOTIFY changed FINAL)
    /// The text shown for every state but "answers".
    Q_PROPERTY(QString message READ message NOTIFY changed FINAL)
    /// [{chip, value, ttl}] in the core's order.
    Q_PROPERTY(QVariantList answers READ answers NOTIFY changed FINAL)
    Q_PROPERTY(QString hint READ hint CONSTANT FINAL)
    Q_PROPERTY(QString queryText READ queryText CONSTANT FINAL)

public:
    explicit DnsQueryModel(ToolsServices services, QObject* parent = nullptr);

    static const QStringList& types();
    QString type() const { return m_type; }
    /// An empty choice falls back to "A".
    void setType(const QString& type);
    bool busy() const { return m_busy > 0; }
    QString state() const;
    QString message() const;
    QVariantList answers() const;
    QString hint() const;
    QString queryText() const;

    Q_INVOKABLE void query(const QString& text);
    /// The same, awaitable; nothing for a blank name.
    QCoro::Task<> run(QString text);

    /// 1 "A", 2 "NS", 5 "CNAME", 15 "MX", 16 "TXT", 28 "AAAA", else "TYPE<n>".
    static QString typeName(int type);

Q_SIGNALS:
    void changed();

public:
    QString title() const;

private:
    ToolsServices m_services;
    QString m_type = QStringLiteral("A");
    int m_busy = 0;
    std::optional<DnsQueryResult> m_result;
};

} // namespace kestivo
