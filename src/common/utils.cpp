/*
 * Helpers that keep no data in the Utils object itself, so one const instance from utils() serves
 * every caller. Most work directly on their arguments; the ids also use the clock and the global
 * random generator, and the address lookup reads the system's network interfaces. getPinyin() is
 * the one with shared state: a transliterator built once and used under a mutex.
 */
#include "common/utils.h"

#include "common/extensions.h"
#include "common/network_interface_ext.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

namespace kestivo {

QString Utils::id() const
{
    const auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    QString letters;
    letters.reserve(8);
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 8; ++i)
        letters.append(QChar(u'a' + random->bounded(26)));
    return QString::number(micros) + letters;
}

QString Utils::uuidV4() const
{
    quint8 bytes[16];
    auto* random = QRandomGenerator::global();
    for (auto& byte : bytes)
        byte = static_cast<quint8>(random->bounded(256));
    // Sets the two fixed fields of a version 4 UUID: the high half of byte 6 becomes 4 (0xAB gives
    // 0x4B) and the top two bits of byte 8 become 10 (0xFF gives 0xBF).
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), 16).toHex());
    // Inserted from right to left, so each dash leaves the positions still to come unshifted.
    hex.insert(20, QLatin1Char('-'));
    hex.insert(16, QLatin1Char('-'));
    hex.insert(12, QLatin1Char('-'));
    hex.insert(8, QLatin1Char('-'));
    return hex;
}

QString Utils::getOverwriteLabel(const QString& label) const
{
    // Only a counter at the very end matches; "a(1)b" has none and becomes "a(1)b(1)".
    static const QRegularExpression counter(QStringLiteral("\\((\\d+)\\)$"));
    const auto match = counter.match(label);
    if (!match.hasMatch())
        return label + QStringLiteral("(1)");
    bool ok = false;
    const auto number = match.captured(1).toULongLong(&ok);
    if (!ok) // more digits than a counter can hold: start a new counter
        return label + QStringLiteral("(1)");
    // For "name(1)" the match starts at 4, so "name" is kept and "(2)" appended.
    return label.left(match.capturedStart()) + QLatin1Char('(') + QString::number(number + 1) + QLatin1Char(')');
}

// Each unit is rounded down: 3725000 ms is 3725 s, which gives 1 hour, 2 minutes and 5 seconds,
// "01:02:05".
QString Utils::getTimeText(qint64 milliseconds) const
{
    const double seconds = double(milliseconds) / 1000.0;
    const double hours = std::floor(seconds / 3600.0);
    if (hours > 99)
        return QStringLiteral("99:59:59");
    const double minutes = std::floor(std::fmod(seconds / 60.0, 60.0));
    const double secs = std::floor(std::fmod(seconds, 60.0));
    return getDateStringLast2(qint64(hours)) + QLatin1Char(':') + getDateStringLast2(qint64(minutes)) + QLatin1Char(':')
        + getDateStringLast2(qint64(secs));
}

QString Utils::getDateStringLast2(qint64 value) const
{
    return (QStringLiteral("0") + QString::number(value)).right(2);
}

std::optional<LocaleTag> Utils::getLocaleForString(const std::optional<QString>& text) const
{
    if (!text)
        return std::nullopt;
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    // An empty text still yields one part, so it gives a tag with an empty language code, not
    // nullopt.
    const auto parts = text->split(separator);
    switch (parts.size()) {
    case 1:
        return LocaleTag { parts[0], std::nullopt, std::nullopt };
    // With two parts the second is always taken as the country, so a language and script pair
    // cannot be told apart here.
    case 2:
        return LocaleTag { parts[0], std::nullopt, parts[1] };
    case 3:
        return LocaleTag { parts[0], parts[1], parts[2] };
    default:
        return std::nullopt;
    }
}

QCoro::Task<QString> Utils::getLocalIpAddress() const
{
    struct Candidate {
        QNetworkInterface interface;
        QList<QHostAddress> addresses;
        bool wifi;
        bool ipv4;
    };
    QList<Candidate> candidates;
    for (const auto& interface : QNetworkInterface::allInterfaces()) {
        Candidate candidate { interface, {}, isWifi(interface), false };
        for (const auto& entry : interface.addressEntries()) {
            const auto ip = entry.ip();
            // Loopback and link-local addresses are left out; an interface with nothing else stays
            // in the list with no addresses and is passed over below.
            if (ip.isLoopback() || ip.isLinkLocal())
                continue;
            candidate.addresses.append(ip);
            candidate.ipv4 = candidate.ipv4 || ip.protocol() == QAbstractSocket::IPv4Protocol;
        }
        candidates.append(candidate);
    }
    // Wi-Fi outranks the address family: a Wi-Fi interface with only IPv6 comes before a wired one
    // with IPv4. The stable sort keeps the system's order among equals.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.wifi != b.wifi)
            return a.wifi;
        return a.ipv4 && !b.ipv4;
    });
    for (auto& candidate : candidates) {
        if (candidate.addresses.isEmpty())
            continue;
        // The interface may hold both families, so its IPv4 addresses are moved to the front
        // before the first is taken.
        std::stable_sort(
            candidate.addresses.begin(), candidate.addresses.end(), [](const QHostAddress& a, const QHostAddress& b) {
                return a.protocol() == QAbstractSocket::IPv4Protocol && b.protocol() != QAbstractSocket::IPv4Protocol;
            });
        co_return candidate.addresses.first().toString();
    }
    co_return QString();
}

// The first position where the characters differ decides the result. A text that is the start of
// the other sorts first: "ab" against "abc" gives -1, and two empty texts give 0.
int Utils::sortByChar(const QString& a, const QString& b) const
{
    qsizetype i = 0;
    while (true) {
        const bool aEmpty = i >= a.size();
        const bool bEmpty = i >= b.size();
        if (aEmpty && bEmpty)
            return 0;
        if (aEmpty)
            return -1;
        if (bEmpty)
            return 1;
        if (a[i] != b[i])
            return compareToLower(QString(a[i]), QString(b[i]));
        ++i;
    }
}

namespace {

// Building the transliterator loads its rule tables; do it once.
icu::Transliterator* hanToLatin()
{
    static std::unique_ptr<icu::Transliterator> instance;
    static std::once_flag once;
    std::call_once(once, [] {
        // A failed creation leaves the pointer null for the rest of the process, since call_once
        // does not run again; getPinyin() then returns its character unchanged.
        UErrorCode status = U_ZERO_ERROR;
        instance.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            instance.reset();
    });
    return instance.get();
}

// Guards the one shared transliterator, which getPinyin() may use from several threads.
std::mutex& transliteratorMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString& text)
{
    // ICU takes a 32-bit length; getPinyin() passes a single character, one or two UTF-16 units.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

} // namespace

QString Utils::getPinyin(const QString& text) const
{
    if (text.isEmpty())
        return QString();
    // A character outside the basic plane takes two UTF-16 units, so a surrogate pair is joined
    // before its script is looked up.
    const char32_t codePoint = text.at(0).isHighSurrogate() && text.size() > 1
        ? QChar::surrogateToUcs4(text.at(0), text.at(1))
        : text.at(0).unicode();
    const QString first = QString::fromUcs4(&codePoint, 1);
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(UChar32(codePoint), &status) != USCRIPT_HAN || U_FAILURE(status))
        return first;
    auto* transliterator = hanToLatin();
    if (!transliterator)
        return first;

    icu::UnicodeString latin = toIcu(first);
    {
        std::lock_guard lock(transliteratorMutex());
        transliterator->transliterate(latin);
    }
    // Decomposition splits an accented letter into its base and separate marks, which lets the
    // loop below drop the marks one by one.
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return first;
    const QString decomposed = toQString(nfd->normalize(latin, status));
    if (U_FAILURE(status))
        return first;

    // Drop the tone marks; ü (u + diaeresis) is written v.
    QString result;
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        if (c.category() == QChar::Mark_NonSpacing) {
            // The diaeresis comes right after its u and rewrites the letter already in the result:
            // "lǜ" decomposes to l, u, diaeresis, grave, and becomes "lv".
            if (c.unicode() == 0x0308 && !result.isEmpty() && result.back().toLower() == QLatin1Char('u'))
                result.back() = result.back().isUpper() ? QLatin1Char('V') : QLatin1Char('v');
            continue;
        }
        result.append(c);
    }
    return result.trimmed();
}

ViewMode Utils::getViewMode(double width) const
{
    // Both limits belong to the narrower class: 600 is still mobile and 840 still laptop.
    if (width <= 600)
        return ViewMode::mobile;
    if (width <= 840)
        return ViewMode::laptop;
    return ViewMode::desktop;
}

QKeySequence Utils::controlSingleActivator(Qt::Key key) const
{
    return QKeySequence(QKeyCombination(Qt::ControlModifier, key));
}

QString Utils::logFile() const
{
    return QStringLiteral("Kestivo_") + show(QDateTime::currentDateTime()) + QStringLiteral(".zip");
}

const Utils& utils()
{
    // A function-local static is created on first use, and the language makes that initialisation
    // thread-safe.
    static const Utils instance;
    return instance;
}

} // namespace kestivo
