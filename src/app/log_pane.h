#pragma once
// The log pane: the log of every operation, a line per row of the toolkit's data view over a
// virtual model, so that a run of thousands of boards costs little more than its text and
// accessibility tools (AT-SPI through GTK's own list, MSAA on Windows) read its lines. The text
// is read-only; its lines can be selected (click, Shift, Ctrl) and copied (Ctrl+C, the context
// menu). The pane scrolls to the end as lines arrive. Lines that arrive in a burst (a run
// reporting board after board) are shown together, at most every kShowInterval and at each flush
// of the pane's streams: under Wine every update of the list costs tens of milliseconds.
// Also the log pane as a narrow output stream, and the scoped redirection of standard output
// into the pane.

#include "app/line_stream.h"
#include "app/log_lines.h"

#include <wx/dataview.h>

#include <chrono>
#include <iostream>
#include <string_view>

class LogPane : public wxDataViewCtrl {
public:
    explicit LogPane(wxWindow* parent);

    static constexpr std::chrono::milliseconds kShowInterval{100};

    // Appends Windows-1251 text at the end; the list shows it at once, unless it last caught up
    // less than kShowInterval ago: then at the next append after that, the next flush or the
    // next turn of the event loop, whichever comes first.
    void AppendRecord(std::string_view cp1251);
    // The list catches up with every line appended.
    void ShowNewLines();
    // The whole text, as appended.
    wxString GetValue() const;
    // The rows: every closed line, and the last one while it is still open.
    long LineCount() const { return static_cast<long>(lines_.LineCount()); }
    wxString LineText(long line) const;
    // The row of a list item, and back.
    long RowOf(const wxDataViewItem& item) const;
    wxDataViewItem ItemOf(long line) const;
    // The selected lines in order, each with its line end.
    wxString SelectedText() const;
    // Puts the selected lines on the clipboard.
    void CopySelection();

private:
    class Model;

    void OnKey(wxKeyEvent& event);
    void OnContextMenu(wxDataViewEvent& event);
    void OnSize(wxSizeEvent& event);
    // Widens the one column for `line` when it is the longest so far; never narrower than the
    // pane.
    void FitColumn(std::string_view line);
    void SetLineWidth();
    void ShowEnd();

    LogLines lines_;
    wxObjectDataPtr<Model> model_;
    std::size_t longestLine_ = 0;
    int lineWidth_ = 0;
    std::size_t linesShown_ = 0;  // the rows the list has been told of
    bool unshown_ = false;        // text appended since the list last caught up
    std::chrono::steady_clock::time_point lastShown_;
    bool catchUpQueued_ = false;
};

// Appends Windows-1251 text to the pane; a flush shows it.
LineStreamBuffer::Sink AppendToPane(LogPane& pane);
LineStreamBuffer::Flushed ShowInPane(LogPane& pane);

class LogPaneStream : public LineStream {
public:
    explicit LogPaneStream(LogPane& pane) : LineStream(AppendToPane(pane), ShowInPane(pane)) {}
};

// While alive, whatever is written to std::cout lands in the pane; the old buffer comes back
// when the scope ends, also by an exception.
class ScopedStdoutToPane {
public:
    explicit ScopedStdoutToPane(LogPane& pane)
        : buffer_(AppendToPane(pane), ShowInPane(pane)), old_(std::cout.rdbuf(&buffer_)) {}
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
