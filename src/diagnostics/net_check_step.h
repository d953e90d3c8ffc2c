#pragma once

// One line of the network check's result lists: what was tested, whether it
// passed, what was seen and how long it took.

#include <QString>

namespace kestivo {

struct NetCheckStep {
    /// "A" or "AAAA" for an answer, "DNS" for a failed lookup or the wildcard
    /// finding, the host of the address for an HTTPS probe.
    QString label;
    bool ok = false;
    /// The address, "HTTP <status>", or the elapsed time and reason of a failure.
    QString detail;
    /// The step's measured milliseconds; 0 for a failure made by fail().
    qint64 elapsedMs = 0;

    static NetCheckStep fail(QString label, QString detail)
    {
        return { std::move(label), false, std::move(detail), 0 };
    }
    bool operator==(const NetCheckStep&) const = default;
};

} // namespace kestivo
