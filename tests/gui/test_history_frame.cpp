// The window "История запусков" over three weeks of a site's runs written into a real history
// file: the run list, a run's log and outcomes, the boards sorted by drift with one board's
// plot, the CSV files read back; and the main window's menu command and first log line.

#include "app/app.h"
#include "frame_testing.h"
#include "history/history_frame.h"
#include "history/history_plot.h"
#include "history/history_store.h"
#include "history/history_text.h"
#include "store/cp1251.h"
#include "store/program_directory.h"
#include "support/history_weeks.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <gtk/gtk.h>
#include <filesystem>
#include <sstream>

namespace {

std::vector<std::string> Texts(const TableView* table, long row) {
    std::vector<std::string> texts;
    for (const wxString& text : table->Row(row)) texts.push_back(text.utf8_string());
    return texts;
}

// GTK's critical messages, kept while a test collects them (and printed as ever). GLib takes one
// writer for the whole process, set on first use.
std::vector<std::string>* gtkCriticals = nullptr;

GLogWriterOutput KeepGtkCritical(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if (gtkCriticals && (level & G_LOG_LEVEL_CRITICAL)) {
        for (gsize i = 0; i < count; ++i) {
            if (std::string(fields[i].key) == "MESSAGE") gtkCriticals->push_back(static_cast<const char*>(fields[i].value));
        }
    }
    return g_log_writer_default(level, fields, count, data);
}

std::vector<std::string> CsvLines(const std::string& path) {
    std::string content = ReadWholeFile(path);
    EXPECT_EQ(content.substr(0, 3), "\xEF\xBB\xBF");
    content.erase(0, 3);
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = content.find("\r\n", start)) != std::string::npos) {
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, content.size()) << "every line ends with CR LF";
    return lines;
}

class HistoryFrameTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "MSK-3", 1);
        tzset();
        WriteThreeWeeks(path);
        frame = new HistoryFrame(nullptr, path);
        frame->Show();
        wxYield();
    }
    void TearDown() override {
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }

    TempDir dir;
    const std::string path = dir / "data/history.db";
    HistoryFrame* frame = nullptr;
};

TEST_F(HistoryFrameTest, RunsAreListedNewestFirstAndARunShowsItsLogAndFailuresFirst) {
    ASSERT_EQ(frame->runList->Rows(), 2 * kDays + 1);
    EXPECT_EQ(Texts(frame->runList, 0),
              (std::vector<std::string>{"22.12.2026 03:00:00", "Автоматический запуск", "3 из 4", "часы компьютера"}));
    EXPECT_EQ(Texts(frame->runList, 1),
              (std::vector<std::string>{"21.12.2026 09:00:00", "Проверка", "проверено 4, с ошибкой 0", "часы компьютера"}));
    EXPECT_EQ(Texts(frame->runList, 2),
              (std::vector<std::string>{"21.12.2026 03:00:00", "Автоматический запуск", "4 из 4", "часы компьютера"}));
    EXPECT_EQ(Texts(frame->runList, 2 * kDays)[0], "01.12.2026 03:00:00");

    frame->ShowRun(0);
    EXPECT_EQ(frame->runList->Selected(), 0);
    EXPECT_TRUE(frame->exportRun->IsEnabled());
    ASSERT_EQ(frame->runBoards->Rows(), 4);
    EXPECT_EQ(Texts(frame->runBoards, 0), (std::vector<std::string>{"Цех 2", "Щит 3", "10.0.0.3", "Блок недоступен", "", ""}));
    EXPECT_EQ(Texts(frame->runBoards, 1), (std::vector<std::string>{"Цех 1", "Щит 1", "10.0.0.1", "Время установлено", "", ""}));
    EXPECT_EQ(Texts(frame->runBoards, 3)[1], "Щит 4");
    EXPECT_EQ(frame->runLog->GetValue().utf8_string(),
              "Щит 1\nАвторизация прошла успешно\nЩит 2\nАвторизация прошла успешно\nЩит 3\nБлок недоступен\n\n"
              "Щит 4\nАвторизация прошла успешно\n");

    frame->ShowRun(1);
    EXPECT_EQ(Texts(frame->runBoards, 3), (std::vector<std::string>{"Цех 2", "Щит 4", "10.0.0.4", "", "Время получено", "-00:04:10"}));
    EXPECT_EQ(frame->runLog->GetValue().utf8_string(), "Группа Цех 1\n");
}

// A table as accessibility tools read it: through ATK, the toolkit's side of AT-SPI, the
// header's titles and then each row's cells, one line per row.
std::vector<std::string> AccessibleRows(TableView* table, int rows) {
    std::vector<std::string> lines;
    AtkObject* view = gtk_widget_get_accessible(table->GtkGetTreeView());
    if (!ATK_IS_TABLE(view)) return {"no table"};
    const int columns = atk_table_get_n_columns(ATK_TABLE(view));
    std::string header;
    for (int column = 0; column < columns; ++column) {
        const char* title = atk_table_get_column_description(ATK_TABLE(view), column);
        header += std::string(column ? "|" : "") + (title ? title : "");
    }
    lines.push_back(header);
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int column = 0; column < columns; ++column) {
            AtkObject* cell = atk_table_ref_at(ATK_TABLE(view), row, column);
            const char* name = cell ? atk_object_get_name(cell) : nullptr;
            line += std::string(column ? "|" : "") + (name ? name : "");
            if (cell) g_object_unref(cell);
        }
        lines.push_back(line);
    }
    return lines;
}

TEST_F(HistoryFrameTest, ListsAreReadByAccessibilityToolsRowByRowAndCellByCell) {
    frame->ShowRun(0);
    wxYield();
    EXPECT_EQ(AccessibleRows(frame->runList, 2),
              (std::vector<std::string>{"Начало|Вид|Результат|Эталон",
                                        "22.12.2026 03:00:00|Автоматический запуск|3 из 4|часы компьютера",
                                        "21.12.2026 09:00:00|Проверка|проверено 4, с ошибкой 0|часы компьютера"}));
    EXPECT_EQ(AccessibleRows(frame->runBoards, 1),
              (std::vector<std::string>{"Группа|Узел|Адрес|Синхронизация|Проверка|Разница",
                                        "Цех 2|Щит 3|10.0.0.3|Блок недоступен||"}));
    frame->pages->SetSelection(1);
    wxYield();
    EXPECT_EQ(AccessibleRows(frame->boardList, 0).front(), "Группа|Узел|Адрес|Уход (+ спешат), с/сутки");
    EXPECT_EQ(atk_table_get_n_rows(ATK_TABLE(gtk_widget_get_accessible(frame->boardList->GtkGetTreeView()))), 4);
}

TEST_F(HistoryFrameTest, BoardsAreSortedByDriftAndABoardShowsItsPlotAndRuns) {
    frame->pages->SetSelection(1);
    wxYield();
    ASSERT_EQ(frame->boardList->Rows(), 4);
    // The fixture's rates are a hundred times the names' figures, in seconds per day.
    std::vector<std::string> order;
    for (long row = 0; row < 4; ++row) order.push_back(Texts(frame->boardList, row)[1] + " " + Texts(frame->boardList, row)[3]);
    // A check six hours after a synchronisation: ±8 s a day from the whole-second readings, so
    // the board that keeps time shows no figure and comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"Щит 4 +1000,0 ± 8,0", "Щит 1 -300,0 ± 8,0", "Щит 3 -100,0 ± 8,0", "Щит 2 "}));

    frame->ShowBoard(0);
    const HistoryPlot* plot = frame->plot;
    ASSERT_EQ(plot->points().size(), static_cast<std::size_t>(kDays));
    ASSERT_EQ(plot->syncs().size(), static_cast<std::size_t>(kDays + 1));
    EXPECT_TRUE(plot->points()[0].startsSegment);
    EXPECT_EQ(plot->points()[0].difference, -250);  // 6 hours at -1000 s a day
    EXPECT_EQ(plot->points()[0].time, kFirstDay + 9 * 3600 + 5);
    EXPECT_TRUE(plot->syncs()[0].set);
    EXPECT_EQ(plot->syncs()[0].time, kFirstDay + 3 * 3600 + 5);
    EXPECT_EQ(frame->boardRuns->Rows(), 2 * kDays + 1);
    EXPECT_EQ(Texts(frame->boardRuns, 0),
              (std::vector<std::string>{"22.12.2026 03:00:00", "Автоматический запуск", "Время установлено", "", ""}));
    EXPECT_EQ(Texts(frame->boardRuns, 1),
              (std::vector<std::string>{"21.12.2026 09:00:00", "Проверка", "", "Время получено", "-00:04:10"}));
    EXPECT_EQ(frame->driftLabel->GetLabel().utf8_string(),
              "Цех 2 / Щит 4\nуход часов: +1000,0 ± 8,0 с/сутки (спешат; по проверкам после синхронизации)");
    EXPECT_TRUE(frame->exportBoard->IsEnabled());

    // The board that failed last night: its failed synchronisation is marked red and does not
    // start a new segment.
    frame->ShowBoard(2);
    ASSERT_EQ(frame->plot->syncs().size(), static_cast<std::size_t>(kDays + 1));
    EXPECT_FALSE(frame->plot->syncs().back().set);
    EXPECT_EQ(Texts(frame->boardRuns, 0)[2], "Блок недоступен");

    frame->SortBoards(1);
    order.clear();
    for (long row = 0; row < 4; ++row) order.push_back(Texts(frame->boardList, row)[1]);
    EXPECT_EQ(order, (std::vector<std::string>{"Щит 1", "Щит 2", "Щит 3", "Щит 4"}));
    EXPECT_FALSE(frame->exportBoard->IsEnabled()) << "no board shown after sorting";
}

TEST_F(HistoryFrameTest, CsvExportsReadBackWithEveryBoardAndRun) {
    frame->ShowRun(0);
    const std::string runFile = dir / "запуск.csv";
    ASSERT_TRUE(frame->ExportRunCsv(wxString::FromUTF8(runFile)));
    const std::vector<std::string> run = CsvLines(runFile);
    ASSERT_EQ(run.size(), 6u);
    EXPECT_EQ(run[0], "Автоматический запуск;22.12.2026 03:00:00;3 из 4");
    // In the run's order, as the log has it.
    EXPECT_EQ(run[2], "Цех 1;Щит 1;10.0.0.1;Время установлено;22.12.2026 03:00:05;;;;");
    EXPECT_EQ(run[4], "Цех 2;Щит 3;10.0.0.3;Блок недоступен;;;;;");
    EXPECT_EQ(run[5], "Цех 2;Щит 4;10.0.0.4;Время установлено;22.12.2026 03:00:05;;;;");

    frame->ShowBoards();
    frame->ShowBoard(1);
    const std::string boardFile = dir / "узел.csv";
    ASSERT_TRUE(frame->ExportBoardCsv(wxString::FromUTF8(boardFile)));
    const std::vector<std::string> board = CsvLines(boardFile);
    ASSERT_EQ(board.size(), static_cast<std::size_t>(2 + 2 * kDays + 1));
    EXPECT_EQ(board[0], "Цех 1;Щит 1;10.0.0.1");
    EXPECT_EQ(board[2], "01.12.2026 03:00:00;Автоматический запуск;Время установлено;01.12.2026 03:00:05;;;;");
    EXPECT_EQ(board[3], "01.12.2026 09:00:00;Проверка;;;Время получено;01.12.2026 09:00:05;01.12.2026 08:58:50;75");
}

// The page of the boards that need a visit: the boards whose clocks drift beyond a healthy
// crystal's rate, each with its reason and figure, as the history finds them; and its CSV file.
TEST_F(HistoryFrameTest, BoardsThatNeedAVisitAreListedWithTheirEvidenceAndExported) {
    EXPECT_FALSE(frame->exportVisits->IsEnabled());
    frame->pages->SetSelection(2);
    frame->ShowVisits();
    std::vector<BoardVisit> expected;
    {
        HistoryStore store(path, HistoryStore::Mode::ReadOnly);
        expected = BoardsNeedingVisit(store, {});
    }
    // The site's clocks drift by minutes a day, all but Щит 2's, which keeps time; Щит 3's one
    // failed night is no reason of its own.
    ASSERT_EQ(frame->visitList->Rows(), 3);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(Texts(frame->visitList, 0)[1], "Щит 1");
    EXPECT_EQ(Texts(frame->visitList, 1)[1], "Щит 3");
    EXPECT_EQ(Texts(frame->visitList, 2)[1], "Щит 4");
    for (long row = 0; row < 3; ++row) {
        EXPECT_EQ(Texts(frame->visitList, row)[3], "уход часов слишком быстрый");
        EXPECT_EQ(Texts(frame->visitList, row)[4], DriftText(expected[static_cast<std::size_t>(row)].fastDrift) + " с/сутки");
    }
    EXPECT_TRUE(frame->exportVisits->IsEnabled());
    const std::string file = dir / kVisitsCsvFileName;
    ASSERT_TRUE(frame->ExportVisitsCsv(wxString::FromUTF8(file)));
    const std::vector<std::string> lines = CsvLines(file);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Группа;Узел;Адрес;Причина;Подробности");
    EXPECT_EQ(lines[3], "Цех 2;Щит 4;10.0.0.4;уход часов слишком быстрый;" + Texts(frame->visitList, 2)[4]);
}

// Files of this process open under `path` (the history and its WAL and shared-memory files).
int OpenFilesUnder(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(path, 0) == 0) ++count;
    }
    return count;
}

// The window keeps no connection to the history between readings, so a run that finds the file
// damaged sets it aside and starts a new one under the open window, which then shows the new one.
TEST_F(HistoryFrameTest, DamagedHistoryIsSetAsideUnderTheOpenWindow) {
    frame->ShowRun(1);
    frame->pages->SetSelection(1);
    frame->ShowBoard(0);
    wxYield();
    EXPECT_EQ(OpenFilesUnder(std::filesystem::canonical(path).string()), 0);

    WriteWholeFile(path, std::string(8192, 'x'));
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
    RunRecord run = Synchronisation(kFirstDay + (kDays + 1) * kDay + 3 * 3600, false);
    const std::string line = Cp1251ToUtf8(RecordRunInHistory(path, run));
    EXPECT_EQ(line.rfind("История запусков была повреждена: файл сохранён как history-damaged-", 0), 0u) << line;
    frame->Reload();
    ASSERT_EQ(frame->runList->Rows(), 1);
    EXPECT_EQ(Texts(frame->runList, 0)[0], "23.12.2026 03:00:00");
}

// A run against the site's NTP servers shows its reference in the list: the servers that agreed,
// of the addresses measured, and how far the computer's clock was from it.
TEST_F(HistoryFrameTest, EachRunShowsItsReference) {
    const struct {
        std::int64_t offset, bound;
        const char* text;
    } cases[] = {
        {2'000'400, 2'700, "10.0.0.5:123 10.0.0.6:123 (2 из 3): часы компьютера отстают на 2000 мс ± 3 мс"},
        {-1'500, 1'000, "10.0.0.5:123 10.0.0.6:123 (2 из 3): часы компьютера спешат на 2 мс ± 1 мс"},
        {400, 900, "10.0.0.5:123 10.0.0.6:123 (2 из 3): часы компьютера совпадают с эталоном ± 1 мс"},
    };
    std::int64_t started = kFirstDay + (kDays + 1) * kDay;
    for (const auto& c : cases) {
        RunRecord run = Synchronisation(started += 3600, true);
        run.reference = RunReferenceFacts{"10.0.0.5:123 10.0.0.6:123", 2, 3, c.offset, c.bound};
        RecordRunInHistory(path, run);
    }
    frame->Reload();
    // Newest first; the runs before had none.
    for (long row = 0; row < 3; ++row) EXPECT_EQ(Texts(frame->runList, row)[3], cases[2 - row].text);
    EXPECT_EQ(Texts(frame->runList, 3)[3], "часы компьютера");
}

// The day lines of the plot stand at the local midnights, across a change of daylight-saving
// time too.
TEST(HistoryPlotDays, DayLinesStandAtLocalMidnight) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    struct Case {
        const char* name;
        std::int64_t from, to;
        int step;
        std::vector<std::int64_t> midnights;
    };
    const std::vector<Case> cases = {
        // 16.12 20:00 to 17.12 08:44: a check at 08:44 on 17.12 lies right of the 17.12 line.
        {"December", 1'797'469'200, 1'797'515'040, 1, {1'797'483'600}},
        {"from a midnight", 1'797'483'600, 1'797'570'000, 1, {1'797'483'600, 1'797'570'000}},
        {"autumn change", 1'793'462'400, 1'793'682'000, 1, {1'793'505'600, 1'793'595'600, 1'793'682'000}},
        {"spring change, every second day", 1'804'914'000, 1'805'169'600, 2, {1'804'914'000, 1'805'083'200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalMidnights(c.from, c.to, c.step), c.midnights);
    }
    setenv("TZ", "MSK-3", 1);
    tzset();
}

// GTK's critical messages (on standard error) while the window opens over many runs and shows
// each page: a list that got its rows while still at the toolkit's default size made one.
TEST_F(HistoryFrameTest, OpensWithoutCriticalMessagesFromGtk) {
    std::vector<std::string> complaints;
    g_log_set_writer_func(KeepGtkCritical, nullptr, nullptr);
    gtkCriticals = &complaints;
    auto* another = new HistoryFrame(nullptr, path);
    another->Show();
    wxYield();
    another->pages->SetSelection(1);
    wxYield();
    another->Destroy();
    wxTheApp->ProcessIdle();
    gtkCriticals = nullptr;
    EXPECT_EQ(complaints, std::vector<std::string>{});
}

TEST(HistoryFrameWithoutHistory, SaysWhetherThereIsNoHistoryYetOrItCannotBeRead) {
    TempDir dir;
    const std::string path = dir / "data/history.db";
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* status;
    };
    for (const Case& c : {Case{"no file", nullptr, "Запусков пока не было"},
                          Case{"not a database", "not a database, just text", "История запусков не читается: файл повреждён"}}) {
        SCOPED_TRACE(c.name);
        if (c.content) {
            std::filesystem::create_directories(dir / "data");
            WriteWholeFile(path, c.content);
        }
        auto* frame = new HistoryFrame(nullptr, path);
        frame->Show();
        wxYield();
        EXPECT_EQ(frame->status->GetLabel().utf8_string(), c.status);
        EXPECT_EQ(frame->runList->Rows(), 0);
        EXPECT_FALSE(frame->exportRun->IsEnabled()) << "nothing to export";
        frame->pages->SetSelection(1);
        EXPECT_EQ(frame->boardList->Rows(), 0);
        EXPECT_FALSE(frame->exportBoard->IsEnabled());
        frame->Destroy();
        wxTheApp->ProcessIdle();
        // Only looked at: the window neither creates nor changes the file.
        if (c.content) {
            EXPECT_EQ(ReadWholeFile(path), c.content);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

class HistoryInMainFrameTest : public MainFrameFixture {};

TEST_F(HistoryInMainFrameTest, StartTellsOfTheLastUnattendedRunAndTheMenuOpensOneHistoryWindow) {
    setenv("TZ", "MSK-3", 1);
    tzset();
    WriteThreeWeeks(HistoryFilePath());
    frame = OpenMainFrame(true);
    EXPECT_EQ(LogText(), "Автоматический запуск 22.12.2026 03:00:00: синхронизировано 3 из 4 узлов. Подробности: меню «Файл», "
                         "«История запусков…»\n");

    wxCommandEvent menu(wxEVT_MENU, kMenuHistory);
    frame->ProcessWindowEvent(menu);
    HistoryFrame* history = frame->historyFrame;
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->IsShown());
    EXPECT_EQ(history->runList->Rows(), 2 * kDays + 1);
    frame->ProcessWindowEvent(menu);
    EXPECT_EQ(frame->historyFrame.get(), history);

    // Esc closes it, from whichever of its controls has the focus.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(history->runList);
    history->runList->ProcessWindowEvent(escape);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(frame->historyFrame.get(), nullptr);
}

TEST_F(HistoryInMainFrameTest, NothingIsSaidWhenTheLastUnattendedRunSetEveryBoardOrThereIsNoHistory) {
    frame = OpenMainFrame(true);
    EXPECT_EQ(LogText(), "");
    EXPECT_FALSE(std::filesystem::exists(HistoryFilePath())) << "a start does not create the history";
    frame->Destroy();

    {
        std::filesystem::create_directories(DataDirectory());
        HistoryStore history(HistoryFilePath(), HistoryStore::Mode::ReadWrite);
        RunRecord failed, set;
        failed.kind = set.kind = RunKind::Unattended;
        failed.started = 1'800'000'000;
        failed.tried = 2;
        set.started = failed.started + kDay;
        set.tried = set.set = 2;
        history.Record(failed);
        history.Record(set);
    }
    frame = OpenMainFrame(true);
    EXPECT_EQ(LogText(), "");
}

// A failed unattended run is told of at every start until a later run, by hand or unattended,
// has set each board it left unset.
TEST_F(HistoryInMainFrameTest, TheLastUnattendedRunIsToldOfUntilItsBoardsWereSet) {
    setenv("TZ", "MSK-3", 1);
    tzset();
    WriteThreeWeeks(HistoryFilePath());
    const std::string notice = "Автоматический запуск 22.12.2026 03:00:00: синхронизировано 3 из 4 узлов. Подробности: меню "
                               "«Файл», «История запусков…»\n";
    frame = OpenMainFrame(true);
    EXPECT_EQ(LogText(), notice);
    frame->Destroy();
    frame = OpenMainFrame(true);
    EXPECT_EQ(LogText(), notice) << "still unset";
    frame->Destroy();

    {
        HistoryStore history(HistoryFilePath(), HistoryStore::Mode::ReadWrite);
        RunRecord sync = Synchronisation(kFirstDay + kDays * kDay + 10 * 3600, false);
        sync.kind = RunKind::Sync;
        sync.boards.erase(sync.boards.begin() + 3);
        sync.boards.erase(sync.boards.begin(), sync.boards.begin() + 2);
        sync.tried = sync.set = 1;
        ASSERT_EQ(sync.boards[0].name, Cp1251("Щит 3"));
        history.Record(sync);
    }
    frame = OpenMainFrame(true);
    EXPECT_EQ(LogText(), "");
}

}  // namespace
