/*
 * Runs DNS lookups through a service call and turns the latest result into a state, a message and
 * a list of records for the page. query() starts run() detached; run() stores the result when it
 * arrives and emits changed(), and the getters derive everything from m_result. An earlier result
 * stays visible while a new lookup is under way, with busy() telling the two apart.
 */
#include "views/tools/dns_query_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace kestivo {

DnsQueryModel::DnsQueryModel(ToolsServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{ }

const QStringList& DnsQueryModel::types()
{
    static const QStringList list { QStringLiteral("A"),   QStringLiteral("AAAA"), QStringLiteral("CNAME"),
                                    QStringLiteral("TXT"), QStringLiteral("MX"),   QStringLiteral("NS") };
    return list;
}

// Only the choice changes; it takes effect with the next query.
void DnsQueryModel::setType(const QString& type)
{
    const QString next = type.isEmpty() ? QStringLiteral("A") : type;
    if (next == m_type)
        return;
    m_type = next;
    Q_EMIT changed();
}

QString DnsQueryModel::state() const
{
    if (!m_result)
        return QStringLiteral("empty");
    // An error message decides before the answers are looked at, so a failure is not reported as
    // "none". message() tests in the same order.
    if (m_result->message)
        return QStringLiteral("failed");
    return m_result->answers.isEmpty() ? QStringLiteral("none") : QStringLiteral("answers");
}

QString DnsQueryModel::message() const
{
    const auto& texts = appLocalizations();
    if (!m_result)
        return texts.text(QStringLiteral("enterDomainToQuery"));
    if (m_result->message)
        return texts.text(QStringLiteral("resolveFailed"), { humanizeError(*m_result->message) });
    if (m_result->answers.isEmpty())
        return texts.text(QStringLiteral("noDnsRecords"));
    return {};
}

QVariantList DnsQueryModel::answers() const
{
    QVariantList list;
    // Empty in every state but "answers".
    if (!m_result || m_result->message)
        return list;
    for (const DnsAnswer& answer : m_result->answers) {
        // The chip names the type of the record itself, which can differ from the type asked for,
        // such as a CNAME in the reply to an A query.
        list.append(QVariantMap { { QStringLiteral("chip"), typeName(answer.type) },
                                  { QStringLiteral("value"), answer.data },
                                  { QStringLiteral("ttl"), QStringLiteral("TTL %1s").arg(answer.ttl) } });
    }
    return list;
}

QString DnsQueryModel::hint() const
{
    return appLocalizations().text(QStringLiteral("domainHintExample"));
}

QString DnsQueryModel::queryText() const
{
    return appLocalizations().text(QStringLiteral("query"));
}

void DnsQueryModel::query(const QString& text)
{
    detachTask(run(text));
}

// `text` is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> DnsQueryModel::run(QString text)
{
    const QString name = text.trimmed();
    if (name.isEmpty())
        co_return;
    QPointer<DnsQueryModel> self(this);
    // A count, not a flag: with two lookups open it goes 2, 1, 0, and busy() turns false only
    // after the last.
    ++m_busy;
    Q_EMIT changed();
    auto asking = m_services.dnsQuery(name, m_type);
    DnsQueryResult result = co_await asking;
    if (!self)
        co_return;
    // The answer that arrives last is the one shown.
    self->m_result = std::move(result);
    --self->m_busy;
    Q_EMIT self->changed();
}

// Maps DNS record type numbers to names; one not listed keeps its number, so 33 becomes "TYPE33".
QString DnsQueryModel::typeName(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("A");
    case 2:
        return QStringLiteral("NS");
    case 5:
        return QStringLiteral("CNAME");
    case 15:
        return QStringLiteral("MX");
    case 16:
        return QStringLiteral("TXT");
    case 28:
        return QStringLiteral("AAAA");
    default:
        return QStringLiteral("TYPE") + QString::number(type);
    }
}

QString DnsQueryModel::title() const
{
    return appLocalizations().text(QStringLiteral("dnsQuery"));
}

} // namespace kestivo
