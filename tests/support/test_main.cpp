// Every test program runs inside a real Qt application, so that timers,
// sockets and coroutines run on a real event loop.

#include <QApplication>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Shared HTTP clients owned by the application go now, while the clean-ups
    // they queue for their network thread can still run, rather than in the
    // application's destructor after the last event has been handled.
    qDeleteAll(app.findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly));
    // Run the queued clean-ups and deferred deletions that the application's
    // own event loop would run before it ends.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    return result;
}
