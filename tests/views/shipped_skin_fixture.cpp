/*
 * Runs view tests under the "ios" skin and calls a drawing callback four times, English before
 * zh_CN and light before dark. Skin, language and brightness sit in process-wide state, so a
 * callback sees whatever was set last, and the language is put back at tear-down.
 */
#include "views/shipped_skin_fixture.h"

#include "l10n/localization.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

namespace kestivo::test {

void ShippedSkinFixture::SetUp()
{
    ViewsStateFixture::SetUp();
    ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    Theme::instance()->refresh();
}

void ShippedSkinFixture::TearDown()
{
    // The page goes before the language switch, so a view about to be dropped is not retranslated.
    root.reset();
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    ViewsStateFixture::TearDown();
}

void ShippedSkinFixture::eachLook(const std::function<void(const QString& look)>& draw)
{
    for (const char* language : { "en", "zh_CN" }) {
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        for (const bool dark : { false, true }) {
            Theme::instance()->setDark(dark);
            const QString look
                = QString::fromLatin1(language) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
            SCOPED_TRACE(look.toStdString());
            draw(look);
        }
    }
}

ImportState failedImport()
{
    ImportState state;
    state.status = ImportStatus::failed;
    state.currentUrl = QStringLiteral("https://panel.test/s/abc");
    state.lastResult = ImportResult::failure(QStringLiteral("下载超时: x"));
    return state;
}

} // namespace kestivo::test
