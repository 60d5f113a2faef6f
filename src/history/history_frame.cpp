/*
 * Builds the history window's three pages and fills them from the history file, opening the store
 * anew for each read. Reload reads the run list and marks the other two pages as not loaded;
 * ShowBoards and ShowVisits then read theirs when their page comes up. Rows in the run, board and
 * visit lists stand at the same index as in runs_, boards_ and visits_, so a selected row is used
 * directly as an index. Clicks and calls from code meet in ShowRun and ShowBoard, which do nothing
 * for a row already shown. A failed read ends as text in the status line, not as an exception
 * leaving the window.
 */
#include "history/history_frame.h"

#include "gui/record_text.h"
#include "history/history_plot.h"
#include "history/history_text.h"
#include "store/program_directory.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

// Ids start above wxID_HIGHEST to keep clear of the toolkit's stock ids; the frame tells its
// export buttons apart by them.
enum { kExportRun = wxID_HIGHEST + 1, kExportBoard, kExportVisits };

// These are notebook indices, so they must follow the order of the AddPage calls in the
// HistoryFrame constructor.
enum Page { kRunsPage = 0, kBoardsPage = 1, kVisitsPage = 2 };

// Lines of text a list is high until the window's first layout sizes it.
constexpr int kRowsBeforeLayout = 10;

}  // namespace

class TableView::Model : public wxDataViewVirtualListModel {
public:
    // Keeps a reference, not a copy: the vector has to stay the same object for the model's life,
    // which is why SetRows assigns into rows_.
    explicit Model(const std::vector<std::vector<wxString>>& rows) : rows_(rows) {}

    unsigned GetColumnCount() const override { return 0; }
    wxString GetColumnType(unsigned) const override { return "string"; }
    // The row is not checked here; it is in range as long as the count last given to Reset matches
    // the vector. A row with fewer cells than the table has columns shows blanks at its end.
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override {
        const std::vector<wxString>& cells = rows_[row];
        value = column < cells.size() ? cells[column] : wxString();
    }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

private:
    const std::vector<std::vector<wxString>>& rows_;
};

// The model is bound to rows_, which is declared before model_ and so is already constructed here.
// A new model starts with one reference, which model_ takes over; AssociateModel adds the
// control's own.
TableView::TableView(wxWindow* parent, const std::vector<std::pair<const char*, int>>& columns)
    : wxDataViewCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxDV_SINGLE | wxDV_ROW_LINES),
      model_(new Model(rows_)) {
    AssociateModel(model_.get());
    unsigned index = 0;
    int columnsWidth = 0;
    for (const auto& [title, width] : columns) {
        // The model column number is the position in `columns`, so the cells of a row must come in
        // the order of the titles. The widths given here last until SetRows calls FitColumns.
        AppendTextColumn(FromUtf8(title), index++, wxDATAVIEW_CELL_INERT, width, wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
        columnsWidth += width;
    }
    // The list keeps the size it is made with until the window's first layout, and may get its
    // rows before that (GTK lays a window out as it shows it). Made at the toolkit's default of
    // 48 x 49 pixels, it then had no room for its header and both scroll bars, and GTK said so
    // on standard error; sized for its columns and a few rows it has. The layout still decides
    // its place: the current size is neither its least nor its best.
    SetSize(wxSize(columnsWidth, kRowsBeforeLayout * GetCharHeight()));
}

// The order matters: the texts go in first, because after Reset the view asks the model for cells
// up to the new count. The columns are measured last, from the new texts.
void TableView::SetRows(std::vector<std::vector<wxString>> rows) {
    rows_ = std::move(rows);
    model_->Reset(static_cast<unsigned>(rows_.size()));
    FitColumns();
}

void TableView::SelectOnly(long row) {
    const wxDataViewItem item = model_->GetItem(static_cast<unsigned>(row));
    Select(item);
    SetCurrentItem(item);
    // A list not laid out yet has nothing to scroll (and GTK complains of the attempt).
    if (IsShownOnScreen()) EnsureVisible(item);
}

// With nothing selected the result is -1, which ShowRun and ShowBoard turn away by their range
// check.
long TableView::Selected() const {
    const wxDataViewItem item = GetSelection();
    return item.IsOk() ? static_cast<long>(model_->GetRow(item)) : -1;
}

// `used` adds up the widths given so far, so that the last column can be stretched to the window's
// edge. With 500 pixels of client width and 300 used, it gets at least 200; a longer text makes it
// wider still, and the list scrolls.
void TableView::FitColumns() {
    const int margin = FromDIP(16);
    const unsigned columns = GetColumnCount();
    int used = 0;
    for (unsigned column = 0; column < columns; ++column) {
        wxDataViewColumn* shown = GetColumn(column);
        // Measuring every cell would cost a long table dear: the longest text stands for all.
        const wxString* longest = nullptr;
        for (const std::vector<wxString>& row : rows_) {
            if (column < row.size() && (!longest || row[column].length() > longest->length())) longest = &row[column];
        }
        // The title is measured too, so a table without rows keeps its headings readable.
        int width = std::max(GetTextExtent(shown->GetTitle()).x, longest ? GetTextExtent(*longest).x : 0) + margin;
        // The last column takes whatever room is left.
        if (column + 1 == columns) width = std::max(width, GetClientSize().x - used);
        shown->SetWidth(width);
        used += width;
    }
}

// Builds the controls first, binds the events next and calls Reload last, since Reload writes to
// the lists, the log, the buttons and the status line and asks the notebook for its current page.
HistoryFrame::HistoryFrame(wxWindow* parent, const std::string& historyPath, const VisitRules& visitRules)
    : wxFrame(parent, wxID_ANY, FromUtf8("История запусков"), wxDefaultPosition, wxSize(1120, 720)),
      path_(historyPath),
      visitRules_(visitRules) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    pages = new wxNotebook(this, wxID_ANY);

    // The runs across the top; the chosen run's boards and its log below, side by side.
    auto* runsPage = new wxPanel(pages);
    auto* runsColumn = new wxBoxSizer(wxVERTICAL);
    runList = new TableView(runsPage, {{"Начало", 160}, {"Вид", 200}, {"Результат", 220}, {"Эталон", 300}});
    runsColumn->Add(runList, 2, wxEXPAND | wxALL, 5);
    auto* runDetail = new wxBoxSizer(wxHORIZONTAL);
    runBoards = new TableView(runsPage, {{"Группа", 110}, {"Узел", 130}, {"Адрес", 125}, {"Синхронизация", 170},
                                         {"Проверка", 130}, {"Разница", 75}});
    runLog = new wxTextCtrl(runsPage, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY);
    // The columns follow their texts; the list scrolls rather than squeeze the log beside it.
    runBoards->SetMinSize(wxSize(FromDIP(300), -1));
    runLog->SetMinSize(wxSize(FromDIP(250), -1));
    runDetail->Add(runBoards, 3, wxEXPAND | wxRIGHT, 5);
    runDetail->Add(runLog, 2, wxEXPAND);
    runsColumn->Add(runDetail, 3, wxEXPAND | wxLEFT | wxRIGHT, 5);
    exportRun = new wxButton(runsPage, kExportRun, FromUtf8("Экспорт CSV…"));
    runsColumn->Add(exportRun, 0, wxALIGN_RIGHT | wxALL, 5);
    runsPage->SetSizer(runsColumn);
    pages->AddPage(runsPage, FromUtf8("Запуски"));

    auto* boardsPage = new wxPanel(pages);
    auto* boardsRow = new wxBoxSizer(wxHORIZONTAL);
    boardList = new TableView(boardsPage, {{"Группа", 100}, {"Узел", 120}, {"Адрес", 115}, {"Уход (+ спешат), с/сутки", 185}});
    boardList->SetMinSize(wxSize(530, -1));
    boardsRow->Add(boardList, 0, wxEXPAND | wxALL, 5);
    auto* boardDetail = new wxBoxSizer(wxVERTICAL);
    driftLabel = new wxStaticText(boardsPage, wxID_ANY, wxEmptyString);
    plot = new HistoryPlot(boardsPage);
    boardRuns = new TableView(boardsPage, {{"Начало запуска", 140}, {"Вид", 160}, {"Синхронизация", 140},
                                           {"Проверка", 115}, {"Разница", 75}});
    boardDetail->Add(driftLabel, 0, wxEXPAND | wxBOTTOM, 5);
    boardDetail->Add(plot, 3, wxEXPAND | wxBOTTOM, 5);
    boardDetail->Add(boardRuns, 2, wxEXPAND | wxBOTTOM, 5);
    exportBoard = new wxButton(boardsPage, kExportBoard, FromUtf8("Экспорт CSV…"));
    // Stays off until ShowBoard has a board to export; FillBoardList turns it off again when the
    // list is refilled.
    exportBoard->Disable();
    boardDetail->Add(exportBoard, 0, wxALIGN_RIGHT);
    boardsRow->Add(boardDetail, 1, wxEXPAND | wxALL, 5);
    boardsPage->SetSizer(boardsRow);
    pages->AddPage(boardsPage, FromUtf8("Узлы"));

    auto* visitsPage = new wxPanel(pages);
    auto* visitsColumn = new wxBoxSizer(wxVERTICAL);
    visitList = new TableView(visitsPage, {{"Группа", 110}, {"Узел", 130}, {"Адрес", 125}, {"Причина", 220}, {"Подробности", 400}});
    visitsColumn->Add(visitList, 1, wxEXPAND | wxALL, 5);
    exportVisits = new wxButton(visitsPage, kExportVisits, FromUtf8("Экспорт CSV…"));
    exportVisits->Disable();
    visitsColumn->Add(exportVisits, 0, wxALIGN_RIGHT | wxALL, 5);
    visitsPage->SetSizer(visitsColumn);
    pages->AddPage(visitsPage, FromUtf8("Требуют выезда"));

    status = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer->Add(pages, 1, wxEXPAND);
    sizer->Add(status, 0, wxEXPAND | wxALL, 5);
    SetSizer(sizer);

    runList->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &HistoryFrame::OnRunSelected, this);
    boardList->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &HistoryFrame::OnBoardSelected, this);
    boardList->Bind(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, &HistoryFrame::OnBoardColumn, this);
    // Bound after the pages are added, so that building the notebook cannot start a load before
    // Reload has filled runs_.
    pages->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &HistoryFrame::OnPageChanged, this);
    Bind(wxEVT_BUTTON, &HistoryFrame::OnExportRun, this, kExportRun);
    Bind(wxEVT_BUTTON, &HistoryFrame::OnExportBoard, this, kExportBoard);
    Bind(wxEVT_BUTTON, &HistoryFrame::OnExportVisits, this, kExportVisits);
    // The key hook reaches the frame before the focused control handles the key, so Esc works from
    // within the lists and the log as well. OnKey has to skip the other keys, or those controls
    // would stop getting them.
    Bind(wxEVT_CHAR_HOOK, &HistoryFrame::OnKey, this);

    Reload();
}

HistoryFrame::~HistoryFrame() = default;

void HistoryFrame::OnKey(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers())
        Close();
    else
        event.Skip();
}

// Callers keep the store for one block or one expression, so the file is not held between reads.
// Read-only mode keeps this window from changing the history.
HistoryStore HistoryFrame::Open() const {
    return HistoryStore(path_, HistoryStore::Mode::ReadOnly);
}

// The message stays until another problem or the next Reload replaces it; a later successful read
// does not clear it.
void HistoryFrame::ShowProblem(const HistoryError& error) {
    status->SetLabel(FromUtf8(std::string("История запусков не читается: ") + error.what()));
}

// The old runs are dropped before the read, so a failure to open the file leaves an empty list. If
// just the references fail to load, the runs are still listed, without them, and the status line
// tells the problem.
void HistoryFrame::Reload() {
    runs_.clear();
    shownRun_ = -1;
    std::map<std::int64_t, RunReferenceFacts> references;
    try {
        HistoryStore store = Open();
        runs_ = store.Runs();
        references = store.RunReferences();
        status->SetLabel(runs_.empty() ? FromUtf8("Запусков пока не было") : wxString());
    } catch (const HistoryError& error) {
        // A file that does not exist yet is the normal state before the first run, not a problem.
        // The error_code form of exists reports a failed lookup as false instead of throwing out
        // of this handler.
        std::error_code missing;
        if (std::filesystem::exists(PathOf(path_), missing)) ShowProblem(error);
        else status->SetLabel(FromUtf8("Запусков пока не было"));
    }
    std::vector<std::vector<wxString>> rows;
    rows.reserve(runs_.size());
    for (const RunSummary& run : runs_) {
        const auto reference = references.find(run.id);
        rows.push_back({FromUtf8(DateTimeText(run.started)), FromUtf8(RunKindText(run.kind)), FromUtf8(RunResultText(run)),
                        FromUtf8(RunReferenceText(reference == references.end() ? std::nullopt
                                                                                 : std::optional(reference->second)))});
    }
    runList->SetRows(std::move(rows));
    runBoards->SetRows({});
    runLog->Clear();
    // Exported is the run shown: none yet.
    exportRun->Disable();
    // The newest run is what the window is opened for; shown once the window is laid out, as a
    // text control filled before it has a size upsets GTK.
    CallAfter([this] {
        // Checked when the call runs, not when it is queued: by then a run may have been chosen,
        // and that choice is kept.
        if (!runs_.empty() && shownRun_ < 0) ShowRun(0);
    });
    // Both flags must be cleared before the checks below, or ShowBoards and ShowVisits would
    // return at once. A page that is not in view is read when the user turns to it.
    boardsLoaded_ = false;
    visitsLoaded_ = false;
    if (pages->GetSelection() == kBoardsPage) ShowBoards();
    if (pages->GetSelection() == kVisitsPage) ShowVisits();
}

void HistoryFrame::OnRunSelected(wxDataViewEvent&) {
    ShowRun(runList->Selected());
}

// Takes both list events and calls from code. A row out of range, including the -1 of an empty
// selection, leaves the shown run as it is.
void HistoryFrame::ShowRun(long row) {
    if (row < 0 || row >= static_cast<long>(runs_.size())) return;
    // From a list event the row is already selected and this does nothing. Should selecting raise
    // the event at once, the nested call shows the run and sets shownRun_, and the check below
    // ends this one.
    if (runList->Selected() != row) runList->SelectOnly(row);
    if (row == shownRun_) return;
    shownRun_ = row;
    std::vector<BoardRunRecord> boards;
    std::string log;
    // When a read fails, what was not read stays empty and is still put on the page, so the
    // previous run's boards or log do not remain under the new selection.
    try {
        HistoryStore store = Open();
        boards = store.RunBoards(runs_[static_cast<std::size_t>(row)].id);
        log = store.RunLog(runs_[static_cast<std::size_t>(row)].id);
    } catch (const HistoryError& error) {
        ShowProblem(error);
    }
    // Failed boards move to the top and both groups keep their order: with B and D failed, A B C D
    // becomes B D A C.
    std::stable_partition(boards.begin(), boards.end(), BoardFailed);
    std::vector<std::vector<wxString>> rows;
    rows.reserve(boards.size());
    for (const BoardRunRecord& board : boards) {
        rows.push_back({FromRecord(board.group), FromRecord(board.name), FromRecord(board.ip),
                        board.sync ? FromUtf8(OutcomeText(*board.sync)) : wxString(),
                        board.check ? FromUtf8(OutcomeText(*board.check)) : wxString(), FromUtf8(DifferenceText(board.check))});
    }
    runBoards->SetRows(std::move(rows));
    // ChangeValue, unlike SetValue, sends no text event.
    runLog->ChangeValue(FromRecord(log));
    exportRun->Enable();
}

void HistoryFrame::OnPageChanged(wxBookCtrlEvent& event) {
    if (event.GetSelection() == kBoardsPage) ShowBoards();
    if (event.GetSelection() == kVisitsPage) ShowVisits();
    event.Skip();
}

// The flag is set before the read, so a failed read is not repeated at each visit to the page;
// Reload is what allows another try.
void HistoryFrame::ShowBoards() {
    if (boardsLoaded_) return;
    boardsLoaded_ = true;
    boards_.clear();
    shownBoard_ = -1;
    try {
        // Without runs the file is not opened: it may not exist, and the error would replace the
        // "no runs yet" message in the status line.
        if (!runs_.empty()) {
            for (BoardDrift& board : Open().BoardDrifts()) boards_.push_back({std::move(board.board), board.drift});
        }
    } catch (const HistoryError& error) {
        ShowProblem(error);
    }
    // Each load goes back to drift, largest first. The ShowBoard(0) below relies on it to show the
    // fastest drifting board.
    boardSortColumn_ = 3;
    boardSortDescending_ = true;
    FillBoardList();
    // The board whose clock drifts most.
    if (!boards_.empty()) ShowBoard(0);
}

void HistoryFrame::OnBoardColumn(wxDataViewEvent& event) {
    // The list sorts itself, by the drift's size for the drift column.
    SortBoards(event.GetColumn());
}

// A second click on the same column reverses it; a new column starts ascending, except drift,
// which starts with the largest. From the initial order, clicking column 1 gives names ascending,
// clicking it again descending, and column 3 then gives drift descending.
void HistoryFrame::SortBoards(int column) {
    if (column < 0 || column > 3) return;
    boardSortDescending_ = column == boardSortColumn_ ? !boardSortDescending_ : column == 3;
    boardSortColumn_ = column;
    FillBoardList();
}

// Sorts boards_ itself, not just the texts, to keep row and index equal. Any remembered index then
// points at another board, so the shown board, its history, plot and export are all reset.
void HistoryFrame::FillBoardList() {
    const int column = boardSortColumn_;
    const bool descending = boardSortDescending_;
    std::stable_sort(boards_.begin(), boards_.end(), [&](const BoardRow& a, const BoardRow& b) {
        if (column == 3) {
            // Boards without a drift figure stay at the end either way.
            if (!a.drift || !b.drift) return a.drift.has_value() && !b.drift.has_value();
            // Sizes are compared without their sign: a clock losing 3 seconds a day ranks above
            // one gaining 2.
            const double x = std::fabs(a.drift->perDay), y = std::fabs(b.drift->perDay);
            return descending ? x > y : x < y;
        }
        const std::string& x = column == 0 ? a.board.group : column == 1 ? a.board.name : a.board.ip;
        const std::string& y = column == 0 ? b.board.group : column == 1 ? b.board.name : b.board.ip;
        const int order = FromRecord(x).CmpNoCase(FromRecord(y));
        // Equal texts must compare false in both directions, as std::stable_sort needs a strict
        // order; negating the ascending result would break that. Ties keep the order of the
        // previous sort.
        return descending ? order > 0 : order < 0;
    });
    std::vector<std::vector<wxString>> rows;
    rows.reserve(boards_.size());
    for (const BoardRow& row : boards_) {
        rows.push_back({FromRecord(row.board.group), FromRecord(row.board.name), FromRecord(row.board.ip),
                        FromUtf8(DriftText(row.drift))});
    }
    boardList->SetRows(std::move(rows));
    shownBoard_ = -1;
    boardRuns->SetRows({});
    boardHistory_.clear();
    plot->SetHistory(boardHistory_);
    driftLabel->SetLabel(boards_.empty() ? wxString() : FromUtf8("Выберите узел"));
    // The label's height changes with its text, so the page is laid out again to move the plot and
    // the table below it.
    driftLabel->GetParent()->Layout();
    exportBoard->Disable();
}

void HistoryFrame::OnBoardSelected(wxDataViewEvent&) {
    ShowBoard(boardList->Selected());
}

// Works as ShowRun does, but also keeps the entries read in boardHistory_, which ExportBoardCsv
// writes together with the board at shownBoard_. The two must change together.
void HistoryFrame::ShowBoard(long row) {
    if (row < 0 || row >= static_cast<long>(boards_.size())) return;
    if (boardList->Selected() != row) boardList->SelectOnly(row);
    if (row == shownBoard_) return;
    shownBoard_ = row;
    const BoardRow& board = boards_[static_cast<std::size_t>(row)];
    try {
        boardHistory_ = Open().BoardHistory(board.board.id);
    } catch (const HistoryError& error) {
        // Otherwise the plot, the table and the export would show the previous board's history
        // under this board's name.
        boardHistory_.clear();
        ShowProblem(error);
    }
    plot->SetHistory(boardHistory_);
    std::vector<std::vector<wxString>> rows;
    rows.reserve(boardHistory_.size());
    // Walked from the back: the plot takes the entries in their stored order, while the table
    // starts with the last one.
    for (auto entry = boardHistory_.rbegin(); entry != boardHistory_.rend(); ++entry) {
        rows.push_back({FromUtf8(DateTimeText(entry->runStarted)), FromUtf8(RunKindText(entry->kind)),
                        entry->sync ? FromUtf8(OutcomeText(*entry->sync)) : wxString(),
                        entry->check ? FromUtf8(OutcomeText(*entry->check)) : wxString(), FromUtf8(DifferenceText(entry->check))});
    }
    boardRuns->SetRows(std::move(rows));
    driftLabel->SetLabel(FromRecord(board.board.group) + " / " + FromRecord(board.board.name) + "\n" +
                         FromUtf8(DriftDescription(board.drift)));
    driftLabel->GetParent()->Layout();
    exportBoard->Enable();
}

// Binary mode keeps the line ends of `csv` as they are. The stream is closed before it is tested
// because buffered text may fail to reach the disk only then; a failed open shows in the same
// test.
bool HistoryFrame::WriteCsv(const wxString& path, const std::string& csv) {
    std::ofstream out(PathOf(ToPath(path)), std::ios::binary | std::ios::trunc);
    out << csv;
    out.close();
    if (out) return true;
    wxMessageBox(FromUtf8("Не удалось записать файл:\n") + path, FromUtf8("Ошибка"), wxOK | wxCENTRE | wxICON_ERROR, this);
    return false;
}

// Reads the boards again, since ShowRun keeps just their cell texts; they are written in the
// store's order, not failures first. A failed read goes to the status line, a failed write to a
// message box.
bool HistoryFrame::ExportRunCsv(const wxString& path) {
    if (shownRun_ < 0) return false;
    const RunSummary& run = runs_[static_cast<std::size_t>(shownRun_)];
    std::vector<BoardRunRecord> boards;
    try {
        boards = Open().RunBoards(run.id);
    } catch (const HistoryError& error) {
        ShowProblem(error);
        return false;
    }
    return WriteCsv(path, RunCsv(run, boards));
}

bool HistoryFrame::ExportBoardCsv(const wxString& path) {
    if (shownBoard_ < 0) return false;
    return WriteCsv(path, BoardCsv(boards_[static_cast<std::size_t>(shownBoard_)].board, boardHistory_));
}

void HistoryFrame::OnExportRun(wxCommandEvent&) {
    if (shownRun_ < 0) return;
    wxFileDialog dialog(this, FromUtf8("Экспорт CSV"), wxEmptyString,
                        FromUtf8(RunCsvFileName(runs_[static_cast<std::size_t>(shownRun_)])), FromUtf8("CSV (*.csv)|*.csv"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK) ExportRunCsv(dialog.GetPath());
}

void HistoryFrame::OnExportBoard(wxCommandEvent&) {
    if (shownBoard_ < 0) return;
    wxFileDialog dialog(this, FromUtf8("Экспорт CSV"), wxEmptyString,
                        FromUtf8(BoardCsvFileName(boards_[static_cast<std::size_t>(shownBoard_)].board)), FromUtf8("CSV (*.csv)|*.csv"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK) ExportBoardCsv(dialog.GetPath());
}

// Loads once per Reload, like ShowBoards, and skips the file when there are no runs. The result is
// kept in visits_, so the export writes what the table shows without reading again.
void HistoryFrame::ShowVisits() {
    if (visitsLoaded_) return;
    visitsLoaded_ = true;
    visits_.clear();
    try {
        if (!runs_.empty()) {
            HistoryStore store = Open();
            visits_ = BoardsNeedingVisit(store, visitRules_);
        }
    } catch (const HistoryError& error) {
        ShowProblem(error);
    }
    std::vector<std::vector<wxString>> rows;
    rows.reserve(visits_.size());
    for (const BoardVisit& visit : visits_) {
        rows.push_back({FromRecord(visit.board.group), FromRecord(visit.board.name), FromRecord(visit.board.ip),
                        FromUtf8(VisitReasonText(visit)), FromUtf8(VisitEvidenceText(visit))});
    }
    visitList->SetRows(std::move(rows));
    // Off for an empty result and after a failed read, so OnExportVisits needs no check of its
    // own.
    exportVisits->Enable(!visits_.empty());
}

bool HistoryFrame::ExportVisitsCsv(const wxString& path) {
    return WriteCsv(path, VisitsCsv(visits_));
}

void HistoryFrame::OnExportVisits(wxCommandEvent&) {
    wxFileDialog dialog(this, FromUtf8("Экспорт CSV"), wxEmptyString, FromUtf8(kVisitsCsvFileName),
                        FromUtf8("CSV (*.csv)|*.csv"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() == wxID_OK) ExportVisitsCsv(dialog.GetPath());
}
