#pragma once

// The one container of the application's state holders. A holder is made
// at its first read through its provider and then shared:
// - a `Provider` holder is kept for the life of the container;
// - an `AutoProvider` holder (a derived selector) lives while somebody holds
//   it, and is made afresh at the next read after that;
// - a `Family` is an `AutoProvider` per argument value.
// Providers are plain objects, usually one constant per holder; the container
// tells them apart by address.

#include <QtGlobal>

#include <algorithm>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace kestivo {

class GlobalState;
class HolderContainer;

template <typename H> struct Provider {
    /// Diagnostic name, "appSettingProvider".
    const char* name;
    std::function<std::shared_ptr<H>(HolderContainer&)> create;
};

template <typename H> struct AutoProvider {
    const char* name;
    std::function<std::shared_ptr<H>(HolderContainer&)> create;
};

template <typename H, typename Arg> struct Family {
    const char* name;
    std::function<std::shared_ptr<H>(HolderContainer&, const Arg&)> create;
};

class HolderContainer {
public:
    HolderContainer() = default;
    /// Holders of the whole records mirror their values into global.
    explicit HolderContainer(GlobalState& global)
        : m_global(&global)
    { }
    HolderContainer(const HolderContainer&) = delete;
    HolderContainer& operator=(const HolderContainer&) = delete;

    /// The kept holder of the provider, made at the first call.
    template <typename H> H& get(const Provider<H>& provider) { return *shared(provider); }
    template <typename H> std::shared_ptr<H> shared(const Provider<H>& provider)
    {
        // Making a holder may read other holders, so no reference into the
        // tables is held across create().
        if (const auto it = m_kept.find(&provider); it != m_kept.end())
            return std::static_pointer_cast<H>(it->second);
        auto made = provider.create(*this);
        m_kept[&provider] = made;
        return made;
    }

    /// The holder of the provider while somebody holds it; made afresh otherwise.
    template <typename H> std::shared_ptr<H> use(const AutoProvider<H>& provider)
    {
        if (const auto it = m_shared.find(&provider); it != m_shared.end()) {
            if (auto alive = std::static_pointer_cast<H>(it->second.lock()))
                return alive;
        }
        auto made = provider.create(*this);
        m_shared[&provider] = made;
        return made;
    }

    template <typename H, typename Arg> std::shared_ptr<H> use(const Family<H, Arg>& family, const Arg& arg)
    {
        auto& erased = m_families[&family];
        if (!erased)
            erased = std::make_shared<std::map<Arg, std::weak_ptr<H>>>();
        const auto members = std::static_pointer_cast<std::map<Arg, std::weak_ptr<H>>>(erased);
        if (const auto it = members->find(arg); it != members->end()) {
            if (auto alive = it->second.lock())
                return alive;
        }
        auto made = family.create(*this, arg);
        // Expired members are dropped as new ones come, so the table stays as
        // large as the set of arguments in use.
        std::erase_if(*members, [](const auto& member) { return member.second.expired(); });
        (*members)[arg] = made;
        return made;
    }

    /// Number of live members of a family (diagnostics and tests).
    template <typename H, typename Arg> qsizetype liveMembers(const Family<H, Arg>& family) const
    {
        const auto it = m_families.find(&family);
        if (it == m_families.end())
            return 0;
        const auto& members = *std::static_pointer_cast<std::map<Arg, std::weak_ptr<H>>>(it->second);
        return qsizetype(
            std::count_if(members.begin(), members.end(), [](const auto& member) { return !member.second.expired(); }));
    }

    /// The global state of the holders that mirror into it; a container made
    /// without one has none (std::logic_error).
    GlobalState& global() const
    {
        if (!m_global)
            throw std::logic_error("this holder container has no global state");
        return *m_global;
    }

private:
    GlobalState* m_global = nullptr;
    std::unordered_map<const void*, std::shared_ptr<void>> m_kept;
    std::unordered_map<const void*, std::weak_ptr<void>> m_shared;
    std::unordered_map<const void*, std::shared_ptr<void>> m_families;
};

} // namespace kestivo
