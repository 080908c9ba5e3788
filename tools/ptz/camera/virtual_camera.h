// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A camera on the far end of the line: decodes frames, keeps a state a
// person can follow, prints a line per frame and logs JSON Lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/frame_decoder.h"

namespace tavo {

struct Axis {
    int motion = 0;     // -1, 0 or +1: pan left/right, tilt down/up
    int speed_code = 0; // of the last drive frame
    double degrees = 0; // simulated position
};

// How the virtual camera reads the protocol. Pan drives run at 10 degrees a
// second per speed code and wrap at 360; tilt runs as fast and stops at +-90.
// A halt frame stops its axis and any scan; a recall of a stored preset
// halts pan and tilt (and a scan) and jumps to the stored position.
class CameraModel {
public:
    // Applies a frame heard at time t and says what the camera did.
    std::string apply(const Frame &frame, double t_ms);
    // Moves the simulated axes on to time t.
    void advance(double t_ms);
    std::string state_text() const;
    // The state on one line, for a status area.
    std::string status_line() const;
    // This state moved on to time t, leaving this one as it is.
    CameraModel at(double t_ms) const;

    // The camera's state is plain data that the status area, the log and the
    // tests read as it is; only the model's clock is its own.
    // NOLINTBEGIN(misc-non-private-member-variables-in-classes)
    Axis pan, tilt;
    int zoom = 0, focus = 0, iris = 0; // -1, 0, +1 as the lens is driven
    struct Position {
        double pan, tilt;
    };
    std::map<int, Position> presets;
    int scan = -1;
    bool menu_open = false;
    std::string last_key = "none";
    // NOLINTEND(misc-non-private-member-variables-in-classes)

private:
    // A frame that changes what the camera does, not where it is.
    void obey(const protocol::Meaning &meaning, int data2);
    double last_t_ = 0;
};

struct DecodeCounts {
    uint64_t frames = 0;        // valid frames for the cameras listened for
    uint64_t other_address = 0; // valid frames for other cameras
    uint64_t skipped = 0;       // bytes dropped while resynchronising
    std::map<int, uint64_t> by_address; // valid frames, per address heard
};

// A line that goes quiet this long with a partial frame pending will not
// complete it: the partial frame is dropped as skipped bytes.
constexpr int kQuietLineMs = 100;

// Faults on the line: each byte is, with probability rate, corrupted,
// dropped, or preceded by an extra byte, one of the three at random.
class LineNoise {
public:
    LineNoise(double rate, uint32_t seed) : rate_(rate), rng_(seed) {}
    std::vector<uint8_t> apply(const uint8_t *data, size_t n);
    // What it did, counted for the summary.
    uint64_t corrupted = 0, dropped = 0, inserted = 0; // NOLINT(misc-non-private-member-variables-in-classes)

private:
    double rate_;
    std::mt19937 rng_;
};

// Bytes taken no faster than a line carries them: each a character time
// after the one before while they come back to back, so that a burst
// arrives at the line's own rate, no faster and no slower; after a quiet
// spell the line's clock starts again with the next byte.
class LinePace {
public:
    explicit LinePace(double character_ms) : character_ms_(character_ms) {}
    // How long from now until the next byte may be taken; 0 when it may now.
    double wait_ms(double now_ms) const { return due_ms_ > now_ms ? due_ms_ - now_ms : 0; }
    // A byte was taken at now.
    void took(double now_ms)
    {
        due_ms_ = (now_ms - due_ms_ < character_ms_ ? due_ms_ : now_ms) + character_ms_;
    }

private:
    double character_ms_;
    // The first byte starts the line's clock, whenever it comes.
    double due_ms_ = -std::numeric_limits<double>::infinity();
};

struct CameraOptions {
    std::vector<int> addresses{1}; // the cameras on the line; empty hears every address
    double character_ms = 0;   // wire time of one character; 0 when unknown
    bool line_rate = false;    // take bytes no faster than the line carries them
    double noise_rate = 0;     // see LineNoise
    uint32_t noise_seed = 1;
};

class CameraSession {
public:
    // out gets a line per frame; log (may be null) a JSON object per frame.
    CameraSession(int fd, const CameraOptions &options, std::ostream &out, std::ostream *log);

    // Reads what the line has, waiting up to timeout_ms for it, and decodes
    // it; after timeout_ms of silence a pending partial frame is flushed.
    // False once the line is gone.
    bool pump(int timeout_ms);

    // pump() in two halves, for a reader that decodes under a lock: the
    // read touches nothing that consume() and flush() do.
    struct LineRead {
        enum Kind { Bytes, Quiet, Nothing, Gone } kind; // Quiet: timeout_ms of silence
        size_t n;
        double t_ms;   // when the bytes were read
        int error = 0; // Gone: errno, or 0 when the far end closed
    };
    LineRead read_line(uint8_t *buf, size_t size, int timeout_ms);
    // Feeds bytes as if read from the line at t_ms (by default now).
    void consume(const uint8_t *data, size_t n);
    void consume(const uint8_t *data, size_t n, double t_ms);
    // The line is quiet: a partial frame pending now will not complete.
    void flush();
    // At the end of the input: what the line holds already is read at once
    // (at line rate or not) and decoded, and a partial frame left over is
    // reported as skipped.
    void finish();

    double elapsed_ms() const;
    // ISO 8601 UTC with milliseconds for a time on the elapsed_ms() clock:
    // "2026-12-22T17:25:53.123Z".
    std::string wall_time(double t_ms) const;
    const std::vector<Frame> &frames() const { return frames_; }
    const DecodeCounts &counts() const { return counts_; }
    // The first camera listened for (address 1 when every address is heard).
    CameraModel &model();
    // The camera at this address, made at rest if none was heard yet.
    CameraModel &model(int address);
    // Every camera with a state: those listed, and those heard when every
    // address is heard.
    const std::map<int, CameraModel> &models() const { return models_; }
    // Moves every camera's simulated axes on to now.
    void advance_to_now();
    const FrameDecoder &decoder() const { return decoder_; }
    bool listens_to(int address) const;
    const CameraOptions &options() const { return options_; }

    const LineNoise &noise() const { return noise_; }
    // Why the line went away ("closed at the far end", strerror), once pump() said so.
    const std::string &line_error() const { return line_error_; }
    // errno of the first log record that could not be written, or 0.
    int log_error() const { return log_error_; }
    // What the frame line's columns mean.
    std::string column_header() const;

private:
    void report(const std::vector<Decoded> &items);

    int fd_;
    CameraOptions options_;
    LineNoise noise_;
    LinePace pace_;
    std::ostream &out_;
    std::ostream *log_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::system_clock::time_point wall_start_;
    FrameDecoder decoder_;
    std::map<int, CameraModel> models_;
    std::vector<Frame> frames_;
    DecodeCounts counts_;
    std::string line_error_;
    int log_error_ = 0;
};

} // namespace tavo
