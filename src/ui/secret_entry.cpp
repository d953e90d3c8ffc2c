/*
 * Answers assistive technology for a guarded text input through an accessible interface whose text
 * goes through one masking function. Once the QML component is complete, the input is marked with
 * a dynamic property and a factory is installed that makes this interface for marked items and
 * declines the rest. Because the order of factories decides who answers, the installation is
 * repeated when the input changes window and when accessibility becomes active. The interface
 * keeps no copy of the text or state; it reads the input's properties when asked.
 */
#include "ui/secret_entry.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQuickWindow>

#include <algorithm>

namespace kestivo {

namespace {

// The dynamic property that marks an input a SecretEntry guards.
constexpr char kGuarded[] = "kestivoSecretEntry";

// TextInput.EchoMode.
constexpr int kNormalEcho = 0;
constexpr int kNoEcho = 1;

/// The accessible name and description the field's Accessible attachment holds.
QString attachedText(const QObject* item, const char* property)
{
    // The attachment is a child object of the item and is found by class name, since its class is
    // private to Qt Quick. A field without one gives an empty string.
    for (const QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child->property(property).toString();
    }
    return {};
}

class SecretEntryAccessible : public QAccessibleObject,
                              public QAccessibleTextInterface,
                              public QAccessibleActionInterface {
public:
    explicit SecretEntryAccessible(QQuickItem* input)
        : QAccessibleObject(input)
    { }

    // The cast holds because the constructor accepts nothing but a QQuickItem.
    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller gets a void pointer and treats it as the interface it asked for. With several
        // base classes each base has its own address inside the object, so the cast to the exact
        // base is needed before the type is lost.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QWindow* window() const override { return item()->window(); }

    QAccessibleInterface* parent() const override
    {
        // The nearest enclosing item that assistive technology sees, or the
        // window at the top.
        QQuickWindow* window = item()->window();
        // The walk stops at the content item, so a field with no accessible ancestor reports the
        // window itself as its parent. Without a window the result can be null.
        QQuickItem* top = window ? window->contentItem() : nullptr;
        for (QQuickItem* up = item()->parentItem(); up; up = up->parentItem()) {
            if (up == top)
                break;
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up))
                return found;
        }
        return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override
    {
        switch (type) {
        case QAccessible::Name:
            return attachedText(item(), "name");
        case QAccessible::Description:
            return attachedText(item(), "description");
        case QAccessible::Value:
            // The value takes the same path as the text interface below, so both give the mask.
            return SecretEntry::accessibleText(item());
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        QQuickWindow* window = item()->window();
        if (!window)
            return {};
        // Mapping the whole rectangle to the scene takes in the scale and position of the
        // enclosing items; the window then turns the corner into screen coordinates.
        const QRectF area = item()->mapRectToScene(QRectF(0, 0, item()->width(), item()->height()));
        return QRect(window->mapToGlobal(area.topLeft().toPoint()), area.size().toSize());
    }

    QAccessible::Role role() const override { return QAccessible::EditableText; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        QQuickItem* input = item();
        state.focusable = true;
        state.focused = input->hasActiveFocus();
        state.editable = !input->property("readOnly").toBool();
        state.readOnly = !state.editable;
        state.disabled = !input->isEnabled();
        state.invisible = !input->isVisible() || !input->window();
        state.passwordEdit = input->property("echoMode").toInt() != kNormalEcho;
        return state;
    }

    // The text: the mask, as many characters as the field shows.
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = SecretEntry::accessibleText(item());
        // A negative offset on either side, or an end past the text, means up to the end. With
        // eight characters shown, (2, -1) gives the last six and (5, 3) gives none, as the start
        // is pulled back to 3. The end is never negative after this, which the clamp relies on.
        if (startOffset < 0 || endOffset < 0 || endOffset > shown.size())
            endOffset = int(shown.size());
        startOffset = std::clamp(startOffset, 0, endOffset);
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(SecretEntry::accessibleText(item()).size()); }
    int cursorPosition() const override { return item()->property("cursorPosition").toInt(); }
    void setCursorPosition(int position) override { item()->setProperty("cursorPosition", position); }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = 0;
        // Both offsets are already zero here, so an unknown index or an empty selection reads as
        // an empty range.
        if (selectionIndex != 0 || selectionCount() == 0)
            return;
        *startOffset = item()->property("selectionStart").toInt();
        *endOffset = item()->property("selectionEnd").toInt();
    }
    int selectionCount() const override
    {
        return item()->property("selectionStart").toInt() != item()->property("selectionEnd").toInt() ? 1 : 0;
    }
    // A text input has a single selection, so adding one replaces what was selected.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { QMetaObject::invokeMethod(item(), "deselect"); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        QMetaObject::invokeMethod(item(), "select", Q_ARG(int, startOffset), Q_ARG(int, endOffset));
    }
    QRect characterRect(int offset) const override
    {
        QRectF area;
        // Called by name because the text input's class is private to Qt Quick. If the call fails,
        // the area stays empty.
        QMetaObject::invokeMethod(item(), "positionToRectangle", Q_RETURN_ARG(QRectF, area), Q_ARG(int, offset));
        QQuickWindow* window = item()->window();
        if (!window)
            return {};
        const QRectF scene = item()->mapRectToScene(area);
        return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

    QStringList actionNames() const override { return { QAccessibleActionInterface::setFocusAction() }; }
    void doAction(const QString& name) override
    {
        if (name == QAccessibleActionInterface::setFocusAction())
            item()->forceActiveFocus();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* secretEntryFactory(const QString&, QObject* object)
{
    // Returning null lets Qt ask the next factory, so unmarked items keep the interface they would
    // have had. A missing mark reads as false.
    auto* input = qobject_cast<QQuickItem*>(object);
    if (!input || !input->property(kGuarded).toBool())
        return nullptr;
    return new SecretEntryAccessible(input);
}

/// Ours comes before Qt Quick's, which answers for every accessible item: the
/// factory installed last is asked first.
void askOursFirst()
{
    // Installing a factory that is already listed does not move it, so it is taken out first to
    // end up last in the list.
    QAccessible::removeFactory(secretEntryFactory);
    QAccessible::installFactory(secretEntryFactory);
}

/// A reader's arrival may bring factories of its own: ours goes first again.
struct ReaderArrival : QAccessible::ActivationObserver {
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            askOursFirst();
    }
};

void watchReaders()
{
    static ReaderArrival arrival;
    // takeOver() comes through here many times; the static initialiser registers the observer on
    // the first call only. The observer is static too, because Qt keeps the pointer to it.
    static const bool installed = [] {
        QAccessible::installActivationObserver(&arrival);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

QString SecretEntry::accessibleText(const QObject* input)
{
    const QString text = input->property("text").toString();
    const int echo = input->property("echoMode").toInt();
    if (echo == kNormalEcho)
        return text;
    if (echo == kNoEcho)
        return {};
    // Echo modes other than the two above get the mask. Three characters with "*" as the mask
    // character read as "***"; the length counts UTF-16 units, and only the first character of the
    // mask string is used.
    const QString mask = input->property("passwordCharacter").toString();
    return QString(text.size(), mask.isEmpty() ? QChar(u'\u2022') : mask.front());
}

void SecretEntry::setInput(QQuickItem* input)
{
    if (input == m_input)
        return;
    m_input = input;
    Q_EMIT inputChanged();
    // Before completion the input is only stored; componentComplete() guards it then.
    if (m_complete)
        guard();
}

void SecretEntry::componentComplete()
{
    m_complete = true;
    guard();
}

void SecretEntry::guard()
{
    // Drops the watch on the previous input, so its window changes no longer lead here. With a
    // null input nothing else happens.
    QObject::disconnect(m_windowWatch);
    if (!m_input)
        return;
    // The mark has to be set before takeOver(), whose look-up runs the factory that tests it.
    m_input->setProperty(kGuarded, true);
    // Qt Quick installs its own factory with the first window: the input's
    // arrival in a window puts ours before it again.
    m_windowWatch = connect(m_input, &QQuickItem::windowChanged, this, [this] { takeOver(); });
    takeOver();
}

void SecretEntry::takeOver()
{
    watchReaders();
    askOursFirst();
    if (!m_input)
        return;
    // An interface made for the input before ours was asked first (as a
    // reader arrived, or while the input was being built) goes: the next
    // look-up makes ours.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(m_input);
    if (made && !dynamic_cast<SecretEntryAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace kestivo
