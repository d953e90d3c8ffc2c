/*
 * Finds the panel's site address by asking for the guest configuration, and remembers an answer
 * that is not empty. A lookup returns the remembered address at once; otherwise it runs the
 * injected fetch under a time limit and passes the JSON to siteUrlOfGuestConfig. The watch on the
 * client counter forgets the address and raises the generation, which lookup compares after its
 * wait.
 */
#include "usercentre/invite_site_url.h"

#include "account/services/board_sdk_provider.h"
#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_sdk.h"
#include "common/async/time_box.h"
#include "usercentre/invite_state.h"

namespace kestivo::usercentre {

QString siteUrlOfGuestConfig(const Json& answer)
{
    if (!answer.is_object())
        return {};
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return {};
    const auto url = data->find("app_url");
    if (url == data->end() || !url->is_string())
        return {};
    return normalizeSiteUrl(url->get<QString>());
}

PanelSiteUrl::PanelSiteUrl(Fetch fetch, std::shared_ptr<reactive::Value<quint64>> clientChanges,
                           std::chrono::milliseconds limit)
    : m_fetch(std::move(fetch))
    , m_limit(limit)
{
    if (clientChanges) {
        m_watch = reactive::watch(clientChanges, [this](quint64, quint64) {
            ++m_generation;
            m_known.reset();
        });
    }
}

QCoro::Task<QString> PanelSiteUrl::lookup()
{
    if (m_known)
        co_return QString(*m_known);
    // Taken before the wait: if the client changes during the fetch and the generation goes from 3
    // to 4, the caller still gets this answer, but m_known stays empty and the next lookup asks
    // again.
    const quint64 generation = m_generation;
    QString found;
    try {
        const Json answer = co_await carryFlow(m_owner, withTimeout(m_fetch(), m_limit));
        found = siteUrlOfGuestConfig(answer);
    } catch (const OwnerGone&) {
        // Has to leave ahead of the catch-all, which would turn it into an empty address and go on
        // to read members.
        throw;
    } catch (...) {
        // An empty address is not stored, so a failure lasts for this call only.
        found.clear();
    }
    // An answer for an older panel client is not kept.
    if (!found.isEmpty() && generation == m_generation)
        m_known = found;
    co_return found;
}

namespace {

QCoro::Task<Json> fetchGuestConfig()
{
    co_await account::ensureSdkReady();
    co_return co_await boardsdk::BoardSDK::instance().httpService()->getRequest(QStringLiteral("/guest/comm/config"));
}

} // namespace

const Provider<PanelSiteUrl> panelSiteUrlProvider { "panelSiteUrlProvider", [](HolderContainer&) {
                                                       return std::make_shared<PanelSiteUrl>(
                                                           fetchGuestConfig,
                                                           account::BoardSdkProvider::instance().invalidations());
                                                   } };

} // namespace kestivo::usercentre
