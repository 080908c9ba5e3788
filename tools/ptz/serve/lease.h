// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Holding is a lease: a drive or a lens drive lasts while its holder renews
// it, and no longer than the lease says. Whatever ends a hold (a release, a
// lapse, a tab or a script client gone, a take-over, another camera chosen,
// the next script request, the hold limit) ends it through Control's one
// stop, which asks the lease what it held.
#pragma once

#include <cstdint>
#include <optional>

#include "ptz/base/process/wait.h"
#include "ptz/input/requests.h"

namespace tavo {

// A client of the server: a browser tab or a script port connection.
struct ClientKey {
    bool script = false;
    uint64_t n = 0;
    bool operator==(const ClientKey &o) const { return script == o.script && n == o.n; }
    bool operator!=(const ClientKey &o) const { return !(*this == o); }
    bool operator<(const ClientKey &o) const { return script != o.script ? !script : n < o.n; } // tabs first
};

// What is held: a drive in a direction at a speed, or a lens drive.
struct Hold {
    bool lens = false;
    Direction direction = Direction::Left;
    int speed = 0;  // 1..100, a drive's
    LensDrive drive = LensDrive::ZoomIn;
};

class Lease {
public:
    // Granted anew or renewed: held by holder until until.
    void grant(ClientKey holder, Hold what, Clock::time_point until);
    void renew(Clock::time_point until) { until_ = until; }
    bool held() const { return holder_.has_value(); }
    bool held_by(ClientKey c) const { return holder_ && *holder_ == c; }
    const Hold &hold() const { return hold_; }
    std::optional<Clock::time_point> deadline() const;
    bool lapsed(Clock::time_point now) const { return holder_ && now >= until_; }
    // The lease ends; whether anything was held.
    bool end();

private:
    std::optional<ClientKey> holder_;
    Hold hold_;
    Clock::time_point until_{};
};

} // namespace tavo
