#pragma once

// Dialogs that ask for one value: a text with an optional reset to a
// default, a labelled list entry, and one option of a list. Each answers its
// caller with the value or, when dismissed, none.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

/// Text -> an error text, or none when the text is fine.
using TextValidator = std::function<std::optional<QString>(const QString&)>;

class InputDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showInputDialog")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged FINAL)
    /// Decided when the dialog opens: typing does not add or remove it.
    Q_PROPERTY(bool showsReset READ showsReset CONSTANT FINAL)

public:
    InputDialogModel(QString title, QString value, std::optional<QString> resetValue, TextValidator validator);

    QString title() const { return m_title; }
    QString text() const { return m_text; }
    /// Once the user has typed, each change is checked.
    void setText(const QString& text);
    QString errorText() const { return m_errorText; }
    bool showsReset() const { return m_showsReset; }

    /// The field's text when it passes the check, else none (and the
    /// message shows).
    std::optional<QString> submitted();
    std::optional<QString> resetValue() const { return m_resetValue; }

    /// The buttons: close the dialog with the text or the reset value.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void textChanged();
    void errorTextChanged();

private:
    bool validate();

    QString m_title, m_text, m_errorText;
    std::optional<QString> m_resetValue;
    TextValidator m_validator;
    bool m_showsReset = false;
};

class AddDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showAddDialog")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString label READ label CONSTANT FINAL)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged FINAL)

public:
    AddDialogModel(QString title, QString label, QString value, TextValidator validator);

    QString title() const { return m_title; }
    QString label() const { return m_label; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    QString errorText() const { return m_errorText; }

    /// The field's own check first; an empty text fails with "Value cannot
    /// be empty".
    std::optional<QString> check(const QString& text) const;
    std::optional<QString> confirmed();
    Q_INVOKABLE void confirm();

Q_SIGNALS:
    void textChanged();
    void errorTextChanged();

private:
    bool validate();

    QString m_title, m_label, m_text, m_errorText;
    TextValidator m_validator;
    bool m_touched = false;
};

class OptionsDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showOptionsDialog")
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    // String lists are declared as QList<QString>, the same type: QML tooling
    // matches that spelling, not QStringList, with list<string>.
    Q_PROPERTY(QList<QString> texts READ texts CONSTANT FINAL)
    /// -1 when the current value is none of the options.
    Q_PROPERTY(int selectedIndex READ selectedIndex CONSTANT FINAL)

public:
    OptionsDialogModel(QString title, QStringList texts, int selectedIndex);
    QString title() const { return m_title; }
    QStringList texts() const { return m_texts; }
    int selectedIndex() const { return m_selectedIndex; }
    Q_INVOKABLE void choose(int index);

private:
    QString m_title;
    QStringList m_texts;
    int m_selectedIndex;
};

QCoro::Task<std::optional<QString>> showInputDialog(QString title, QString value,
                                                    std::optional<QString> resetValue = std::nullopt,
                                                    TextValidator validator = {});
QCoro::Task<std::optional<QString>> showAddDialog(QString title, QString label, QString value, TextValidator validator);
/// The index of the chosen option, or none.
QCoro::Task<std::optional<int>> showOptionsIndexDialog(QString title, QStringList texts, int selectedIndex);

/// One of `options` (shown through `textOf`), or none when dismissed.
template <typename T>
QCoro::Task<std::optional<T>> showOptionsDialog(QString title, QList<T> options, T value,
                                                std::function<QString(const T&)> textOf)
{
    QStringList texts;
    for (const T& option : options)
        texts.append(textOf(option));
    const int selected = int(options.indexOf(value));
    const std::optional<int> chosen = co_await showOptionsIndexDialog(std::move(title), texts, selected);
    if (!chosen || *chosen < 0 || *chosen >= options.size())
        co_return std::nullopt;
    co_return std::optional<T>(options.at(*chosen));
}

} // namespace kestivo
