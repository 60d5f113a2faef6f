// The daily task as an entry of the user's crontab, edited only through the crontab command.

#include "schedule/scheduled_task.h"

#include "schedule/cron_entry.h"
#include "store/program_directory.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Keeps the daily task in the user's crontab by reading the whole table with "crontab -l", letting
// the cron_entry.h functions edit or inspect the text, and handing the full result back through
// "crontab -". RunCrontab carries both directions. A table that cannot be read is never replaced,
// because writing without its text would drop the user's other entries.
extern char** environ;

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed tmpfile never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TempFile = std::unique_ptr<std::FILE, FileCloser>;

// The child wrote through a duplicated descriptor that shares this file's offset, so the position
// stands at the end until the rewind.
std::string ReadAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
}

// out and err are filled only when ran is true, and status 0 means success only together with ran.
struct CrontabResult {
    bool ran = false;  // started and ended normally
    int status = 0;    // its exit status
    std::string out;
    std::string err;
};

// Runs "crontab <argument>" without a shell. Standard input, output and error are unnamed
// temporary files, so neither side can block on a full pipe.
CrontabResult RunCrontab(const char* argument, const std::string& input) {
    CrontabResult result;
    TempFile in(std::tmpfile()), out(std::tmpfile()), err(std::tmpfile());
    if (!in || !out || !err) return result;
    // The child reads the descriptor, not this stream's buffer, so unflushed bytes would be lost
    // to it.
    if (std::fwrite(input.data(), 1, input.size(), in.get()) != input.size() || std::fflush(in.get()) != 0)
        return result;
    // The offset is shared with the child, which would otherwise start at the end and read an
    // empty table.
    std::rewind(in.get());

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return result;
    posix_spawn_file_actions_adddup2(&actions, fileno(in.get()), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(out.get()), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err.get()), STDERR_FILENO);
    char program[] = "crontab";
    std::string arg = argument;
    char* argv[] = {program, arg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno. A program that cannot be
    // executed may also show up as exit status 127, which the callers treat as a failure.
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;

    int status = 0;
    // A signal can interrupt the wait, and the child must still be reaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (!WIFEXITED(status)) return result;
    result.ran = true;
    result.status = WEXITSTATUS(status);
    result.out = ReadAll(out.get());
    result.err = ReadAll(err.get());
    return result;
}

// The current crontab ("" when the user has none), or nothing when it cannot be read.
std::optional<std::string> ReadCrontab() {
    const CrontabResult result = RunCrontab("-l", "");
    if (result.ran && result.status == 0) return result.out;
    // Status 1 alone does not prove that the table is absent, so the message must say so too.
    if (result.ran && result.status == 1 && result.err.find("no crontab for") != std::string::npos)
        return std::string();
    return std::nullopt;
}

bool InstallCrontab(const std::string& text) {
    // "-" replaces the whole table, so the text must include the entries to keep.
    const CrontabResult result = RunCrontab("-", text);
    return result.ran && result.status == 0;
}

std::string LocalDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace

void CreateScheduledTask(std::string startTime, std::int32_t dayInterval) {
    CronTaskRequest request;
    request.executable = ExecutablePath();
    request.startTime = std::move(startTime);
    request.dayInterval = dayInterval;
    request.registrationDate = LocalDate();
    request.environment = CapturedSessionEnvironment();
    // Built before the table is touched, so a refused request changes nothing.
    const std::optional<std::string> entry = BuildCronEntry(request);
    if (!entry) {
        std::cout << "Task creation failed!\n";
        return;
    }
    const std::optional<std::string> crontab = ReadCrontab();
    if (!crontab) {
        // ScheduledTaskFailureReason compares with exactly "4", hence no line end.
        std::cout << "4";
        return;
    }
    if (!InstallCrontab(AddCronTask(*crontab, *entry))) std::cout << "Task creation failed!\n";
}

std::string ScheduledTaskFailureReason(const std::string& output) {
    if (output.empty()) return "";
    if (output == "4") return "не удалось прочитать таблицу заданий пользователя (команда crontab)";
    return "команда crontab не приняла задание или время запуска неверно";
}

void DeleteScheduledTask() {
    const std::optional<std::string> crontab = ReadCrontab();
    if (!crontab) {
        std::cout << "4";
        return;
    }
    // An unchanged text means there was no task, and the table is not rewritten.
    const std::string kept = RemoveCronTask(*crontab);
    // As with the Task Scheduler, a failed deletion is not reported.
    if (kept != *crontab) InstallCrontab(kept);
}

bool IsScheduledTaskRegistered() {
    const std::optional<std::string> crontab = ReadCrontab();
    // An unreadable table counts as not registered.
    return crontab && HasCronTask(*crontab);
}

std::optional<TaskSchedule> RegisteredTaskSchedule() {
    const std::optional<std::string> crontab = ReadCrontab();
    if (!crontab) return std::nullopt;
    return ReadCronTaskSchedule(*crontab);
}
