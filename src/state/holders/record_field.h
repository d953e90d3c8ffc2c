#pragma once

// One field of a record held whole by a notifier (the configuration, the
// application state). The field's value is derived from the whole record and
// changes only when that field changes by value; writes go back through the
// whole record's own update, so its rules (equal results change nothing,
// mirroring, saving) hold for every field alike.

#include "common/reactive.h"

#include <functional>
#include <memory>

namespace kestivo {

template <typename Whole, typename Record, void (Whole::*Update)(const std::function<Record(const Record&)>&),
          typename T>
class RecordField {
public:
    using ValueType = T;

    RecordField(Whole& whole, T Record::*member)
        : m_whole(whole)
        , m_member(member)
        , m_node(reactive::select(whole.node(), [member](const Record& r) -> T { return r.*member; }))
    { }

    const T& state() const { return m_node->get(); }
    std::shared_ptr<reactive::Value<T>> node() const { return m_node; }

protected:
    /// Replaces the field, read from the current whole record, by fn of it.
    void updateField(const std::function<T(const T&)>& fn)
    {
        const auto member = m_member;
        (m_whole.*Update)([&](const Record& current) {
            Record next = current;
            next.*member = fn(current.*member);
            return next;
        });
    }
    void setField(const T& value)
    {
        updateField([&](const T&) { return value; });
    }

    Whole& m_whole;

private:
    T Record::*m_member;
    std::shared_ptr<reactive::Value<T>> m_node;
};

} // namespace kestivo
