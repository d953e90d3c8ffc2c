/*
 * Supplies the About page with its version text and information rows and counts header taps that
 * turn on developer mode. The constructor asks the core for its version line in the background,
 * and until the answer arrives the core rows show a loading text. The stored line is parsed anew
 * whenever sections() is read, so only the raw text is kept as state.
 */
#include "views/tools/about_model.h"

#include "common/async/detached_task.h"
#include "common/holder_container.h"
#include "l10n/app_localizations.h"
#include "state/holders/dev_mode_notifier.h"

#include <QPointer>
#include <QRegularExpression>

namespace kestivo {

namespace {

QString t(const QString& key)
{
    return appLocalizations().text(key);
}

QVariantMap infoRow(const QString& icon, const QString& labelKey, const QString& value, int lines = 1)
{
    // The label key doubles as the row's id, which therefore stays the same in every language.
    return { { QStringLiteral("id"), labelKey },
             { QStringLiteral("icon"), icon },
             { QStringLiteral("label"), t(labelKey) },
             { QStringLiteral("value"), value },
             { QStringLiteral("lines"), lines } };
}

// A series breaks after a pause longer than this.
constexpr qint64 kTapGapMs = 2000;
// The count that turns the mode on. Hints start at the fourth tap, so they announce 3, 2 and 1
// taps left.
constexpr int kTapsToEnable = 7;
constexpr qsizetype kMaxCoreLine = 200;
constexpr qsizetype kMaxCoreName = 80;

/// Reads the core's line for the model while it lives; the model may be
/// gone when the core answers (the page closed).
QCoro::Task<> readCoreLine(QPointer<AboutModel> model, std::function<QCoro::Task<std::optional<QString>>()> versionLine,
                           std::function<void(AboutModel&, QString)> store)
{
    auto asking = versionLine();
    const std::optional<QString> line = co_await asking;
    // No answer is stored as an empty line, not left unset: that difference moves the rows from
    // "loading" to "unknown".
    if (model)
        store(*model, line.value_or(QString()));
}

} // namespace

// m_devMode is initialised from m_services, because the parameter has already been moved from.
// Members are initialised in the order of their declaration, so m_services must be declared first.
AboutModel::AboutModel(ToolsServices services, QString version, QString buildNumber, QString platform,
                       QString systemVersion, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_devMode(m_services.holders.shared(devModeProvider))
    , m_version(std::move(version))
    , m_buildNumber(std::move(buildNumber))
    , m_platform(std::move(platform))
    , m_systemVersion(std::move(systemVersion))
{
    detachTask(readCoreLine(this, m_services.coreVersionLine.function(), [](AboutModel& model, QString line) {
        model.m_coreLine = line.left(kMaxCoreLine);
        Q_EMIT model.sectionsChanged();
    }));
}

QString AboutModel::appName() const
{
    return QStringLiteral("Kestivo");
}

QString AboutModel::versionText() const
{
    // Version "1.2.0" with build "45" gives "v1.2.0 (45)"; without a build number the brackets are
    // left out.
    QString text = u'v' + m_version;
    if (!m_buildNumber.isEmpty())
        text += QStringLiteral(" (") + m_buildNumber + u')';
    return text;
}

QVariantList AboutModel::sections() const
{
    // The core the client runs, as it names itself: a core that cannot be
    // asked, or answers in another shape, is not given a name it may not have.
    const auto identity = m_coreLine ? coreIdentityOf(*m_coreLine) : std::nullopt;
    const QString placeholder = t(m_coreLine ? QStringLiteral("unknown") : QStringLiteral("loading"));
    // The type is named only when the core's own name contains "meta" in any case. Any other
    // identified core shows "unknown" as its type while its name and version still appear.
    const bool meta = identity && identity->name.contains(QLatin1String("meta"), Qt::CaseInsensitive);
    const QVariantList core {
        infoRow(QStringLiteral("memory"), QStringLiteral("core"), identity ? identity->name : placeholder),
        infoRow(QStringLiteral("tag"), QStringLiteral("coreVersion"), identity ? identity->version : placeholder),
        infoRow(QStringLiteral("hub"), QStringLiteral("coreType"),
                meta ? QStringLiteral("Clash.Meta (clash.meta)") : placeholder),
    };
    const QVariantList runtime {
        infoRow(QStringLiteral("devices"), QStringLiteral("platform"), m_platform),
        infoRow(QStringLiteral("info_outline"), QStringLiteral("systemVersion"), m_systemVersion, 2),
    };
    return { QVariantMap { { QStringLiteral("title"), t(QStringLiteral("core")) }, { QStringLiteral("rows"), core } },
             QVariantMap { { QStringLiteral("title"), t(QStringLiteral("runtimeEnvironment")) },
                           { QStringLiteral("rows"), runtime } } };
}

void AboutModel::tapHeader()
{
    const QDateTime now = m_services.now();
    // A pause of exactly 2000 ms still continues the series; 2001 ms starts again at one, as the
    // tap itself is counted below.
    if (m_lastTap && m_lastTap->msecsTo(now) > kTapGapMs)
        m_taps = 0;
    m_lastTap = now;
    ++m_taps;
    // With the mode already on, taps are counted but cause no toast and no second enable().
    if (m_devMode->state())
        return;
    if (m_taps >= kTapsToEnable) {
        m_taps = 0;
        detachTask(m_devMode->enable());
        m_services.toast(t(QStringLiteral("devModeEnabled")), ToastKind::info);
    } else if (m_taps >= 4) {
        m_services.toast(appLocalizations().text(QStringLiteral("tapMoreForDevMode"), { kTapsToEnable - m_taps }),
                         ToastKind::info);
    }
}

QString AboutModel::platformName(const QString& kernelType)
{
    const QString kernel = kernelType.toLower();
    if (kernel == QLatin1String("linux"))
        return QStringLiteral("Linux");
    if (kernel == QLatin1String("winnt"))
        return QStringLiteral("Windows");
    if (kernel == QLatin1String("darwin"))
        return QStringLiteral("macOS");
    if (kernel.isEmpty())
        return QStringLiteral("Unknown");
    // An unlisted kernel is shown with a capital first letter: "FREEBSD" becomes "Freebsd".
    return kernel.left(1).toUpper() + kernel.mid(1);
}

std::optional<AboutModel::CoreIdentity> AboutModel::coreIdentityOf(const QString& versionLine)
{
    // The name match is lazy, so it ends at the first place where one word and then a known system
    // follow. "Some Core v1.2 linux amd64" gives the name "Some Core" and the version "v1.2".
    // Without a system word there is no match.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\s*(\S.{0,%1}?)\s+(\S{1,40})\s+(?:linux|windows|darwin|freebsd|android)\b)")
            .arg(kMaxCoreName),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression remark(QStringLiteral(R"(\(([^()]{1,40})\)\s*$)"));
    // Cut here too, so the patterns work on at most 200 characters whoever calls.
    const QString line = versionLine.left(kMaxCoreLine);
    const auto match = shape.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    CoreIdentity identity { match.captured(1).trimmed(), match.captured(2) };
    // A closing remark in brackets joins the name: "Core 1.0 linux (Meta)" becomes "Core (Meta)",
    // which lets sections() recognise the type.
    if (const auto note = remark.match(line); note.hasMatch())
        identity.name += QStringLiteral(" (") + note.captured(1).trimmed() + u')';
    return identity;
}

QString AboutModel::title() const
{
    return appLocalizations().text(QStringLiteral("about"));
}

} // namespace kestivo
