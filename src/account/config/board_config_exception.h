#pragma once

// A fault of the remote configuration itself (no panel kind, not loaded).

#include "account/models/board_exception.h"

namespace kestivo::account {

class BoardConfigException : public BoardException {
public:
    using BoardException::BoardException;
    /// "BoardConfigException(code: message)"
    QString toString() const override { return head(QStringLiteral("BoardConfigException")); }
};

} // namespace kestivo::account
