#pragma once

// Profile actions besides refreshes: importing the address of a deep link
// (only from a trusted host, only after the user confirmed it with the
// address masked, and nothing fetched before), adding a profile, deleting a
// profile with its files, and the reaction to a switch of the current
// profile.

#include "common/async/owner_token.h"
#include "models/profile.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestivo {

class AppController;
class ProfileUpdatePort;

class ProfileImports {
public:
    /// The panel and the subscription addresses of the remote configuration.
    struct TrustedAddresses {
        QStringList panelUrls;
        QStringList subscriptionUrls;
    };

    ProfileImports(AppController& controller, ProfileUpdatePort& download);
    ProfileImports(const ProfileImports&) = delete;
    ProfileImports& operator=(const ProfileImports&) = delete;

    /// Listens to the application's deep links from now on.
    void initLink();
    /// One deep link's address: refused unless trusted, imported when the
    /// user confirms. While the user is asked about an address, the same
    /// address again asks nothing more.
    QCoro::Task<> handleDeepLink(QString address);
    bool isTrustedPushUrl(const QString& address) const;
    /// Downloads the address as a new profile and adds it; a failure is
    /// shown as a message and adds nothing.
    QCoro::Task<> addProfileFormURL(QString address);
    void addProfile(const Profile& profile);
    void toPage();
    void deleteProfile(const QString& id);
    /// Saves the configuration, then deletes the body file and the providers
    /// directory of the id, never anything outside the profiles directory.
    QCoro::Task<> clearEffect(QString id);
    void handleChangeProfile();

    /// Where the trusted addresses come from; the remote configuration by
    /// default.
    void setTrustedAddressesSource(std::function<TrustedAddresses()> source) { m_trusted = std::move(source); }
    void setTrustedAddresses(TrustedAddresses addresses)
    {
        m_trusted = [addresses] { return addresses; };
    }

private:
    AppController& m_controller;
    ProfileUpdatePort& m_download;
    std::function<TrustedAddresses()> m_trusted;
    QSet<QString> m_asking;
    /// Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
