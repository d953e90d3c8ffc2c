#pragma once

// What the test process itself holds while some work runs on the event loop:
// the most threads seen (sampled every few milliseconds) and the peak of its
// resident memory, both read from /proc/self.

#include <QByteArray>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace kestivo::test {

/// The number on a "Name:" line of /proc/self/status (kB for memory), or -1.
inline long processStatusValue(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

class ProcessPeaks {
public:
    ProcessPeaks()
    {
        // The peak resident size counts again from here.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        m_baseThreads = m_peakThreads = processStatusValue("Threads");
        m_baseKb = processStatusValue("VmHWM");
        QObject::connect(&m_sampler, &QTimer::timeout, [this] { sample(); });
        m_sampler.start(2);
    }

    /// The most threads seen beyond those running at the start.
    long extraThreads()
    {
        sample();
        return m_peakThreads - m_baseThreads;
    }
    /// How far the peak resident size rose above the start, in kB.
    long extraPeakKb() const { return processStatusValue("VmHWM") - m_baseKb; }

private:
    void sample() { m_peakThreads = std::max(m_peakThreads, processStatusValue("Threads")); }

    QTimer m_sampler;
    long m_baseThreads = 0;
    long m_peakThreads = 0;
    long m_baseKb = 0;
};

} // namespace kestivo::test
