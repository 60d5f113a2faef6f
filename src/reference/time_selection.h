#pragma once
// The choice of the reference among the servers' results, as NTP chooses its true-chimers: each
// server's offset with its bound is an interval that holds the true offset if the server tells
// the truth; the stretch that most intervals share (Marzullo's algorithm) decides when a
// majority of the servers hold it, and those servers' offsets are combined, each weighted by
// its bound. One or two servers must agree among themselves.

#include "board/local_time.h"

#include <vector>

struct ServerOffset {
    Micros offset = 0;  // the server's clock minus the computer's
    Micros bound = 0;   // how far the truth may be from `offset`
};

enum class SelectionVerdict {
    Agreed,     // a majority agreed: the reference is set
    NoServers,  // no server gave a usable result
    Disagree,   // no majority shares one stretch
};

struct Selection {
    SelectionVerdict verdict = SelectionVerdict::NoServers;
    Micros offset = 0;  // the reference minus the computer's clock
    Micros bound = 0;   // the reference lies within it of `offset`
    // One entry per server given: whether it is a true-chimer (its interval holds the stretch).
    std::vector<bool> trueChimers;
    int agreeing = 0;
};

Selection SelectReference(const std::vector<ServerOffset>& servers);
