/*
 * Backs the route picker with the notifier's selected line and a sheet of lines to choose from.
 * Opening the sheet copies the lines on offer into m_sheetLines, and rows() and pick() work on
 * that copy until the next opening. A pick goes from host to line to the notifier, and then closes
 * the sheet. Separate signals cover the selection, the rows and the sheet's visibility.
 */
#include "views/proxies/node_line_picker_model.h"

#include "app/nodes/node_line_notifier.h"
#include "common/async/detached_task.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "ui/theme.h"
#include "views/proxies/node_line_style.h"

namespace kestivo {

NodeLinePickerModel::NodeLinePickerModel(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_watch(reactive::watch(m_deps.notifier.node(), [this](const auto&, const auto&) { Q_EMIT changed(); }))
{
    // available() fetches the lines at each read, so the signal is enough here. The rows of an
    // open sheet stay as they were.
    m_deps.watchLines(this, [this] { Q_EMIT changed(); });
    // The default route is named in the interface language.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        Q_EMIT changed();
        Q_EMIT rowsChanged();
    });
}

QString NodeLinePickerModel::currentName() const
{
    const auto& line = m_deps.notifier.value();
    return line ? line->name : appLocalizations().text(QStringLiteral("nodeLineDefault"));
}

QString NodeLinePickerModel::currentHost() const
{
    const auto& line = m_deps.notifier.value();
    return line ? line->host : QString();
}

QVariantList NodeLinePickerModel::rows() const
{
    QVariantList out;
    out.append(
        QVariantMap { { QStringLiteral("title"), appLocalizations().text(QStringLiteral("nodeLineDefault")) },
                      { QStringLiteral("subtitle"), appLocalizations().text(QStringLiteral("nodeLineDefaultDesc")) },
                      { QStringLiteral("host"), QString() } });
    // The subtitle shows the masked host, while the host entry carries the full one because pick()
    // matches on it.
    for (const NodeLine& line : m_sheetLines)
        out.append(QVariantMap { { QStringLiteral("title"), line.name },
                                 { QStringLiteral("subtitle"), maskNodeLineHost(line.host) },
                                 { QStringLiteral("host"), line.host } });
    return out;
}

QCoro::Task<> NodeLinePickerModel::showSheet()
{
    // Fetched once before the wait, so the reconciliation and the rows use the same list even if
    // the configuration changes meanwhile.
    const QList<NodeLine> lines = m_deps.lines();
    co_await carryFlow(m_owner, m_deps.notifier.reconcile(lines));
    m_sheetLines = lines;
    // Announced before the sheet opens, so that it first appears with the new rows.
    Q_EMIT rowsChanged();
    m_sheetOpen = true;
    Q_EMIT sheetChanged();
}

void NodeLinePickerModel::openSheet()
{
    detachTask(showSheet());
}

void NodeLinePickerModel::closeSheet()
{
    if (!m_sheetOpen)
        return;
    m_sheetOpen = false;
    Q_EMIT sheetChanged();
}

QCoro::Task<> NodeLinePickerModel::pickLine(std::optional<NodeLine> line)
{
    // Compared before select() runs, because afterwards the notifier may already hold the new
    // line.
    const bool differs = line != m_deps.notifier.value();
    co_await carryFlow(m_owner, m_deps.notifier.select(line));
    // If the sheet was closed during the wait, the selection has still gone to the notifier, but
    // no toast follows.
    if (!m_sheetOpen)
        co_return;
    closeSheet();
    if (differs) {
        const QString name = line ? line->name : appLocalizations().text(QStringLiteral("nodeLineDefault"));
        m_deps.toast(appLocalizations().text(QStringLiteral("nodeLineSwitched"), { name }));
    }
}

void NodeLinePickerModel::pick(const QString& host)
{
    std::optional<NodeLine> line;
    // An empty host leaves the line unset, which means the default route. A host that is not in
    // the sheet's list selects nothing and leaves the sheet open.
    if (!host.isEmpty()) {
        const auto found = std::find_if(m_sheetLines.cbegin(), m_sheetLines.cend(),
                                        [&host](const NodeLine& l) { return l.host == host; });
        if (found == m_sheetLines.cend())
            return;
        line = *found;
    }
    detachTask(pickLine(line));
}

// The unnamed revision is not read; a QML binding that passes it is evaluated again when it
// changes.
QColor NodeLinePickerModel::accent(const QColor& background, qreal tint, int) const
{
    const Theme& theme = *Theme::instance();
    return QColor::fromRgba(nodeLineAccent(theme.primary().rgba(), background.rgba(), theme.dark(), tint));
}

QColor NodeLinePickerModel::tinted(const QColor& background, qreal tint, int revision) const
{
    return QColor::fromRgba(
        nodeLineTintedBackground(accent(background, tint, revision).rgba(), background.rgba(), tint));
}

} // namespace kestivo
