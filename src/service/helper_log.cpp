/*
 * Guards a bounded list of lines with one mutex, so that threads can add and read at the same
 * time; readers receive copies.
 */
#include "service/helper_log.h"

namespace kestivo::helper {

void HelperLog::push(const QString& line)
{
    std::lock_guard lock(m_mutex);
    if (m_lines.size() >= kCapacity)
        m_lines.removeFirst();
    m_lines.append(line + QLatin1Char('\n'));
}

QString HelperLog::text() const
{
    std::lock_guard lock(m_mutex);
    return m_lines.join(QLatin1Char('\n'));
}

QStringList HelperLog::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

} // namespace kestivo::helper
