/*
 * Posts JSON messages to the bus that clashMessage() returns and checks what its listeners get, in
 * which order, and where errors go. A post only queues the message; decoding and delivery happen
 * later in the event loop, so each test posts first and then waits for the expected number of
 * entries. The bus outlives a single test while the listeners are locals, so they are removed at
 * the end of each test. Errors met during delivery reach the handler set with
 * setUnhandledErrorHandler(), not the caller of post().
 */
#include "common/async/unhandled_error.h"
#include "core/mihomo/mihomo_message.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Several recorders write to one shared list, each under its own name, so the list shows the order
// across listeners as well as across messages. The list is borrowed and must outlive the recorder.
struct Recorder : AppMessageListener {
    explicit Recorder(QString name, QStringList* out)
        : name(std::move(name))
        , out(out)
    { }
    void onLog(const Log& log) override { out->append(name + ":log:" + enumName(log.logLevel) + ":" + log.payload); }
    void onDelay(const Delay& delay) override
    {
        // A delay without a value is written as -2, so it cannot be mistaken for a measured one.
        out->append(name + ":delay:" + delay.name + ":" + QString::number(delay.value.value_or(-2)));
    }
    void onLoaded(const QString& provider) override { out->append(name + ":loaded:" + provider); }
    QString name;
    QStringList* out;
};

Json logMessage(const char* payload)
{
    return { { "type", "log" }, { "data", { { "LogLevel", "warning" }, { "Payload", payload } } } };
}

} // namespace

TEST(MihomoMessage, DeliversInOrderToListenersInOrder)
{
    QStringList seen;
    Recorder first("a", &seen), second("b", &seen);
    auto& bus = clashMessage();
    bus.addListener(&first);
    bus.addListener(&second);

    bus.post(logMessage("one"));
    // An object without a type reaches no listener: the other three messages with two listeners
    // make up the six entries awaited below.
    bus.post(Json::object());
    bus.post({ { "type", "delay" }, { "data", { { "name", "HK" }, { "url", "u" }, { "value", 120 } } } });
    bus.post({ { "type", "loaded" }, { "data", "provider-1" } });
    EXPECT_TRUE(seen.isEmpty()); // a post returns before any listener runs
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 6; }));
    EXPECT_EQ(seen,
              QStringList({ "a:log:warning:one", "b:log:warning:one", "a:delay:HK:120", "b:delay:HK:120",
                            "a:loaded:provider-1", "b:loaded:provider-1" }));

    // Removed between two messages: gets the first only.
    seen.clear();
    bus.post(logMessage("two"));
    // Lets "two" be delivered while both listeners are still registered. Without this pause the
    // removal would come first and "b" would miss it.
    spin(20ms);
    bus.removeListener(&second);
    bus.post(logMessage("three"));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, QStringList({ "a:log:warning:two", "b:log:warning:two", "a:log:warning:three" }));
    bus.removeListener(&first);
}

TEST(MihomoMessage, FailuresGoToTheUnhandledErrorHandler)
{
    QStringList errors;
    // The handler keeps a reference to the local errors list, so the previous one is put back
    // before the test ends.
    const auto previous = setUnhandledErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            errors.append(x.what());
        }
    });
    QStringList seen;
    Recorder first("a", &seen), late("late", &seen), tail("tail", &seen);
    // Registers the other listener from inside a delivery. The exchange clears the pointer, so
    // this happens for the first log message only.
    struct Adder : AppMessageListener {
        AppMessageListener* other = nullptr;
        void onLog(const Log&) override
        {
            if (other)
                clashMessage().addListener(std::exchange(other, nullptr));
        }
    } adder;
    adder.other = &late;
    auto& bus = clashMessage();
    bus.addListener(&first);

    // An unknown type gives one error and must not stop the message queued behind it.
    bus.post({ { "type", "bogus" }, { "data", {} } });
    bus.post(logMessage("after a bad one"));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1 && errors.size() == 1; }));
    EXPECT_EQ(seen.first(), "a:log:warning:after a bad one");

    // A listener that registers another during a dispatch ends that dispatch.
    bus.addListener(&adder);
    bus.addListener(&tail);
    seen.clear();
    bus.post(logMessage("x"));
    bus.post(logMessage("y"));
    // For "x", "a" records it, then adder registers late; that ends the dispatch with the second
    // error, so tail misses "x". For "y" the order is a, adder, tail, late, which gives the other
    // three entries.
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 2 && seen.size() == 4; }));
    EXPECT_EQ(seen, QStringList({ "a:log:warning:x", "a:log:warning:y", "tail:log:warning:y", "late:log:warning:y" }));
    bus.removeListener(&first);
    bus.removeListener(&tail);
    bus.removeListener(&adder);
    bus.removeListener(&late);
    setUnhandledErrorHandler(previous);
}
