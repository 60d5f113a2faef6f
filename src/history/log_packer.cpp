#include "history/log_packer.h"

#include "history/history_error.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

LogPacker::LogPacker() : stream_(std::make_unique<z_stream>()) {
    // The fastest level: logs are repetitive and shrink well already.
    open_ = deflateInit(stream_.get(), 1) == Z_OK;
    failed_ = !open_;
}

LogPacker::~LogPacker() {
    if (open_) deflateEnd(stream_.get());
}

void LogPacker::Add(const char* text, std::size_t count) {
    packed_.size += static_cast<std::int64_t>(count);
    while (open_ && count > 0) {
        const std::size_t piece = std::min<std::size_t>(count, 1u << 30);
        stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
        stream_->avail_in = static_cast<uInt>(piece);
        if (!Deflate(Z_NO_FLUSH)) return;
        text += piece;
        count -= piece;
    }
}

bool LogPacker::Deflate(int flush) {
    char chunk[4096];
    for (;;) {
        stream_->next_out = reinterpret_cast<Bytef*>(chunk);
        stream_->avail_out = sizeof chunk;
        const int code = deflate(stream_.get(), flush);
        const bool progress = code == Z_OK || code == Z_STREAM_END || (code == Z_BUF_ERROR && flush != Z_FINISH);
        if (!progress) {
            deflateEnd(stream_.get());
            open_ = false;
            failed_ = true;
            return false;
        }
        packed_.bytes.append(chunk, sizeof chunk - stream_->avail_out);
        // Without room left the stream may hold more output; otherwise all input was taken.
        if (flush == Z_FINISH ? code == Z_STREAM_END : stream_->avail_out != 0) return true;
    }
}

PackedLog LogPacker::Finish() {
    if (open_ && Deflate(Z_FINISH)) {
        deflateEnd(stream_.get());
        open_ = false;
    }
    if (failed_) throw HistoryError("не удалось сжать журнал", false);
    packed_.bytes.shrink_to_fit();
    return std::move(packed_);
}

namespace {

// Deflate never packs more than this many bytes of text into one byte of its stream.
constexpr std::int64_t kMostUnpackedPerPackedByte = 1032;

}  // namespace

std::string UnpackLog(std::string_view packed, std::int64_t size) {
    // A size the bytes cannot unpack to is damage, found before that much memory is asked for.
    if (size < 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<uLongf>::max() ||
        size / kMostUnpackedPerPackedByte > static_cast<std::int64_t>(packed.size()))
        throw DamagedHistoryError();
    std::string text(static_cast<std::size_t>(size), '\0');
    uLongf length = static_cast<uLongf>(size);
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                   static_cast<uLong>(packed.size())) != Z_OK ||
        length != static_cast<uLongf>(size))
        throw DamagedHistoryError();
    return text;
}
