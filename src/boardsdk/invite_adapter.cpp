/*
 * Reads invite codes, commission figures and commission history from a V2Board or XBoard panel
 * over HTTP, and posts withdrawals and transfers. InviteAdapter hands its calls to InvitePanelApi,
 * whose m_xboard flag picks the reader, the checks and the error prefix. Both kinds end in the
 * same InviteInfoModel: V2Board data is read member by member, while XBoard data is first
 * normalised in place and then read by the record reader. Creating a code takes a listing, the
 * save and a second listing, because the new code is found by comparing the two lists.
 */
#include "boardsdk/invite_adapter.h"

#include "boardsdk/panel_guard.h"
#include "boardsdk/panel_lists.h"
#include "boardsdk/response_guard.h"
#include "common/loose_number.h"

#include <QDateTime>
#include <QSet>

namespace kestivo::boardsdk {

namespace {

// Anything that is not an object yields null, as a missing key does, so callers need one null test
// for both cases. The result is a copy; changing it leaves the map untouched.
Json member(const Json& map, const char* key)
{
    return map.is_object() ? map.value(key, Json()) : Json();
}

/// A V2Board member: absent or null gives none, a number its integer part,
/// anything else fails.
std::optional<qint64> optionalNumber(const Json& map, const char* key)
{
    const Json value = member(map, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number())
        record::fail(std::string(key) + ": expected a number, got " + record::typeOfJson(value).toStdString());
    return parseInt(value);
}

// Softer than optionalNumber: text, null or a missing member becomes 0 instead of a failure, so
// one odd figure does not spoil an XBoard answer.
qint64 truncatedOrZero(const Json& value)
{
    return value.is_number() ? parseInt(value).value_or(0) : 0;
}

// Absent or null members fall back to 0, false or an empty text, but a member of the wrong type
// fails the code, and with it the whole list being read. pv is not read and keeps its default of
// 0.
InviteCodeModel readV2BoardCode(const Json& json)
{
    if (!json.is_object())
        record::fail("an invite code is " + record::typeOfJson(json).toStdString() + ", not an object");
    const Json code = member(json, "code");
    if (!code.is_null() && !code.is_string())
        record::fail("code: expected a text, got " + record::typeOfJson(code).toStdString());
    // Called just for its check: an id that is present but not a number fails the record, though
    // the model has no place for it.
    optionalNumber(json, "id");
    InviteCodeModel out;
    out.userId = optionalNumber(json, "user_id").value_or(0);
    out.code = code.is_string() ? code.get<QString>() : QString();
    // Any non-zero number counts as true here, so 2 gives true; normalizeXBoardInviteData accepts
    // 1 alone.
    out.status = optionalNumber(json, "status").value_or(0) != 0;
    out.createdAt = fromUnixTimestamp(optionalNumber(json, "created_at").value_or(0));
    out.updatedAt = fromUnixTimestamp(optionalNumber(json, "updated_at").value_or(0));
    return out;
}

QList<InviteCodeModel> readV2BoardCodes(const Json& list)
{
    if (list.is_null())
        return {};
    if (!list.is_array())
        record::fail("codes: expected a list, got " + record::typeOfJson(list).toStdString());
    QList<InviteCodeModel> out;
    for (const Json& code : list)
        out.append(readV2BoardCode(code));
    return out;
}

QString exceptionText(const std::exception& e)
{
    if (const auto* board = dynamic_cast<const BoardException*>(&e))
        return board->toString();
    return QString::fromUtf8(e.what());
}

} // namespace

// The argument must be an array. Short lists are padded: a position past the end reads as 0. With
// five or more entries the balance comes from position 4; with fewer, position 1 serves as both
// total and balance. [3, 500, 20, 10] thus gives register_count 3, total and balance 500, pending
// 20 and rate 10.
Json adaptV2BoardStatList(const Json& list)
{
    auto at = [&](size_t i) { return list.size() > i ? list.at(i) : Json(0); };
    return Json { { "register_count", at(0) },
                  { "commission_balance", list.size() >= 5 ? at(4) : at(1) },
                  { "commission_pending_balance", at(2) },
                  { "commission_rate", at(3) },
                  { "commission_total", at(1) } };
}

InviteInfoModel readV2BoardInviteInfo(const Json& data)
{
    InviteInfoModel out;
    if (data.is_array()) {
        out.codes = readV2BoardCodes(data);
        return out;
    }
    if (!data.is_object())
        return out;
    out.codes = readV2BoardCodes(member(data, "codes"));
    Json stat = member(data, "stat");
    // Lists are turned into a map first, so that both shapes pass through the same member checks
    // below.
    if (stat.is_array())
        stat = adaptV2BoardStatList(stat);
    if (stat.is_null())
        return out;
    if (!stat.is_object())
        record::fail("stat: expected an object, got " + record::typeOfJson(stat).toStdString());
    const auto balance = optionalNumber(stat, "commission_balance");
    const auto total = optionalNumber(stat, "commission_total");
    // The order is the one InviteInfoModel's accessors index by. Without commission_total the
    // balance stands in for it, while an explicit total of 0 is kept: a map with register_count 3
    // and commission_balance 500 gives [3, 500, 0, 0, 500].
    out.stat = { optionalNumber(stat, "register_count").value_or(0), total ? *total : balance.value_or(0),
                 optionalNumber(stat, "commission_pending_balance").value_or(0),
                 optionalNumber(stat, "commission_rate").value_or(0), balance.value_or(0) };
    return out;
}

// Works in place for InviteInfoModel::fromJson, whose record requires both codes and stat. Shapes
// it does not recognise are left as they are for that reader to judge.
void normalizeXBoardInviteData(Json& answer)
{
    auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return;
    auto codes = data->find("codes");
    if (codes != data->end() && codes->is_array()) {
        for (Json& code : *codes) {
            auto status = code.is_object() ? code.find("status") : code.end();
            // Integers alone are rewritten: 1 becomes true, 0 and 2 become false. A status that is
            // already a boolean, or of another type, stays unchanged.
            if (code.is_object() && status != code.end() && status->is_number_integer())
                *status = status->get<qint64>() == 1;
        }
    }
    auto stat = data->find("stat");
    if (stat == data->end())
        return;
    if (stat->is_object()) {
        // The balance fills both the total and the available position. register_count 2, balance
        // 900, pending 50 and rate 10 give [2, 900, 50, 10, 900]. The new array is complete before
        // the assignment replaces the map its values come from.
        const qint64 balance = truncatedOrZero(member(*stat, "commission_balance"));
        *stat = Json::array({ truncatedOrZero(member(*stat, "register_count")), balance,
                              truncatedOrZero(member(*stat, "commission_pending_balance")),
                              truncatedOrZero(member(*stat, "commission_rate")), balance });
    } else if (stat->is_array() && stat->size() == 4) {
        Json five = Json::array();
        for (const Json& value : *stat)
            five.push_back(truncatedOrZero(value));
        // A list of four has no available amount, so the one at position 1 is repeated at the end:
        // [2, 900, 50, 10] becomes [2, 900, 50, 10, 900]. Lists of other lengths pass unchanged.
        five.push_back(five.at(1));
        *stat = five;
    }
}

// Codes are compared by their text alone, so a listed code whose status or times changed still
// counts as known. An empty before list makes each listed code a candidate.
std::optional<InviteCodeModel> generatedInviteCode(const QList<InviteCodeModel>& before,
                                                   const QList<InviteCodeModel>& after)
{
    QSet<QString> known;
    for (const InviteCodeModel& code : before)
        known.insert(code.code);
    std::optional<InviteCodeModel> newest;
    for (const InviteCodeModel& code : after) {
        if (known.contains(code.code))
            continue;
        // The >= lets the later entry win when creation times are equal: with A known and B and C
        // both created at 200, B is taken first and then replaced by C.
        if (!newest || code.createdAt.microsecondsSinceEpoch() >= newest->createdAt.microsecondsSinceEpoch())
            newest = code;
    }
    return newest;
}

// withdraw_account wins over account, and an explicit null counts as absent, so the second key is
// then tried. With neither present an empty text is sent rather than null.
Json withdrawRequestBody(const QString& method, const Json& parameters)
{
    Json account = member(parameters, "withdraw_account");
    if (account.is_null())
        account = member(parameters, "account");
    Json body = Json::object();
    body["withdraw_method"] = method;
    body["withdraw_account"] = account.is_null() ? QString() : jsonText(account);
    return body;
}

// The literals passed in may hold Chinese text, so their bytes are decoded as UTF-8.
QString InvitePanelApi::prefix(const char* xboard, const char* v2board) const
{
    return QString::fromUtf8(m_xboard ? xboard : v2board);
}

// The common read behind getInviteInfo and both listings in generateInviteCode. It adds no prefix
// to errors; its callers supply theirs. None comes from the XBoard branch alone, when data is
// missing or null.
QCoro::Task<std::optional<InviteInfoModel>> InvitePanelApi::fetchInfo()
{
    Json answer = co_await m_http->getRequest(QStringLiteral("/user/invite/fetch"));
    if (!m_xboard)
        co_return readV2BoardInviteInfo(member(answer, "data"));
    // Normalising comes before member(), which copies: done later it would change the answer but
    // not the data being read.
    normalizeXBoardInviteData(answer);
    const Json data = member(answer, "data");
    if (data.is_null())
        co_return std::nullopt;
    co_return InviteInfoModel::fromJson(data);
}

QCoro::Task<std::optional<InviteInfoModel>> InvitePanelApi::getInviteInfo()
{
    if (!m_xboard) {
        // The lambda coroutine reaches its captures through the closure, so the closure must
        // outlive each suspension. Held in a local of the awaiting coroutine, it lives until
        // guarded has finished; the other methods rely on the same arrangement.
        std::function<QCoro::Task<std::optional<InviteInfoModel>>()> operation
            = [&]() -> QCoro::Task<std::optional<InviteInfoModel>> { co_return co_await fetchInfo(); };
        co_return co_await guarded<std::optional<InviteInfoModel>>(QStringLiteral("V2Board 获取邀请信息失败: "),
                                                                   operation);
    }
    try {
        // Awaited inside the try, so that failures raised after a suspension also reach the
        // handler.
        co_return co_await fetchInfo();
    } catch (const std::exception& e) {
        // XBoard invitation reads wrap every failure, the transport's included.
        throw ApiException(QStringLiteral("Fetch invite codes failed: ") + exceptionText(e), std::nullopt,
                           failureKindOf(e));
    }
}

QCoro::Task<InviteCodeModel> InvitePanelApi::generateInviteCode()
{
    std::function<QCoro::Task<InviteCodeModel>()> operation = [&]() -> QCoro::Task<InviteCodeModel> {
        // This listing has to be taken before the save, otherwise the new code would already count
        // as known. A missing XBoard record is treated as an empty list.
        const auto listed = co_await fetchInfo();
        const QList<InviteCodeModel> before = listed ? listed->codes : QList<InviteCodeModel>();
        const Json saved = co_await m_http->getRequest(QStringLiteral("/user/invite/save"));
        if (m_xboard) {
            // XBoard must answer with the boolean true; a number 1 or a text does not pass. For
            // V2Board the second listing decides whether a code was made.
            if (member(saved, "data") != Json(true))
                throw ApiException(QStringLiteral("Generate invite code failed"));
            const Json message = member(saved, "message");
            if (!message.is_null() && !message.is_string())
                record::fail("message: expected a text, got " + record::typeOfJson(message).toStdString());
        }
        const auto info = co_await fetchInfo();
        if (!info)
            record::fail("data: expected an object, got null");
        const auto made = generatedInviteCode(before, info->codes);
        if (!made)
            throw ApiException(QStringLiteral("No invite code found after generation"));
        co_return *made;
    };
    co_return co_await guarded<InviteCodeModel>(prefix("Generate invite code failed: ", "V2Board 生成邀请码失败: "),
                                                operation);
}

// Page 2 asks for current=2&page_size=10. XBoard requests also carry the current time in
// milliseconds, so their URL changes from call to call. The reader differs too: readListOrEmpty
// for V2Board, readPage for XBoard.
QCoro::Task<QList<CommissionDetailModel>> InvitePanelApi::fetchCommissionDetails(int page)
{
    using List = QList<CommissionDetailModel>;
    std::function<QCoro::Task<List>()> operation = [&]() -> QCoro::Task<List> {
        QString path = QStringLiteral("/user/invite/details?current=%1&page_size=%2")
                           .arg(page)
                           .arg(InviteApi::kCommissionPageSize);
        if (m_xboard)
            path += QStringLiteral("&t=") + QString::number(QDateTime::currentMSecsSinceEpoch());
        const Json answer = co_await m_http->getRequest(path);
        const Json data = member(answer, "data");
        if (!m_xboard)
            co_return readListOrEmpty<CommissionDetailModel>(data);
        const Json message = member(answer, "message");
        if (!message.is_null() && !message.is_string())
            record::fail("message: expected a text, got " + record::typeOfJson(message).toStdString());
        co_return readPage<CommissionDetailModel>(data);
    };
    co_return co_await guarded<List>(prefix("Fetch commission details failed: ", "V2Board 获取佣金详情失败: "),
                                     operation);
}

// Ends in true or in an exception, so callers do not see false. Path and body are taken by value,
// which keeps them alive in the coroutine while the request is pending.
QCoro::Task<bool> InvitePanelApi::postAccepted(QString path, Json body)
{
    const Json answer = co_await m_http->postRequest(path, body);
    const Json message = member(answer, "message");
    if (!message.is_null() && !message.is_string())
        record::fail("message: expected a text, got " + record::typeOfJson(message).toStdString());
    co_return true;
}

// method and parameters live in this coroutine's frame, where the lambda refers to them while it
// is awaited.
QCoro::Task<bool> InvitePanelApi::withdrawCommission(QString method, Json parameters)
{
    std::function<QCoro::Task<bool>()> operation = [&]() -> QCoro::Task<bool> {
        co_return co_await postAccepted(QStringLiteral("/user/ticket/withdraw"),
                                        withdrawRequestBody(method, parameters));
    };
    co_return co_await guarded<bool>(prefix("Withdraw commission failed: ", "V2Board 提现失败: "), operation);
}

QCoro::Task<bool> InvitePanelApi::transferCommissionToBalance(qint64 amountCents)
{
    std::function<QCoro::Task<bool>()> operation = [&]() -> QCoro::Task<bool> {
        Json body = Json::object();
        body["transfer_amount"] = amountCents;
        co_return co_await postAccepted(QStringLiteral("/user/transfer"), body);
    };
    co_return co_await guarded<bool>(prefix("Transfer commission failed: ", "V2Board transfer commission failed: "),
                                     operation);
}

// The interface has no none case, so a missing XBoard record becomes an exception here. It is
// thrown outside the client's wrapping and so carries no prefix.
QCoro::Task<InviteInfoModel> InviteAdapter::getInviteInfo()
{
    const auto info = co_await m_client->getInviteInfo();
    if (!info)
        throw std::runtime_error("Invite info is null");
    co_return *info;
}

QCoro::Task<QString> InviteAdapter::generateInviteCode()
{
    const InviteCodeModel code = co_await m_client->generateInviteCode();
    co_return code.code;
}

QCoro::Task<QList<CommissionDetailModel>> InviteAdapter::getCommissionDetails(int page)
{
    co_return co_await m_client->fetchCommissionDetails(page);
}

QCoro::Task<bool> InviteAdapter::withdrawCommission(QString method, Json parameters)
{
    co_return co_await m_client->withdrawCommission(std::move(method), std::move(parameters));
}

QCoro::Task<bool> InviteAdapter::transferCommissionToBalance(qint64 amountCents)
{
    co_return co_await m_client->transferCommissionToBalance(amountCents);
}

} // namespace kestivo::boardsdk
