#pragma once

// The chain page: the current chain's entry and exit, the chains as tabs
// (switch, create up to 8, rename, delete) and the way out of a store that
// can no longer be decrypted. It owns no data: it shows what the chain state
// publishes and starts its operations, without waiting for them.

#include "chains/proxy_chain_data.h"
#include "views/chains/node_picker_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ProxyChainIssueBannerModel;
class ProxyChainNotifier;

class ProxyChainPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    Q_PROPERTY(bool locked READ locked NOTIFY changed FINAL)
    /// One map a chain: name (without the chain mark), active, current.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed FINAL)
    Q_PROPERTY(bool canAddChain READ canAddChain NOTIFY changed FINAL)
    /// The current chain's name with its chain mark.
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed FINAL)
    /// The current chain's nodes; empty for none.
    Q_PROPERTY(QString entry READ entry NOTIFY changed FINAL)
    Q_PROPERTY(QString exit READ exit NOTIFY changed FINAL)
    Q_PROPERTY(bool active READ active NOTIFY changed FINAL)
    Q_PROPERTY(QString label READ label NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ProxyChainIssueBannerModel* banner READ banner CONSTANT FINAL)
    /// The node picker while it is open; null otherwise.
    Q_PROPERTY(kestivo::NodePickerModel* picker READ picker NOTIFY pickerChanged FINAL)

public:
    explicit ProxyChainPageModel(ProxyChainNotifier* notifier, QObject* parent = nullptr);
    ~ProxyChainPageModel() override;

    /// The chains' names as the core knows them ("🔗 " first).
    static QStringList displayNames(const ProxyChainData& data);

    bool locked() const;
    QVariantList tabs() const;
    bool canAddChain() const;
    QString title() const;
    bool canDelete() const;
    QString entry() const;
    QString exit() const;
    bool active() const;
    QString label() const;
    ProxyChainIssueBannerModel* banner() const { return m_banner; }
    NodePickerModel* picker() const { return m_picker; }

    Q_INVOKABLE void selectChain(int index);
    Q_INVOKABLE void addChain();
    Q_INVOKABLE void deleteChain();
    /// The rename dialog answered with a text (empty: the default name).
    Q_INVOKABLE void rename(const QString& text);
    Q_INVOKABLE void clearEntry();
    Q_INVOKABLE void clearExit();
    Q_INVOKABLE void discardLockedData();
    Q_INVOKABLE void openPicker(bool isEntry);
    Q_INVOKABLE void closePicker();

Q_SIGNALS:
    void changed();
    void pickerChanged();

private:
    const ProxyChainData& data() const;

    QPointer<ProxyChainNotifier> m_notifier;
    ProxyChainIssueBannerModel* m_banner;
    QPointer<NodePickerModel> m_picker;
};

} // namespace kestivo
