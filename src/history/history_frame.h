#pragma once
// The window "История запусков": the recorded runs, newest first, with a run's log and board
// outcomes (failures first); and the boards, sorted by how fast their clocks drift, with one
// board's clock difference plotted over time and its outcomes run by run; and the boards that
// need a visit, failing ones first, each with its evidence. The tables export to CSV. The window opens the history file only while it reads it: a run that finds the file
// damaged can set it aside while the window is open.

#include "history/board_visits.h"
#include "history/history_store.h"

#include <wx/bookctrl.h>
#include <wx/frame.h>
#include <wx/dataview.h>

#include <optional>
#include <string>
#include <vector>

class wxButton;
class wxNotebook;
class wxStaticText;
class wxTextCtrl;
class HistoryPlot;

// A table whose rows are texts held here and handed to the view on demand, so that large runs
// stay fast: a native list (GTK's tree view on Linux) whose rows and cells accessibility tools
// read, used by keyboard alone.
class TableView : public wxDataViewCtrl {
public:
    TableView(wxWindow* parent, const std::vector<std::pair<const char*, int>>& columns);
    void SetRows(std::vector<std::vector<wxString>> rows);
    const std::vector<wxString>& Row(long row) const { return rows_[static_cast<std::size_t>(row)]; }
    long Rows() const { return static_cast<long>(rows_.size()); }
    // Selects `row` alone and shows it.
    void SelectOnly(long row);
    // The selected row, or -1.
    long Selected() const;

private:
    class Model;
    // Each column as wide as its title and its longest text, the last one taking the rest.
    void FitColumns();

    std::vector<std::vector<wxString>> rows_;
    wxObjectDataPtr<Model> model_;
};

class HistoryFrame : public wxFrame {
public:
    HistoryFrame(wxWindow* parent, const std::string& historyPath, const VisitRules& visitRules = {});
    ~HistoryFrame() override;

    // Reads the run list again (after a run was recorded).
    void Reload();
    void ShowRun(long row);
    void ShowBoards();
    void ShowBoard(long row);
    // Sorts the board list by a column; the drift column sorts by its size, largest first.
    void SortBoards(int column);
    // Write the CSV file of the shown run or board; false (and a message box) on failure.
    bool ExportRunCsv(const wxString& path);
    bool ExportBoardCsv(const wxString& path);
    // The page of the boards that need a visit, read when it is first shown.
    void ShowVisits();
    bool ExportVisitsCsv(const wxString& path);

    wxNotebook* pages = nullptr;
    TableView* runList = nullptr;
    TableView* runBoards = nullptr;
    wxTextCtrl* runLog = nullptr;
    TableView* boardList = nullptr;
    TableView* boardRuns = nullptr;
    wxStaticText* driftLabel = nullptr;
    HistoryPlot* plot = nullptr;
    wxStaticText* status = nullptr;
    wxButton* exportRun = nullptr;
    wxButton* exportBoard = nullptr;
    TableView* visitList = nullptr;
    wxButton* exportVisits = nullptr;

private:
    struct BoardRow {
        BoardIdentity board;
        std::optional<Drift> drift;
    };

    // Opens the history for one reading. Throws HistoryError.
    HistoryStore Open() const;
    void OnRunSelected(wxDataViewEvent& event);
    void OnBoardSelected(wxDataViewEvent& event);
    void OnBoardColumn(wxDataViewEvent& event);
    void OnPageChanged(wxBookCtrlEvent& event);
    // Esc closes the window, as it closes a dialog.
    void OnKey(wxKeyEvent& event);
    void OnExportRun(wxCommandEvent& event);
    void OnExportBoard(wxCommandEvent& event);
    void OnExportVisits(wxCommandEvent& event);
    void ShowProblem(const HistoryError& error);
    bool WriteCsv(const wxString& path, const std::string& csv);
    void FillBoardList();

    std::string path_;
    std::vector<RunSummary> runs_;
    long shownRun_ = -1;
    std::vector<BoardRow> boards_;
    bool boardsLoaded_ = false;
    int boardSortColumn_ = 3;
    bool boardSortDescending_ = true;
    long shownBoard_ = -1;
    std::vector<BoardHistoryEntry> boardHistory_;
    VisitRules visitRules_;
    std::vector<BoardVisit> visits_;
    bool visitsLoaded_ = false;
};
