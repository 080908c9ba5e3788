/*
 * Plays the camera's end of the line. Bytes go from pump() through consume(), where noise may
 * damage them, to the decoder; report() then applies each accepted frame to the model and writes
 * it as text and, if there is a log, as JSON. One clock, the milliseconds since the session was
 * built, drives the pacing, the stamps and the model's motion. The model moves in steps: advance()
 * works out the travel since the last call, before a command changes the motion.
 */
#include "ptz/virtual_camera.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <poll.h>
#include <thread>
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
    // Reaching an end stop also ends the motion. From 45 degrees, up at speed code 3 for 2 s would
    // give 105: tilt becomes 90 and reads as stopped.
    if (tilt.degrees > 90 || tilt.degrees < -90) {
        tilt.degrees = tilt.degrees > 0 ? 90 : -90;
        tilt.motion = 0;
    }
}

std::string CameraModel::apply(const Frame &f, double t_ms)
{
    // The time up to this frame belongs to the old motion, so it is added before the command
    // changes direction or speed.
    advance(t_ms);
    const int d1 = f.data1(), d2 = f.data2();
    switch (f.command()) {
    case CMD_DRIVE: {
        // Data1 3 is right, 2 left and 1 up; other values drive tilt down. The other axis keeps
        // its own motion, so two drives in a row give a diagonal.
        Axis &axis = (d1 == 2 || d1 == 3) ? pan : tilt;
        axis.motion = (d1 == 3 || d1 == 1) ? 1 : -1;
        axis.speed_code = d2;
        break;
    }
    case CMD_HALT_1:
        pan.motion = 0;
        // Either halt ends a scan as well, while the other axis keeps moving. -1 stands for no
        // scan.
        scan = -1;
        break;
    case CMD_HALT_2:
        tilt.motion = 0;
        scan = -1;
        break;
    case CMD_PRESET_INPUT:
        // Storing under a number already in use replaces the old position. A moving camera stores
        // where it is at this instant and keeps moving.
        presets[d2] = {pan.degrees, tilt.degrees};
        return describe(f) + " at pan " + degrees(pan.degrees) + ", tilt " + degrees(tilt.degrees);
    case CMD_RUN:
        if (d1 == RUN_PRESET) {
            const auto it = presets.find(d2);
            if (it == presets.end())
                return describe(f) + ": not stored";
            // A recall arrives at once, with no travel time, and ends both motions. A preset that
            // is not stored returns above and leaves them running.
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
        // The iris uses 3 and 2 where zoom and focus use 1 and 0; other values stop the drive.
        iris = d1 == 3 ? 1 : d1 == 2 ? -1 : 0;
        break;
    case CMD_MENU:
        if (d1 == MENU_KEY_OPEN) {
            menu_open = true;
        } else if (d1 == MENU_KEY_CLOSE && d2 == MENU_CLOSE_DATA) {
            menu_open = false;
        } else if (d1 == MENU_KEY_RELEASE) {
            // Repeated releases mark the key once.
            if (last_key.find("(released)") == std::string::npos)
                last_key += " (released)";
        } else {
            // Relies on the nine-character prefix in the text from describe(); a change of that
            // wording must be matched here.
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

std::vector<uint8_t> LineNoise::apply(const uint8_t *data, size_t n)
{
    std::vector<uint8_t> out;
    out.reserve(n + n / 8 + 1);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 2), value(0, 255), flip(1, 255);
    for (size_t i = 0; i < n; ++i) {
        // Each byte is hit independently with probability rate_. A rate of 0 or less passes it on
        // without drawing a random number.
        if (rate_ <= 0 || chance(rng_) >= rate_) {
            out.push_back(data[i]);
            continue;
        }
        switch (kind(rng_)) {
        case 0:
            // flip starts at 1 because XOR with 0 would leave the byte unchanged yet count it as
            // corrupted.
            out.push_back(static_cast<uint8_t>(data[i] ^ flip(rng_)));
            ++corrupted;
            break;
        case 1:
            ++dropped;
            break;
        default:
            // The stray byte goes in front and the real one still follows, so output can be up to
            // twice the input.
            out.push_back(static_cast<uint8_t>(value(rng_)));
            out.push_back(data[i]);
            ++inserted;
            break;
        }
    }
    return out;
}

CameraSession::CameraSession(int fd, const CameraOptions &options, std::ostream &out, std::ostream *log)
    : fd_(fd), options_(options), noise_(options.noise_rate, options.noise_seed), out_(out), log_(log),
      start_(std::chrono::steady_clock::now())
{
}

std::string CameraSession::column_header() const
{
    // The wire column depends on the same character_ms test as the rows in report(); the two must
    // change together.
    return options_.character_ms > 0 ? "   arrived      on wire   bytes              command           meaning"
                                     : "   arrived   bytes              command           meaning";
}

double CameraSession::elapsed_ms() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

// Does one step of the session: waits at most about timeout_ms and handles what arrived. False
// means the input ended or failed; a quiet line, an interrupted call or a pacing wait gives true,
// so true does not mean that bytes were read.
bool CameraSession::pump(int timeout_ms)
{
    // At line rate the next byte is taken only once the line could have
    // carried it; until then bytes queue up in the terminal.
    const bool paced = options_.line_rate && options_.character_ms > 0;
    if (paced) {
        const double wait = next_byte_due_ms_ - elapsed_ms();
        if (wait > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min<double>(wait, timeout_ms)));
            return true;
        }
    }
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
    // Paced reading takes single bytes, since each one moves the due time for the next.
    const ssize_t n = read(fd_, buf, paced ? 1 : sizeof buf);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    if (paced) {
        // Back to back bytes keep the line's own clock; after a quiet spell
        // the clock restarts with this byte.
        const double now = elapsed_ms();
        // With 4 ms per character and a byte due at 100, reading it at 102 makes the next due at
        // 104, so small delays do not add up. Reading it at 130 makes the next due at 134.
        next_byte_due_ms_ = (now - next_byte_due_ms_ < options_.character_ms ? next_byte_due_ms_ : now) +
                            options_.character_ms;
    }
    consume(buf, static_cast<size_t>(n));
    return true;
}

void CameraSession::consume(const uint8_t *data, size_t n)
{
    if (options_.noise_rate > 0) {
        const std::vector<uint8_t> heard = noise_.apply(data, n);
        report(decoder_.feed(heard.data(), heard.size()));
    } else {
        report(decoder_.feed(data, n));
    }
}

void CameraSession::flush() { report(decoder_.flush()); }

void CameraSession::report(const std::vector<Decoded> &items)
{
    // Items decoded from one read share this time, so between two such frames the model does not
    // move.
    const double t = elapsed_ms();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%10.3f ms  ", t);
    for (const Decoded &d : items) {
        nlohmann::ordered_json line;
        line["t_ms"] = std::round(t * 1000.0) / 1000.0;
        if (d.kind == Decoded::Skipped) {
            counts_.skipped += d.skipped.size();
            const std::string hex = hex_bytes(d.skipped.data(), d.skipped.size());
            // The eleven blanks are as wide as the wire time of a frame, which keeps the bytes in
            // their column.
            out_ << stamp << (options_.character_ms > 0 ? "           " : "") << hex << "  skipped " << d.skipped.size() << " byte" << (d.skipped.size() == 1 ? "" : "s")
                 << "\n";
            line["bytes"] = hex;
            line["valid"] = false;
            line["skipped"] = d.skipped.size();
        } else {
            const Frame &f = d.frame;
            const std::string hex = hex_bytes(f.bytes.data(), f.bytes.size());
            char name[24];
            std::snprintf(name, sizeof name, "%-17s", f.command_name());
            char wire[24] = "";
            if (options_.character_ms > 0)
                std::snprintf(wire, sizeof wire, "%6.2f ms  ", options_.character_ms * kFrameBytes);
            out_ << stamp << wire;
            // Address 0 in the options accepts frames for every address. A frame for another
            // camera leaves the model and frames_ untouched, but still goes to the log as valid.
            if (options_.address != 0 && f.address() != options_.address) {
                ++counts_.other_address;
                out_ << hex << "  " << name << " for address " << int{f.address()} << ", ignored\n";
            } else {
                ++counts_.frames;
                frames_.push_back(f);
                // Printing the row is also what carries out the command: apply() changes the model
                // and returns the meaning shown.
                out_ << hex << "  " << name << " " << model_.apply(f, t) << "\n";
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
