/*
 * Decides how a list of active sessions is marked, described, split and ended. Where the panel
 * leaves open which entry is current, markCurrentByInstallId settles it with the install id found
 * in the user agent, and canKickOthers and kickTargets work from those marks. sessionTime supplies
 * the time that marking and splitting compare. User agents and IP addresses are cut down to short
 * display texts. Nothing is kept between calls, and the sessions passed in are not changed.
 */
#include "usercentre/session_rules.h"

#include "desktop/device_label.h"

#include <QRegularExpression>

#include <algorithm>

namespace kestivo::usercentre {

namespace {

constexpr qint64 kOnlineWindowSeconds = 600;
constexpr qint64 kStaleAfterSeconds = 30LL * 24 * 3600;
constexpr qsizetype kRawAgentCut = 40;
const QString kJoin = QStringLiteral(" · ");

/// The user agents this program's own HTTP layers send when none is set:
/// the panel client's, the plain HTTP client's and the toolkit's.
bool isOwnDefaultAgent(const QString& lower)
{
    // Compares the whole text: ordinary browsers also begin their agents with "mozilla/5.0", and a
    // substring test would label them all App.
    return lower == QLatin1String("zuvi-sdk") || lower == QLatin1String("zuvi")
        || lower == QLatin1String("mozilla/5.0");
}

std::optional<QString> operatingSystem(const QString& lower)
{
    // Wants a non-letter or an end of the text on both sides, so "ios/17" matches and "kiosk" does
    // not.
    static const QRegularExpression iosWord(QStringLiteral("(^|[^a-z])ios([^a-z]|$)"));
    // The order matters: Android agents also contain "linux", and iPhone and iPad agents contain
    // "like mac os x", so the narrower names are tested first. The text must already be in lower
    // case.
    if (lower.contains(QLatin1String("android")))
        return QStringLiteral("Android");
    if (lower.contains(QLatin1String("iphone")) || lower.contains(QLatin1String("ipad")))
        return QStringLiteral("iOS");
    if (iosWord.match(lower).hasMatch())
        return QStringLiteral("iOS");
    if (lower.contains(QLatin1String("mac os")) || lower.contains(QLatin1String("macintosh"))
        || lower.contains(QLatin1String("darwin")))
        return QStringLiteral("macOS");
    if (lower.contains(QLatin1String("windows")))
        return QStringLiteral("Windows");
    if (lower.contains(QLatin1String("linux")))
        return QStringLiteral("Linux");
    return std::nullopt;
}

std::optional<QString> client(const QString& lower)
{
    if (isOwnDefaultAgent(lower.trimmed()))
        return QStringLiteral("App");
    // Edge agents also carry "chrome/" and "safari/", and Chrome agents carry "safari/", so the
    // more specific marks have to come first.
    if (lower.contains(QLatin1String("edg/")))
        return QStringLiteral("Edge");
    if (lower.contains(QLatin1String("chrome/")) && !lower.contains(QLatin1String("chromium")))
        return QStringLiteral("Chrome");
    if (lower.contains(QLatin1String("firefox/")))
        return QStringLiteral("Firefox");
    if (lower.contains(QLatin1String("safari/")))
        return QStringLiteral("Safari");
    if (lower.contains(QLatin1String("telegram")))
        return QStringLiteral("Telegram");
    return std::nullopt;
}

QString joinPresent(const std::optional<QString>& first, const std::optional<QString>& second)
{
    QStringList parts;
    if (first)
        parts.append(*first);
    if (second)
        parts.append(*second);
    return parts.join(kJoin);
}

// Empty text passes as well; maskIpForDisplay catches that case when it finds no groups.
bool isHexOrColon(const QString& text)
{
    for (const QChar c : text) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (c != u':' && !hex)
            return false;
    }
    return true;
}

} // namespace

std::optional<QDateTime> sessionTime(const ActiveSession& session)
{
    // Last seen goes before signed in. With neither there is no time, and callers must allow for
    // that.
    if (session.lastSeenAt)
        return session.lastSeenAt->toQDateTime();
    if (session.signedInAt)
        return session.signedInAt->toQDateTime();
    return std::nullopt;
}

bool sameInstall(const ActiveSession& session, const QString& installId)
{
    // Without an id of our own nothing may match, or a label with an empty id would count as this
    // install.
    if (installId.isEmpty())
        return false;
    const auto label = parseZuviDeviceUa(session.userAgent.value_or(QString()));
    return label && label->id == installId;
}

QList<ActiveSession> markCurrentByInstallId(const QList<ActiveSession>& sessions, const QString& installId)
{
    // When the panel has marked each session itself, its marks stand and the install id is not
    // consulted.
    if (!anyUnknownCurrent(sessions))
        return sessions;
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const ActiveSession& candidate = sessions.at(i);
        // Only unmarked entries compete: one the panel marked as not current stays so, even with
        // this install's id.
        if (candidate.isCurrent || !sameInstall(candidate, installId))
            continue;
        if (chosen < 0) {
            chosen = i;
            continue;
        }
        // Of several sessions of one install the latest is chosen. A candidate without a time does
        // not replace an earlier one, and on equal times the entry nearer the front stays.
        const auto later = sessionTime(candidate);
        const auto best = sessionTime(sessions.at(chosen));
        if (later && (!best || *best < *later))
            chosen = i;
    }
    // With no match the marks stay unknown, and canKickOthers then refuses the list.
    if (chosen < 0)
        return sessions;
    QList<ActiveSession> current;
    QList<ActiveSession> others;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        ActiveSession session = sessions.at(i);
        // Each unmarked entry gets a definite answer here, so the result holds no unknown marks.
        // Current sessions move to the front, and both groups keep their order.
        if (!session.isCurrent)
            session.isCurrent = i == chosen;
        (*session.isCurrent ? current : others).append(session);
    }
    return current + others;
}

QString summarizeUserAgent(const QString& userAgent)
{
    // A label with neither model nor system would join to an empty text, so it falls through to
    // the general detection below.
    if (const auto label = parseZuviDeviceUa(userAgent); label && (label->model || label->os))
        return joinPresent(label->model, label->os);
    const QString lower = userAgent.toLower();
    const auto os = operatingSystem(lower);
    const auto app = client(lower);
    if (os || app)
        return joinPresent(os, app);
    if (userAgent.size() <= kRawAgentCut)
        return userAgent;
    // A cut between the two halves of a surrogate pair would leave half a
    // character, which draws as a broken glyph: cut before the pair instead.
    qsizetype cut = kRawAgentCut;
    if (userAgent.at(cut - 1).isHighSurrogate())
        --cut;
    return userAgent.left(cut) + QStringLiteral("…");
}

bool isSessionOnline(const ActiveSession& session, const QDateTime& now)
{
    if (!session.lastSeenAt)
        return false;
    const qint64 age = session.lastSeenAt->toQDateTime().secsTo(now);
    // A last-seen time ahead of now gives a negative age and counts as offline; an age of exactly
    // 600 seconds is still online.
    return age >= 0 && age <= kOnlineWindowSeconds;
}

std::pair<QList<ActiveSession>, QList<ActiveSession>> splitStaleSessions(const QList<ActiveSession>& sessions,
                                                                         const QDateTime& now)
{
    const QDateTime cutOff = now.addSecs(-kStaleAfterSeconds);
    std::pair<QList<ActiveSession>, QList<ActiveSession>> split;
    for (const ActiveSession& session : sessions) {
        const auto time = sessionTime(session);
        // Doubt keeps a session in the first list: the current one and one without a time are not
        // stale, and a time exactly at the cut-off still counts as fresh.
        const bool fresh = session.isCurrent.value_or(false) || !time || *time >= cutOff;
        (fresh ? split.first : split.second).append(session);
    }
    return split;
}

bool canKickOthers(const QList<ActiveSession>& sessions)
{
    bool current = false;
    bool other = false;
    for (const ActiveSession& session : sessions) {
        // One unknown mark is enough to refuse, because that entry could be the session in use.
        if (!session.isCurrent)
            return false;
        (*session.isCurrent ? current : other) = true;
    }
    return current && other;
}

bool anyUnknownCurrent(const QList<ActiveSession>& sessions)
{
    return std::any_of(sessions.begin(), sessions.end(),
                       [](const ActiveSession& session) { return !session.isCurrent.has_value(); });
}

QList<ActiveSession> kickTargets(const QList<ActiveSession>& sessions, const QString& installId)
{
    QList<ActiveSession> targets;
    for (const ActiveSession& session : sessions) {
        // An unknown mark does not equal false, so such a session is no target. The install id
        // check also spares further sessions of this install that are marked as not current.
        if (session.isCurrent == false && !sameInstall(session, installId))
            targets.append(session);
    }
    return targets;
}

std::optional<QString> maskIpForDisplay(const std::optional<QString>& ip)
{
    if (!ip)
        return std::nullopt;
    const QString trimmed = ip->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression v4(QStringLiteral("(\\d{1,3})\\.(\\d{1,3})\\.\\d{1,3}\\.\\d{1,3}"));
    if (v4.match(trimmed).hasMatch()) {
        QString masked = trimmed;
        masked.replace(v4, QStringLiteral("\\1.\\2.*.*"));
        return masked;
    }
    if (!trimmed.contains(u':'))
        return trimmed;
    QString bare = trimmed;
    bare.remove(u'[').remove(u']');
    // Drops a zone such as "%eth0", whose letters would fail the hex test below.
    bare = bare.section(u'%', 0, 0);
    if (!isHexOrColon(bare))
        return QStringLiteral("*");
    // At most two groups stay: a:b:c:d reads a:b:*, while a lone "::" leaves no group and gives
    // "*".
    const QStringList groups = bare.split(u':', Qt::SkipEmptyParts).mid(0, 2);
    if (groups.isEmpty())
        return QStringLiteral("*");
    return groups.join(u':') + QStringLiteral(":*");
}

} // namespace kestivo::usercentre
