// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Every entry point a host finds in the module by name, made from the one
// list in entry_points.def: the loader, the ELF contract, the request table
// and the sweeps read it.
#pragma once

#include <cstddef>

namespace tavo {

// An entry point by its place in the list.
enum class Call {
#define TAVO_ENTRY_POINT(symbol, call, member, offer) call,
#include TAVO_ENTRY_POINT_LIST
#undef TAVO_ENTRY_POINT
};

// Offered, or one the protocol does not offer: it answers -1, reads no
// argument, sends nothing.
enum class Offer { Offered, Unoffered };

struct EntryPoint {
    const char *name;
    Call call;
    Offer offer;
};

inline constexpr EntryPoint kEntryPoints[] = {
#define TAVO_ENTRY_POINT(symbol, call, member, offer) {#symbol, Call::call, Offer::offer},
#include TAVO_ENTRY_POINT_LIST
#undef TAVO_ENTRY_POINT
};

constexpr const char *entry_point_name(Call call) { return kEntryPoints[static_cast<size_t>(call)].name; }

// The names of the unoffered entry points, to loop over.
inline constexpr const char *kUnofferedEntryPoints[] = {
#define TAVO_ENTRY_POINT(symbol, call, member, offer) TAVO_ENTRY_POINT_##offer(#symbol)
#define TAVO_ENTRY_POINT_Offered(name)
#define TAVO_ENTRY_POINT_Unoffered(name) name,
#include TAVO_ENTRY_POINT_LIST
#undef TAVO_ENTRY_POINT_Unoffered
#undef TAVO_ENTRY_POINT_Offered
#undef TAVO_ENTRY_POINT
};

} // namespace tavo
