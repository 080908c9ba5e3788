/*
 * Works out the frames a correct module sends for one host call and carries the host state on to
 * the next call. expected_frames turns the request into frames through make_frame, using the bound
 * address, the speed code and the menu state kept in HostState. Calls must be replayed in the
 * order the host made them, since a speed or menu call changes what a later move sends.
 */
#include "protocol/expected_frames.h"

#include "core/command_codes.h"
#include "tavo_cctv.h"

namespace tavo {
namespace {

// Expects a single direction bit; whatever is not left, right or up counts as down.
int drive_code(int32_t bit)
{
    switch (bit) {
    case TAVO_PAN_LEFT: return 2;
    case TAVO_PAN_RIGHT: return 3;
    case TAVO_TILT_UP: return 1;
    default: return 0;
    }
}

// Menu keys are numbered differently from drive directions: left is 0 here but 2 in drive_code.
int key_code(int32_t bit)
{
    switch (bit) {
    case TAVO_PAN_LEFT: return 0;
    case TAVO_PAN_RIGHT: return 1;
    case TAVO_TILT_UP: return 2;
    default: return 3;
    }
}

// Ascending and without gaps, so speed_band can find the band by its upper end alone.
constexpr SpeedBand kBands[] = {{0, 10, 1}, {11, 30, 2}, {31, 50, 3}, {51, 70, 4}, {71, 80, 5}, {81, 90, 6}, {91, 100, 7}};

} // namespace

SpeedBand speed_band(int32_t speed)
{
    // A negative speed becomes a huge unsigned value and falls past the last band: -1 gives code
    // 0, while 35 passes the bands ending at 10 and 30 and gives code 3.
    const auto wanted = static_cast<uint32_t>(speed);
    for (const SpeedBand &b : kBands)
        if (wanted <= static_cast<uint32_t>(b.high))
            return b;
    return {101, -1, 0};
}

std::vector<FrameBytes> expected_frames(Call call, int32_t arg, HostState &s)
{
    std::vector<FrameBytes> out;
    const auto send = [&](int command, int d1, int d2) {
        // The module writes nothing while no line is bound (descriptor 0 included).
        if (s.fd > 0)
            out.push_back(make_frame(s.address, command, d1, d2));
    };
    const auto stop = [&] {
        send(CMD_HALT_1, 0, 0);
        send(CMD_HALT_2, 0, 0);
        send(CMD_LENS_1, LENS_1_STOP, 0);
        send(CMD_LENS_2, LENS_2_STOP, 0);
        send(CMD_LENS_3, LENS_3_STOP, 0);
    };

    switch (call) {
    case Call::SetSpeed:
        // Code 0 means out of range, and the earlier speed stays in force.
        if (const int code = speed_band(arg).code)
            s.speed_code = code;
        break;
    case Call::SetMove: {
        if (!s.bound())
            break;
        if (arg == TAVO_MOVE_SCAN) {
            send(CMD_RUN, RUN_SCAN, MOVE_SCAN_NUMBER);
            break;
        }
        // No bits at all, or the stop bit alone, stops pan, tilt and the three lenses.
        if ((arg & ~TAVO_MOVE_STOP) == 0) {
            stop();
            break;
        }
        // Up wins over down and left over right. A request with other bits but no direction ends
        // as pan right, through the !tilt test.
        const int32_t tilt = (arg & TAVO_TILT_UP) ? TAVO_TILT_UP : (arg & TAVO_TILT_DOWN);
        const int32_t pan = (arg & TAVO_PAN_LEFT) ? TAVO_PAN_LEFT : ((arg & TAVO_PAN_RIGHT) || !tilt) ? TAVO_PAN_RIGHT : 0;
        // With the menu open, a diagonal has a key just for its two downward forms; an upward one
        // sends nothing.
        if (pan && tilt && s.menu_open) {
            if (tilt == TAVO_TILT_DOWN)
                send(CMD_MENU, pan == TAVO_PAN_LEFT ? MENU_KEY_DOWN_LEFT : MENU_KEY_DOWN_RIGHT, 0);
        } else if (pan && tilt) {
            send(CMD_DRIVE, drive_code(pan), s.speed_code);
            send(CMD_DRIVE, drive_code(tilt), s.speed_code);
        } else if (s.menu_open) {
            // One of pan and tilt is 0 here, so the OR is a single bit. The key press is followed
            // at once by its release.
            send(CMD_MENU, key_code(pan | tilt), 0);
            send(CMD_MENU, MENU_KEY_RELEASE, 0);
        } else {
            send(CMD_DRIVE, drive_code(pan | tilt), s.speed_code);
        }
        break;
    }
    case Call::SetControl:
        if (!s.bound())
            break;
        if (arg == 0) {
            stop();
            break;
        }
        // The three lenses are independent, so one call can send up to three frames; within a lens
        // the first direction tested wins.
        if (arg & TAVO_ZOOM_IN) send(CMD_LENS_1, 1, 0);
        else if (arg & TAVO_ZOOM_OUT) send(CMD_LENS_1, 0, 0);
        if (arg & TAVO_FOCUS_NEAR) send(CMD_LENS_2, 0, 0);
        else if (arg & TAVO_FOCUS_FAR) send(CMD_LENS_2, 1, 0);
        if (arg & TAVO_IRIS_OPEN) send(CMD_LENS_3, 3, 0);
        else if (arg & TAVO_IRIS_CLOSE) send(CMD_LENS_3, 2, 0);
        break;
    case Call::PresetInput:
        send(CMD_PRESET_INPUT, 0, arg);
        break;
    case Call::PresetMove:
        // A recall is a fixed sequence: both halts, both setup frames, then the run frame with the
        // preset number.
        send(CMD_HALT_1, 0, 0);
        send(CMD_HALT_2, 0, 0);
        send(CMD_SETUP_1, RECALL_SETUP_DATA, 0);
        send(CMD_SETUP_2, RECALL_SETUP_DATA, 0);
        send(CMD_RUN, RUN_PRESET, arg);
        break;
    case Call::Autoscan:
        if (static_cast<uint32_t>(arg) <= 6)
            send(CMD_RUN, RUN_SCAN, arg);
        break;
    case Call::Menu:
        if (arg != 0)
            send(CMD_MENU, MENU_KEY_OPEN, 0);
        else
            send(CMD_MENU, MENU_KEY_CLOSE, MENU_CLOSE_DATA);
        // Kept even when no line is bound and nothing was sent; it decides whether later moves
        // become menu keys or drives.
        s.menu_open = arg != 0;
        break;
    }
    return out;
}

} // namespace tavo
