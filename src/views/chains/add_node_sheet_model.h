#pragma once

// The sheet in which the user adds nodes of their own: by pasting share
// links, or by filling a form for one node of nine types. It builds the
// core's proxy maps and hands them to the chain state, which checks, names,
// stores and applies them. The form keeps one text per field key for the
// sheet's life, so that types sharing a key share what was typed; secrets
// echo as password fields. The sheet closes after a successful add and keeps
// everything typed after a failure.

#include "common/async/owner_token.h"
#include "common/json.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo {

class ProxyChainNotifier;

/// One type-dependent field of the form.
struct AddNodeField {
    QString key;
    /// Literal label, or the message key when `labelKey`.
    QString label;
    bool labelKey = false;
    bool optional = false;
    bool required = false;
    /// A password-style echo: the field holds a secret.
    bool secret = false;
    /// Non-empty: a dropdown of these (the first may be the message key of
    /// the empty option, marked by `emptyOption`).
    QStringList options;
    bool emptyOption = false;
};

/// What a filled form gives: the node, or the message to show instead.
struct AddNodeFormResult {
    std::optional<Json> node;
    QString error;
};

class AddNodeSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the node picker")
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY changed FINAL)
    Q_PROPERTY(QString type READ type NOTIFY changed FINAL)
    Q_PROPERTY(int typeIndex READ typeIndex NOTIFY changed FINAL)
    /// The type dropdown's labels, in order.
    Q_PROPERTY(QStringList typeLabels READ typeLabels NOTIFY changed FINAL)
    /// The fields of the type: key, label, secret, options (empty: a text
    /// field), value (the text or the chosen option).
    Q_PROPERTY(QVariantList fields READ fields NOTIFY changed FINAL)
    Q_PROPERTY(QString pasteText READ pasteText WRITE setPasteText NOTIFY changed FINAL)
    Q_PROPERTY(QString customName READ customName WRITE setCustomName NOTIFY changed FINAL)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed FINAL)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY changed FINAL)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed FINAL)

public:
    explicit AddNodeSheetModel(ProxyChainNotifier* notifier, QObject* parent = nullptr);

    static const QStringList& typeKeys();
    static QList<AddNodeField> fieldsOf(const QString& type);
    /// Reads a port as typed: decimal with an optional sign, or hex after "0x".
    static std::optional<qint64> parsePort(const QString& text);
    /// The node of a filled form: `values` the texts by field key (only the
    /// fields ever shown), `choices` the dropdowns' options by key.
    static AddNodeFormResult buildNode(const QString& type, const QString& name, const QString& server,
                                       const QString& port, const QHash<QString, QString>& values,
                                       const QHash<QString, QString>& choices);

    int tab() const { return m_tab; }
    void setTab(int tab);
    bool busy() const { return m_busy; }
    QString type() const { return m_type; }
    int typeIndex() const { return typeKeys().indexOf(m_type); }
    QStringList typeLabels() const;
    QVariantList fields() const;
    QString pasteText() const { return m_pasteText; }
    void setPasteText(const QString& text);
    QString customName() const { return m_customName; }
    void setCustomName(const QString& text);
    QString name() const { return m_name; }
    void setName(const QString& text);
    QString server() const { return m_server; }
    void setServer(const QString& text);
    QString port() const { return m_port; }
    void setPort(const QString& text);

    Q_INVOKABLE void setTypeIndex(int index);
    Q_INVOKABLE void setFieldText(const QString& key, const QString& text);
    Q_INVOKABLE void setChoice(const QString& key, const QString& option);
    /// "Save Node" and "Parse & Add"; both do nothing while busy.
    Q_INVOKABLE void save();
    Q_INVOKABLE void parseAndAdd();
    /// The sheet went away (any way of closing): no toast follows.
    Q_INVOKABLE void dismissed();

    QCoro::Task<> saveNow();
    QCoro::Task<> parseNow();

Q_SIGNALS:
    void changed();
    /// The add succeeded: the sheet closes.
    void closeRequested();

private:
    void showFields();
    void setBusy(bool busy);

    QPointer<ProxyChainNotifier> m_notifier;
    int m_tab = 0;
    bool m_busy = false;
    bool m_shown = true;
    QString m_type = QStringLiteral("socks5");
    QString m_pasteText;
    QString m_customName;
    QString m_name;
    QString m_server;
    QString m_port;
    /// By field key, kept for the sheet's life from the field's first showing.
    QHash<QString, QString> m_values;
    QHash<QString, QString> m_choices;
    OwnerToken m_owner;
};

} // namespace kestivo
