/*
 * Keeps the user's colour in ZuviBrand and in a reactive node, and copies it to the preferences.
 * The node starts from what ZuviBrand holds at construction; after that, set updates ZuviBrand,
 * the node and the store in that order.
 */
#include "ui/brand_color_notifier.h"

#include "common/log/ignored_failure.h"
#include "state/global_state.h"
#include "state/preferences.h"
#include "ui/zuvi_brand.h"

namespace kestivo {

BrandColorNotifier::BrandColorNotifier(Preferences& preferences)
    : m_preferences(preferences)
    , m_state(reactive::Source<std::optional<qint64>>::make(build()))
{ }

std::optional<qint64> BrandColorNotifier::build() const
{
    if (const auto user = ZuviBrand::userColor())
        return static_cast<qint64>(*user);
    return std::nullopt;
}

QCoro::Task<> BrandColorNotifier::set(std::optional<Argb> color)
{
    if (!brandColorAdjustable())
        co_return;
    if (color) {
        // Compared as hex text, the form that is stored. Without a readable build colour the test
        // is skipped and the choice stands.
        if (const auto baked = ZuviBrand::parse(ZuviBrand::buildColorText());
            baked && brandColorHex(*color) == brandColorHex(*baked))
            color.reset();
    }
    // ZuviBrand comes first, so that code woken by the node finds the new colour there.
    ZuviBrand::setUserColor(color);
    m_state->set(color ? std::optional<qint64>(*color) : std::nullopt);
    try {
        // The store is asked for only after initialisation; without one the colour is not saved.
        co_await m_preferences.isInit();
        if (const auto store = m_preferences.store()) {
            if (color)
                store->setString(kBrandColorKey, brandColorHex(*color));
            else
                store->remove(kBrandColorKey);
        }
    } catch (...) {
        // The colour stays in force for this run; the next starts without it.
        logIgnoredFailure(u"brandColor");
    }
}

const Provider<BrandColorNotifier> brandColorProvider { "brandColorProvider", [](HolderContainer& c) {
                                                           return std::make_shared<BrandColorNotifier>(
                                                               c.global().preferences());
                                                       } };

} // namespace kestivo
