#pragma once

// A key of the message catalogues. The constants kestivo::msg::<key>
// (common/text_keys.h) are generated from the catalogues' key list when
// the build is configured, one per simple message, so that a mistyped key
// fails the build instead of showing its name to the user.

#include <QString>

namespace kestivo {

class TextKey {
public:
    explicit constexpr TextKey(const char* name)
        : m_name(name)
    { }
    QString name() const { return QString::fromLatin1(m_name); }

private:
    const char* m_name;
};

} // namespace kestivo
