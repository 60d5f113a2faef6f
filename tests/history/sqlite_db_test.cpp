// The layer under the history, on real files: a transaction keeps nothing of what it wrote
// unless it was committed, whatever ends it; a failing call (a bind included) throws; a blob is
// never bound from a temporary; the packed log and the setting aside of a damaged file.

#include "board/local_time.h"
#include "history/history_recovery.h"
#include "history/log_packer.h"
#include "history/sqlite_db.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <limits>
#include <regex>
#include <type_traits>
#include <utility>

namespace {

template <typename T, typename = void>
struct Bindable : std::false_type {};
template <typename T>
struct Bindable<T, std::void_t<decltype(std::declval<SqliteStatement&>().Bind(1, std::declval<T>()))>> : std::true_type {};

// SQLITE_STATIC binds without a copy: a temporary would be freed before the statement runs.
static_assert(Bindable<const std::string&>::value && Bindable<std::string&>::value);
static_assert(!Bindable<std::string>::value && !Bindable<std::string&&>::value && !Bindable<const char*>::value);
static_assert(Bindable<std::int64_t>::value && Bindable<std::optional<int>>::value);

class SqliteFile : public testing::Test {
protected:
    void SetUp() override {
        SqliteDb db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db.Execute("CREATE TABLE t(v BLOB)");
    }

    std::int64_t Rows() {
        SqliteDb db(path, SQLITE_OPEN_READONLY);
        SqliteStatement count(db, "SELECT count(*) FROM t");
        count.Step();
        return count.Int(0);
    }

    TempDir dir;
    const std::string path = dir / "t.db";
};

TEST_F(SqliteFile, ATransactionKeepsItsRowsOnlyWhenCommitted) {
    SqliteDb db(path, SQLITE_OPEN_READWRITE);
    const std::string value = "v";
    const auto insert = [&] {
        SqliteStatement add(db, "INSERT INTO t(v) VALUES(?1)");
        add.Bind(1, value);
        add.Run();
    };
    {
        SqliteTransaction transaction(db);
        insert();
    }
    EXPECT_EQ(Rows(), 0) << "ended without a commit";
    try {
        SqliteTransaction transaction(db);
        insert();
        SqliteStatement wrong(db, "INSERT INTO nowhere VALUES(1)");
        ADD_FAILURE() << "prepared";
    } catch (const HistoryError& error) {
        EXPECT_FALSE(error.damaged());
    }
    EXPECT_EQ(Rows(), 0) << "ended by a failure";
    {
        SqliteTransaction transaction(db);
        insert();
        insert();
        transaction.Commit();
    }
    EXPECT_EQ(Rows(), 2);
    // Every transaction was closed: another one begins on the same connection.
    SqliteTransaction next(db);
    next.Commit();
}

TEST_F(SqliteFile, FailingCallsThrowTheirReason) {
    SqliteDb db(path, SQLITE_OPEN_READWRITE);
    SqliteStatement add(db, "INSERT INTO t(v) VALUES(?1)");
    const std::string value = "v";
    EXPECT_THROW(add.Bind(2, value), HistoryError) << "no such parameter";
    EXPECT_THROW(add.Bind(0, std::int64_t{1}), HistoryError);
    EXPECT_THROW(add.BindNull(5), HistoryError);
    try {
        SqliteDb missing(dir / "none/t.db", SQLITE_OPEN_READONLY);
        ADD_FAILURE() << "opened";
    } catch (const HistoryError& error) {
        EXPECT_STREQ(error.what(), "файл не удаётся открыть");
        EXPECT_FALSE(error.damaged());
    }
    WriteWholeFile(dir / "junk.db", std::string(8192, 'x'));
    SqliteDb junk(dir / "junk.db", SQLITE_OPEN_READONLY);
    try {
        junk.Execute("SELECT * FROM sqlite_schema");
        ADD_FAILURE() << "read";
    } catch (const HistoryError& error) {
        EXPECT_STREQ(error.what(), "файл повреждён");
        EXPECT_TRUE(error.damaged());
    }
}

TEST(PackedLog, ComesBackAsWrittenAndDamageIsToldAsSuch) {
    std::string large;
    for (int i = 0; i < 200'000; ++i) large += static_cast<char>(i * 7 % 251);
    for (const std::string& text : {std::string(), std::string("one line\n"), large}) {
        LogPacker packer;
        packer.Add(text.data(), text.size() / 2);
        packer.Add(text.data() + text.size() / 2, text.size() - text.size() / 2);
        const PackedLog packed = packer.Finish();
        EXPECT_EQ(packed.size, static_cast<std::int64_t>(text.size()));
        EXPECT_TRUE(UnpackLog(packed.bytes, packed.size) == text) << text.size();

        PackedLog damaged = packed;
        damaged.bytes[damaged.bytes.size() / 2] ^= 0x55;
        for (const auto& [bytes, size] : std::vector<std::pair<std::string, std::int64_t>>{
                 {packed.bytes, packed.size + 1}, {packed.bytes, -1}, {damaged.bytes, damaged.size},
                 // Sizes no memory holds: told as damage before any is asked for.
                 {packed.bytes, std::int64_t{1} << 40}, {packed.bytes, std::numeric_limits<std::int64_t>::max()},
                 {packed.bytes.substr(0, packed.bytes.size() - 1), packed.size}}) {
            try {
                UnpackLog(bytes, size);
                ADD_FAILURE() << "unpacked " << text.size() << " as " << size;
            } catch (const HistoryError& error) {
                EXPECT_TRUE(error.damaged());
                EXPECT_STREQ(error.what(), "файл повреждён");
            }
        }
    }
}

// The file goes aside with its WAL and shared-memory files under one new name; when that name is
// taken, by a file or by one of its companions alone, it gets a name of its own.
TEST(DamagedHistory, IsSetAsideWithItsCompanionFilesUnderAFreeName) {
    TempDir dir;
    const std::string path = dir / "history.db";
    const auto setAside = [&](const char* pattern) {
        for (const char* suffix : {"", "-wal", "-shm"}) WriteWholeFile(path + suffix, std::string("content") + suffix);
        const std::string name = SetAsideDamagedHistory(path);
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::regex_match(name, std::regex(pattern)));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_FALSE(std::filesystem::exists(path + suffix)) << suffix;
            EXPECT_EQ(ReadWholeFile(dir / (name + suffix)), std::string("content") + suffix);
        }
        return name;
    };
    const std::string first = setAside(R"(history-damaged-\d{8}-\d{6}\.db)");
    // Every name of the next few seconds taken, by a lone WAL file.
    const std::time_t now = std::time(nullptr);
    for (std::time_t second = now - 1; second <= now + 30; ++second)
        WriteWholeFile(dir / ("history-damaged-" + FormatLocalTime(second, "%Y%m%d-%H%M%S") + ".db-wal"), "taken");
    const std::string second = setAside(R"(history-damaged-\d{8}-\d{6}-2\.db)");
    EXPECT_NE(first, second);
    EXPECT_THROW(SetAsideDamagedHistory(path), std::exception) << "nothing to set aside";
}

}  // namespace
