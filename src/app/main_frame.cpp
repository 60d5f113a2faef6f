/*
 * Builds the main window and carries out its commands: checks and syncs of the ticked boards, map
 * import, the daily task, the settings and the history. A run takes its boards from the tree and
 * the run lock from the data directory, goes through the functions WindowRunFront supplies, and
 * RunTicked then puts results and trouble marks back into the tree and saves it. The tree, the
 * node file behind it and the log pane are shared by nearly all commands, so a command that
 * changes the tree saves it afterwards. The settings file is read afresh where a setting is
 * needed, and changes made here go to that file first where the clock's tip depends on them.
 * RunUnattended is the daily task's way through the same run, with an exit status in place of
 * dialogs about the node list.
 */
#include "app/main_frame.h"

#include "app/board_trouble.h"
#include "app/error_policy.h"
#include "app/first_layout.h"
#include "app/help_window.h"
#include "app/log_pane.h"
#include "app/program_module.h"
#include "app/reference_dialog.h"
#include "app/run_settings.h"
#include "app/single_copy.h"
#include "gui/record_text.h"
#include "history/history_frame.h"
#include "history/history_store.h"
#include "history/history_text.h"
#include "nodetree/add_node_dlg.h"
#include "nodetree/find_bar.h"
#include "nodetree/tree_group_list.h"
#include "operations/run_dialogs.h"
#include "operations/run_sequence.h"
#include "schedule/scheduled_task.h"
#include "schedule/task_dialog.h"
#include "settings/settings.h"
#include "store/cp1251.h"
#include "store/file_error.h"
#include "store/map_import.h"
#include "store/node_file.h"
#include "store/program_directory.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/utils.h>
#include <wx/spinctrl.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {


// A label sized for the widest of `texts` in its own font, measured by the toolkit's font rather
// than asked of the label: under a window manager GTK may answer the label's size before the
// label's own font has reached it, and a label sized for the normal font cut the clock short.
void SizeLabelFor(wxStaticText* label, const std::vector<wxString>& texts) {
    // Width and height grow separately from 0 by 0, so the result may take its width from one text
    // and its height from another. An empty `texts` leaves a size of 0 by 0.
    wxSize size;
    for (const wxString& text : texts) {
        const wxSize extent = label->GetTextExtent(text);
        size.x = std::max(size.x, extent.x);
        size.y = std::max(size.y, extent.y);
    }
    // The minimum size is what the sizer keeps to when it lays out the row. The labels are made
    // with wxST_NO_AUTORESIZE, so a later SetLabel does not mend a size that is too small.
    label->SetMinSize(size);
    label->SetSize(size);
}

// Every clock text's width: the time with each digit in every place.
std::vector<wxString> ClockTexts() {
    std::vector<wxString> texts;
    // Ten texts, from 00:00:00 to 99:99:99. Most are no real time, but in a font whose digits
    // differ in width one of them is made of the widest digit alone, and a real time such as
    // 12:47:05 needs no more room than that.
    for (char digit = '0'; digit <= '9'; ++digit) texts.push_back(wxString::Format("%c%c:%c%c:%c%c", digit, digit, digit, digit, digit, digit));
    return texts;
}

}  // namespace

// The controls are children of this frame, which deletes them, and the menus pass to the menu bar
// and the sizers to their parent sizer or the frame. The raw pointers kept here are therefore
// never deleted by hand. The order of creation matters where one part uses another: labels before
// their tip, tree before find bar, pane before stream.
MainFrame::MainFrame() : wxFrame(nullptr, wxID_ANY, "Horolan"), clockTimer_(this, wxID_ANY) {
    // Width 0 leaves the width to the font, so only the height of 36 pixels is asked for.
    wxFont clockFont(wxSize(0, 36), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);

    auto* menuBar = new wxMenuBar;
    auto* fileMenu = new wxMenu;
    fileMenu->Append(kMenuImportMap, FromUtf8("&Импорт карты Wardex"));
    fileMenu->Append(kMenuHistory, FromUtf8("&История запусков…"));
    auto* settingsMenu = new wxMenu;
    settingsMenu->Append(kMenuSetAutoStart, FromUtf8("&Установить время автоматического запуска"));
    settingsMenu->Append(kMenuReferenceServers, FromUtf8("Серверы &времени…"));
    settingsMenu->Append(kMenuResetSettings, FromUtf8("&Сбросить настройки"));
    auto* helpMenu = new wxMenu;
    helpMenu->Append(kMenuAbout, FromUtf8("&О программе"));
    helpMenu->Append(kMenuHelp, FromUtf8("&Справка"));
    menuBar->Append(fileMenu, FromUtf8("&Файл"));
    menuBar->Append(NodesMenu(), FromUtf8("&Узлы"));
    menuBar->Append(settingsMenu, FromUtf8("&Настройки"));
    menuBar->Append(helpMenu, FromUtf8("&Помощь"));
    SetMenuBar(menuBar);
    Bind(wxEVT_MENU, &MainFrame::OnImportMap, this, kMenuImportMap);
    Bind(wxEVT_MENU, &MainFrame::OnSetAutoStart, this, kMenuSetAutoStart);
    Bind(wxEVT_MENU, &MainFrame::OnResetSettings, this, kMenuResetSettings);
    Bind(wxEVT_MENU, &MainFrame::OnReferenceServers, this, kMenuReferenceServers);
    Bind(wxEVT_MENU, &MainFrame::OnAbout, this, kMenuAbout);
    Bind(wxEVT_MENU, &MainFrame::OnHelp, this, kMenuHelp);
    Bind(wxEVT_MENU, &MainFrame::OnHistory, this, kMenuHistory);

    auto* mainSizer = new wxBoxSizer(wxVERTICAL);
    auto* clockRow = new wxBoxSizer(wxHORIZONTAL);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);

    // Without wxST_NO_AUTORESIZE each tick's SetLabel would resize the clock to its new text; with
    // it the size set by SizeLabelFor stays.
    const long labelStyle = wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE;
    auto* caption = new wxStaticText(this, wxID_ANY, FromUtf8("Системное время: "), wxDefaultPosition, wxDefaultSize,
                                     labelStyle);
    timeLabel = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, labelStyle);

    // The timer has this frame as its owner, so its ticks arrive here as events, told apart from
    // other timers' by the id.
    Bind(wxEVT_TIMER, &MainFrame::OnTimer, this, clockTimer_.GetId());
    // The fonts are set before SizeLabelFor runs, because it measures with the label's own font.
    caption->SetFont(clockFont);
    timeLabel->SetFont(clockFont);
    // UpdateClockTip writes to clockCaption_ and timeLabel, so both must be set before it is
    // called.
    clockCaption_ = caption;
    UpdateClockTip();
    UpdateSystemTime();
    SizeLabelFor(caption, {caption->GetLabel()});
    SizeLabelFor(timeLabel, ClockTexts());
    // The ticks come about a second apart but are not aligned to the start of a second.
    // UpdateSystemTime reads the clock anew each time, so a late tick does not add up to a wrong
    // time.
    clockTimer_.Start(1000);

    btnSync = new wxButton(this, wxID_ANY, FromUtf8("Синхронизировать"), wxDefaultPosition, wxSize(200, 25));
    btnCheck = new wxButton(this, wxID_ANY, FromUtf8("Проверить"), wxDefaultPosition, wxSize(200, 25));
    btnSync->Bind(wxEVT_BUTTON, &MainFrame::OnSync, this);
    btnCheck->Bind(wxEVT_BUTTON, &MainFrame::OnCheck, this);

    clockRow->Add(caption, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    clockRow->Add(timeLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    buttonRow->Add(btnCheck, 0, wxALL, 10);
    buttonRow->Add(btnSync, 0, wxALL, 10);
    mainSizer->Add(clockRow, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    mainSizer->Add(buttonRow, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    tree = new treeGroupList(this);
    tree->Bind(wxEVT_TREELIST_ITEM_ACTIVATED, &MainFrame::OnTreeItemActivated, this);
    // Above the tree while open; closed, it takes no room.
    findBar = new FindBar(this, *tree);
    // The function reads findBar when the user types, not now, and it is installed only after
    // findBar has been set.
    tree->SendTypingTo([this](const wxString& typed) { findBar->Open(typed); });
    mainSizer->Add(findBar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    mainSizer->Add(tree, 1, wxEXPAND | wxALL, 10);

    btnAddNodes = new wxButton(this, wxID_ANY, FromUtf8("Добавить узлы"));
    btnAddNodes->Bind(wxEVT_BUTTON, &MainFrame::OnAddNodes, this);
    mainSizer->Add(btnAddNodes, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    logText = new LogPane(this);
    mainSizer->Add(logText, 1, wxEXPAND | wxALL, 10);
    // The stream's functions hold a reference to the pane, so the stream is made after the pane
    // and must end before it.
    logStream_ = std::make_unique<LogPaneStream>(*logText);

    SetSizer(mainSizer);
    GiveFirstLayoutRoom(*this);
}

// Called by the constructor while it fills the menu bar, which then owns the returned menu. The
// handlers are bound to the frame, where menu commands arrive. The part of a label after the tab
// is its shortcut, so Ctrl+F and Ctrl+T work with the menu closed.
wxMenu* MainFrame::NodesMenu() {
    auto* menu = new wxMenu;
    menu->Append(kMenuFind, FromUtf8("Найти…\tCtrl+F"));
    menu->Append(kMenuTickTroubled, FromUtf8("Отметить проблемные"));
    menu->AppendSeparator();
    menu->Append(kMenuPreciseCheck, FromUtf8("&Точная проверка\tCtrl+T"),
                 FromUtf8("Измерить разницу часов отмеченных узлов до миллисекунд"));
    Bind(wxEVT_MENU, &MainFrame::OnFind, this, kMenuFind);
    Bind(wxEVT_MENU, &MainFrame::OnTickTroubled, this, kMenuTickTroubled);
    Bind(wxEVT_MENU, &MainFrame::OnPreciseCheck, this, kMenuPreciseCheck);
    return menu;
}

// The child windows are destroyed by the base class after this body, so the timer stops and the
// log stream goes while the label and the pane they use still exist.
MainFrame::~MainFrame() {
    clockTimer_.Stop();
    logStream_.reset();
}

void MainFrame::UpdateSystemTime() {
    // The 24-hour form under every locale, as the program's other times.
    timeLabel->SetLabel(wxDateTime::Now().Format("%H:%M:%S"));
}

void MainFrame::OnTimer(wxTimerEvent&) {
    UpdateSystemTime();
}

// A settings file without a start time leaves the present value as it is. Other settings, such as
// the time servers, are not kept here but read from the file at each use.
void MainFrame::LoadSettings() {
    autoStartTime = ReadSettings(SettingsFilePath()).startTime.value_or(autoStartTime);
}

// Sees that there is a node list before a run or a scheduled task, trying in turn the groups
// already loaded, the node file once more if it could not be read, and a map the user picks. Both
// callers stop on false.
bool MainFrame::EnsureNodeList() {
    if (!tree->nodes().groups.empty()) return true;
    if (tree->unreadableNodeFile()) {
        // Perhaps readable by now; a map imported over it would replace boards never seen.
        tree->FillFromFile();
        if (!tree->nodes().groups.empty()) return true;
        // A file that can be read now but holds no groups falls through to the import, as an empty
        // list does.
        if (tree->unreadableNodeFile()) {
            ShowNodeFileNotSaved(*tree->unreadableNodeFile());
            return false;
        }
    }
    wxMessageDialog prompt(this, FromUtf8("Выберите файл с конфигурацией!"), FromUtf8("Конфигурация"), wxOK | wxCENTRE);
    prompt.ShowModal();
    return ImportMap();
}

// Returns false only when the file dialog was cancelled. Errors of the import are shown here, not
// passed to the caller.
bool MainFrame::ImportMap() {
    wxFileDialog dialog(this, wxGetTranslation(FromUtf8("Выберите файл конфигурации")), FromPath(ThisProgramFiles().mapFolder),
                        wxEmptyString, FromUtf8("INI файлы (*.ini)|*.ini"), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return false;
    mapFilePath = dialog.GetPath();
    try {
        ImportMapFile(
            ToPath(mapFilePath), NodeFilePath(),
            [] {
                wxMessageBox(FromUtf8("В конфигурации было несколько узлов с одинаковым IP. В программе был сохранен "
                               "только первый."),
                             "Message", wxOK | wxCENTRE);
            },
            MapTextFromUtf8ThroughModule);
    } catch (const FileError& error) {
        ShowNodeFileError(error);
    }
    // The import works on the node file, not on the tree, so the tree is filled from that file
    // again. This also happens after an error has been shown.
    tree->FillFromFile();
    return true;
}

void MainFrame::OnImportMap(wxCommandEvent&) {
    ImportMap();
}

void MainFrame::OnCheck(wxCommandEvent&) {
    RunTicked(RunKind::Check);
}

void MainFrame::OnPreciseCheck(wxCommandEvent&) {
    RunTicked(RunKind::PreciseCheck);
}

void MainFrame::OnSync(wxCommandEvent&) {
    RunTicked(RunKind::Sync);
}

// Bundles what RunBoards needs from this window. The settings are read once and copied into the
// functions, so the passes of one run all see the same values even if the file changes meanwhile.
// The reference is shared by the passes, and each asks it for its clock only when it starts. The
// functions hold `this`, so the front must not outlive the window.
RunFront MainFrame::WindowRunFront() {
    const Settings settings = ReadSettings(SettingsFilePath());
    const std::shared_ptr<RunReference> reference = ProgramRunReference(
        settings, [this](const std::string& problem) { return AskSetToComputerClock(this, problem); });
    // The fields are filled by position: check, sync, summary, history path, precise check,
    // measuring before a sync, metrics, reference. Check and precise check have the same
    // signature, so swapping them would still compile.
    return RunFront{
        [this, settings, reference](NodeList& list, std::ostream& log, BoardOutcomes* outcomes) {
            // Told before the first board is asked, so that remarks on the settings stand above
            // the boards' lines in the log.
            settingsProblems_.Tell(settings, log);
            CheckNodes(log, this, list, settings.parallel, outcomes, reference->Clock());
        },
        [this, settings, reference](const NodeList& list, std::ostream& log, BoardOutcomes* outcomes) {
            settingsProblems_.Tell(settings, log);
            return SyncNodes(log, this, list, settings.parallel, outcomes, reference->Clock());
        },
        [this](const SyncCounts& counts, std::ostream&) { ShowSyncSummary(counts.tried, counts.set); },
        HistoryFilePath(),
        [this, settings, reference](NodeList& list, std::ostream& log, BoardOutcomes* outcomes) {
            settingsProblems_.Tell(settings, log);
            PreciseCheckNodes(log, this, list, settings.parallel, outcomes, reference->Clock());
        },
        settings.measureBeforeSync,
        MetricsOf(settings),
        reference,
    };
}

// The path of the three run commands: make sure of a list, take the lock, run, put results and
// marks into the tree, save. A run that ends early goes through the same steps, so what it found
// out is not lost.
void MainFrame::RunTicked(RunKind kind) {
    if (!EnsureNodeList()) return;
    // Two copies never talk to one board at once: the daily task's run goes first.
    const std::unique_ptr<RunLock> lock = RunLock::TryTake(DataDirectory());
    // The user is asked to try again rather than made to wait, unlike in RunUnattended. Once
    // taken, the lock is held until this function returns, so it covers the merge and SaveTree as
    // well as the run.
    if (!lock) {
        wxMessageBox(FromUtf8("Другая копия программы (ежедневная задача) сейчас опрашивает узлы этого списка. "
                              "Повторите команду, когда она закончит."),
                     FromUtf8("Узлы заняты"), wxOK | wxCENTRE);
        return;
    }
    // Every board ticked: the run works on the tree's own list, a copy of thousands of boards
    // would set the program's peak of memory.
    NodeList copy;
    // From here `list` points either to the tree's own list or to `copy`, and the comparison with
    // &copy below relies on that. With 2 of 5 boards ticked, the run works on a copy of those 2,
    // and their results have to be merged back.
    NodeList* list = tree->WholeListForRun();
    if (!list) {
        copy = tree->CollectChecked();
        list = &copy;
    }
    // An optional, because the redirection cannot be copied and must last beyond the `if`: it
    // stays until the function returns. The two kinds of check leave std::cout alone.
    std::optional<ScopedStdoutToPane> redirect;
    if (kind == RunKind::Sync) redirect.emplace(*logText);
    // The passes' outcomes, kept for the tree's marks of the boards in trouble.
    RunOutcomes outcomes;
    // Holds the error's text until the results are in the tree and saved; telling it from the
    // catch block would put the message before that work.
    std::optional<std::string> failure;
    try {
        RunBoards(kind, *list, Log(), WindowRunFront(), &outcomes);
    } catch (const RunEnded& error) {
        // Recorded and logged by the run; the results it had are kept as a finished run's are.
        failure = error.what();
    }
    // A run that ended early is in the history too, so an open history window reloads in both
    // cases.
    HistoryChanged();
    {
        // The run's list and outcomes are handed over and freed before the marks are kept and the
        // node file is written: with thousands of boards, all of them at once would set the
        // program's peak of memory.
        const auto places = list == &copy ? tree->MergeResults(std::move(copy)) : tree->WholeListRunPlaces();
        // `outcomes` and possibly `copy` are moved from by now, and `list` may still point to that
        // copy, so none of them is to be read below. `places` and `troubles` come from the same
        // run and are handed on together.
        const auto troubles = RunTroubles(std::move(outcomes));
        tree->TakeTroubles(places, troubles);
    }
    // Both ways of running meet here: results merged from a copy and results the run wrote
    // straight into the tree's list.
    tree->ShowResults();
    SaveTree();
    if (failure) ReportProgramError(*failure, true, Log(), true);
}

void MainFrame::OnFind(wxCommandEvent&) {
    findBar->Open();
}

void MainFrame::OnTickTroubled(wxCommandEvent&) {
    // The daily task may have run since the window opened.
    MarkTroublesFromHistory();
    const int ticked = tree->TickTroubled();
    // The flush, here and at the other log lines, has the pane show the text now instead of at its
    // next catch-up.
    Log() << Cp1251("Отмечено проблемных узлов: ") << ticked << "\n" << std::flush;
}

void MainFrame::ShowSyncSummary(int tried, int set) {
    // The text is in the log's encoding: FromRecord converts it for the notification, while the
    // log takes it as it is. Literals follow the same split, FromUtf8 for the toolkit and Cp1251
    // for the log.
    const std::string text = SyncSummaryText(SyncCounts{tried, set});
    wxNotificationMessage notification(FromUtf8("Синхронизация узлов"), FromRecord(text), this);
    // Without a notification service the result would be lost unseen: keep it in the log.
    if (!notification.Show()) Log() << text << "\n" << std::flush;
}

// The daily task's run inside a window; the value returned is the exit status. An unreadable node
// file or a lock that does not come free ends it through FailUnattendedRun, which is given the
// log, the history path and the metrics settings. The results stay in the local list: unlike
// RunTicked, this neither merges them into the tree nor saves the node file.
int MainFrame::RunUnattended() {
    if (tree->unreadableNodeFile())
        return FailUnattendedRun(UnreadableNodeFileLine(*tree->unreadableNodeFile()), Log(), HistoryFilePath(),
                                 MetricsOf(ReadSettings(SettingsFilePath())));
    const std::unique_ptr<RunLock> lock = TakeRunLockForUnattendedRun(DataDirectory(), Log(), [] {
        // One round of waiting for the other run. The pause of 200 ms limits the wait to about
        // five rounds a second, and wxYield lets the window handle its events, so the clock goes
        // on and the window is repainted.
        wxMilliSleep(200);
        wxYield();
    });
    if (!lock)
        return FailUnattendedRun(OtherRunNotEndedLine(), Log(), HistoryFilePath(), MetricsOf(ReadSettings(SettingsFilePath())));
    // The task covers the whole list whatever was ticked before, so everything from the root down
    // is ticked before the boards are collected.
    tree->CheckItemRecursively(tree->GetRootItem(), wxCHK_CHECKED);
    NodeList list = tree->CollectChecked();
    ScopedStdoutToPane redirect(*logText);
    try {
        return UnattendedExitStatus(RunBoards(RunKind::Unattended, list, Log(), WindowRunFront()), list);
    } catch (const RunEnded& error) {
        return ReportProgramError(error.what(), true, Log(), false);  // logged and recorded by the run
    }
}

// Takes over the claim and keeps it as long as the window lives, since Serve is given this window.
// A null claim is accepted and merely replaces the one held before.
void MainFrame::KeepWindowClaim(std::unique_ptr<WindowClaim> claim) {
    windowClaim_ = std::move(claim);
    if (windowClaim_) windowClaim_->Serve(*this);
}

void MainFrame::ReportUnreadableNodeFile() {
    if (tree->unreadableNodeFile()) Log() << UnreadableNodeFileLine(*tree->unreadableNodeFile()) << std::flush;
}

void MainFrame::ReportLastUnattendedRun() {
    std::optional<RunSummary> last;
    try {
        HistoryStore history(HistoryFilePath(), HistoryStore::Mode::ReadOnly);
        last = history.UnsettledUnattendedRun();
    } catch (const HistoryError&) {
        return;  // no history yet, or none readable: nothing to report at start
    }
    // `last` is empty when the history has no such run. The notice is asked for all the same, and
    // an empty text means that nothing is logged.
    const std::string notice = LastUnattendedRunNotice(last);
    if (!notice.empty()) Log() << notice << std::flush;
}

void MainFrame::MarkTroublesFromHistory() {
    // Filled inside the try and used after it: the history is closed before the tree is touched,
    // and an error leaves the present marks alone.
    std::vector<MarkedBoard> marks;
    try {
        HistoryStore history(HistoryFilePath(), HistoryStore::Mode::ReadOnly);
        marks = LatestTroubles(history.LatestResults());
    } catch (const HistoryError&) {
        return;  // no history yet, or none readable: the marks of this window's runs stand
    }
    tree->ReplaceTroubles(marks);
}

// Later commands bring up the window already made instead of building a second one. The visit
// rules are taken from the settings when it is made, not each time it is shown.
void MainFrame::OnHistory(wxCommandEvent&) {
    if (!historyFrame) {
        historyFrame = new HistoryFrame(this, HistoryFilePath(), VisitRulesOfThisUser(ReadSettings(SettingsFilePath())));
        historyFrame->CentreOnParent();
    }
    historyFrame->Show();
    historyFrame->Raise();
}

// Does nothing until the history window has been made, as a new one is given the history file's
// path itself.
void MainFrame::HistoryChanged() {
    if (historyFrame) historyFrame->Reload();
}

void MainFrame::OnAddNodes(wxCommandEvent&) {
    AddNodeDlg dialog(this);
    if (dialog.ShowModal() != wxID_OK) return;
    NodeParams node;
    if (!dialog.GetNode(node)) return;
    // This test asks for the address, the name and the login alone; it does not look at the node's
    // other fields.
    if (node.ip.empty() || node.name.empty() || node.login.empty()) {
        wxMessageBox(FromUtf8("Одно из полей не заполненно!"), FromUtf8("Внимание!"), wxOK | wxCENTRE);
        return;
    }
    tree->AddNode(node);
    SaveTree();
}

void MainFrame::OnTreeItemActivated(wxTreeListEvent& event) {
    // The activation is consumed for every row, so a double click never folds a group.
    const auto* boardData = dynamic_cast<treeNodeData<NodeParams>*>(tree->GetItemData(event.GetItem()));
    // A group's row carries no NodeParams, so the cast gives null and no question is asked.
    if (!boardData) return;
    // The Enter that opened the question must not answer it: "Отмена" is the default.
    wxMessageDialog question(this, FromUtf8("Удалить узел?"), FromUtf8("Удаление узла"),
                             wxOK | wxCANCEL | wxCANCEL_DEFAULT);
    if (question.ShowModal() != wxID_OK) return;
    // boardData is the row's own data, owned by the tree, so it must not be used once the node has
    // been removed.
    tree->RemoveNode(boardData->value);
    SaveTree();
}

// The dialog has three ways out: OK sets the task and its time, "No" removes both, and any other
// answer changes nothing.
void MainFrame::OnSetAutoStart(wxCommandEvent&) {
    TaskDialog dialog(this, autoStartTime);
    const int result = dialog.ShowModal();
    if (result == wxID_OK) {
        std::string chosenTime;
        // The time is stored as fixed 24-hour text whatever the locale: five past seven in the
        // evening becomes 19:05:00.
        ToRecord(dialog.timePicker->GetValue().Format("%H:%M:%S"), chosenTime);
        taskDays = dialog.daysSpin->GetValue();
        ScopedStdoutToPane redirect(*logText);
        if (taskDays < 1) {
            // The scheduler cannot run a task every 0 days; refuse before anything is replaced.
            Log() << Cp1251("Интервал запуска должен быть не меньше 1 дня: задача и настройки не изменены\n")
                  << std::flush;
            return;
        }
        // Comes before the first change, so a cancelled import leaves the earlier start time, task
        // and setting in place.
        if (!EnsureNodeList()) return;
        autoStartTime = chosenTime;
        const std::string failure = RegisterScheduledTask(autoStartTime, taskDays);
        if (!failure.empty()) Log() << failure << std::flush;
        try {
            WriteSetting(kStartTimeKey, autoStartTime);
        } catch (const FileError& error) {
            ShowFileError(error);
        }
    } else if (result == wxID_NO) {
        // The file is changed first: if that fails, the return leaves the window's start time and
        // the scheduled task as they were, in step with the setting still in the file.
        try {
            WriteSetting(kStartTimeKey, "");
        } catch (const FileError& error) {
            ShowFileError(error);
            return;
        }
        autoStartTime.clear();
        DeleteScheduledTask();
    }
}

void MainFrame::OnResetSettings(wxCommandEvent&) {
    wxMessageDialog confirm(this, FromUtf8("Действительно сбросить настройки?"), FromUtf8("Сброс настроек"), wxOK | wxCANCEL);
    if (confirm.ShowModal() != wxID_OK) return;
    // Asked before the file is removed, because afterwards there is no telling whether servers had
    // been set and the clock's tip has to change.
    const bool hadServers = !ReadSettings(SettingsFilePath()).ntpServers.empty();
    try {
        RemoveSettingsFile();
    } catch (const FileError& error) {
        ShowFileError(error);
        return;
    }
    Log() << Cp1251("Настройки сброшены\n") << std::flush;
    if (hadServers) {
        Log() << Cp1251("Серверы времени удалены вместе с настройками: узлы теперь устанавливаются по часам компьютера\n")
              << std::flush;
        UpdateClockTip();
    }
    // A separate question, as the task lives in the scheduler and outlasts the settings file.
    // Cancel here keeps the task and does not undo the reset.
    wxMessageDialog deleteTask(this, FromUtf8("Удалить задачу?"), FromUtf8("Сброс настроек"), wxOK | wxCANCEL);
    if (deleteTask.ShowModal() == wxID_OK) {
        autoStartTime.clear();
        DeleteScheduledTask();
        return;
    }
    // The task was kept, but its start time went with the settings file, so it is written back
    // from memory. Otherwise LoadSettings would find none at the next start.
    try {
        WriteSetting(kStartTimeKey, autoStartTime);
    } catch (const FileError& error) {
        ShowFileError(error);
    }
}

void MainFrame::OnReferenceServers(wxCommandEvent&) {
    ReferenceDialog dialog(this, ReadSettings(SettingsFilePath()).ntpServers);
    if (dialog.ShowModal() != wxID_OK) return;
    const std::string servers = dialog.Servers();
    try {
        WriteSetting(kNtpServersKey, servers);
    } catch (const FileError& error) {
        ShowFileError(error);
        return;
    }
    if (servers.empty())
        Log() << Cp1251("Серверы времени не заданы: узлы устанавливаются по часам компьютера\n") << std::flush;
    else
        Log() << Cp1251("Серверы времени: ") << servers << "\n" << std::flush;
    // UpdateClockTip picks its text from the file, so it must follow the write. After a failed
    // write the return above leaves the old tip, which still fits the file.
    UpdateClockTip();
}

// Says on both clock labels whether boards are set by this computer's clock or by the time
// servers. Whatever changes the servers in the settings file has to call this afterwards, as the
// reset and the server dialog do.
void MainFrame::UpdateClockTip() {
    const wxString tip = ReadSettings(SettingsFilePath()).ntpServers.empty()
                             ? FromUtf8("Часы этого компьютера. Серверы времени не заданы: узлы устанавливаются "
                                        "по этим часам.")
                             : FromUtf8("Часы этого компьютера, без поправки. Узлы устанавливаются по эталону — "
                                        "времени, о котором договорились серверы времени (Настройки → Серверы "
                                        "времени); поправку к этим часам каждый запуск пишет в журнал.");
    clockCaption_->SetToolTip(tip);
    timeLabel->SetToolTip(tip);
}

void MainFrame::OnAbout(wxCommandEvent&) {
    wxMessageDialog about(this, FromUtf8("Версия программы: ") + FromRecord(version), FromUtf8("О программе"), wxOK | wxCENTRE);
    about.ShowModal();
}

void MainFrame::OnHelp(wxCommandEvent&) {
    if (!OpenHelpWindow()) Log() << Cp1251("Не удалось открыть файл справки!\n") << std::flush;
}

// Called after each change to the tree's nodes or their results. False from SaveToFile is not a
// write error: the node file had become readable again, the tree was loaded from it, and the user
// is told that the last change was not saved. Errors end in a message here, so callers need not
// handle them.
void MainFrame::SaveTree() {
    try {
        if (!tree->SaveToFile()) {
            wxMessageBox(FromUtf8("Файл узлов снова читается: список узлов загружен из него.\n"
                                  "Последнее изменение не сохранено."),
                         FromUtf8("Внимание"), wxOK | wxCENTRE);
        }
    } catch (const FileError& error) {
        ShowNodeFileError(error);
    }
}

void MainFrame::ShowNodeFileError(const FileError& error) {
    // The node file's writer reads nothing but the node file, and that only to refuse it.
    if (error.operation() == "read")
        ShowNodeFileNotSaved(error);
    else
        ShowFileError(error);
}

// Explains that the list is not saved while its file cannot be read, since saving would lose the
// nodes in it. EnsureNodeList shows this before any import is offered, ShowNodeFileError after a
// save or import was refused.
void MainFrame::ShowNodeFileNotSaved(const FileError& error) {
    wxMessageBox(FromUtf8("Не удалось прочитать файл узлов:\n") + FromPath(error.path()) + "\n" +
                     FromPath(error.reason()) +
                     FromUtf8("\n\nСписок узлов не сохраняется, пока этот файл не читается: "
                              "иначе его узлы были бы потеряны."),
                 FromUtf8("Ошибка"), wxOK | wxCENTRE | wxICON_ERROR);
}

void MainFrame::ShowFileError(const FileError& error) {
    wxMessageBox(FromUtf8("Не удалось выполнить операцию с файлом (") + error.operation() + "):\n" +
                     FromPath(error.path()) + "\n" + FromPath(error.reason()),
                 FromUtf8("Ошибка"), wxOK | wxCENTRE | wxICON_ERROR);
}
