// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/serve/lease.h"

namespace tavo {

void Lease::grant(ClientKey holder, Hold what, Clock::time_point until)
{
    holder_ = holder;
    hold_ = what;
    until_ = until;
}

std::optional<Clock::time_point> Lease::deadline() const
{
    if (!holder_)
        return std::nullopt;
    return until_;
}

bool Lease::end()
{
    const bool was = holder_.has_value();
    holder_.reset();
    return was;
}

} // namespace tavo
