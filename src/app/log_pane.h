#pragma once
// The log pane: the log of every operation, a line per row of the toolkit's data view over a
// virtual model, so that a run of thousands of boards costs little more than its text and
// accessibility tools (AT-SPI through GTK's own list, MSAA on Windows) read its lines. The text
// is read-only; its lines can be selected (click, Shift, Ctrl) and copied (Ctrl+C, the context
// menu). The pane scrolls to the end as lines arrive.
// Also the log pane as a narrow output stream, and the scoped redirection of standard output
// into the pane.

#include "app/line_stream.h"
#include "app/log_lines.h"

#include <wx/dataview.h>

#include <iostream>
#include <string_view>

class LogPane : public wxDataViewCtrl {
public:
    explicit LogPane(wxWindow* parent);

    // Appends Windows-1251 text at the end.
    void AppendRecord(std::string_view cp1251);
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
};

// Appends Windows-1251 text to the pane.
LineStreamBuffer::Sink AppendToPane(LogPane& pane);

class LogPaneStream : public LineStream {
public:
    explicit LogPaneStream(LogPane& pane) : LineStream(AppendToPane(pane)) {}
};

// While alive, whatever is written to std::cout lands in the pane; the old buffer comes back
// when the scope ends, also by an exception.
class ScopedStdoutToPane {
public:
    explicit ScopedStdoutToPane(LogPane& pane) : buffer_(AppendToPane(pane)), old_(std::cout.rdbuf(&buffer_)) {}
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
