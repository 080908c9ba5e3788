// Every entry point a host finds in the module by name: the one list the
// loader, the ELF contract, the request table and the sweeps read.
#pragma once

#include <cstddef>

namespace tavo {

// In the order of ModuleApi's members (module_loader.h).
inline constexpr const char *kEntryPoints[] = {
    "ptz_get_module_info", "ptz_get_module_config", "ptz_set_address", "ptz_set_speed", "ptz_set_move",
    "ptz_set_control", "ptz_preset_input", "ptz_preset_move", "ptz_menu", "ptz_autoscan",
    "ptz_tour_move", "ptz_wiper", "ptz_pump", "ptz_fan", "ptz_heater",
    "ptz_power", "ptz_light", "ptz_aux", "ptz_alarm", "ptz_set_bypass",
    "delay_usec",
};
inline constexpr size_t kEntryPointCount = sizeof kEntryPoints / sizeof kEntryPoints[0];
static_assert(kEntryPointCount == 21);

// An entry point by its place in kEntryPoints. The ten between
// FirstUnoffered and DelayUsec are the functions the protocol does not
// offer: each answers -1.
enum class Call {
    GetModuleInfo, GetModuleConfig, SetAddress, SetSpeed, SetMove, SetControl, PresetInput, PresetMove, Menu,
    Autoscan, FirstUnoffered, DelayUsec = FirstUnoffered + 10,
};
static_assert(static_cast<size_t>(Call::DelayUsec) + 1 == kEntryPointCount);

constexpr const char *entry_point_name(Call call) { return kEntryPoints[static_cast<size_t>(call)]; }

inline constexpr size_t kFirstUnoffered = static_cast<size_t>(Call::FirstUnoffered);
inline constexpr size_t kUnofferedCount = static_cast<size_t>(Call::DelayUsec) - kFirstUnoffered;

// The unoffered names, to loop over.
struct EntryPointNames {
    const char *const *first, *const *last;
    constexpr const char *const *begin() const { return first; }
    constexpr const char *const *end() const { return last; }
};
inline constexpr EntryPointNames kUnofferedEntryPoints{kEntryPoints + kFirstUnoffered,
                                                       kEntryPoints + kFirstUnoffered + kUnofferedCount};

} // namespace tavo
