#pragma once

// The user's brand colour as a state holder: publishes it and keeps it in
// the preferences under "brand_color_user_v1".

#include "common/reactive.h"
#include "state/holders/holder_container.h"
#include "ui/zuvi_palette.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestivo {

class Preferences;

class BrandColorNotifier {
public:
    explicit BrandColorNotifier(Preferences& preferences);

    /// The user colour as ARGB, or none.
    std::optional<qint64> build() const;
    std::optional<qint64> state() const { return m_state->get(); }
    std::shared_ptr<reactive::Value<std::optional<qint64>>> node() const { return m_state; }

    /// Nothing under the classic skin. Choosing the build's colour removes
    /// the override. The colour is in force before the write; a failing
    /// write keeps it for this run only.
    QCoro::Task<> set(std::optional<Argb> color);

private:
    Preferences& m_preferences;
    std::shared_ptr<reactive::Source<std::optional<qint64>>> m_state;
};

extern const Provider<BrandColorNotifier> brandColorProvider;

} // namespace kestivo
