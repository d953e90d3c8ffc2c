#pragma once

// Assembles the remote-configuration module from validated start-up settings:
// the settings, the fetcher, the parser and the accessor, the last three made
// on first use.

#include "account/config/board_config_accessor.h"
#include "account/config/config_settings.h"
#include "account/config/config_text_client.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace kestivo::account {

class ModuleInitializer {
public:
    /// Throws std::runtime_error "Invalid configuration: …" for settings that
    /// fail validation; a second call before reset() only warns.
    static QCoro::Task<> initialize(ConfigSettings settings);
    static QCoro::Task<std::shared_ptr<BoardConfigAccessor>> createConfigAccessor(ConfigSettings settings);
    static void reset();
    static bool isInitialized();

    /// The document client each source gets; the direct client by default.
    static void setTextClientFactory(ConfigTextClientFactory factory);
    static ConfigTextClientFactory textClientFactory();
};

} // namespace kestivo::account
