#pragma once
// Recording a run whatever becomes of the history file: a file that cannot be written costs the
// run one line of its log; a damaged one is set aside under a new name and a new history begun.

#include "history/log_packer.h"
#include "history/run_record.h"

#include <string>
#include <vector>

// Records `run` in the history at `path`, never throwing. Returns the line for the log
// (Windows-1251, with its line end) when the history could not be written, or when a damaged
// history was set aside and a new one started; empty otherwise.
std::string RecordRunInHistory(const std::string& path, const RunFacts& run, LogPacker& log,
                               const std::vector<BoardRunView>& boards);
std::string RecordRunInHistory(const std::string& path, const RunRecord& run);

// Renames the history at `path` with its WAL and shared-memory files, all of them or none, to
// history-damaged-<local date>-<time>.db beside it (with -2, -3... when that is taken). Returns
// the new file name. Throws when nothing was renamed.
std::string SetAsideDamagedHistory(const std::string& path);
