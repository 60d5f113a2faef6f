#pragma once
// The program's main window: clock, run buttons, the board tree, the add button and the log pane.

#include "app/run_settings.h"
#include "operations/run_sequence.h"
#include "version.h"

#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class wxButton;
class wxMenu;
class FindBar;
class LogPane;
class wxStaticText;
class wxTreeListEvent;
class treeGroupList;
class FileError;
class HistoryFrame;
class WindowClaim;

class MainFrame : public wxFrame {
public:
    MainFrame();
    ~MainFrame() override;

    // True when the tree holds at least one group; otherwise asks for a map file and imports it.
    bool EnsureNodeList();
    // The map import as the user starts it; false when the file dialog was cancelled.
    bool ImportMap();
    void LoadSettings();
    void UpdateSystemTime();
    // The run of the daily task: every board synchronised, the result notified. Returns the
    // exit status; a node file that could not be read fails the run before any board.
    int RunUnattended();
    void ShowSyncSummary(int tried, int set);
    // At an interactive start: when the last unattended run did not set every board, says so in
    // the log pane's first line, until a later run has set each board it left unset.
    void ReportLastUnattendedRun();
    // At an interactive start: a node file that could not be read is named in the log pane.
    void ReportUnreadableNodeFile();
    // Marks the boards whose latest result in the run history, whichever copy of the program
    // recorded it, left them in trouble. Without a readable history the marks stay as they are.
    void MarkTroublesFromHistory();
    // Holds the claim on the data folder's window while this window is open, and brings the
    // window to the front when a later start asks.
    void KeepWindowClaim(std::unique_ptr<WindowClaim> claim);

    void OnSync(wxCommandEvent& event);
    void OnCheck(wxCommandEvent& event);
    void OnAddNodes(wxCommandEvent& event);
    void OnTreeItemActivated(wxTreeListEvent& event);
    void OnSetAutoStart(wxCommandEvent& event);
    void OnResetSettings(wxCommandEvent& event);
    // The dialog "Серверы времени": the site's NTP servers, edited and measured.
    void OnReferenceServers(wxCommandEvent& event);
    // The clock's tooltip: which time it shows and what the boards are set to.
    void UpdateClockTip();
    void OnImportMap(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);
    void OnHistory(wxCommandEvent& event);
    void OnPreciseCheck(wxCommandEvent& event);
    // The find bar, opened with the focus in its field.
    void OnFind(wxCommandEvent& event);
    // Ticks the boards in trouble after their last run and says how many in the log pane.
    void OnTickTroubled(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    // The log pane as a narrow (Windows-1251) stream.
    std::ostream& Log() { return *logStream_; }

    wxButton* btnSync = nullptr;
    wxButton* btnCheck = nullptr;
    wxButton* btnAddNodes = nullptr;
    // The log pane: a list of its lines, which holds tens of thousands compactly.
    LogPane* logText = nullptr;
    wxStaticText* timeLabel = nullptr;
    wxStaticText* clockCaption_ = nullptr;
    treeGroupList* tree = nullptr;
    // Hidden until "Найти…" or typing in the tree opens it.
    FindBar* findBar = nullptr;
    // The window "История запусков" while it is open.
    wxWeakRef<HistoryFrame> historyFrame;
    wxString mapFilePath;
    std::int32_t taskDays = 0;
    std::string autoStartTime;
    std::string version = kVersion;

private:
    // The menu "&Узлы": commands over the boards of the tree.
    wxMenu* NodesMenu();
    // Collect the ticked boards, run, take the results back into the tree, show and save them.
    void RunTicked(RunKind kind);
    RunFront WindowRunFront();
    void SaveTree();
    void ShowFileError(const FileError& error);
    // A failed write of the node file; one that could not be read is named as such: the board
    // list is not written over it.
    void ShowNodeFileError(const FileError& error);
    void ShowNodeFileNotSaved(const FileError& error);
    void HistoryChanged();

    wxTimer clockTimer_;
    std::unique_ptr<std::ostream> logStream_;
    SettingsProblemLog settingsProblems_;
    std::unique_ptr<WindowClaim> windowClaim_;
};

enum MenuId {
    kMenuImportMap = 5050,
    kMenuSetAutoStart = 5051,
    kMenuAbout = 5052,
    kMenuHelp = 5053,
    kMenuResetSettings = 5055,
    kMenuHistory = 5056,
    kMenuFind = 5057,
    kMenuTickTroubled = 5058,
    kMenuPreciseCheck = 5059,
    kMenuReferenceServers = 5060,
};
