#pragma once

// The invitation family: the user's invite codes and statistics, a new code,
// the commission history, withdrawal and transfer of commission to the
// balance. Amounts are cents.

#include "common/date_time.h"
#include "common/record.h"
#include "common/record_codecs.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace kestivo::boardsdk {

struct InviteCodeModel {
    using Time = record::UnixTimeCodec<DateTime, false>;

    qint64 userId = 0;
    QString code;
    /// The panel's visit counter (XBoard panels; 0 from V2Board panels).
    qint64 pv = 0;
    bool status = false;
    DateTime createdAt;
    DateTime updatedAt;

    /// Also the XBoard panels' reader: every member but "pv" must be there.
    KESTIVO_RECORD(InviteCodeModel, KESTIVO_REQUIRED_AS(userId, "user_id"), KESTIVO_REQUIRED(code), KESTIVO_FIELD(pv),
                   KESTIVO_REQUIRED_CODEC(status, "status", record::BoolAsIntCodec),
                   KESTIVO_REQUIRED_CODEC(createdAt, "created_at", Time),
                   KESTIVO_REQUIRED_CODEC(updatedAt, "updated_at", Time))
};

/// Codes and statistics. The statistics by position: invitees, commission
/// earned in total, pending, the rate in percent, available.
struct InviteInfoModel {
    QList<InviteCodeModel> codes;
    QList<qint64> stat;

    qint64 totalInvites() const { return at(0); }
    qint64 totalCommission() const { return at(1); }
    qint64 pendingCommission() const { return at(2); }
    qint64 commissionRate() const { return at(3); }
    double commissionRatePercent() const { return double(at(3)); }
    qint64 availableCommission() const { return at(4); }

    /// Also the XBoard panels' reader, after their statistics are brought into list form.
    KESTIVO_RECORD(InviteInfoModel, KESTIVO_REQUIRED(codes), KESTIVO_REQUIRED(stat))

private:
    qint64 at(int position) const { return position < stat.size() ? stat.at(position) : 0; }
};

struct CommissionDetailModel {
    using Time = record::UnixTimeCodec<DateTime, false>;

    qint64 id = 0;
    /// As the panel sends it.
    qint64 orderAmount = 0;
    QString tradeNo;
    /// Commission earned on the order.
    qint64 getAmount = 0;
    /// 0 pending, 1 issuing, 2 valid, 3 invalid.
    qint64 commissionStatus = 2;
    DateTime createdAt;

    KESTIVO_RECORD(CommissionDetailModel, KESTIVO_REQUIRED(id), KESTIVO_REQUIRED_AS(orderAmount, "order_amount"),
                   KESTIVO_REQUIRED_AS(tradeNo, "trade_no"), KESTIVO_REQUIRED_AS(getAmount, "get_amount"),
                   KESTIVO_FIELD_AS(commissionStatus, "commission_status"),
                   KESTIVO_REQUIRED_CODEC(createdAt, "created_at", Time))
};

class InviteApi {
public:
    static constexpr int kCommissionPageSize = 10;

    virtual ~InviteApi() = default;
    virtual QCoro::Task<InviteInfoModel> getInviteInfo() = 0;
    /// The code the panel made: the one it lists after the save and did not before.
    virtual QCoro::Task<QString> generateInviteCode() = 0;
    /// One page (from 1) of at most ten entries.
    virtual QCoro::Task<QList<CommissionDetailModel>> getCommissionDetails(int page) = 0;
    /// The parameters carry the account under "withdraw_account" or "account".
    virtual QCoro::Task<bool> withdrawCommission(QString method, Json parameters) = 0;
    virtual QCoro::Task<bool> transferCommissionToBalance(qint64 amountCents) = 0;
};

} // namespace kestivo::boardsdk
