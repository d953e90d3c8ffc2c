#pragma once

// A neighbour a class always needs, handed in when the class is built.
//
// A `Required<Sig>` member of a services record has no default: a designated
// initializer that leaves it out does not compile, and an empty function
// handed in is refused at once (std::invalid_argument) instead of failing at
// its first call. A neighbour that may truly be absent stays a std::function
// with one comment line saying what its absence means.
//
//   struct Services {
//       Required<QList<Profile>()> profiles;
//       std::function<void()> onDone; // optional: nothing to tell when empty
//   };

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace kestivo {

template <typename Sig> class Required;

// moc reads the headers that declare objects and cannot parse the
// constraints; it needs nothing of this class.
#ifndef Q_MOC_RUN
template <typename R, typename... Args> class Required<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    Required() = delete;

    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Required> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
        Required(F&& fn) // NOLINT(google-explicit-constructor): filled like the function it holds
        : m_fn(std::forward<F>(fn))
    {
        if (!m_fn)
            throw std::invalid_argument("a required neighbour was handed in empty");
    }

    R operator()(Args... args) const { return m_fn(std::forward<Args>(args)...); }

    /// The function itself, to hand on where a std::function is asked for.
    const Function& function() const { return m_fn; }

private:
    Function m_fn;
};
#endif

} // namespace kestivo
