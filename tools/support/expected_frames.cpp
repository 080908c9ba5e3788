/*
 * Predicts, call by call, the frames a host request must put on the line, and compares them with
 * those a camera heard. predict() reads and updates the caller's HostState, so calls have to be
 * replayed in the order the host made them: without a binding no frame is predicted, and the
 * stored speed code and menu flag shape later motion frames. Frame codes come from the protocol
 * table through frame_for(), and make_frame() completes them. compare_frames() turns the first
 * mismatch into a message.
 */
#include "support/expected_frames.h"

#include "tavo_cctv.h"

namespace tavo {
namespace {

using protocol::Act;
using protocol::Part;
using protocol::Way;

// The direction bits of ptz_set_move, as the host header names them.
struct Direction {
    int32_t bit;
    Part part;
    Way way;
};
// Keep pan right at index 1: direction() falls back on that entry by its position.
constexpr Direction kDirections[] = {
    {TAVO_PAN_LEFT, Part::Pan, Way::Left},
    {TAVO_PAN_RIGHT, Part::Pan, Way::Right},
    {TAVO_TILT_UP, Part::Tilt, Way::Up},
    {TAVO_TILT_DOWN, Part::Tilt, Way::Down},
};

const Direction &direction(int32_t bit)
{
    for (const Direction &d : kDirections)
        if (d.bit == bit)
            return d;
    return kDirections[1];
}

// Each lens pair of ptz_set_control, the bit tested first before the other.
struct LensPair {
    Part part;
    int32_t first_bit;
    Way first;
    int32_t second_bit;
    Way second;
};
// Table order is frame order: a value with bits of several pairs sends zoom, then focus, then
// iris.
constexpr LensPair kLensPairs[] = {
    {Part::Zoom, TAVO_ZOOM_IN, Way::In, TAVO_ZOOM_OUT, Way::Out},
    {Part::Focus, TAVO_FOCUS_NEAR, Way::Near, TAVO_FOCUS_FAR, Way::Far},
    {Part::Iris, TAVO_IRIS_OPEN, Way::Open, TAVO_IRIS_CLOSE, Way::Close},
};

} // namespace

protocol::SpeedBand speed_band(int32_t speed)
{
    // A negative speed turns into a huge unsigned value, so -1 becomes 4294967295 and lands above
    // the bands like any speed over 100. Only the high end of a band is tested, which finds the
    // right one as long as the table lists bands in rising order.
    const auto wanted = static_cast<uint32_t>(speed);
    for (const protocol::SpeedBand &b : protocol::speed_bands())
        if (wanted <= static_cast<uint32_t>(b.high))
            return b;
    // Code 0 is the mark of a refused speed that callers test.
    return {101, -1, 0};
}

std::vector<FrameBytes> stop_sequence(int address)
{
    std::vector<FrameBytes> out;
    // A stop is five frames in this order, one for each part. The result of frame_for() is used
    // unchecked below, so the protocol table must keep a Halt frame for each of these parts.
    for (const auto &[act, part] : {std::pair{Act::Halt, Part::Pan}, {Act::Halt, Part::Tilt}, {Act::Halt, Part::Zoom},
                                    {Act::Halt, Part::Focus}, {Act::Halt, Part::Iris}}) {
        const auto f = protocol::frame_for(act, part);
        out.push_back(make_frame(address, f->code, f->data1, 0));
    }
    return out;
}

// A refusal leaves the earlier binding in place: with address 5 stored, a call for 129 answers -1
// and frames still go to 5. A negative address passes the test and is stored, after which bound()
// is false.
Prediction predict_binding(int32_t fd, int32_t address, HostState &s)
{
    // Sends nothing.
    if (fd < 0 || address == 0 || address > kAddressHigh)
        return {{}, -1, Motion::Same};
    s.fd = fd;
    s.address = address;
    return {{}, 0, Motion::Same};
}

std::vector<FrameBytes> expected_frames(Call call, int32_t arg, HostState &state)
{
    return predict(call, arg, state).frames;
}

Prediction predict(Call call, int32_t arg, HostState &s)
{
    Prediction p;
    std::vector<FrameBytes> &out = p.frames;
    const auto result = [&](int32_t r, Motion m = Motion::Same) {
        p.result = r;
        p.motion = m;
    };
    // This test is stricter than bound(), which accepts descriptor 0: there a move still answers 1
    // but predicts no frames.
    const auto send = [&](int command, int d1, int d2) {
        // The module writes nothing while no line is bound (descriptor 0 included).
        if (s.fd > 0)
            out.push_back(make_frame(s.address, command, d1, d2));
    };
    // A combination the protocol table lacks adds no frame and leaves the result as it is.
    const auto send_as = [&](Act act, Part part, Way way, int d2) {
        if (const auto f = protocol::frame_for(act, part, way))
            send(f->code, f->data1, d2);
    };
    const auto stop = [&] {
        if (s.fd > 0)
            for (const FrameBytes &f : stop_sequence(s.address))
                out.push_back(f);
    };

    switch (call) {
    case Call::SetSpeed:
        // A refused speed keeps the stored code, so later moves go on at the previous speed.
        if (const int code = speed_band(arg).code) {
            s.speed_code = code;
            result(0);
        } else {
            result(-1);
        }
        break;
    case Call::SetMove: {
        if (!s.bound()) {
            result(-1);
            break;
        }
        // The scan value has to match exactly; with a direction bit added it is handled as a move.
        if (arg == TAVO_MOVE_SCAN) {
            send_as(Act::RunScan, Part::None, Way::None, protocol::kMotionScan);
            result(0, Motion::Scan);
            break;
        }
        // True for 0 and for the stop bit alone. A stop bit next to a direction bit is ignored and
        // the move goes ahead.
        if ((arg & ~TAVO_MOVE_STOP) == 0) {
            stop();
            result(1, Motion::Still);
            break;
        }
        // While the menu is open these are menu keys, and drive nothing.
        result(1, s.menu_open ? Motion::Same : Motion::Drive);
        // One direction per axis: up before down, left before right, and a
        // value with no tilt and no left pans right.
        const auto has = [arg](int32_t bit) { return (arg & bit) != 0; };
        // Each axis ends as a single bit or 0, so pan | tilt is one bit when only one axis is set,
        // which direction() needs for its exact match. Up, down and right together give tilt up
        // and pan right.
        const int32_t tilt = has(TAVO_TILT_UP) ? TAVO_TILT_UP : (arg & TAVO_TILT_DOWN);
        const int32_t pan = has(TAVO_PAN_LEFT)                       ? TAVO_PAN_LEFT
                            : has(TAVO_PAN_RIGHT) || tilt == 0 ? TAVO_PAN_RIGHT
                                                               : 0;
        // With the menu open, an upward diagonal sends nothing yet still answers 1.
        if (pan != 0 && tilt != 0 && s.menu_open) {
            // The menu has keys for the two downward diagonals only.
            if (tilt == TAVO_TILT_DOWN)
                send_as(Act::MenuKey, Part::Menu, pan == TAVO_PAN_LEFT ? Way::DownLeft : Way::DownRight, 0);
        } else if (pan != 0 && tilt != 0) {
            // A diagonal takes two frames, pan before tilt, both at the same speed code.
            for (const int32_t bit : {pan, tilt})
                send_as(Act::Drive, direction(bit).part, direction(bit).way, s.speed_code);
        } else if (s.menu_open) {
            // A single direction is a key followed by its release; the diagonal keys above have no
            // release frame.
            send_as(Act::MenuKey, Part::Menu, direction(pan | tilt).way, 0);
            send_as(Act::MenuRelease, Part::Menu, Way::None, 0);
        } else {
            send_as(Act::Drive, direction(pan | tilt).part, direction(pan | tilt).way, s.speed_code);
        }
        break;
    }
    case Call::SetControl:
        if (!s.bound()) {
            result(-1);
            break;
        }
        if (arg == 0) {
            stop();
            result(1, Motion::Still);
            break;
        }
        // A value with no lens bit drives nothing and answers 0.
        result(0);
        for (const LensPair &pair : kLensPairs) {
            if ((arg & pair.first_bit) != 0)
                send_as(Act::Drive, pair.part, pair.first, 0);
            else if ((arg & pair.second_bit) != 0)
                send_as(Act::Drive, pair.part, pair.second, 0);
            // Tests the request and not the frames sent, so the answer is 1 even when descriptor 0
            // keeps the line silent.
            if ((arg & (pair.first_bit | pair.second_bit)) != 0)
                result(1, Motion::Lens);
        }
        break;
    case Call::PresetInput:
        // Stored without an answer from the camera: the module says -1.
        send_as(Act::StorePreset, Part::None, Way::None, arg);
        result(-1);
        break;
    case Call::PresetMove:
        // Five frames in fixed order: both axes halted, two preparing commands, then the recall.
        // The preset is cut to a byte in the frame but returned whole: 300 travels as 44 and the
        // result is 300.
        send_as(Act::Halt, Part::Pan, Way::None, 0);
        send_as(Act::Halt, Part::Tilt, Way::None, 0);
        send(protocol::kPrepareRecall1, protocol::kPrepareRecallData, 0);
        send(protocol::kPrepareRecall2, protocol::kPrepareRecallData, 0);
        send_as(Act::RecallPreset, Part::None, Way::None, arg);
        result(arg, Motion::Recall);
        break;
    case Call::Autoscan:
        // The unsigned comparison also refuses negative scans, since -1 becomes 4294967295.
        if (static_cast<uint32_t>(arg) <= protocol::kScanHigh) {
            send_as(Act::RunScan, Part::None, Way::None, arg);
            result(0, Motion::Scan);
        } else {
            result(-1);
        }
        break;
    case Call::Menu:
        if (arg != 0)
            send_as(Act::MenuOpen, Part::Menu, Way::None, 0);
        else
            send_as(Act::MenuClose, Part::Menu, Way::None, protocol::kMenuCloseData);
        // The flag changes even when no line is bound and no frame went out, and later moves
        // follow it.
        s.menu_open = arg != 0;
        result(0);
        break;
    // Refused while the state holds no descriptor, so a first binding has to come from
    // predict_binding() with one.
    case Call::SetAddress:
        // Rebinds the address on the line already in the state (its fd).
        return predict_binding(s.fd, arg, s);
    default:
        // The unoffered functions send nothing and answer -1.
        result(-1);
        break;
    }
    return p;
}

std::string compare_frames(const std::vector<FrameBytes> &expected, const std::vector<FrameBytes> &heard)
{
    if (expected == heard)
        return {};
    // The lists differ here, so i cannot be at the end of both, and each branch below indexes only
    // a list that still has a frame i. With three frames due and the first two heard, the message
    // starts "frame 3 of 3" and ends "2 heard in all".
    size_t i = 0;
    while (i < expected.size() && i < heard.size() && expected[i] == heard[i])
        ++i;
    std::string why = "frame " + std::to_string(i + 1) + " of " + std::to_string(expected.size()) + ": ";
    if (i == heard.size())
        why += "expected [" + hex_bytes(expected[i]) + "], the camera heard nothing more";
    else if (i == expected.size())
        why += "nothing more was due, the camera heard [" + hex_bytes(heard[i]) + "]";
    else
        why += "expected [" + hex_bytes(expected[i]) + "], the camera heard [" + hex_bytes(heard[i]) + "] (" +
               describe(Frame{heard[i]}) + ")";
    why += "; " + std::to_string(heard.size()) + " heard in all";
    return why;
}

} // namespace tavo
