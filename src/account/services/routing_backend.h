/*
 * Puts the lookups an account's mode needs behind an interface, so a caller can work with any
 * implementation. The default one holds no state and forwards each call to a static function of
 * SupabaseService.
 */
#pragma once

// The routing backend as the configuration-source mode asks it; the hosted
// backend's client by default.

#include "account/services/supabase_service.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace kestivo::account {

class RoutingBackend {
public:
    virtual ~RoutingBackend() = default;
    virtual bool isConfigured() const = 0;
    // In the default implementation a failed request sets the result's second field, which keeps
    // it apart from a reply that names no mode.
    virtual QCoro::Task<UserLookupResult> queryUserBuiltin(QString email) = 0;
    virtual QCoro::Task<bool> syncUser(QString email, int mode) = 0;
    virtual QCoro::Task<bool> isDualOssEnabled() = 0;
};

class SupabaseRoutingBackend : public RoutingBackend {
public:
    bool isConfigured() const override { return SupabaseService::isConfigured(); }
    QCoro::Task<UserLookupResult> queryUserBuiltin(QString email) override
    {
        return SupabaseService::queryUserBuiltin(std::move(email));
    }
    QCoro::Task<bool> syncUser(QString email, int mode) override
    {
        return SupabaseService::syncUser(std::move(email), mode);
    }
    QCoro::Task<bool> isDualOssEnabled() override { return SupabaseService::isDualOssEnabled(); }
};

} // namespace kestivo::account
