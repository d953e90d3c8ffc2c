/*
 * Turns the panel's invitation data into the values and texts shown to the user. The map functions
 * make yuan of the panel's cents, and the formatted getters of InviteState print amounts through
 * formatCommissionAmount and fixedDecimals. Typed amounts are read here too, and register links
 * are built on a normalised site address. The functions keep nothing between calls, so they need
 * no particular order.
 */
#include "usercentre/invite_state.h"

#include <QLocale>
#include <QUrl>

#include <array>
#include <cmath>
#include <cstdio>

namespace kestivo::usercentre {

namespace {

const QString kUnknownAmount = QStringLiteral("···");

} // namespace

QString fixedDecimals(double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0;
    // glibc prints the exact binary value; 1100 decimals hold every double's
    // whole expansion, so the digit after the cut decides the rounding
    // exactly and a 5 there is a true tie (or more), rounded away from zero.
    std::array<char, 1600> buffer {};
    // The largest double has 309 digits before the point, so with the point and 1100 decimals the
    // text takes at most 1410 characters and fits the buffer. The sign is left out here and put
    // back at the end.
    std::snprintf(buffer.data(), buffer.size(), "%.1100f", std::fabs(value));
    QByteArray digits(buffer.data());
    const qsizetype point = digits.indexOf('.');
    // The digits are kept without the point so that a carry can run across it. 9.96875 with one
    // decimal keeps "99"; the next digit, 6, rounds up, the nines become "00", the prepended 1
    // makes "100", and the text reads 10.0.
    QByteArray kept = digits.left(point) + digits.mid(point + 1, decimals);
    // Needs decimals between 0 and 1099, or there is no digit after the cut to read.
    const bool up = digits.at(point + 1 + decimals) >= '5';
    if (up) {
        qsizetype i = kept.size() - 1;
        while (i >= 0 && kept[i] == '9')
            kept[i--] = '0';
        if (i < 0)
            kept.prepend('1');
        else
            ++kept[i];
    }
    QString text = QString::fromLatin1(kept.left(kept.size() - decimals));
    if (decimals > 0)
        text += u'.' + QString::fromLatin1(kept.right(decimals));
    // A value that rounds to zero loses its sign: -0.001 with two decimals reads 0.00, not -0.00.
    const bool zero = kept.count('0') == kept.size();
    if (std::signbit(value) && !zero)
        text.prepend(u'-');
    return text;
}

QString formatCommissionAmount(double yuan)
{
    if (!std::isfinite(yuan))
        yuan = 0;
    // 1250 becomes 1.25, an exact tie, and reads ¥1.3k. Negative amounts take the two-decimal form
    // whatever their size, with the minus after the ¥.
    if (yuan >= 1000)
        return QStringLiteral("¥") + fixedDecimals(yuan / 1000.0, 1) + u'k';
    return QStringLiteral("¥") + fixedDecimals(yuan, 2);
}

double InviteState::availableCommission() const
{
    return inviteData ? inviteData->stats.availableCommission : 0.0;
}

QString InviteState::formattedAvailableCommission() const
{
    if (inviteData)
        return formatCommissionAmount(inviteData->stats.availableCommission);
    // The statistics are already yuan, but this record holds cents: 1234 reads ¥12.34.
    if (userInfo)
        return formatCommissionAmount(double(userInfo->commissionBalanceInCents) / 100.0);
    return kUnknownAmount;
}

QString InviteState::formattedWalletBalance() const
{
    if (!userInfo)
        return kUnknownAmount;
    return formatCommissionAmount(double(userInfo->balanceInCents) / 100.0);
}

QString InviteState::formattedPendingCommission() const
{
    // Without invite data this reads ¥0.00, not the unknown mark the balances use.
    return formatCommissionAmount(inviteData ? inviteData->stats.pendingCommission : 0.0);
}

QString InviteState::formattedCommission() const
{
    return formatCommissionAmount(inviteData ? inviteData->stats.totalCommission : 0.0);
}

std::optional<double> readTypedAmount(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 64)
        return std::nullopt;
    QLocale c = QLocale::c();
    // With group separators refused, "1,000" gives none. A sign is accepted, so zero and negative
    // values come through and the caller has to check the range.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString normalizeSiteUrl(const std::optional<QString>& value)
{
    QString text = value.value_or(QString()).trimmed();
    if (text.isEmpty())
        return {};
    if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        text.prepend(QStringLiteral("https://"));
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return text;
}

QString buildInviteUrl(const QString& code, const std::optional<QString>& inviteDomain,
                       const std::optional<QString>& panelUrl, const std::optional<QString>& siteUrl)
{
    // The site address is tried before the panel address, although the parameters come the other
    // way round. An absent or unusable candidate normalises to empty and is passed over.
    for (const auto* candidate : { &inviteDomain, &siteUrl, &panelUrl }) {
        const QString site = normalizeSiteUrl(*candidate);
        // The code is the panel's text: a blank, "&" or "#" in it would
        // end the parameter or the address.
        if (!site.isEmpty())
            return site + QStringLiteral("/#/register?code=") + QString::fromLatin1(QUrl::toPercentEncoding(code));
    }
    return code;
}

account::DomainInviteCode mapInviteCode(const boardsdk::InviteCodeModel& code)
{
    account::DomainInviteCode mapped;
    mapped.code = code.code;
    mapped.status = code.status ? 1 : 0;
    mapped.createdAt = code.createdAt;
    return mapped;
}

account::DomainInvite mapInviteInfo(const boardsdk::InviteInfoModel& info)
{
    account::DomainInvite mapped;
    for (const auto& code : info.codes)
        mapped.codes.append(mapInviteCode(code));
    mapped.stats.invitedCount = info.totalInvites();
    mapped.stats.commissionRate = info.commissionRatePercent();
    // The model counts in cents and the domain statistics in yuan: 1999 becomes 19.99.
    mapped.stats.pendingCommission = double(info.pendingCommission()) / 100.0;
    mapped.stats.availableCommission = double(info.availableCommission()) / 100.0;
    mapped.stats.totalCommission = double(info.totalCommission()) / 100.0;
    return mapped;
}

account::DomainCommission mapCommission(const boardsdk::CommissionDetailModel& entry)
{
    account::DomainCommission mapped;
    mapped.id = entry.id;
    mapped.tradeNo = entry.tradeNo;
    mapped.amount = double(entry.getAmount) / 100.0;
    mapped.status = int(entry.commissionStatus);
    mapped.createdAt = entry.createdAt;
    return mapped;
}

} // namespace kestivo::usercentre
