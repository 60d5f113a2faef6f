#include "app/unattended.h"

#include "app/line_stream.h"
#include "operations/run_sequence.h"
#include "store/cp1251.h"
#include "store/node_file.h"
#include "store/node_list.h"

#include <iostream>

int UnattendedExitStatus(const SyncCounts& counts) {
    return counts.set == counts.tried ? 0 : 1;
}

int RunUnattendedWithoutDisplay() {
    NodeList list;
    LoadNodeFile(list);
    std::streambuf* out = std::cout.rdbuf();
    LineStream log([out](std::string_view text) {
        const std::string utf8 = Cp1251ToUtf8(text);
        out->sputn(utf8.data(), static_cast<std::streamsize>(utf8.size()));
        out->pubsync();
    });
    const RunFront front{
        nullptr,
        [&log](const NodeList& boards) { return RunSync(boards, log, nullptr); },
        [&log](const SyncCounts& counts) { log << SyncSummaryText(counts) << "\n"; },
    };
    return UnattendedExitStatus(RunBoards(RunKind::Unattended, list, log, front));
}
