#pragma once

#include <QtGlobal>

// The four modifiers a shortcut or a posted key carries, as stored in the settings.
namespace KeyModifier {
constexpr quint32 Super = 0x100;
constexpr quint32 Shift = 0x200;
constexpr quint32 Alt = 0x800;
constexpr quint32 Control = 0x1000;
constexpr quint32 All = Super | Shift | Alt | Control;
} // namespace KeyModifier

// Modifier state seen by the raw input monitor. Left and right keys are not told apart; Caps
// Lock counts while it is locked; AltGr (ISO_Level3_Shift) is a modifier of its own, which the
// double tap takes for Alt.
namespace ModifierFlag {
constexpr quint32 CapsLock = 0x10000;
constexpr quint32 Shift = 0x20000;
constexpr quint32 Control = 0x40000;
constexpr quint32 Alt = 0x80000;
constexpr quint32 Super = 0x100000;
constexpr quint32 Level3 = 0x200000;
} // namespace ModifierFlag
