#pragma once
// The log pane as a narrow output stream: Windows-1251 text written to it is appended to the
// text control, decoded, a whole line at a time. Also the scoped redirection of standard output
// into the pane.

#include "app/line_stream.h"

#include <wx/textctrl.h>

#include <iostream>

// Appends Windows-1251 text to the pane.
LineStreamBuffer::Sink AppendToPane(wxTextCtrl& pane);

class LogPaneStream : public LineStream {
public:
    explicit LogPaneStream(wxTextCtrl& pane) : LineStream(AppendToPane(pane)) {}
};

// While alive, whatever is written to std::cout lands in the pane; the old buffer comes back
// when the scope ends, also by an exception.
class ScopedStdoutToPane {
public:
    explicit ScopedStdoutToPane(wxTextCtrl& pane) : buffer_(AppendToPane(pane)), old_(std::cout.rdbuf(&buffer_)) {}
    ~ScopedStdoutToPane() {
        std::cout.flush();
        std::cout.rdbuf(old_);
    }
    ScopedStdoutToPane(const ScopedStdoutToPane&) = delete;
    ScopedStdoutToPane& operator=(const ScopedStdoutToPane&) = delete;

private:
    LineStreamBuffer buffer_;
    std::streambuf* old_;
};
