/*
 * Checks the order and the failure rules of the start-up gate, and the colours of the splash shown
 * meanwhile. The gate receives its steps as functions; the fixture supplies a set that only
 * records names, and single tests replace the step whose outcome matters. A test awaits run(),
 * then compares the recorded calls, the ready flag and the boot log. Services and preload may fail
 * without stopping the start, while a lost lock or a failed window does stop it.
 */
#include "app/boot/bootstrap_gate.h"
#include "common/boot_diagnostics.h"
#include "support/async_test.h"
#include "ui/zuvi_brand.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

class Gate : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TMPDIR", dir.path().toUtf8());
        BootDiagnostics::resetForTests();
        // Failures are logged as RUNTIME-ERROR once the boot phase is marked as ended, which is
        // the prefix these tests look for; the boot sequence tests leave it unmarked and see
        // ERROR.
        BootDiagnostics::markBootPhaseEnded();
    }
    void TearDown() override
    {
        BootDiagnostics::resetForTests();
        qunsetenv("TMPDIR");
    }
    QString bootLog() const
    {
        QFile file(BootDiagnostics::logFilePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }
    /// Every step records its name; none fails.
    BootstrapGate::Steps recording()
    {
        // The lambdas reach the fixture through their captured this, and a coroutine lambda reads
        // its captures from the closure object, so the steps must live until their tasks end.
        BootstrapGate::Steps steps;
        steps.acquireLock = [this]() -> QCoro::Task<bool> {
            calls << "lock";
            co_return true;
        };
        steps.initAccountServices = [this]() -> QCoro::Task<> {
            calls << "account";
            co_return;
        };
        steps.osVersion = [this] {
            calls << "os";
            // An arbitrary version that can be followed: it must come back as "state:12" in the
            // calls and as "v=12" in the log.
            return 12;
        };
        steps.preloadCore = [this]() -> QCoro::Task<> {
            calls << "core";
            co_return;
        };
        steps.initGlobalState = [this](int version) -> QCoro::Task<> {
            calls << QString("state:%1").arg(version);
            co_return;
        };
        steps.initWindow = [this]() -> QCoro::Task<> {
            calls << "window";
            co_return;
        };
        steps.installHttpOverrides = [this] { calls << "http"; };
        steps.makeApplication = [this] { calls << "application"; };
        // Only records the code. The test process lives on, so the gate itself must stop after
        // asking for the exit.
        steps.exitProcess = [this](int code) { calls << QString("exit:%1").arg(code); };
        return steps;
    }

    QTemporaryDir dir;
    QStringList calls;
};

} // namespace

TEST_F(Gate, RunsEveryStepInOrderThenTurnsReady)
{
    BootstrapGate gate(recording());
    int readyChanges = 0;
    QObject::connect(&gate, &BootstrapGate::readyChanged, [&] { ++readyChanges; });
    await(gate.run());
    // A second run must repeat no step and announce nothing: the calls below appear once and
    // readyChanged fires once.
    await(gate.run());
    EXPECT_EQ(calls, QStringList({ "lock", "account", "os", "core", "state:12", "window", "http", "application" }));
    EXPECT_TRUE(gate.ready());
    EXPECT_EQ(readyChanges, 1);
    const QString log = bootLog();
    qsizetype at = 0;
    for (const char* step : { "boot:single-instance-lock-acquired", "boot:xboard-services-ready",
                              "boot:os-version :: v=12", "boot:clash-core-preloaded", "boot:global-state-init-done",
                              "boot:window-init-done", "boot:ready-switch-to-app" }) {
        const qsizetype next = log.indexOf(QString::fromLatin1(step), at);
        // Each search starts where the last entry was found, so an entry logged too early is not
        // found and indexOf gives -1. For the first entry at is 0: a hit at 0 passes, since 0 >
        // -1, and a miss fails.
        EXPECT_GT(next, at - 1) << step;
        at = next;
    }
}

TEST_F(Gate, SecondInstanceEndsWithCodeZeroAndNeverTurnsReady)
{
    auto steps = recording();
    steps.acquireLock = []() -> QCoro::Task<bool> { co_return false; };
    BootstrapGate gate(steps);
    await(gate.run());
    // The replaced lock step records nothing, so the exit is the only call and no later step ran.
    EXPECT_EQ(calls, QStringList({ "exit:0" }));
    EXPECT_FALSE(gate.ready());
    EXPECT_TRUE(bootLog().contains("boot:second-instance-exit"));
}

TEST_F(Gate, OptionalStepsThatFailAreLoggedAndStartUpGoesOn)
{
    auto steps = recording();
    // The co_return is never reached, but it makes the lambda a coroutine: the exception is kept
    // in the task and rises where the gate awaits it, not at the call.
    steps.initAccountServices = []() -> QCoro::Task<> {
        throw std::runtime_error("config asset missing");
        co_return;
    };
    steps.preloadCore = []() -> QCoro::Task<> {
        throw std::runtime_error("no core binary");
        co_return;
    };
    steps.initGlobalState = [](int) -> QCoro::Task<> {
        throw std::runtime_error("package info unreadable");
        co_return;
    };
    BootstrapGate gate(steps);
    await(gate.run());
    EXPECT_TRUE(gate.ready());
    const QString log = bootLog();
    EXPECT_TRUE(log.contains("RUNTIME-ERROR/xboard-services :: config asset missing")) << log.toStdString();
    EXPECT_TRUE(log.contains("RUNTIME-ERROR/clash-preload :: no core binary"));
    EXPECT_TRUE(log.contains("RUNTIME-ERROR/global-state-init :: package info unreadable"));
    // A failed step leaves its error in place of its ready line, while the final switch is still
    // logged.
    EXPECT_FALSE(log.contains("boot:xboard-services-ready"));
    EXPECT_TRUE(log.contains("boot:ready-switch-to-app"));
}

TEST_F(Gate, WindowFailureKeepsTheSplash)
{
    auto steps = recording();
    steps.initWindow = []() -> QCoro::Task<> {
        throw std::runtime_error("no screen");
        co_return;
    };
    BootstrapGate gate(steps);
    // Unlike the optional steps, a window failure passes out of run() to the caller, and the
    // application is never made.
    EXPECT_THROW(await(gate.run()), std::runtime_error);
    EXPECT_FALSE(gate.ready());
    EXPECT_FALSE(calls.contains("application"));
}

TEST(SplashColors, GradientWithoutBrandColourSolidWithOne)
{
    const auto plain = SplashColors::forBuildColor(QString());
    EXPECT_FALSE(plain.solid);
    EXPECT_TRUE(plain.glows);
    EXPECT_EQ(plain.stops[0], 0xFF29C9F2u);
    EXPECT_EQ(plain.stops[1], ZuviBrand::derive(0xFF29C9F2u));
    EXPECT_EQ(plain.stops[2], 0xFF0B1120u);
    // The text colour is chosen against the derived brand colour, not against the gradient's dark
    // end.
    EXPECT_EQ(plain.foreground, ZuviBrand::onColor(ZuviBrand::derive(ZuviBrand::bakedPrimary())));

    const auto darkBlue = SplashColors::forBuildColor(QStringLiteral("#0A1F5C"));
    ASSERT_TRUE(darkBlue.solid);
    // The six hex digits gain a full alpha byte: #0A1F5C becomes 0xFF0A1F5C, and the gradient's
    // ends take the same value.
    EXPECT_EQ(*darkBlue.solid, 0xFF0A1F5Cu);
    EXPECT_FALSE(darkBlue.glows);
    EXPECT_EQ(darkBlue.stops[0], 0xFF0A1F5Cu);
    EXPECT_EQ(darkBlue.stops[2], 0xFF0A1F5Cu);
    EXPECT_EQ(darkBlue.foreground, 0xFFFFFFFFu);

    // Five digits are no colour, so malformed input gives no solid fill, as an empty string does.
    EXPECT_FALSE(SplashColors::forBuildColor(QStringLiteral("12345")).solid);
}

} // namespace kestivo::test
