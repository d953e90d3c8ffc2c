#pragma once

// The state layer the live home views read, over a real preferences file in
// a private directory, with setters for what a connected core reports.

#include "app_bootstrap.h"
#include "global_state.h"
#include "preferences.h"
#include "providers/holder_container.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kestivo::test {

class HomeStateFixture : public ::testing::Test {
protected:
    HomeStateFixture();
    ~HomeStateFixture() override;

    void setRunTime(std::optional<qint64> ms);
    void setGroups(const QList<Group>& groups);
    void select(const QString& group, const QString& node);
    void addTraffic(qint64 up, qint64 down);
    void setMode(Mode mode);

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppBootstrap> bootstrap;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<HolderContainer> holders;
};

/// A group as the core reports it.
Group makeGroup(const QString& name, GroupType type, const QStringList& members, const QString& now,
                bool hidden = false);

} // namespace kestivo::test
