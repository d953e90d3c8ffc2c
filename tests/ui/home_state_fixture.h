#pragma once

// The state layer the live home views read, over a real preferences file in
// a private directory, with setters for what a connected core reports.

#include "support/state_layer.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestivo::test {

class HomeStateFixture : public ::testing::Test, protected StateLayer {
protected:
    void setRunTime(std::optional<qint64> ms);
    void setGroups(const QList<Group>& groups);
    void select(const QString& group, const QString& node);
    void addTraffic(qint64 up, qint64 down);
    void setMode(Mode mode);
};

/// A group as the core reports it.
Group makeGroup(const QString& name, GroupType type, const QStringList& members, const QString& now,
                bool hidden = false);

} // namespace kestivo::test
