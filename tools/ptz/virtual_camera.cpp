#include "ptz/virtual_camera.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/command_codes.h"

namespace tavo {
namespace {

constexpr double kDegreesPerSecondPerCode = 10.0;

const char *motion_word(int motion, const char *minus, const char *plus)
{
    return motion < 0 ? minus : motion > 0 ? plus : "stopped";
}

std::string degrees(double d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", d);
    return buf;
}

} // namespace

void CameraModel::advance(double t_ms)
{
    const double dt = (t_ms - last_t_) / 1000.0;
    last_t_ = t_ms;
    if (dt <= 0)
        return;
    pan.degrees = std::fmod(pan.degrees + pan.motion * pan.speed_code * kDegreesPerSecondPerCode * dt + 360.0, 360.0);
    tilt.degrees += tilt.motion * tilt.speed_code * kDegreesPerSecondPerCode * dt;
    if (tilt.degrees > 90 || tilt.degrees < -90) {
        tilt.degrees = tilt.degrees > 0 ? 90 : -90;
        tilt.motion = 0;
    }
}

std::string CameraModel::apply(const Frame &f, double t_ms)
{
    advance(t_ms);
    const int d1 = f.data1(), d2 = f.data2();
    switch (f.command()) {
    case CMD_DRIVE: {
        Axis &axis = (d1 == 2 || d1 == 3) ? pan : tilt;
        axis.motion = (d1 == 3 || d1 == 1) ? 1 : -1;
        axis.speed_code = d2;
        break;
    }
    case CMD_HALT_1:
        pan.motion = 0;
        scan = -1;
        break;
    case CMD_HALT_2:
        tilt.motion = 0;
        scan = -1;
        break;
    case CMD_PRESET_INPUT:
        presets[d2] = {pan.degrees, tilt.degrees};
        return describe(f) + " at pan " + degrees(pan.degrees) + ", tilt " + degrees(tilt.degrees);
    case CMD_RUN:
        if (d1 == RUN_PRESET) {
            const auto it = presets.find(d2);
            if (it == presets.end())
                return describe(f) + ": not stored";
            pan.motion = tilt.motion = 0;
            pan.degrees = it->second.pan;
            tilt.degrees = it->second.tilt;
            return describe(f) + ": pan " + degrees(pan.degrees) + ", tilt " + degrees(tilt.degrees);
        }
        scan = d2;
        break;
    case CMD_LENS_1:
        zoom = d1 == 1 ? 1 : d1 == 0 ? -1 : 0;
        break;
    case CMD_LENS_2:
        focus = d1 == 1 ? 1 : d1 == 0 ? -1 : 0;
        break;
    case CMD_LENS_3:
        iris = d1 == 3 ? 1 : d1 == 2 ? -1 : 0;
        break;
    case CMD_MENU:
        if (d1 == KEY_OPEN) {
            menu_open = true;
        } else if (d1 == KEY_CLOSE && d2 == KEY_CLOSE_DATA) {
            menu_open = false;
        } else {
            last_key = describe(f).substr(9); // after "menu key "
        }
        break;
    default:
        break;
    }
    return describe(f);
}

std::string CameraModel::state_text() const
{
    std::string s;
    s += "pan:    " + std::string(motion_word(pan.motion, "left", "right")) +
         (pan.motion ? " at speed code " + std::to_string(pan.speed_code) : "") + ", at " + degrees(pan.degrees) +
         " deg\n";
    s += "tilt:   " + std::string(motion_word(tilt.motion, "down", "up")) +
         (tilt.motion ? " at speed code " + std::to_string(tilt.speed_code) : "") + ", at " +
         degrees(tilt.degrees) + " deg\n";
    s += "zoom:   " + std::string(motion_word(zoom, "out", "in")) + "\n";
    s += "focus:  " + std::string(motion_word(focus, "near", "far")) + "\n";
    s += "iris:   " + std::string(motion_word(iris, "closing", "opening")) + "\n";
    s += "scan:   " + (scan < 0 ? std::string("none") : std::to_string(scan)) + "\n";
    s += "presets:";
    if (presets.empty())
        s += " none";
    for (const auto &p : presets)
        s += " " + std::to_string(p.first) + "=(" + degrees(p.second.pan) + ", " + degrees(p.second.tilt) + ")";
    s += "\nmenu:   " + std::string(menu_open ? "open" : "closed") + ", last key " + last_key + "\n";
    return s;
}

CameraSession::CameraSession(int fd, int address, std::ostream &out, std::ostream *log)
    : fd_(fd), address_(address), out_(out), log_(log), start_(std::chrono::steady_clock::now())
{
}

double CameraSession::elapsed_ms() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

bool CameraSession::pump(int timeout_ms)
{
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0) {
        // A quiet line: a partial frame will not be completed.
        if (decoder_.pending() > 0)
            flush();
        return true;
    }
    uint8_t buf[512];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    consume(buf, static_cast<size_t>(n));
    return true;
}

void CameraSession::consume(const uint8_t *data, size_t n) { report(decoder_.feed(data, n)); }

void CameraSession::flush() { report(decoder_.flush()); }

void CameraSession::report(const std::vector<Decoded> &items)
{
    const double t = elapsed_ms();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%10.3f ms  ", t);
    for (const Decoded &d : items) {
        nlohmann::ordered_json line;
        line["t_ms"] = std::round(t * 1000.0) / 1000.0;
        if (d.kind == Decoded::Skipped) {
            counts_.skipped += d.skipped.size();
            const std::string hex = hex_bytes(d.skipped.data(), d.skipped.size());
            out_ << stamp << hex << "  skipped " << d.skipped.size() << " byte" << (d.skipped.size() == 1 ? "" : "s")
                 << "\n";
            line["bytes"] = hex;
            line["valid"] = false;
            line["skipped"] = d.skipped.size();
        } else {
            const Frame &f = d.frame;
            const std::string hex = hex_bytes(f.bytes.data(), f.bytes.size());
            char name[24];
            std::snprintf(name, sizeof name, "%-17s", f.command_name());
            if (address_ != 0 && f.address() != address_) {
                ++counts_.other_address;
                out_ << stamp << hex << "  " << name << " for address " << int{f.address()} << ", ignored\n";
            } else {
                ++counts_.frames;
                frames_.push_back(f);
                out_ << stamp << hex << "  " << name << " " << model_.apply(f, t) << "\n";
            }
            line["bytes"] = hex;
            line["valid"] = true;
            line["address"] = f.address();
            line["command"] = f.command_name();
            line["data1"] = f.data1();
            line["data2"] = f.data2();
        }
        if (log_ != nullptr)
            *log_ << line.dump() << "\n" << std::flush;
    }
    out_ << std::flush;
}

} // namespace tavo
