/*
 * Names the physical key behind a native scan code by a table keyed on the kernel's input codes.
 * The first call that needs it builds one shared lookup from that table: a hash that answers
 * single codes and a list that keeps the table's order. Nothing changes the lookup afterwards, so
 * both public methods just read it.
 */
#include "PhysicalKeys.h"

#include <linux/input-event-codes.h>

#include <QHash>

namespace Ostrel::App::Views {

namespace {

// X11 and Wayland keycodes are the kernel's codes moved up by 8.
constexpr std::uint32_t NativeOffset = 8;

// One row in kernel numbering, without the offset; Code points to a string literal, so it stays
// valid for the whole run.
struct KernelKey {
    std::uint32_t Kernel;
    const char16_t* Code;
};

// The names tell a key's place on a US keyboard, not what it types: KEY_Q stays KeyQ on a French
// layout, where that key gives an a. Rows are in rising kernel code, an order Table() passes on.
// Keep each kernel code to one row: for a second one the hash would hold the later name while the
// list held both.
constexpr KernelKey Keys[] = {
    { KEY_ESC, u"Escape" },
    { KEY_1, u"Digit1" },
    { KEY_2, u"Digit2" },
    { KEY_3, u"Digit3" },
    { KEY_4, u"Digit4" },
    { KEY_5, u"Digit5" },
    { KEY_6, u"Digit6" },
    { KEY_7, u"Digit7" },
    { KEY_8, u"Digit8" },
    { KEY_9, u"Digit9" },
    { KEY_0, u"Digit0" },
    { KEY_MINUS, u"Minus" },
    { KEY_EQUAL, u"Equal" },
    { KEY_BACKSPACE, u"Backspace" },
    { KEY_TAB, u"Tab" },
    { KEY_Q, u"KeyQ" },
    { KEY_W, u"KeyW" },
    { KEY_E, u"KeyE" },
    { KEY_R, u"KeyR" },
    { KEY_T, u"KeyT" },
    { KEY_Y, u"KeyY" },
    { KEY_U, u"KeyU" },
    { KEY_I, u"KeyI" },
    { KEY_O, u"KeyO" },
    { KEY_P, u"KeyP" },
    { KEY_LEFTBRACE, u"BracketLeft" },
    { KEY_RIGHTBRACE, u"BracketRight" },
    { KEY_ENTER, u"Enter" },
    { KEY_LEFTCTRL, u"ControlLeft" },
    { KEY_A, u"KeyA" },
    { KEY_S, u"KeyS" },
    { KEY_D, u"KeyD" },
    { KEY_F, u"KeyF" },
    { KEY_G, u"KeyG" },
    { KEY_H, u"KeyH" },
    { KEY_J, u"KeyJ" },
    { KEY_K, u"KeyK" },
    { KEY_L, u"KeyL" },
    { KEY_SEMICOLON, u"Semicolon" },
    { KEY_APOSTROPHE, u"Quote" },
    { KEY_GRAVE, u"Backquote" },
    { KEY_LEFTSHIFT, u"ShiftLeft" },
    { KEY_BACKSLASH, u"Backslash" },
    { KEY_Z, u"KeyZ" },
    { KEY_X, u"KeyX" },
    { KEY_C, u"KeyC" },
    { KEY_V, u"KeyV" },
    { KEY_B, u"KeyB" },
    { KEY_N, u"KeyN" },
    { KEY_M, u"KeyM" },
    { KEY_COMMA, u"Comma" },
    { KEY_DOT, u"Period" },
    { KEY_SLASH, u"Slash" },
    { KEY_RIGHTSHIFT, u"ShiftRight" },
    { KEY_KPASTERISK, u"NumpadMultiply" },
    { KEY_LEFTALT, u"AltLeft" },
    { KEY_SPACE, u"Space" },
    { KEY_CAPSLOCK, u"CapsLock" },
    { KEY_F1, u"F1" },
    { KEY_F2, u"F2" },
    { KEY_F3, u"F3" },
    { KEY_F4, u"F4" },
    { KEY_F5, u"F5" },
    { KEY_F6, u"F6" },
    { KEY_F7, u"F7" },
    { KEY_F8, u"F8" },
    { KEY_F9, u"F9" },
    { KEY_F10, u"F10" },
    { KEY_NUMLOCK, u"NumLock" },
    { KEY_SCROLLLOCK, u"ScrollLock" },
    { KEY_KP7, u"Numpad7" },
    { KEY_KP8, u"Numpad8" },
    { KEY_KP9, u"Numpad9" },
    { KEY_KPMINUS, u"NumpadSubtract" },
    { KEY_KP4, u"Numpad4" },
    { KEY_KP5, u"Numpad5" },
    { KEY_KP6, u"Numpad6" },
    { KEY_KPPLUS, u"NumpadAdd" },
    { KEY_KP1, u"Numpad1" },
    { KEY_KP2, u"Numpad2" },
    { KEY_KP3, u"Numpad3" },
    { KEY_KP0, u"Numpad0" },
    { KEY_KPDOT, u"NumpadDecimal" },
    { KEY_102ND, u"IntlBackslash" },
    { KEY_F11, u"F11" },
    { KEY_F12, u"F12" },
    { KEY_RO, u"IntlRo" },
    { KEY_KPENTER, u"NumpadEnter" },
    { KEY_RIGHTCTRL, u"ControlRight" },
    { KEY_KPSLASH, u"NumpadDivide" },
    { KEY_SYSRQ, u"PrintScreen" },
    { KEY_RIGHTALT, u"AltRight" },
    { KEY_HOME, u"Home" },
    { KEY_UP, u"ArrowUp" },
    { KEY_PAGEUP, u"PageUp" },
    { KEY_LEFT, u"ArrowLeft" },
    { KEY_RIGHT, u"ArrowRight" },
    { KEY_END, u"End" },
    { KEY_DOWN, u"ArrowDown" },
    { KEY_PAGEDOWN, u"PageDown" },
    { KEY_INSERT, u"Insert" },
    { KEY_DELETE, u"Delete" },
    { KEY_KPEQUAL, u"NumpadEqual" },
    { KEY_PAUSE, u"Pause" },
    { KEY_KPCOMMA, u"NumpadComma" },
    { KEY_YEN, u"IntlYen" },
    { KEY_LEFTMETA, u"MetaLeft" },
    { KEY_RIGHTMETA, u"MetaRight" },
    { KEY_COMPOSE, u"ContextMenu" },
    { KEY_KPLEFTPAREN, u"NumpadParenLeft" },
    { KEY_KPRIGHTPAREN, u"NumpadParenRight" },
    { KEY_F13, u"F13" },
    { KEY_F14, u"F14" },
    { KEY_F15, u"F15" },
    { KEY_F16, u"F16" },
    { KEY_F17, u"F17" },
    { KEY_F18, u"F18" },
    { KEY_F19, u"F19" },
    { KEY_F20, u"F20" },
    { KEY_F21, u"F21" },
    { KEY_F22, u"F22" },
    { KEY_F23, u"F23" },
    { KEY_F24, u"F24" },
};

// Both views are filled from the same rows, so they cannot disagree while the codes are unique.
struct Lookup {
    QList<PhysicalKeys::Entry> Table;
    QHash<std::uint32_t, QString> ByScanCode;

    Lookup()
    {
        for (const KernelKey& key : Keys) {
            // KEY_A is 30 in the kernel, so it is stored under 38, the value a key event carries;
            // KEY_ESC, 1, gives the lowest entry, 9.
            const std::uint32_t native = key.Kernel + NativeOffset;
            const QString code = QString::fromUtf16(key.Code);
            Table.append({ native, code });
            ByScanCode.insert(native, code);
        }
    }
};

// Built on first use and once only, as the language promises for a local static even with several
// threads; the references handed out last until the program ends.
const Lookup& TheLookup()
{
    static const Lookup lookup;
    return lookup;
}

} // namespace

std::optional<QString> PhysicalKeys::ToW3CCode(std::uint32_t nativeScanCode)
{
    // No row can give 0, as the lowest is 9, so this only spares the lookup.
    if (nativeScanCode == 0)
        return std::nullopt;
    const auto& byScanCode = TheLookup().ByScanCode;
    const auto found = byScanCode.constFind(nativeScanCode);
    // A key with no row, such as KEY_MUTE (113, so 121 here), has no name.
    if (found == byScanCode.cend())
        return std::nullopt;
    return *found;
}

const QList<PhysicalKeys::Entry>& PhysicalKeys::Table()
{
    return TheLookup().Table;
}

} // namespace Ostrel::App::Views
