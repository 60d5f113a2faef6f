#pragma once
// The HTTP side of a board: accepts connections on its listening socket and serves each on the
// event loop, handing `POST /api.php` to the board and writing its reply.

class Board;
class EventLoop;

// Serves the board's HTTP on `listener` (listening, nonblocking) from the loop's thread.
void ServeHttp(EventLoop& loop, int listener, Board& board);
