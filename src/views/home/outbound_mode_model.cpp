/*
 * Presents the outbound mode to the interface and passes the user's choice on. The mode is read
 * from the patch configuration, while a change goes out through the changeMode callback and is not
 * stored here; changed() fires once the configuration's mode has moved. Names from the interface
 * are turned back into modes, and unknown ones are ignored.
 */
#include "views/home/outbound_mode_model.h"

#include "common/enum_traits.h"
#include "common/log/file_logger.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("board_outbound_mode"));
    return instance;
}

QString displayName(Mode mode)
{
    return appLocalizations().text(enumName(mode));
}

} // namespace

OutboundModeModel::OutboundModeModel(PatchClashConfig& patch, std::function<void(Mode)> changeMode, QObject* parent)
    : QObject(parent)
    , m_mode(reactive::select(patch.node(), [](const ClashConfig& c) { return c.mode; }))
    , m_changeMode(std::move(changeMode))
{
    // Only the mode: other settings of the patch leave the control alone.
    m_watch = reactive::watch(m_mode, [this](Mode, Mode) { Q_EMIT changed(); });
    // The caption and the modes' names are texts of the interface language.
    connect(&Localization::instance(), &Localization::languageChanged, this, &OutboundModeModel::changed);
}

QString OutboundModeModel::mode() const
{
    return enumName(m_mode->get());
}

QString OutboundModeModel::modeName() const
{
    return displayName(m_mode->get());
}

QString OutboundModeModel::caption() const
{
    return appLocalizations().text(QStringLiteral("mode"));
}

// The empty result after the switch is left for a value outside the three modes.
QString OutboundModeModel::modeIcon(Mode mode)
{
    switch (mode) {
    case Mode::rule:
        return QStringLiteral("auto_awesome");
    case Mode::global:
        return QStringLiteral("public");
    case Mode::direct:
        return QStringLiteral("bolt");
    }
    return {};
}

// Built anew on each call, so names follow the language and "current" follows the mode.
QVariantList OutboundModeModel::modes() const
{
    QVariantList list;
    for (const Mode m : { Mode::rule, Mode::global, Mode::direct }) {
        list.append(QVariantMap {
            { QStringLiteral("mode"), enumName(m) },
            { QStringLiteral("name"), displayName(m) },
            { QStringLiteral("icon"), modeIcon(m) },
            { QStringLiteral("current"), m == current() },
        });
    }
    return list;
}

void OutboundModeModel::apply(Mode mode, const QString& from)
{
    logger().debug(u'[' + from + QStringLiteral("] 切换模式到: Mode.") + enumName(mode));
    if (m_changeMode)
        m_changeMode(mode);
}

// Choosing the mode already in force is still passed on, unlike in bindingChange.
void OutboundModeModel::chooseFromSheet(const QString& mode)
{
    if (const auto m = enumFromName<Mode>(mode))
        apply(*m, QStringLiteral("BoardOutboundMode"));
}

void OutboundModeModel::bindingChange(const QString& mode)
{
    const auto m = enumFromName<Mode>(mode);
    // A control bound to the mode may report back the value it was just given; dropping an
    // unchanged mode keeps that echo from starting another change.
    if (m && *m != current())
        apply(*m, QStringLiteral("OutboundModeBinding"));
}

} // namespace kestivo
