#include "app/log_pane.h"

#include "gui/record_text.h"

#include <wx/clipbrd.h>
#include <wx/menu.h>

#include <algorithm>
#include <string>

// The lines as the list's rows: the list asks for the rows it shows (or that an accessibility
// tool asks for), and only those become toolkit strings.
class LogPane::Model : public wxDataViewVirtualListModel {
public:
    explicit Model(const LogLines& lines) : lines_(lines) {}

    unsigned GetColumnCount() const override { return 1; }
    wxString GetColumnType(unsigned) const override { return "string"; }
    void GetValueByRow(wxVariant& value, unsigned row, unsigned) const override {
        value = row < lines_.LineCount() ? FromRecord(std::string(lines_.Line(row))) : wxString();
    }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

private:
    const LogLines& lines_;
};

LogPane::LogPane(wxWindow* parent)
    : wxDataViewCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_MULTIPLE | wxDV_NO_HEADER),
      model_(new Model(lines_)) {
    AssociateModel(model_.get());
    AppendTextColumn(wxEmptyString, 0, wxDATAVIEW_CELL_INERT, 100, wxALIGN_LEFT, 0);
    Bind(wxEVT_KEY_DOWN, &LogPane::OnKey, this);
    Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &LogPane::OnContextMenu, this);
    Bind(wxEVT_SIZE, &LogPane::OnSize, this);
}

void LogPane::AppendRecord(std::string_view cp1251) {
    lines_.Append(cp1251);
    unshown_ = true;
    if (std::chrono::steady_clock::now() - lastShown_ >= kShowInterval) {
        ShowNewLines();
    } else if (!catchUpQueued_) {
        catchUpQueued_ = true;
        CallAfter([this] {
            catchUpQueued_ = false;
            ShowNewLines();
        });
    }
}

void LogPane::ShowNewLines() {
    const std::size_t count = lines_.LineCount();
    if (!unshown_ || count == 0) return;
    unshown_ = false;
    // The last line shown may have been open and grown since, so it is measured and shown again.
    const std::size_t firstChanged = linesShown_ == 0 ? 0 : linesShown_ - 1;
    for (std::size_t line = firstChanged; line < count; ++line) FitColumn(lines_.Line(line));
    if (linesShown_ > 0) model_->RowChanged(static_cast<unsigned>(linesShown_ - 1));
    for (std::size_t line = linesShown_; line < count; ++line) model_->RowAppended();
    linesShown_ = count;
    ShowEnd();
    lastShown_ = std::chrono::steady_clock::now();
}

wxString LogPane::GetValue() const {
    return FromRecord(lines_.Text());
}

wxString LogPane::LineText(long line) const {
    return FromRecord(std::string(lines_.Line(static_cast<std::size_t>(line))));
}

long LogPane::RowOf(const wxDataViewItem& item) const {
    return static_cast<long>(model_->GetRow(item));
}

wxDataViewItem LogPane::ItemOf(long line) const {
    return model_->GetItem(static_cast<unsigned>(line));
}

wxString LogPane::SelectedText() const {
    wxDataViewItemArray items;
    GetSelections(items);
    std::vector<long> rows;
    rows.reserve(items.size());
    for (const wxDataViewItem& item : items) rows.push_back(RowOf(item));
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const long row : rows) {
        text += lines_.Line(static_cast<std::size_t>(row));
        text += '\n';
    }
    return FromRecord(text);
}

void LogPane::CopySelection() {
    const wxString text = SelectedText();
    if (text.empty()) return;
    wxClipboardLocker clipboard;
    if (!clipboard) return;  // held by another program: nothing to do but leave it
    wxTheClipboard->SetData(new wxTextDataObject(text));
}

void LogPane::OnKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (event.GetModifiers() == wxMOD_CONTROL && (key == 'C' || key == WXK_INSERT)) {
        CopySelection();
    } else if (event.GetModifiers() == wxMOD_CONTROL && key == 'A') {
        SelectAll();
    } else {
        event.Skip();
    }
}

void LogPane::OnContextMenu(wxDataViewEvent&) {
    wxMenu menu;
    menu.Append(wxID_COPY, FromUtf8("Копировать"));
    menu.Append(wxID_SELECTALL, FromUtf8("Выделить всё"));
    menu.Enable(wxID_COPY, HasSelection());
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    if (chosen == wxID_COPY) CopySelection();
    if (chosen == wxID_SELECTALL) SelectAll();
}

void LogPane::OnSize(wxSizeEvent& event) {
    event.Skip();
    SetLineWidth();
    // The rows in sight are still those of the old size here. A pane that showed the end (a
    // maximised window, a moved sash) keeps showing it once the list has taken its new size.
    const long count = static_cast<long>(linesShown_);
    const wxDataViewItem top = GetTopItem();
    if (count > 0 && top.IsOk() && RowOf(top) + GetCountPerPage() >= count - 1) CallAfter([this] { ShowEnd(); });
}

void LogPane::ShowEnd() {
    if (linesShown_ > 0) EnsureVisible(ItemOf(static_cast<long>(linesShown_) - 1));
}

void LogPane::FitColumn(std::string_view line) {
    // Measuring text is dear: only a line with more characters than any before is measured.
    if (line.size() <= longestLine_) return;
    longestLine_ = line.size();
    lineWidth_ = std::max(lineWidth_, GetTextExtent(FromRecord(std::string(line))).x + 10);
    SetLineWidth();
}

void LogPane::SetLineWidth() {
    wxDataViewColumn* column = GetColumnCount() > 0 ? GetColumn(0) : nullptr;
    if (!column) return;
    const int width = std::max(lineWidth_, GetClientSize().x);
    if (column->GetWidth() != width) column->SetWidth(width);
}

LineStreamBuffer::Sink AppendToPane(LogPane& pane) {
    return [&pane](std::string_view text) { pane.AppendRecord(text); };
}

LineStreamBuffer::Flushed ShowInPane(LogPane& pane) {
    return [&pane] { pane.ShowNewLines(); };
}
