/*
 * Collects installers in a function-local static list, created on first use, so one added during
 * static initialisation finds it ready, then runs them in order.
 */
#include "ui/page_installers.h"

#include <QList>

namespace kestivo {

namespace {

QList<PageInstaller>& installers()
{
    static QList<PageInstaller> list;
    return list;
}

} // namespace

bool addPageInstaller(PageInstaller installer)
{
    installers().append(std::move(installer));
    return true;
}

void installPages(const PageInstallContext& context)
{
    for (const PageInstaller& install : installers())
        install(context);
}

} // namespace kestivo
