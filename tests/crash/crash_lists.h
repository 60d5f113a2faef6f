#pragma once
// The contents the save loop alternates between and the kill test expects to find.

#include "history/run_record.h"
#include "store/node_list.h"

#include <string>

// A large board list; `variant` ('A' or 'B') changes every board, so the two lists and any mix
// of them are told apart.
inline NodeList MakeBoardList(char variant, int boards) {
    NodeList list;
    const std::string tag(1, variant);
    for (int g = 0; g < boards / 100; ++g) {
        GroupParams group;
        group.name = "\xCF\xEE\xE4\xF1\xF2\xE0\xED\xF6\xE8\xFF " + tag + std::to_string(g);  // "Подстанция"
        for (int n = 0; n < 100; ++n) {
            NodeParams node;
            node.ip = "10." + std::to_string(g) + "." + std::to_string(n) + "." + (variant == 'A' ? "1" : "2");
            node.name = "\xD8\xEA\xE0\xF4 " + tag + std::to_string(n);  // "Шкаф"
            node.login = "admin";
            node.password = "pass-" + tag + "-" + std::to_string(g * 100 + n);
            node.boardTime = "05/03/24 14:07:09";
            node.checkTime = "05/03/24 14:07:04";
            node.difference = variant == 'A' ? "-00:00:05" : "1 \xE4\xED\xE5\xE9 00:00:00";
            group.nodes.push_back(node);
        }
        list.groups.push_back(group);
    }
    return list;
}

// A map file with `devices` importable devices in ten groups, Windows-1251.
inline std::string MakeMapText(char variant, int devices) {
    const std::string tag(1, variant);
    std::string text = "[Common]\r\nversion=1\r\n[AreaNodes]\r\n[GroupNodes]\r\n";
    for (int g = 0; g < 10; ++g) text += "Name[" + std::to_string(g) + "]=Group " + tag + std::to_string(g) + "\r\n";
    text += "[DevNodes]\r\n";
    for (int d = 0; d < devices; ++d) {
        const std::string i = std::to_string(d);
        text += "IP[" + i + "]=10.1." + std::to_string(d / 250) + "." + std::to_string(d % 250) + "\r\n";
        text += "Name[" + i + "]=Device " + tag + i + "\r\n";
        text += "Login[" + i + "]=admin\r\n";
        text += "Password[" + i + "]=pw" + tag + i + "\r\n";
        text += "Import[" + i + "]=1\r\n";
        text += "Parent[" + i + "]=Group " + tag + std::to_string(d % 10) + "\r\n";
    }
    return text;
}

// The settings file the test starts from and the two start times the loop writes.
inline const char* const kSettingsStart = "A=1\r\nTime=06:00:00\r\nB=2\r\n";
inline const char* const kTimeA = "07:30:00";
inline const char* const kTimeB = "19:45:10";

// A synchronisation run of `boards` boards as the history records it, with its log.
inline constexpr int kHistoryRunBoards = 500;
inline RunRecord MakeHistoryRun(int boards) {
    RunRecord run;
    run.kind = RunKind::Unattended;
    run.started = 1'800'000'000;
    run.ended = run.started + boards / 10;
    run.exitStatus = 1;
    for (int b = 0; b < boards; ++b) {
        BoardResult result;
        result.outcome = b % 7 == 0 ? BoardOutcome::Unreachable : BoardOutcome::RtcWritten;
        if (b % 7 != 0) result.computerTime = run.started + b / 10;
        run.boards.push_back({"G" + std::to_string(b / 100), "B" + std::to_string(b), "10.0." + std::to_string(b) + ".1",
                              result, std::nullopt});
        run.log += "B" + std::to_string(b) + "\n\xC0\xE2\xF2\xEE\xF0\xE8\xE7\xE0\xF6\xE8\xFF\n";
        run.tried += 1;
        run.set += b % 7 != 0;
    }
    return run;
}
