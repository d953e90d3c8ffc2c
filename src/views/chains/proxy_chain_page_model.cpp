/*
 * Presents the current chain and the tabs by reading the notifier's data on every call, and passes
 * each user action on as a detached task. Nothing is cached, so one changed signal, relayed from
 * dataChanged, refreshes all data properties. The banner lives as long as the page, while the
 * picker is made on opening and released on closing.
 */
#include "views/chains/proxy_chain_page_model.h"

#include "chains/proxy_chain_injector.h"
#include "chains/proxy_chain_notifier.h"
#include "common/async/detached_task.h"
#include "views/chains/node_picker_model.h"
#include "views/chains/proxy_chain_issue_banner_model.h"

#include <QVariantMap>

namespace kestivo {

namespace {

// Must match the prefix of the names chainNamesFor returns, or the tabs would show the mark.
const QString kMark = QStringLiteral("🔗 ");

} // namespace

ProxyChainPageModel::ProxyChainPageModel(ProxyChainNotifier* notifier, QObject* parent)
    : QObject(parent)
    , m_notifier(notifier)
    , m_banner(new ProxyChainIssueBannerModel(notifier, false, this))
{
    if (notifier)
        connect(notifier, &ProxyChainNotifier::dataChanged, this, &ProxyChainPageModel::changed);
}

ProxyChainPageModel::~ProxyChainPageModel() = default;

const ProxyChainData& ProxyChainPageModel::data() const
{
    // Empty data stands in for a missing notifier, so the getters below need no null test of their
    // own.
    return m_notifier ? m_notifier->data() : ProxyChainData::empty();
}

QStringList ProxyChainPageModel::displayNames(const ProxyChainData& data)
{
    // Each chain adds exactly one entry, which keeps names and chains on the same index. A chosen
    // label wins; a chain without a number, or with number 1, passes no label; number 3 gives the
    // default label followed by " 3".
    QList<std::optional<QString>> labels;
    for (const ChainDef& chain : data.chains()) {
        if (chain.label && !chain.label->isEmpty())
            labels.append(chain.label);
        else if (!chain.seq || *chain.seq == 1)
            labels.append(std::nullopt);
        else
            labels.append(ProxyChainData::defaultLabel() + u' ' + QString::number(*chain.seq));
    }
    return ProxyChainInjector::chainNamesFor(labels);
}

bool ProxyChainPageModel::locked() const
{
    return m_notifier && m_notifier->isDataLocked();
}

QVariantList ProxyChainPageModel::tabs() const
{
    const ProxyChainData& d = data();
    const QStringList names = displayNames(d);
    QVariantList list;
    for (qsizetype i = 0; i < d.chains().size(); ++i) {
        QString name = names.value(i);
        // Both size and mid count UTF-16 units, so the cut is exact: the emoji takes two and the
        // space one, three in all.
        if (name.startsWith(kMark))
            name = name.mid(kMark.size());
        list.append(QVariantMap { { QStringLiteral("name"), name },
                                  { QStringLiteral("active"), d.chains().at(i).active() },
                                  { QStringLiteral("current"), i == d.current() } });
    }
    return list;
}

bool ProxyChainPageModel::canAddChain() const
{
    return data().chains().size() < ProxyChainData::kMaxChains;
}

QString ProxyChainPageModel::title() const
{
    // An index outside the list gives an empty title instead of an assertion.
    return displayNames(data()).value(data().current());
}

bool ProxyChainPageModel::canDelete() const
{
    // A lone chain can be deleted only while it holds something; with two or more, even an empty
    // one can go.
    return data().chains().size() >= 2 || !data().currentChain().isEmpty();
}

QString ProxyChainPageModel::entry() const
{
    return data().entry().value_or(QString());
}
QString ProxyChainPageModel::exit() const
{
    return data().exit().value_or(QString());
}
bool ProxyChainPageModel::active() const
{
    return data().active();
}
QString ProxyChainPageModel::label() const
{
    return data().label().value_or(QString());
}

void ProxyChainPageModel::selectChain(int index)
{
    if (m_notifier)
        detachTask(m_notifier->selectChain(index));
}

void ProxyChainPageModel::addChain()
{
    if (m_notifier)
        detachTask(m_notifier->addChain());
}

void ProxyChainPageModel::deleteChain()
{
    // The index is read at the moment of the call, so the chain deleted is the one current then.
    if (m_notifier)
        detachTask(m_notifier->removeChain(data().current()));
}

void ProxyChainPageModel::rename(const QString& text)
{
    if (m_notifier)
        detachTask(m_notifier->setLabel(text));
}

void ProxyChainPageModel::clearEntry()
{
    if (m_notifier)
        detachTask(m_notifier->setEntry(std::nullopt));
}

void ProxyChainPageModel::clearExit()
{
    if (m_notifier)
        detachTask(m_notifier->setExit(std::nullopt));
}

void ProxyChainPageModel::discardLockedData()
{
    if (m_notifier)
        detachTask(m_notifier->discardLockedData());
}

void ProxyChainPageModel::openPicker(bool isEntry)
{
    // An open picker is released first, so m_picker never loses track of a live one. Switching
    // slots therefore signals twice: once with null, once with the new picker.
    closePicker();
    m_picker = new NodePickerModel(m_notifier, isEntry, this);
    connect(m_picker, &NodePickerModel::closeRequested, this, &ProxyChainPageModel::closePicker);
    Q_EMIT pickerChanged();
}

void ProxyChainPageModel::closePicker()
{
    if (!m_picker)
        return;
    // The local keeps the picker reachable after the member is cleared, which happens before the
    // signal so that the view lets go of it. Closing its add-node sheet silences that sheet's
    // toasts. Deletion waits for the event loop, since the picker's own closeRequested can be the
    // caller.
    NodePickerModel* picker = m_picker;
    m_picker = nullptr;
    Q_EMIT pickerChanged();
    picker->closeAddNode();
    picker->deleteLater();
}

} // namespace kestivo
