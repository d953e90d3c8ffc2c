/*
 * Makes the label by which this device is named in a user agent, and parses such labels back. The
 * suffix joins the product name with an install id that is read from the preferences or generated.
 * Id and suffix each go through a shared completer, so callers at the same time cause one run and
 * get the same text. The device summary takes its own path: it asks for the product name at each
 * call and waits only for a limited time.
 */
#include "desktop/device_label.h"

#include "common/async/detached_task.h"
#include "common/async/off_thread.h"
#include "common/log/device_info.h"
#include "state/preferences.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace kestivo {

namespace {

constexpr qsizetype kMaxUaField = 48;

QCoro::Task<QString> osReleaseProductName()
{
    QString name;
    // Writing to the local by reference works because the coroutine's frame holds it while the
    // read is awaited.
    auto read = [&name] { name = osProductName(); };
    co_await runOffThread(read);
    co_return name;
}

// The same form that readInstallId generates and parseZuviDeviceUa looks for. A stored value of
// another form is replaced by a new id.
bool isInstallId(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{8}$"));
    return pattern.match(text).hasMatch();
}

/// Starts `body` once; every caller waits for the same result.
QCoro::Task<QString> shared(std::shared_ptr<Completer<QString>>& slot, std::function<QCoro::Task<QString>()> body)
{
    // The slot stays filled after completion, so later callers get the first outcome without
    // another run, even if it was an error.
    if (!slot) {
        slot = Completer<QString>::create();
        // Work and completer are passed as parameters because a coroutine keeps those in its own
        // frame. Captures would live in the lambda object, which is gone when this block ends.
        auto run
            = [](std::function<QCoro::Task<QString>()> work, std::shared_ptr<Completer<QString>> to) -> QCoro::Task<> {
            try {
                QString value = co_await work();
                to->complete(std::move(value));
            } catch (...) {
                to->completeError(std::current_exception());
            }
        };
        detachTask(run(std::move(body), slot));
    }
    // The local copy keeps the completer alive during the wait, whatever happens to the caller's
    // slot.
    const auto pending = slot;
    co_return co_await pending->future();
}

} // namespace

QString cleanUaField(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        // Keeps printable ASCII without the characters that structure the group: "Foo (x); 1"
        // becomes "Foo x 1". Otherwise a product name could close the group early or add a field
        // to it.
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7E && c != u'(' && c != u')' && c != u';')
            kept.append(c);
    }
    kept = kept.trimmed();
    return kept.size() > kMaxUaField ? kept.left(kMaxUaField) : kept;
}

std::optional<ZuviDeviceUa> parseZuviDeviceUa(const QString& userAgent)
{
    static const QRegularExpression group(QStringLiteral("\\(([^()]*\\bid=([0-9a-f]{8})[^()]*)\\)\\s*$"));
    static const QRegularExpression osName(QStringLiteral("^(Android|iOS|macOS|Windows|Linux|Ubuntu|Debian|Fedora)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The group must close the text and holds no parentheses, so it can only
    // open at the last "(": matching from there keeps a long hostile text from
    // costing time quadratic in its length.
    const QString trimmed = userAgent.trimmed();
    const qsizetype open = trimmed.lastIndexOf(u'(');
    if (!trimmed.endsWith(u')') || open < 0)
        return std::nullopt;
    const auto match = group.match(QStringView(trimmed).mid(open));
    if (!match.hasMatch())
        return std::nullopt;
    // "App (Fedora Linux; id=0a1b2c3d)" gives the id 0a1b2c3d and the os "Fedora Linux", with no
    // model.
    ZuviDeviceUa parsed;
    parsed.id = match.captured(2);
    for (const auto& raw : match.captured(1).split(u';')) {
        const QString piece = raw.trimmed();
        if (piece.isEmpty() || piece.startsWith(QLatin1String("id=")))
            continue;
        // The first piece that starts with a known system name is the os, wherever it stands. The
        // first other piece is the model, and that includes a second system name; further pieces
        // are dropped.
        if (!parsed.os && osName.match(piece).hasMatch())
            parsed.os = piece;
        else if (!parsed.model)
            parsed.model = piece;
    }
    return parsed;
}

DeviceLabel::DeviceLabel(Preferences& preferences, ProductName productName, Scheduler& scheduler)
    : m_preferences(preferences)
    , m_productName(productName ? std::move(productName) : ProductName(osReleaseProductName))
    , m_scheduler(scheduler)
{ }

QCoro::Task<QString> DeviceLabel::installId()
{
    // The shared run is detached and uses this object, so the label must outlive it.
    const std::function<QCoro::Task<QString>()> read = [this] { return readInstallId(); };
    const QString id = co_await shared(m_installId, read);
    co_return id;
}

QCoro::Task<QString> DeviceLabel::readInstallId()
{
    std::optional<QString> stored;
    try {
        stored = co_await m_preferences.getStringValue(kInstallIdKey);
    } catch (const std::exception&) {
        // An unreadable store counts as no id.
    }
    if (stored && isInstallId(*stored))
        co_return *stored;
    const quint32 random = QRandomGenerator::system()->generate();
    // Padding to eight digits makes each number pass isInstallId: 0x1a2b becomes 00001a2b.
    const QString id = QStringLiteral("%1").arg(random, 8, 16, QLatin1Char('0'));
    try {
        co_await m_preferences.setStringValue(kInstallIdKey, id);
    } catch (const std::exception&) {
        // The id then lives for this process only.
    }
    // Even when saving failed, callers in this process agree on the id, because installId keeps
    // this result in its slot.
    co_return id;
}

QCoro::Task<QString> DeviceLabel::panelUserAgent(QString base)
{
    const std::function<QCoro::Task<QString>()> build = [this] { return buildSuffix(); };
    const QString suffix = co_await shared(m_suffix, build);
    // Only the suffix is kept between calls; each call may bring a different base.
    co_return base + u' ' + suffix;
}

QCoro::Task<QString> DeviceLabel::buildSuffix()
{
    QStringList fields;
    try {
        const QString product = co_await m_productName();
        // An empty name becomes "Linux", while an exception adds no field at all and leaves a
        // group such as (id=0a1b2c3d).
        fields.append(product.isEmpty() ? QStringLiteral("Linux") : product);
    } catch (...) {
        // Without device information the id alone labels the device.
    }
    const QString id = co_await installId();
    fields.append(QStringLiteral("id=") + id);
    QStringList cleaned;
    // Fields are cleaned before they are joined, so the only semicolons and parentheses in the
    // result are those added below.
    for (const auto& field : std::as_const(fields)) {
        const QString clean = cleanUaField(field);
        if (!clean.isEmpty())
            cleaned.append(clean);
    }
    co_return u'(' + cleaned.join(QStringLiteral("; ")) + u')';
}

QCoro::Task<QString> DeviceLabel::readSummary()
{
    const QString product = co_await m_productName();
    co_return formatDeviceSummary(product, runtimeAbi());
}

QCoro::Task<QString> DeviceLabel::deviceSummary()
{
    // The timer and the read race for this completer. Both share ownership of it, so a read that
    // ends after the limit still has a valid object to report to.
    auto answer = Completer<QString>::create();
    auto limit = m_scheduler.callAfter(kSummaryLimit, [answer] { answer->complete(QString()); });
    auto read = [](DeviceLabel* self, std::shared_ptr<Completer<QString>> to) -> QCoro::Task<> {
        try {
            QString summary = co_await self->readSummary();
            to->complete(std::move(summary));
        } catch (...) {
            // A failed read answers with the same empty text as the time limit, so callers can't
            // tell the two apart.
            to->complete(QString());
        }
    };
    // The limit ends the wait but not the read, which goes on using this object; the label must
    // outlive it.
    detachTask(read(this, answer));
    const QString summary = co_await answer->future();
    limit->cancel();
    co_return summary;
}

DeviceLabel& deviceLabel()
{
    static DeviceLabel instance(preferences());
    return instance;
}

} // namespace kestivo
