#pragma once

// The user family: the signed-in account's record and reminder settings, the
// subscription-link reset, the web dashboard link, the signed-in sessions and
// online devices, and the daily check-in.

#include "common/date_time.h"
#include "common/record.h"
#include "common/record_codecs.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

namespace kestivo::boardsdk {

/// The signed-in account as the panel's "/user/info" describes it. Only
/// "email" must be there; every other member reads tolerantly.
struct UserModel {
    QString email;
    double transferEnable = 0;
    std::optional<DateTime> lastLoginAt;
    std::optional<DateTime> createdAt;
    bool banned = false;
    bool remindExpire = true;
    bool remindTraffic = true;
    std::optional<DateTime> expiredAt;
    /// Cents.
    qint64 balance = 0;
    /// Cents.
    qint64 commissionBalance = 0;
    std::optional<qint64> planId;
    std::optional<double> discount;
    std::optional<double> commissionRate;
    std::optional<QString> telegramId;
    QString uuid;
    QString avatarUrl;

    KESTIVO_RECORD(UserModel, KESTIVO_REQUIRED(email),
                   KESTIVO_FIELD_CODEC(transferEnable, "transfer_enable", record::LooseRealCodec<double>),
                   KESTIVO_FIELD_CODEC(lastLoginAt, "last_login_at", record::UnixTimeCodec<std::optional<DateTime>>),
                   KESTIVO_FIELD_CODEC(createdAt, "created_at", record::UnixTimeCodec<std::optional<DateTime>>),
                   KESTIVO_FIELD_CODEC(banned, "banned", record::IntFlagCodec<>),
                   KESTIVO_FIELD_CODEC(remindExpire, "remind_expire", record::IntFlagCodec<>),
                   KESTIVO_FIELD_CODEC(remindTraffic, "remind_traffic", record::IntFlagCodec<>),
                   KESTIVO_FIELD_CODEC(expiredAt, "expired_at", record::UnixTimeCodec<std::optional<DateTime>>),
                   KESTIVO_FIELD_CODEC(balance, "balance", record::CentsCodec<qint64>),
                   KESTIVO_FIELD_CODEC(commissionBalance, "commission_balance", record::CentsCodec<qint64>),
                   KESTIVO_FIELD_CODEC(planId, "plan_id", record::LooseIntCodec<std::optional<qint64>>),
                   KESTIVO_FIELD_CODEC(discount, "discount", record::LooseRealCodec<std::optional<double>>),
                   KESTIVO_FIELD_CODEC(commissionRate, "commission_rate",
                                       record::LooseRealCodec<std::optional<double>>),
                   KESTIVO_FIELD_CODEC(telegramId, "telegram_id", record::TextFormCodec), KESTIVO_FIELD(uuid),
                   KESTIVO_FIELD_AS(avatarUrl, "avatar_url"))
};

/// One place where the account is signed in.
struct ActiveSession {
    /// The panel's identifier, passed back to removeActiveSession.
    QString id;
    std::optional<QString> ip;
    std::optional<QString> userAgent;
    std::optional<DateTime> signedInAt;
    /// XBoard panels only.
    std::optional<DateTime> lastSeenAt;
    /// None when the panel's answer cannot tell.
    std::optional<bool> isCurrent;

    KESTIVO_VALUE_RECORD(ActiveSession, KESTIVO_FIELD(id), KESTIVO_FIELD(ip), KESTIVO_FIELD(userAgent),
                         KESTIVO_FIELD(signedInAt), KESTIVO_FIELD(lastSeenAt), KESTIVO_FIELD(isCurrent))
};

struct OnlineDevices {
    qint64 onlineCount = 0;
    /// None: no limit.
    std::optional<qint64> deviceLimit;

    KESTIVO_VALUE_RECORD(OnlineDevices, KESTIVO_FIELD(onlineCount), KESTIVO_FIELD(deviceLimit))
};

struct CheckinStatus {
    bool enabled = false;
    bool checkedToday = false;
    qint64 streak = 0;
    std::optional<QString> reason;

    /// Reads the panel's status map; never fails.
    static CheckinStatus read(const Json& data);
    KESTIVO_VALUE_RECORD(CheckinStatus, KESTIVO_FIELD(enabled), KESTIVO_FIELD(checkedToday), KESTIVO_FIELD(streak),
                         KESTIVO_FIELD(reason))
};

struct CheckinResult {
    bool success = false;
    std::optional<QString> message;
    std::optional<qint64> streak;
    std::optional<QString> traffic;

    /// Reads the panel's result map, with the answer's own message as the
    /// fallback for "message"; never fails.
    static CheckinResult read(const Json& data, const std::optional<QString>& fallbackMessage);
    KESTIVO_VALUE_RECORD(CheckinResult, KESTIVO_FIELD(success), KESTIVO_FIELD(message), KESTIVO_FIELD(streak),
                         KESTIVO_FIELD(traffic))
};

class UserApi {
public:
    virtual ~UserApi() = default;
    virtual QCoro::Task<UserModel> getUserInfo() = 0;
    /// The caller's fields are sent unchanged; the answer's success.
    virtual QCoro::Task<bool> updateUserInfo(Json fields) = 0;
    /// True when the panel made a new subscription link.
    virtual QCoro::Task<bool> resetSecurity() = 0;
    /// The link that opens the panel's web dashboard signed in.
    virtual QCoro::Task<QString> getQuickLoginUrl() = 0;
    /// Newest first; for V2Board panels this client's own session first.
    virtual QCoro::Task<QList<ActiveSession>> getActiveSessions() = 0;
    virtual QCoro::Task<bool> removeActiveSession(QString sessionId) = 0;
    /// Nothing when the panel does not tell or the request fails.
    virtual QCoro::Task<std::optional<OnlineDevices>> getOnlineDevices() = 0;
    /// The not-offered status when the panel lacks the feature or fails.
    virtual QCoro::Task<CheckinStatus> getCheckinStatus() = 0;
    virtual QCoro::Task<CheckinResult> doCheckin() = 0;
};

} // namespace kestivo::boardsdk
