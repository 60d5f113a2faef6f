// The run history (needs a display for the window; scripts/bench runs it under Xvfb):
// recording one synchronisation of 10,000 boards; and, over a year of one check and one
// synchronisation a day for 1,000 boards and for 10,000, the file's size, opening the window
// "История запусков" to its run list shown, and loading plus drawing one board's year; at
// 10,000 boards also recording one more run into that year.

#include "bench_util.h"

#include "app/app.h"
#include "history/history_frame.h"
#include "history/history_plot.h"
#include "history/history_store.h"
#include "support/temp_dir.h"

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/init.h>

#include <filesystem>

namespace {

constexpr int kRepeats = 7;
// With two runs a day this gives the 730 runs that the printed rows quote.
constexpr int kYearDays = 365;

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Called inside the timed parts to count drawing, and after Destroy so that a queued deletion is
// finished before the next step.
void Settle() {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// A run over `site` as the program records it: each board's outcome and the log lines the
// board calls write. Every 50th board is unreachable; the clocks drift by the board's number.
RunRecord MakeRun(RunKind kind, std::int64_t started, const NodeList& site) {
    RunRecord run;
    run.kind = kind;
    run.started = started;
    const std::string loggedIn = Cp1251("Авторизация прошла успешно\n");
    const std::string unreachable = Cp1251("Блок недоступен\n\n");
    int number = 0;
    for (const GroupParams& group : site.groups) {
        run.log += Cp1251("Группа ") + group.name + "\n";
        for (const NodeParams& board : group.nodes) {
            // The number runs on across groups, so boards 50, 100, 150 and so on fail: 200 of
            // 10,000.
            const bool fails = ++number % 50 == 0;
            BoardResult result;
            // Failure is decided first; a reachable board then gets the outcome of its kind of
            // run, and anything that is not a check counts as a synchronisation.
            result.outcome = fails ? BoardOutcome::Unreachable
                                   : kind == RunKind::Check ? BoardOutcome::Checked : BoardOutcome::RtcWritten;
            // The run moves on by one second every 20 boards, so board 1,000 is read 50 s after
            // the start. An unreachable board gets no times at all.
            if (!fails) result.computerTime = started + number / 20;
            // Clocks are 0 to 16 s behind: board 16 lags by 16 s and board 17 by none. Only checks
            // carry a board time.
            if (kind == RunKind::Check && !fails) result.boardTime = result.computerTime - number % 17;
            // Both results start empty, and the next statement fills just the one that belongs to
            // this kind of run.
            BoardRunRecord record{group.name, board.name, board.ip, std::nullopt, std::nullopt};
            (kind == RunKind::Check ? record.check : record.sync) = result;
            run.boards.push_back(std::move(record));
            if (kind == RunKind::Check) {
                run.log += board.name + " " + board.ip + "\n" + (fails ? unreachable : loggedIn + "\n");
            } else {
                run.log += board.name + "\n" + (fails ? unreachable
                                                      : loggedIn + Cp1251("Время отправлено успешно\n") +
                                                            "{\"result\":\"ok\"}\n" + board.name + " " + board.ip +
                                                            "\n" + loggedIn + Cp1251("Запись в RTC прошла успешно!\n"));
                // Only synchronisations count tried and set boards; a check leaves both at their
                // initial values.
                ++run.tried;
                run.set += fails ? 0 : 1;
            }
        }
    }
    // The end follows the same pace as the boards' times: 10,000 boards give a run of 500 s.
    run.ended = started + number / 20;
    // One failed board is enough for status 1, so any site of 50 boards or more records 1 here.
    if (kind == RunKind::Unattended) run.exitStatus = run.set == run.tried ? 0 : 1;
    return run;
}

// Records `run` as the program does at a run's end (open, one transaction, close); returns the
// seconds it took and adds its CPU seconds to `cpu`.
double TimeRecording(const std::string& path, const RunRecord& run, std::vector<double>& cpu) {
    const auto begin = BenchClock::now();
    // Taken inside the wall-clock interval, so that the gap between the two figures shows time
    // spent waiting and not computing.
    const double cpuBegin = CpuSeconds();
    const std::string line = RecordRunInHistory(path, run);
    const double seconds = SecondsSince(begin);
    cpu.push_back(CpuSeconds() - cpuBegin);
    // An empty line means success. The test comes after both clocks have been read, so it adds
    // nothing to the figures.
    Require(line.empty(), "run recorded");
    return seconds;
}

void RecordLargeRun(const TempDir& dir) {
    const std::string path = dir / "record/history.db";
    std::filesystem::create_directories(dir / "record");
    const NodeList site = MakeSite(50, 200, SiteAddress);
    const std::int64_t start = 1'800'000'000;
    std::size_t logBytes = 0;
    std::vector<double> cpu;
    // The day counter lives in the lambda and carries over from call to call, so each run starts
    // 86,400 s after the one before. The run is built before TimeRecording starts its clock, which
    // keeps MakeRun out of the figure.
    const double figure = MedianOf(kRepeats, [&, day = 0]() mutable {
        const RunRecord run = MakeRun(RunKind::Unattended, start + 86400 * day++, site);
        logBytes = run.log.size();
        return TimeRecording(path, run, cpu);
    });
    PrintRow("Recording a synchronisation of 10,000 boards in the history", Ms(figure), figure, "<= 50 ms", 0.050,
             "open, one transaction, close; CPU " + Ms(Median(cpu)) + "; a log of " + Format("%.1f", logBytes / 1e6) +
                 " MB compressed; median of " + std::to_string(kRepeats) + ", the history growing run by run");
}

// A year of one check (09:00) and one unattended synchronisation (03:00) a day over `site`.
std::string WriteYear(const TempDir& dir, const std::string& folder, const NodeList& site) {
    const std::string path = dir / (folder + "/history.db");
    std::filesystem::create_directories(dir / folder);
    // Rounds down to midnight UTC: 1,780,000,000 is 73,600 s into its day, which gives
    // 1,779,926,400. The hours added below are therefore true times of day in UTC.
    const std::int64_t first = 1'780'000'000 - 1'780'000'000 % 86400;
    // One store stays open for the whole year and closes on return, so the caller measures the
    // file after the last write has ended.
    HistoryStore history(path, HistoryStore::Mode::ReadWrite);
    for (int day = 0; day < kYearDays; ++day) {
        // The 03:00 run goes in before the 09:00 one, which keeps the records in order of time.
        history.Record(MakeRun(RunKind::Unattended, first + day * 86400 + 3 * 3600, site));
        history.Record(MakeRun(RunKind::Check, first + day * 86400 + 9 * 3600, site));
    }
    return path;
}

// One size of site and the targets its year must meet.
struct YearSite {
    int groups;
    int boardsPerGroup;
    // Used only in the printed text, so it has to be kept equal to groups times boardsPerGroup by
    // hand.
    const char* boards;  // "1,000"
    double fileMegabytes;
    double openSeconds;
    double drawSeconds;
    // Recording one more run into the year's file; none for the size that does not measure it.
    double recordSeconds;
};

// The order of the steps matters: the file size is taken before any further run is recorded, while
// the window and the plot are measured afterwards, on a history that may hold kRepeats more checks
// than the year.
void OpenWindowAndDrawABoard(const TempDir& dir, const YearSite& size) {
    const NodeList site = MakeSite(size.groups, size.boardsPerGroup, SiteAddress);
    const int boards = size.groups * size.boardsPerGroup;
    const std::string folder = "year" + std::to_string(boards);
    Say(std::string("writing a year of daily runs of ") + size.boards + " boards");
    const auto writing = BenchClock::now();
    const std::string path = WriteYear(dir, folder, site);
    const double writeSeconds = SecondsSince(writing);
    std::uintmax_t bytes = 0;
    // Adds up every entry of the folder, so files the database may keep beside the main one are
    // counted as well.
    for (const auto& entry : std::filesystem::directory_iterator(dir / folder)) bytes += entry.file_size();
    PrintRow(std::string("History file after a year of a daily check and synchronisation of ") + size.boards + " boards",
             Format("%.1f MB", bytes / 1e6), bytes / 1e6, Format("<= %.0f MB", size.fileMegabytes), size.fileMegabytes,
             "730 runs with their logs (written in " + Format("%.1f s", writeSeconds) + ")");

    // A target of 0 skips this measurement and leaves the file at exactly one year.
    if (size.recordSeconds > 0) {
        std::vector<double> cpu;
        // WriteYear used days 0 to 364, so counting from 365 puts each new check after the
        // existing ones. The argument is evaluated before TimeRecording is entered, so building
        // the run is not timed.
        const double record = MedianOf(kRepeats, [&, day = kYearDays]() mutable {
            const std::int64_t first = 1'780'000'000 - 1'780'000'000 % 86400;
            return TimeRecording(path, MakeRun(RunKind::Check, first + 86400 * day++ + 9 * 3600, site), cpu);
        });
        PrintRow(std::string("Recording a check of ") + size.boards + " boards into a year of their history", Ms(record),
                 record, Format("<= %.0f ms", size.recordSeconds * 1000), size.recordSeconds,
                 "open, one transaction, close; CPU " + Ms(Median(cpu)) + "; median of " + std::to_string(kRepeats));
    }

    const double open = MedianOf(5, [&] {
        const auto begin = BenchClock::now();
        // The window is built anew for each repeat, because reading the runs is part of what is
        // measured. It belongs to the toolkit and goes through Destroy, not delete.
        auto* frame = new HistoryFrame(nullptr, path);
        frame->Show();
        Settle();
        const double seconds = SecondsSince(begin);
        // At least 730 rows and not exactly that, since the checks recorded above may have added
        // some.
        Require(frame->runList->Rows() >= 2 * kYearDays, "every run listed");
        frame->Destroy();
        Settle();
        return seconds;
    });
    PrintRow(std::string("Opening the history window, a year of daily runs of ") + size.boards + " boards", Ms(open), open,
             Format("<= %.0f ms", size.openSeconds * 1000), size.openSeconds, "frame built, the runs read and listed, shown and drawn; median of 5");

    // This window stays open for the board list and the plot, so neither figure includes building
    // it.
    auto* frame = new HistoryFrame(nullptr, path);
    frame->Show();
    Settle();
    const auto boardsStart = BenchClock::now();
    frame->ShowBoards();
    const double boardList = SecondsSince(boardsStart);
    // The unreachable boards have to be listed too, hence the exact count.
    Require(frame->boardList->Rows() == boards, "every board listed");

    // Opened outside the loop, so the drawing figure holds the reading of one board and not the
    // opening of the file.
    HistoryStore history(path, HistoryStore::Mode::ReadOnly);
    // Takes the eighth entry, so the site must have at least eight boards. It must also be one
    // that was reached, or the count of points below fails.
    const std::int64_t board = history.Boards()[7].id;
    // Drawing goes to a bitmap in memory, so the plot's size does not depend on the window's.
    wxBitmap bitmap(900, 400);
    std::vector<double> loads;
    const double draw = MedianOf(kRepeats, [&] {
        const auto begin = BenchClock::now();
        const std::vector<BoardHistoryEntry> year = history.BoardHistory(board);
        // Reading is timed from the same start as the returned figure, so it is a part of that
        // figure and not an addition to it.
        loads.push_back(SecondsSince(begin));
        frame->plot->SetHistory(year);
        wxMemoryDC dc(bitmap);
        frame->plot->Draw(dc, bitmap.GetSize());
        return SecondsSince(begin);
    });
    // The board was checked once a day, so fewer than 365 points would mean that the plot had
    // dropped readings.
    Require(frame->plot->points().size() >= kYearDays, "a year of checks drawn");
    PrintRow(std::string("Drawing one board's year (730 runs) in the history window, ") + size.boards + " boards",
             Ms(draw), draw, Format("<= %.0f ms", size.drawSeconds * 1000), size.drawSeconds,
             "reading it " + Ms(Median(loads)) + ", then its checks and synchronisations drawn at 900x400; the "
             "board list with every board's drift " + Ms(boardList) + " (once, when its page is first shown)");
    frame->Destroy();
    Settle();
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv) {
    // Declared first so that the folder is removed last, after the windows and the toolkit that
    // use its files.
    TempDir dir;
    PrepareToolkitEnvironment();
    // Set before wxEntryStart, which then uses this object instead of creating an application
    // itself; wxEntryCleanup deletes it.
    wxApp::SetInstance(new BenchApp);
    wxEntryStart(argc, argv);
    int status = 0;
    try {
        Require(wxTheApp->CallOnInit(), "toolkit start");
        Say("recording runs of 10,000 boards");
        RecordLargeRun(dir);
        // The targets are 50 MB, 300 ms to open and 50 ms to draw; the closing 0 leaves out
        // recording into the year.
        OpenWindowAndDrawABoard(dir, YearSite{50, 20, "1,000", 50, 0.300, 0.050, 0});
        // The largest site: 10,000 boards in 50 groups.
        OpenWindowAndDrawABoard(dir, YearSite{50, 200, "10,000", 150, 1.0, 0.050, 0.100});
    } catch (const std::exception& error) {
        std::cerr << "horolan-bench-history: " << error.what() << std::endl;
        status = 1;
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
