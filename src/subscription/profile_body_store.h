#pragma once

// The gate in front of a profile's body file: a body is stored only when it
// holds real nodes (after unscrambling the provider's encrypted variant), or
// when it is already an encrypted profile file that opens with this
// installation's key. A refused body leaves the stored file as it was.

#include "models/profile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

namespace kestivo::subscription {

class ProfileBodyStore {
public:
    static constexpr const char* kNoRealNodes
        = "订阅内容无有效节点(不是 clash 配置,或 proxies/proxy-providers 均为空),已拒绝覆盖,原有订阅保持不变";

    /// Writes the body to `path` and returns the profile with lastUpdateDate
    /// = now(). Throws the refusal above, or the write's error.
    static QCoro::Task<Profile> saveFile(Profile profile, QString path, QByteArray bytes,
                                         std::function<DateTime()> now = {});
};

} // namespace kestivo::subscription
