// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// ptz_menu: opens or closes the camera's menu, and with it turns the
// directions of ptz_set_move into menu keys.
#include "support/model/line.h"

namespace tavo::model {

Prediction menu(int32_t open, HostState &state)
{
    Line line(state);
    if (open != 0)
        line.send_as(Act::MenuOpen, Part::Menu, Way::None, 0);
    else
        line.send_as(Act::MenuClose, Part::Menu, Way::None, protocol::kMenuCloseData);
    state.menu_open = open != 0;
    return line.answer(0);
}

} // namespace tavo::model
