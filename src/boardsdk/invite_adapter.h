#pragma once

// InviteApi over one panel kind's client. V2Board panels send loosely shaped
// codes and statistics (a list of five, or a map); XBoard panels send strict
// records whose statistics come as a map or a list of four, brought here into
// the common list of five.

#include "boardsdk/http_service.h"
#include "boardsdk/invite_api.h"
#include "boardsdk/panel_kind_class.h"

namespace kestivo::boardsdk {

/// The V2Board statistics list as the map its reader takes.
Json adaptV2BoardStatList(const Json& list);
/// Codes and statistics of a V2Board answer's data (a map, a bare list of codes, or anything else).
InviteInfoModel readV2BoardInviteInfo(const Json& data);
/// An XBoard answer with integer code states as booleans and the statistics as the list of five.
void normalizeXBoardInviteData(Json& answer);
/// The code a save made: the newest (by creation, then by listing) of those
/// listed after it that were not listed before. Panels list codes oldest
/// first, so the first one listed is an old one. None when nothing is new.
std::optional<InviteCodeModel> generatedInviteCode(const QList<InviteCodeModel>& before,
                                                   const QList<InviteCodeModel>& after);
/// The body of a withdrawal.
Json withdrawRequestBody(const QString& method, const Json& parameters);

class InvitePanelApi {
public:
    InvitePanelApi(std::shared_ptr<HttpService> http, bool xboard)
        : m_http(std::move(http))
        , m_xboard(xboard)
    { }
    /// None when an XBoard panel sends no record.
    QCoro::Task<std::optional<InviteInfoModel>> getInviteInfo();
    QCoro::Task<InviteCodeModel> generateInviteCode();
    QCoro::Task<QList<CommissionDetailModel>> fetchCommissionDetails(int page);
    QCoro::Task<bool> withdrawCommission(QString method, Json parameters);
    QCoro::Task<bool> transferCommissionToBalance(qint64 amountCents);

private:
    QString prefix(const char* xboard, const char* v2board) const;
    QCoro::Task<std::optional<InviteInfoModel>> fetchInfo();
    /// POSTs the body; a "message" that is not text fails.
    QCoro::Task<bool> postAccepted(QString path, Json body);

    std::shared_ptr<HttpService> m_http;
    bool m_xboard;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardInviteApi, InvitePanelApi, http, false)
KESTIVO_PANEL_KIND_CLASS(XBoardInviteApi, InvitePanelApi, http, true)

class InviteAdapter : public InviteApi {
public:
    explicit InviteAdapter(std::unique_ptr<InvitePanelApi> client)
        : m_client(std::move(client))
    { }
    QCoro::Task<InviteInfoModel> getInviteInfo() override;
    QCoro::Task<QString> generateInviteCode() override;
    QCoro::Task<QList<CommissionDetailModel>> getCommissionDetails(int page) override;
    QCoro::Task<bool> withdrawCommission(QString method, Json parameters) override;
    QCoro::Task<bool> transferCommissionToBalance(qint64 amountCents) override;

private:
    std::unique_ptr<InvitePanelApi> m_client;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardInviteAdapter, InviteAdapter, std::make_unique<V2BoardInviteApi>(http))
KESTIVO_PANEL_KIND_CLASS(XBoardInviteAdapter, InviteAdapter, std::make_unique<XBoardInviteApi>(http))

} // namespace kestivo::boardsdk
