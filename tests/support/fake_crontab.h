#pragma once
// A `crontab` command of the test's own, first on PATH while the object lives: it keeps the
// table in a temporary folder, so a test that registers or removes the daily task never
// touches the user's real table. It answers as cron's command does: `-l` prints the table,
// `-` installs standard input (refusing a last line without its newline), `-r` removes the
// table; `-l` and `-r` without a table say "no crontab for <user>" and exit with 1. Each call's
// arguments are noted, one call a line.

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class FakeCrontab {
public:
    FakeCrontab() {
        std::filesystem::create_directory(dir_ / "bin");
        Write("");
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "/usr/bin:/bin";
        setenv("PATH", (dir_ / "bin" + ":" + oldPath_).c_str(), 1);
    }
    ~FakeCrontab() { setenv("PATH", oldPath_.c_str(), 1); }
    FakeCrontab(const FakeCrontab&) = delete;
    FakeCrontab& operator=(const FakeCrontab&) = delete;

    // The table, or nothing when the user has none.
    std::optional<std::string> Table() const {
        if (!std::filesystem::exists(dir_ / "table")) return std::nullopt;
        return ReadWholeFile(dir_ / "table");
    }
    void SetTable(const std::string& text) { WriteWholeFile(dir_ / "table", text); }
    void RemoveTable() { std::filesystem::remove(dir_ / "table"); }

    std::string Calls() const { return ReadWholeFile(dir_ / "calls"); }
    void ForgetCalls() { std::filesystem::remove(dir_ / "calls"); }

    // Shell lines run after the call is noted and before the command answers: a test makes
    // the command fail with them (they may end the call with `exit`).
    void RunFirst(const std::string& shellLines) { Write(shellLines); }

private:
    void Write(const std::string& firstLines) {
        const std::string table = "'" + (dir_ / "table") + "'";
        const std::string script = dir_ / "bin/crontab";
        WriteWholeFile(script,
                       "#!/bin/sh\n"
                       "printf '%s\\n' \"$*\" >> '" + (dir_ / "calls") + "'\n" +
                       firstLines +
                       "case \"$*\" in\n"
                       "-l) [ -f " + table + " ] && exec cat " + table + " ;;\n"
                       "-r) [ -f " + table + " ] && exec rm " + table + " ;;\n"
                       "-) cat > " + table + ".new\n"
                       "   if [ -s " + table + ".new ] && [ \"$(tail -c 1 " + table + ".new | wc -l)\" -eq 0 ]; then\n"
                       "     rm " + table + ".new\n"
                       "     echo \"new crontab file is missing newline before EOF, can't install.\" >&2\n"
                       "     exit 1\n"
                       "   fi\n"
                       "   exec mv " + table + ".new " + table + " ;;\n"
                       "*) echo 'crontab: usage error' >&2; exit 1 ;;\n"
                       "esac\n"
                       "echo \"no crontab for $(id -un)\" >&2\n"
                       "exit 1\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    TempDir dir_;
    std::string oldPath_;
};
