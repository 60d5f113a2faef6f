#pragma once
// A run's log as the history keeps it: the zlib stream of its Windows-1251 text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

// The packed log and the text's length.
struct PackedLog {
    std::string bytes;
    std::int64_t size = 0;
};

// Compresses a log as it is written, so that a long run's text is never held whole.
class LogPacker {
public:
    LogPacker();
    ~LogPacker();
    LogPacker(const LogPacker&) = delete;
    LogPacker& operator=(const LogPacker&) = delete;

    // Never throws: a failure shows in Finish().
    void Add(const char* text, std::size_t count);
    // The log written so far, compressed; nothing can be added afterwards. Throws HistoryError
    // when the log could not be compressed.
    PackedLog Finish();

private:
    bool Deflate(int flush);

    std::unique_ptr<z_stream_s> stream_;
    bool open_ = false;  // the stream was set up and is not finished
    bool failed_ = false;
    PackedLog packed_;
};

// The text of a packed log of `size` bytes. Throws the HistoryError of a damaged file when the
// bytes do not unpack to exactly that size, without taking memory for a size they cannot hold.
std::string UnpackLog(std::string_view packed, std::int64_t size);
