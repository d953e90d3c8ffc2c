/*
 * Reports on a set's hooks in the order their constructors joined it.
 */
#include "common/late_hook.h"

namespace kestivo {

MissingHook::MissingHook(const QString& name)
    : std::logic_error(("hook not wired: " + name).toStdString())
{ }

QStringList HookSet::unsetRequired() const
{
    QStringList names;
    for (const HookBase* hook : m_hooks) {
        // Asked afresh on each call, so a hook emptied when its registration ended is reported
        // again.
        if (hook->need() == HookNeed::required && !hook->isSet())
            names.append(QString::fromLatin1(hook->name()));
    }
    return names;
}

QStringList HookSet::names() const
{
    QStringList all;
    for (const HookBase* hook : m_hooks)
        all.append(QString::fromLatin1(hook->name()));
    return all;
}

} // namespace kestivo
