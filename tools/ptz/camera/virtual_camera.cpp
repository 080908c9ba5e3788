// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/camera/virtual_camera.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include <nlohmann/json.hpp>


namespace tavo {
namespace {

// Speed code 3 turns the head 30 degrees in a second.
constexpr double kDegreesPerSecondPerCode = 10.0;

const char *motion_word(int motion, const char *minus, const char *plus)
{
    return motion < 0 ? minus : motion > 0 ? plus : "stopped";
}

// To a tenth of a degree, as shown: a tilt just below 0 is "0.0", not "-0.0".
std::string degrees(double d)
{
    // A tilt of -0.04 rounds to -0.0, which compares equal to 0 and is replaced by a plain 0.0.
    const double tenths = std::round(d * 10) / 10;
    char buf[32];
    (void)std::snprintf(buf, sizeof buf, "%.1f", tenths == 0 ? 0.0 : tenths);
    return buf;
}

// A pan is kept in [0, 360): one just left of 0 shows as 0.0, where it
// rounds to, not as 360.0.
std::string pan_degrees(double d)
{
    // 359.97 rounds to 360.0 and is shown as 0.0; 359.94 stays 359.9.
    const double tenths = std::round(d * 10) / 10;
    return degrees(tenths >= 360 ? tenths - 360 : tenths);
}

} // namespace

// Works out the position from the time passed since the last call, so no timer has to run. The
// motion in force is taken to have held for all of that time: call this before changing a motion,
// as apply() does, or the new motion is applied to time before it began.
void CameraModel::advance(double t_ms)
{
    const double dt = (t_ms - last_t_) / 1000.0;
    last_t_ = t_ms;
    if (dt <= 0)
        return;
    // Into [0, 360) however far it went: fmod keeps the sign.
    pan.degrees = std::fmod(pan.degrees + pan.motion * pan.speed_code * kDegreesPerSecondPerCode * dt, 360.0);
    // From 350, 15 degrees to the right is 365 and becomes 5. From 5, 15 to the left is -10, which
    // fmod leaves negative and this makes 350.
    if (pan.degrees < 0)
        pan.degrees += 360.0;
    tilt.degrees += tilt.motion * tilt.speed_code * kDegreesPerSecondPerCode * dt;
    // Tilt has end stops where pan goes round: from 80, up at code 2 for a second would be 100, so
    // it is held at 90 and the motion ends.
    if (tilt.degrees > 90 || tilt.degrees < -90) {
        tilt.degrees = tilt.degrees > 0 ? 90 : -90;
        tilt.motion = 0;
    }
}

// Carries out one frame as of t_ms and returns the words printed for it. A frame whose reading has
// no meaning changes nothing but the time the model has reached.
std::string CameraModel::apply(const Frame &f, double t_ms)
{
    // The old motion runs up to the moment of this frame first, so a preset is stored, or a halt
    // takes hold, where the head really is by then.
    advance(t_ms);
    const protocol::Reading r = f.reading();
    if (r.meaning == nullptr)
        return r.words + (r.note.empty() ? "" : " [" + r.note + "]");
    const int d2 = f.data2();
    switch (r.meaning->act) {
    case protocol::Act::StorePreset:
        // Storing under a number already in use replaces the old position.
        presets[d2] = {pan.degrees, tilt.degrees};
        return r.words + " at pan " + pan_degrees(pan.degrees) + ", tilt " + degrees(tilt.degrees);
    case protocol::Act::RecallPreset: {
        const auto it = presets.find(d2);
        // A recall of a preset never stored leaves the head moving as it was.
        if (it == presets.end())
            return r.words + ": not stored";
        // The head is at the preset at once, with no travel time; a drive or scan left on would
        // carry it away again.
        pan.motion = tilt.motion = 0;
        scan = -1;
        pan.degrees = it->second.pan;
        tilt.degrees = it->second.tilt;
        return r.words + ": pan " + pan_degrees(pan.degrees) + ", tilt " + degrees(tilt.degrees);
    }
    default: obey(*r.meaning, d2); return r.words;
    }
}

void CameraModel::obey(const protocol::Meaning &m, int d2)
{
    using protocol::Act;
    using protocol::Part;
    // Null for any part that is not a lens, which then falls to an axis: pan for Part::Pan, tilt
    // for everything else.
    int *lens = m.part == Part::Zoom ? &zoom : m.part == Part::Focus ? &focus : m.part == Part::Iris ? &iris : nullptr;
    Axis &axis = m.part == Part::Pan ? pan : tilt;
    switch (m.act) {
    case Act::Drive:
        // A lens has a direction only. An axis also takes data 2 as its speed code and keeps its
        // position.
        if (lens != nullptr)
            *lens = protocol::sign(m.way);
        else
            axis = Axis{protocol::sign(m.way), d2, axis.degrees};
        break;
    case Act::Halt:
        if (lens != nullptr) {
            *lens = 0;
        } else {
            // Only the named axis stops, so the other one of a diagonal drive goes on, but halting
            // either ends a running scan.
            axis.motion = 0;
            scan = -1;
        }
        break;
    case Act::RunScan:
        // The scan moves the head from here: a drive before it is over.
        pan.motion = tilt.motion = 0;
        // The scan is only noted by number; advance() moves the head by the axes' motions alone,
        // so the position stays put during it.
        scan = d2;
        break;
    case Act::MenuOpen:
    case Act::MenuClose: menu_open = m.act == Act::MenuOpen; break;
    case Act::MenuKey: last_key = protocol::way_name(m.way); break;
    case Act::MenuRelease:
        // A repeated release must not add the word twice.
        if (last_key.find("(released)") == std::string::npos)
            last_key += " (released)";
        break;
    default: break;
    }
}

// Shows the model as of its last advance(); for the state now, the caller moves it or a copy on
// first.
std::string CameraModel::state_text() const
{
    std::string s;
    s += "pan:    " + std::string(motion_word(pan.motion, "left", "right")) +
         (pan.motion != 0 ? " at speed code " + std::to_string(pan.speed_code) : "") + ", at " + pan_degrees(pan.degrees) +
         " deg\n";
    s += "tilt:   " + std::string(motion_word(tilt.motion, "down", "up")) +
         (tilt.motion != 0 ? " at speed code " + std::to_string(tilt.speed_code) : "") + ", at " +
         degrees(tilt.degrees) + " deg\n";
    s += "zoom:   " + std::string(motion_word(zoom, "out", "in")) + "\n";
    s += "focus:  " + std::string(motion_word(focus, "near", "far")) + "\n";
    s += "iris:   " + std::string(motion_word(iris, "closing", "opening")) + "\n";
    s += "scan:   " + (scan < 0 ? std::string("none") : std::to_string(scan)) + "\n";
    s += "presets:";
    if (presets.empty())
        s += " none";
    for (const auto &p : presets)
        s += " " + std::to_string(p.first) + "=(" + pan_degrees(p.second.pan) + ", " + degrees(p.second.tilt) + ")";
    s += "\nmenu:   " + std::string(menu_open ? "open" : "closed") + ", last key " + last_key + "\n";
    return s;
}

std::string CameraModel::status_line() const
{
    const auto axis = [](const Axis &a, const char *minus, const char *plus, const std::string &at) {
        return std::string(motion_word(a.motion, minus, plus)) +
               (a.motion != 0 ? " (code " + std::to_string(a.speed_code) + ")" : "") + " " + at + " deg";
    };
    std::string lens;
    // Only lenses in motion are named, such as "zoom in, focus far"; with none the line says
    // "still".
    for (const auto &l : {std::make_tuple("zoom", zoom, "out", "in"), std::make_tuple("focus", focus, "near", "far"),
                          std::make_tuple("iris", iris, "closing", "opening")})
        if (std::get<1>(l) != 0)
            lens += std::string(lens.empty() ? "" : ", ") + std::get<0>(l) + " " +
                    motion_word(std::get<1>(l), std::get<2>(l), std::get<3>(l));
    std::string stored;
    // Numbers only, to stay on one row: "presets 1,4". state_text() gives the positions.
    for (const auto &p : presets)
        stored += (stored.empty() ? "presets " : ",") + std::to_string(p.first);
    return "pan " + axis(pan, "left", "right", pan_degrees(pan.degrees)) + "; tilt " + axis(tilt, "down", "up", degrees(tilt.degrees)) + "; lens " +
           (lens.empty() ? "still" : lens) + "; scan " + (scan < 0 ? std::string("none") : std::to_string(scan)) +
           "; menu " + (menu_open ? "open" : "closed") + "; " + (stored.empty() ? "no presets" : stored);
}

CameraModel CameraModel::at(double t_ms) const
{
    // Works on a copy, so looking at a camera does not alter it.
    CameraModel later = *this;
    later.advance(t_ms);
    return later;
}

// Each byte is passed on, or with probability rate_ changed, lost or preceded by a stray one, the
// three being equally likely. The result may be shorter or longer than n. The generator's state
// carries over from call to call.
std::vector<uint8_t> LineNoise::apply(const uint8_t *data, size_t n)
{
    std::vector<uint8_t> out;
    out.reserve(n + n / 8 + 1);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // The flip starts at 1 because an XOR with 0 would count a byte as corrupted and leave it as
    // it was.
    std::uniform_int_distribution<int> kind(0, 2), value(0, 255), flip(1, 255);
    for (size_t i = 0; i < n; ++i) {
        // The chance is below 1, so a rate of 1 hits every byte; at 0 nothing is drawn.
        if (rate_ <= 0 || chance(rng_) >= rate_) {
            out.push_back(data[i]);
            continue;
        }
        switch (kind(rng_)) {
        case 0:
            out.push_back(static_cast<uint8_t>(data[i] ^ flip(rng_)));
            ++corrupted;
            break;
        case 1:
            ++dropped;
            break;
        default:
            out.push_back(static_cast<uint8_t>(value(rng_)));
            out.push_back(data[i]);
            ++inserted;
            break;
        }
    }
    return out;
}

CameraSession::CameraSession(int fd, const CameraOptions &options, std::ostream &out, std::ostream *log)
    : fd_(fd), options_(options), noise_(options.noise_rate, options.noise_seed), pace_(options.character_ms),
      out_(out), log_(log),
      start_(std::chrono::steady_clock::now()), wall_start_(std::chrono::system_clock::now())
{
    // Naming the entry creates it, so each listed camera exists, at rest, before its first frame.
    for (const int a : options_.addresses)
        models_[a];
}

bool CameraSession::listens_to(int address) const
{
    // An empty list means every address is listened to.
    return options_.addresses.empty() || models_.count(address) != 0;
}

CameraModel &CameraSession::model()
{
    return options_.addresses.empty() ? model(1) : models_.begin()->second;
}

// Creates the camera if there is none yet. report() asks listens_to() first, so ignored addresses
// get none.
CameraModel &CameraSession::model(int address) { return models_[address]; }

void CameraSession::advance_to_now()
{
    const double now = elapsed_ms();
    for (auto &m : models_)
        m.second.advance(now);
}

std::string CameraSession::wall_time(double t_ms) const
{
    using namespace std::chrono;
    // The wall clock is read only at the start and the steady time added to it, so setting the
    // system clock during a run cannot make the logged times jump.
    const auto at = time_point_cast<milliseconds>(wall_start_ + duration_cast<system_clock::duration>(
                                                                   duration<double, std::milli>(t_ms)));
    const int64_t ms = at.time_since_epoch().count(); // after 1970: not negative
    // 1500 ms after a whole minute gives second 1 here and ".500Z" below.
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    (void)std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

std::string CameraSession::column_header() const
{
    return options_.character_ms > 0 ? "   arrived      on wire   bytes              command           meaning"
                                     : "   arrived   bytes              command           meaning";
}

double CameraSession::elapsed_ms() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

// Waits for bytes and says how that ended: Bytes, Quiet when the whole timeout passed with none,
// Nothing when the caller should just try again, or Gone. It touches neither the decoder nor the
// models, which lets CameraThread call it without its lock.
CameraSession::LineRead CameraSession::read_line(uint8_t *buf, size_t size, int timeout_ms)
{
    // At line rate the next byte is taken only once the line could have
    // carried it; until then bytes queue up in the terminal.
    const bool paced = options_.line_rate && options_.character_ms > 0;
    if (paced) {
        const double wait = pace_.wait_ms(elapsed_ms());
        if (wait > 0) {
            // No longer than timeout_ms, so the caller still gets to look at its stop conditions.
            // The answer is Nothing rather than Quiet: bytes may be queued, and Quiet would have a
            // partial frame thrown out.
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min<double>(wait, timeout_ms)));
            return {LineRead::Nothing, 0, 0};
        }
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready < 0)
        return {errno == EINTR ? LineRead::Nothing : LineRead::Gone, 0, 0, errno};
    if (ready == 0)
        return {LineRead::Quiet, 0, 0};
    // One byte at a time when paced, so that each gets its own place on the line and its own time.
    const ssize_t n = read(fd_, buf, paced ? 1 : size);
    const double now = elapsed_ms();
    if (n < 0)
        return {errno == EINTR || errno == EAGAIN ? LineRead::Nothing : LineRead::Gone, 0, 0,
                errno == EIO ? 0 : errno}; // EIO: the other side of a terminal closed
    // End of input; with no error given, pump() words it as closed at the far end.
    if (n == 0)
        return {LineRead::Gone, 0, 0};
    if (paced)
        pace_.took(now);
    return {LineRead::Bytes, static_cast<size_t>(n), now};
}

// One turn of reading and decoding. False only when the line is gone, and line_error_ then holds
// the reason.
bool CameraSession::pump(int timeout_ms)
{
    uint8_t buf[512];
    const LineRead r = read_line(buf, sizeof buf, timeout_ms);
    switch (r.kind) {
    case LineRead::Bytes:
        consume(buf, r.n, r.t_ms);
        break;
    case LineRead::Quiet:
        // A quiet line: a partial frame will not be completed.
        if (decoder_.pending() > 0)
            flush();
        break;
    case LineRead::Nothing:
        break;
    case LineRead::Gone:
        line_error_ = r.error == 0 ? "closed at the far end" : std::generic_category().message(r.error);
        return false;
    }
    return true;
}

void CameraSession::consume(const uint8_t *data, size_t n) { consume(data, n, elapsed_ms()); }

void CameraSession::consume(const uint8_t *data, size_t n, double t_ms)
{
    if (options_.noise_rate > 0) {
        // Noise comes before the decoder, so damaged bytes go through the same resynchronising as
        // those of a bad line.
        const std::vector<uint8_t> heard = noise_.apply(data, n);
        report(decoder_.feed(heard.data(), heard.size(), t_ms));
    } else {
        report(decoder_.feed(data, n, t_ms));
    }
}

void CameraSession::flush() { report(decoder_.flush()); }

void CameraSession::finish()
{
    // What the line holds now, and no more: a host still writing does not
    // keep the camera from ending.
    int held = 0;
    // Without a descriptor, or one that can tell how much it holds, nothing is read and only the
    // decoder is flushed.
    if (fd_ < 0 || ioctl(fd_, FIONREAD, &held) != 0)
        held = 0;
    uint8_t buf[512];
    // Counts down from the amount found above, so bytes that arrive during the loop do not
    // lengthen it.
    for (size_t left = static_cast<size_t>(std::max(held, 0)); left > 0;) {
        const ssize_t n = read(fd_, buf, std::min(left, sizeof buf));
        if (n <= 0)
            break;
        consume(buf, static_cast<size_t>(n));
        left -= static_cast<size_t>(n);
    }
    // No more bytes will come: what is left of a partial frame is reported as skipped.
    flush();
}

// The one place where decoded items take effect: each is counted, printed, applied to its camera
// if listened to, and logged.
void CameraSession::report(const std::vector<Decoded> &items)
{
    for (const Decoded &d : items) {
        // Stamped with when the bytes arrived, not when they were decoded.
        const double t = d.t_ms;
        char stamp[48];
        (void)std::snprintf(stamp, sizeof stamp, "%10.3f ms  ", t);
        nlohmann::ordered_json line;
        // Kept to a thousandth of a millisecond: 12.3456789 is logged as 12.346.
        line["t_ms"] = std::round(t * 1000.0) / 1000.0;
        line["time"] = wall_time(t);
        if (d.kind == Decoded::Skipped) {
            counts_.skipped += d.skipped.size();
            const std::string hex = hex_bytes(d.skipped.data(), d.skipped.size());
            // The blanks are as wide as the "on wire" column, 6 for the number and 5 for the unit
            // and spaces, so the bytes line up with those of frames.
            out_ << stamp << (options_.character_ms > 0 ? "           " : "") << hex << "  skipped " << d.skipped.size() << " byte" << (d.skipped.size() == 1 ? "" : "s")
                 << "\n";
            line["bytes"] = hex;
            line["valid"] = false;
            line["skipped"] = d.skipped.size();
        } else {
            const Frame &f = d.frame;
            const std::string hex = hex_bytes(f.bytes.data(), f.bytes.size());
            char name[24];
            (void)std::snprintf(name, sizeof name, "%-17s", f.command_name().c_str());
            char wire[24] = "";
            if (options_.character_ms > 0)
                (void)std::snprintf(wire, sizeof wire, "%6.2f ms  ", options_.character_ms * kFrameBytes);
            out_ << stamp << wire;
            // Counted before the address is checked, so ignored frames are in by_address too,
            // while counts_.frames and frames_ hold only those listened to.
            ++counts_.by_address[f.address()];
            if (!listens_to(f.address())) {
                ++counts_.other_address;
                out_ << hex << "  " << name << " for address " << int{f.address()} << ", ignored\n";
            } else {
                ++counts_.frames;
                frames_.push_back(f);
                out_ << hex << "  " << name << " " << model(f.address()).apply(f, t) << "\n";
            }
            line["bytes"] = hex;
            line["valid"] = true;
            line["address"] = f.address();
            line["command"] = f.command_name();
            line["data1"] = f.data1();
            line["data2"] = f.data2();
            // Written only when false; a reader of the log takes a missing "known" as true.
            if (!f.known())
                line["known"] = false;
            if (const std::string note = f.reading().note; f.known() && !note.empty())
                line["note"] = note;
        }
        // After the first failed write no more records are tried, and the error kept is that first
        // one; printing goes on.
        if (log_ != nullptr && log_error_ == 0) {
            // Cleared so that an older error is not taken for this write's; a stream that fails
            // without setting errno is put down as EIO.
            errno = 0;
            *log_ << line.dump() << "\n" << std::flush;
            if (!*log_)
                log_error_ = errno != 0 ? errno : EIO;
        }
    }
    out_ << std::flush;
}

} // namespace tavo
