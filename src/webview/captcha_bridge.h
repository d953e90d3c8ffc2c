#pragma once

// The one object the verification page can reach: it takes a report of the
// shape {ok: true, token} or {ok: false, reason} and nothing else. Texts are
// bounded; anything else is ignored.

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace kestivo {

struct CaptchaReport {
    bool ok = false;
    /// The token of an ok report, the reason of a failed one.
    QString text;
};

class CaptchaBridge : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxTextLength = 16 * 1024;

    explicit CaptchaBridge(std::function<void(CaptchaReport)> onReport, QObject* parent = nullptr);

    /// None for anything that is not a well-formed report.
    static std::optional<CaptchaReport> parse(const QVariantMap& message);

    Q_INVOKABLE void report(const QVariantMap& message);

private:
    std::function<void(CaptchaReport)> m_onReport;
};

} // namespace kestivo
