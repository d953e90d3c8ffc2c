#pragma once

// Counts the exceptions raised in this process while it is alive: every
// throw and every rethrow of a stored exception (as a coroutine's awaiter
// does) goes through the unwinder's raise, which this support hooks. For the
// paths that must not unwind at all: a raise makes the program's unwind
// tables resident, a throw caught right away as much as any other.

namespace kestivo::test {

class RaisedExceptions {
public:
    RaisedExceptions();
    RaisedExceptions(const RaisedExceptions&) = delete;
    RaisedExceptions& operator=(const RaisedExceptions&) = delete;
    /// Raised since this object was made.
    long count() const;

private:
    long m_start = 0;
};

} // namespace kestivo::test
