#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <functional>

namespace kestivo::zuvicore {

/// Measures a delay: the time until the test address answers an HTTP GET.
/// The stand-in's nodes all leave the machine directly, so a node's delay is
/// the direct delay plus the node's configured extra (test behaviours).
class DelayProber : public QObject {
    Q_OBJECT
public:
    enum class Outcome { ok, timeout, failed };
    using Callback = std::function<void(Outcome outcome, int delayMs)>;

    explicit DelayProber(QObject* parent = nullptr);

    /// extraMs below 0 marks the node dead: the test fails.
    void measure(const QString& url, int timeoutMs, int extraMs, QObject* context, Callback callback);

private:
    QNetworkAccessManager network_;
};

} // namespace kestivo::zuvicore
