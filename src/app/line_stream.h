#pragma once
// A narrow output stream that hands its text on in whole lines: a line goes out at its line end
// or on flush. The log pane and the window-less run's standard output both write this way, so a
// sink sees each line once instead of a character at a time.

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

class LineStreamBuffer : public std::streambuf {
public:
    using Sink = std::function<void(std::string_view text)>;

    explicit LineStreamBuffer(Sink sink) : sink_(std::move(sink)) {}
    ~LineStreamBuffer() override { sync(); }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        xsputn(&c, 1);
        return ch;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        if (pending_.find('\n') != std::string::npos) sync();
        return count;
    }
    int sync() override {
        if (!pending_.empty()) {
            sink_(pending_);
            pending_.clear();
        }
        return 0;
    }

private:
    Sink sink_;
    std::string pending_;   // text since the last line handed on
};

class LineStream : public std::ostream {
public:
    explicit LineStream(LineStreamBuffer::Sink sink) : std::ostream(nullptr), buffer_(std::move(sink)) {
        rdbuf(&buffer_);
    }

private:
    LineStreamBuffer buffer_;
};
