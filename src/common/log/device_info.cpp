/*
 * Builds the texts that describe the machine: the system's name, the ABI and a one-line summary of
 * both. The functions without parameters ask Qt about this machine and hand the answers to
 * functions that work on plain text.
 */
#include "common/log/device_info.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace kestivo {

namespace {
QString cleanSummaryPart(QString text)
{
    // The log header parts its fields with " | ", so a bar inside a part would read as a new
    // field.
    return text.replace(u'|', u'/').simplified();
}
} // namespace

QString osProductName()
{
    // Qt reads PRETTY_NAME from os-release.
    return QSysInfo::prettyProductName();
}

QString runtimeAbi()
{
    QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64"))
        cpu = QStringLiteral("x64");
    return QSysInfo::kernelType() + u'_' + cpu;
}

QString osVersionLabel(const QString& platformText)
{
    static const QRegularExpression build(QStringLiteral("Build (\\d+)"));
    const auto match = build.match(platformText);
    // With "Build 22631" the text goes on to be renamed; with "Build 19045", or with no build
    // number, it comes back unchanged.
    if (!match.hasMatch() || match.captured(1).toLongLong() < 22000)
        return platformText;
    QString text = platformText;
    const auto at = text.indexOf(QLatin1String("Windows 10"));
    if (at >= 0)
        text.replace(at, 10, QStringLiteral("Windows 11"));
    return text;
}

QString osVersionLabel()
{
    return osVersionLabel(osProductName());
}

QString formatDeviceSummary(const QString& product, const QString& runtime)
{
    const QString name = cleanSummaryPart(product);
    const QString run = QStringLiteral("run=") + cleanSummaryPart(runtime);
    return name.isEmpty() ? run : name + u' ' + run;
}

QString deviceSummary()
{
    return formatDeviceSummary(osProductName(), runtimeAbi());
}

} // namespace kestivo
