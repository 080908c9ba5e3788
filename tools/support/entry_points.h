// Every entry point a host finds in the module by name: the one list the
// loader, the ELF contract and the sweeps read.
#pragma once

#include <cstddef>

namespace tavo {

// The ten functions the protocol does not offer: each answers -1.
inline constexpr const char *kUnofferedEntryPoints[] = {
    "ptz_tour_move", "ptz_wiper", "ptz_pump", "ptz_fan", "ptz_heater",
    "ptz_power", "ptz_light", "ptz_aux", "ptz_alarm", "ptz_set_bypass",
};
inline constexpr size_t kUnofferedCount = sizeof kUnofferedEntryPoints / sizeof kUnofferedEntryPoints[0];

inline constexpr const char *kEntryPoints[] = {
    "ptz_get_module_info", "ptz_get_module_config", "ptz_set_address", "ptz_set_speed", "ptz_set_move",
    "ptz_set_control", "ptz_preset_input", "ptz_preset_move", "ptz_menu", "ptz_autoscan",
    "ptz_tour_move", "ptz_wiper", "ptz_pump", "ptz_fan", "ptz_heater",
    "ptz_power", "ptz_light", "ptz_aux", "ptz_alarm", "ptz_set_bypass",
    "delay_usec",
};
inline constexpr size_t kEntryPointCount = sizeof kEntryPoints / sizeof kEntryPoints[0];
static_assert(kEntryPointCount == 21);

} // namespace tavo
