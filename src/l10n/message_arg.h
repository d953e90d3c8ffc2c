#pragma once

// One positional argument of a template message, kept as its text form: a
// whole number as its decimal digits, a text unchanged, anything else through
// its usual text form. Callers format amounts, dates and durations themselves.

#include <QLocale>
#include <QString>
#include <QVariant>

#include <concepts>

namespace kestivo {

class MessageArg {
public:
    MessageArg(const QString& text)
        : m_text(text)
    { }
    MessageArg(const char* text)
        : m_text(QString::fromUtf8(text))
    { }
    MessageArg(QStringView text)
        : m_text(text.toString())
    { }
    template <std::integral T>
    requires(!std::same_as<T, bool>) MessageArg(T number)
        : m_text(QString::number(number))
    { }
    MessageArg(bool value)
        : m_text(value ? QStringLiteral("true") : QStringLiteral("false"))
    { }
    MessageArg(double number)
        : m_text(QString::number(number, 'g', QLocale::FloatingPointShortest))
    { }
    static MessageArg fromVariant(const QVariant& value);

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

} // namespace kestivo
