#pragma once

// A seam that a higher floor fills after the lower one is built: the
// process-wide application hooks, a holder's services. Each hook has a name
// and says whether the program always fills it; its set of hooks can name the
// required ones left empty, which the start-up test checks over the real
// composition.
//
// A hook is filled only through a registration, which empties it again when
// its owner goes (the way reactive::Subscription ends a watch), so that no
// hook outlives the object it calls into:
//
//   m_hooks.push_back(applicationHooks().initLink.set([this] { ... }));
//
// A registration that is replaced (the hook was set again since) leaves the
// newer value alone.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestivo {

enum class HookNeed {
    /// The program always fills it once its composition is built.
    required,
    /// May stay empty for the whole run; the caller copes (its declaration says how).
    optional,
};

/// A required hook called while empty: a wiring fault, not a user's error.
class MissingHook : public std::logic_error {
public:
    explicit MissingHook(const QString& name);
};

class HookBase;

/// The hooks of one record, by name.
class HookSet {
public:
    HookSet() = default;
    HookSet(const HookSet&) = delete;
    HookSet& operator=(const HookSet&) = delete;

    /// The names of the required hooks that are empty now.
    QStringList unsetRequired() const;
    /// Every hook's name, in declaration order.
    QStringList names() const;

private:
    friend class HookBase;
    std::vector<const HookBase*> m_hooks;
};

class HookBase {
public:
    HookBase(const HookBase&) = delete;
    HookBase& operator=(const HookBase&) = delete;

    const char* name() const { return m_name; }
    HookNeed need() const { return m_need; }
    virtual bool isSet() const = 0;

protected:
    HookBase(HookSet& set, const char* name, HookNeed need)
        : m_name(name)
        , m_need(need)
    {
        set.m_hooks.push_back(this);
    }
    ~HookBase() = default;

private:
    const char* m_name;
    HookNeed m_need;
};

/// Empties the hook it filled when it goes, unless the hook was filled again since.
class HookRegistration {
public:
    HookRegistration() = default;
    HookRegistration(HookRegistration&&) noexcept = default;
    HookRegistration& operator=(HookRegistration&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_clear = std::move(other.m_clear);
        }
        return *this;
    }
    HookRegistration(const HookRegistration&) = delete;
    HookRegistration& operator=(const HookRegistration&) = delete;
    ~HookRegistration() { reset(); }

    void reset() noexcept
    {
        if (auto clear = std::exchange(m_clear, nullptr))
            clear();
    }

    /// A registration of a process-wide setting that is not a hook (a
    /// current object, an installed record): undo runs when it ends.
    [[nodiscard]] static HookRegistration undoing(std::function<void()> undo)
    {
        return HookRegistration(std::move(undo));
    }

private:
    template <typename Sig> friend class LateHook;
    explicit HookRegistration(std::function<void()> clear)
        : m_clear(std::move(clear))
    { }
    std::function<void()> m_clear;
};

/// The registrations of one owner, ended together (or with it).
using HookRegistrations = std::vector<HookRegistration>;

template <typename Sig> class LateHook;

template <typename R, typename... Args> class LateHook<R(Args...)> final : public HookBase {
public:
    using Function = std::function<R(Args...)>;

    LateHook(HookSet& set, const char* name, HookNeed need)
        : HookBase(set, name, need)
    { }

    /// Fills the hook until the returned registration goes.
    [[nodiscard]] HookRegistration set(Function fn)
    {
        m_slot->fn = std::move(fn);
        const std::uint64_t mine = ++m_slot->generation;
        return HookRegistration([weak = std::weak_ptr<Slot>(m_slot), mine] {
            if (const auto slot = weak.lock(); slot && slot->generation == mine)
                slot->fn = nullptr;
        });
    }

    bool isSet() const override { return bool(m_slot->fn); }
    explicit operator bool() const { return isSet(); }

    /// Calls the hook; an empty one throws MissingHook (test it first where
    /// empty is a state the caller handles).
    R operator()(Args... args) const
    {
        if (!m_slot->fn)
            throw MissingHook(QString::fromLatin1(name()));
        return m_slot->fn(std::forward<Args>(args)...);
    }

    /// The function now held (empty when unset), for a caller that keeps it.
    const Function& function() const { return m_slot->fn; }

private:
    struct Slot {
        Function fn;
        std::uint64_t generation = 0;
    };
    std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
};

} // namespace kestivo
