#pragma once

// A view under the skin the program ships with, drawn in each language and
// brightness a user can choose; the language goes back to English after.

#include "app/import/import_state.h"
#include "views/views_state_fixture.h"

#include <functional>

namespace kestivo::test {

class ShippedSkinFixture : public ViewsStateFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Runs `draw` in English and Chinese, each light and dark; `look` names
    /// the pair ("zh_CN-dark") for grabs, and failures carry it.
    static void eachLook(const std::function<void(const QString& look)>& draw);
};

/// An import whose download failed, the subscription's address kept.
ImportState failedImport();

} // namespace kestivo::test
