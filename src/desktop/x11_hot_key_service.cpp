/*
 * Binds global hot keys by grabbing them on the X11 root window and runs their actions from a
 * native event filter. registerHotKey() turns the modifiers into a mask and the physical key into
 * a keycode, then stores the action in m_handlers under keycode and mask for each grab.
 * nativeEventFilter() looks key presses up by the same pair. createHotKeyService() picks this
 * service on an X11 session and otherwise one that refuses every key.
 */
#include "desktop/x11_hot_key_service.h"

#include "common/log/common_print.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace kestivo {

namespace {

// X11 modifier bits.
constexpr quint16 kShift = XCB_MOD_MASK_SHIFT;
constexpr quint16 kLock = XCB_MOD_MASK_LOCK;
constexpr quint16 kControl = XCB_MOD_MASK_CONTROL;
// Alt, Num Lock and Super are taken at their customary places, Mod1, Mod2 and Mod4.
constexpr quint16 kAlt = XCB_MOD_MASK_1;
constexpr quint16 kNumLock = XCB_MOD_MASK_2;
constexpr quint16 kSuper = XCB_MOD_MASK_4;

} // namespace

X11HotKeyService::X11HotKeyService(xcb_connection_t* connection, quint32 rootWindow)
    : m_connection(connection)
    , m_root(rootWindow)
{
    // Needs an existing application object. From here on, the filter sees the native events of the
    // whole process.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKeyService::~X11HotKeyService()
{
    unregisterAll();
    // The application object may already be gone when the service is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::optional<quint16> X11HotKeyService::modifierMask(const QList<KeyboardModifier>& modifiers)
{
    quint16 mask = 0;
    for (const KeyboardModifier modifier : modifiers) {
        switch (modifier) {
        case KeyboardModifier::alt:
            mask |= kAlt;
            break;
        case KeyboardModifier::capsLock:
            mask |= kLock;
            break;
        case KeyboardModifier::control:
            mask |= kControl;
            break;
        case KeyboardModifier::meta:
            mask |= kSuper;
            break;
        case KeyboardModifier::shift:
            mask |= kShift;
            break;
        case KeyboardModifier::fn:
            break; // not seen by X11
        }
    }
    // A grab without a real modifier would take a plain key away from every other program. A list
    // holding only fn also ends here, with a mask of 0.
    if (mask == 0 || mask == kLock)
        return std::nullopt;
    return mask;
}

std::optional<quint8> X11HotKeyService::keycodeFor(quint32 keySym)
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const quint8 first = setup->min_keycode;
    // Keycodes lie between 8 and 255, so the count is at most 248 and fits the type.
    const quint8 count = setup->max_keycode - setup->min_keycode + 1;
    auto cookie = xcb_get_keyboard_mapping(m_connection, first, count);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(m_connection, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<quint8> found;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    for (int code = 0; code < count && !found; ++code) {
        for (int column = 0; column < perCode; ++column) {
            // The table holds one row of perCode symbols for each keycode. With 7 columns, row 30
            // and column 2 are entry 212; if the first keycode is 8, a match there yields 38. The
            // lowest matching keycode wins.
            if (syms[code * perCode + column] == keySym) {
                found = static_cast<quint8>(first + code);
                break;
            }
        }
    }
    // The symbols point into the reply, so it is freed only after the search.
    std::free(reply);
    return found;
}

bool X11HotKeyService::registerHotKey(const HotKey& hotKey, std::function<void()> keyDown)
{
    const auto mask = modifierMask(hotKey.modifiers);
    const auto keySym = keySymForHidUsage(hotKey.physicalKey);
    if (!mask || !keySym)
        return false;
    const auto keycode = keycodeFor(*keySym);
    if (!keycode)
        return false;
    // X11 matches the modifiers of a grab exactly, so each lock state needs its own. Control+Alt
    // (0x0C) is grabbed as 0x0C, 0x0E, 0x1C and 0x1E.
    const quint16 extras[] = { 0, kLock, kNumLock, kLock | kNumLock };
    // A key bound before keeps its action; the later one is refused rather
    // than sharing some of the grabs.
    for (const quint16 extra : extras) {
        // All combinations are checked before the first grab, so a refusal here leaves nothing
        // half bound.
        if (m_handlers.contains({ *keycode, quint16(*mask | extra) }))
            return false;
    }
    bool grabbed = true;
    for (const quint16 extra : extras) {
        const quint16 full = *mask | extra;
        // With Caps Lock among the modifiers, two of the combinations are one.
        if (m_handlers.contains({ *keycode, full }))
            continue;
        auto cookie
            = xcb_grab_key_checked(m_connection, 1, m_root, full, *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The checked request waits for the server's answer, which is how a key already grabbed by
        // another program shows up. The error is allocated by xcb and has to be freed here.
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            std::free(error);
            grabbed = false;
            continue;
        }
        m_handlers.insert({ *keycode, full }, keyDown);
    }
    xcb_flush(m_connection);
    return grabbed;
}

void X11HotKeyService::unregisterAll()
{
    // m_handlers holds just the combinations that were granted, so these are the ones to release.
    // The flush afterwards sends the buffered requests.
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it)
        xcb_ungrab_key(m_connection, it.key().keycode, m_root, it.key().mask);
    m_handlers.clear();
    xcb_flush(m_connection);
}

bool X11HotKeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client; it is masked out so that the type still
    // compares equal.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Mouse buttons and other bits of the state play no part.
    const quint16 state = press->state & (kShift | kLock | kControl | kAlt | kNumLock | kSuper);
    // An unknown combination yields an empty function, and the event goes on to Qt. The action is
    // a copy, so it may call unregisterAll() while it runs.
    const auto handler = m_handlers.value({ press->detail, state });
    if (!handler)
        return false;
    handler();
    return true;
}

std::unique_ptr<HotKeyService> createHotKeyService()
{
    class Noop : public HotKeyService {
    public:
        void unregisterAll() override { }
        bool registerHotKey(const HotKey&, std::function<void()>) override { return false; }
    };
    auto* x11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")
        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
        : nullptr;
    // Any missing link, be it the application, the xcb platform or the connection, leads to the
    // service that does nothing, so callers get an object in every case.
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (screen)
            return std::make_unique<X11HotKeyService>(connection, screen->root);
    }
    commonPrint().log(QStringLiteral("[hotkey] global hotkeys need an X11 session; platform ")
                      + QGuiApplication::platformName() + QStringLiteral(" registers none"));
    return std::make_unique<Noop>();
}

} // namespace kestivo
