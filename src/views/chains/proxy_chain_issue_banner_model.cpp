/*
 * Words the notifier's chain issue for a warning strip and turns a tap into a route push. The
 * model keeps no copy of the issue: shown and message read it afresh, and the notifier's signals
 * are merely passed on as changed.
 */
#include "views/chains/proxy_chain_issue_banner_model.h"

#include "l10n/localization.h"
#include "ui/router.h"
#include "views/chains/proxy_chain_page.h"

namespace kestivo {

ProxyChainIssueBannerModel::ProxyChainIssueBannerModel(QObject* parent)
    : QObject(parent)
{
    // The notifier is looked up once, here; one that appears later is not picked up.
    follow(ProxyChainNotifier::current());
}

ProxyChainIssueBannerModel::ProxyChainIssueBannerModel(ProxyChainNotifier* notifier, bool tappable, QObject* parent)
    : QObject(parent)
    , m_tappable(tappable)
{
    follow(notifier);
}

void ProxyChainIssueBannerModel::follow(ProxyChainNotifier* notifier)
{
    m_notifier = notifier;
    if (!notifier)
        return;
    connect(notifier, &ProxyChainNotifier::issueChanged, this, &ProxyChainIssueBannerModel::changed);
    connect(notifier, &ProxyChainNotifier::dataChanged, this, &ProxyChainIssueBannerModel::changed);
}

// Each problem adds a line and the closing hint is always last. A missing exit alone on a tappable
// banner gives two lines: the exit's name in its message, then the tap hint.
QString ProxyChainIssueBannerModel::messageOf(const ProxyChainIssue& issue, bool tappable)
{
    const Localization& l = Localization::instance();
    QStringList lines;
    if (issue.missingEntry)
        lines << l.t(QStringLiteral("chainMissingEntry"), { *issue.missingEntry });
    if (issue.missingExit)
        lines << l.t(QStringLiteral("chainMissingExit"), { *issue.missingExit });
    if (issue.exitInProvider)
        lines << l.t(QStringLiteral("chainExitInProvider"), { *issue.exitInProvider });
    lines << l.t(tappable ? QStringLiteral("chainNotActiveTapHint") : QStringLiteral("chainNotActiveReselect"));
    return lines.join(u'\n');
}

void ProxyChainIssueBannerModel::setTappable(bool tappable)
{
    if (tappable == m_tappable)
        return;
    m_tappable = tappable;
    Q_EMIT changed();
}

QString ProxyChainIssueBannerModel::message() const
{
    // This test covers both dereferences below: the notifier exists and its issue has a value.
    if (!shown())
        return {};
    return messageOf(*m_notifier->issue(), m_tappable);
}

void ProxyChainIssueBannerModel::open()
{
    if (m_tappable && shown())
        if (Router* router = Router::current())
            router->pushLocation(proxyChainPath());
}

} // namespace kestivo
