#pragma once
// Plays every board of a site: binds each board's socket, then serves them all from a small fixed
// number of event-loop threads, however many boards there are.

#include "board.h"
#include "event_loop.h"
#include "raw_boards.h"
#include "site.h"

#include <memory>
#include <vector>

class SitePlayer {
public:
    // Binds every board's address; throws std::runtime_error naming one that cannot be bound.
    explicit SitePlayer(const std::vector<BoardConfig>& configs);

    // Each board's address is known from construction on.
    const std::vector<std::unique_ptr<Board>>& boards() const { return boards_; }

    // Starts the loop threads; they run until the process ends.
    void Start();

private:
    EventLoop& NextLoop();

    std::vector<std::unique_ptr<Board>> boards_;
    std::vector<std::unique_ptr<EventLoop>> loops_;
    std::vector<std::unique_ptr<RawBoard>> rawBoards_;
    std::size_t nextLoop_ = 0;
};
