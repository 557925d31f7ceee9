// The SQLite class: values bound, never spliced; rows as dictionaries that key-value coding
// reads; transactions that leave nothing behind when a statement fails; SQLite's message in
// every failure; the paths it refuses; and the same class used from a Plume script.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/Data/PVDatabase.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeParser.h"
#include "foundation/Foundation.h"
#include "foundation/KSException.h"
#include "foundation/PVRuntime.h"

namespace {

KSRef<KSObject> field(KSObject* row, const char* key) { return PVValueForKey(row, KSStr(key).get()); }

class PVDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        PVRegisterApplicationClasses();
        char pattern[] = "/tmp/pvdatabase-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        db_ = PVDatabase::databaseWithPath(KSStr(dir_ + "/test.sqlite").get());
        db_->executeStatement(KSStr("CREATE TABLE t (id INTEGER PRIMARY KEY, v, name TEXT UNIQUE)").get(), nullptr);
    }
    void TearDown() override {
        db_ = nullptr;
        std::filesystem::remove_all(dir_);
    }
    KSRef<KSArray> rows(const char* sql, KSRef<KSObject> parameters = nullptr) {
        return db_->rowsForStatement(KSStr(sql).get(), parameters.get());
    }
    int execute(const char* sql, KSRef<KSObject> parameters = nullptr) {
        return db_->executeStatement(KSStr(sql).get(), parameters.get());
    }
    // The reason of the exception `body` raises, or "" when it raises none.
    template <class F>
    static std::string reasonOf(F body) {
        try {
            body();
        } catch (const KSException& e) {
            return e.reason()->UTF8String();
        }
        return "";
    }
    int count() { return ks_cast<KSNumber>(field(rows("SELECT count(*) AS n FROM t")->objectAtIndex(0), "n"))->intValue(); }

    std::string dir_;
    KSRef<PVDatabase> db_;
};

KSRef<KSArray> values(std::initializer_list<KSRef<KSObject>> list) { return KSArray::arrayWithObjects(list); }

}  // namespace

// Each value goes in as a bound parameter and comes back equal, with its kind kept; quotes and
// SQL in a text are just characters, a NUL inside a text survives.
TEST_F(PVDatabaseTest, BoundValuesComeBackUnchanged) {
    struct Case {
        const char* name;
        KSRef<KSObject> value;
        const char* expectedType;  // SQLite's typeof()
    } cases[] = {
        {"quotes and SQL", KSStr("O'Brien \"the\" '); DROP TABLE t; --"), "text"},
        {"NUL inside", KSString::stringWithCharacters(std::u16string(u"a\0b", 3)), "text"},
        {"beyond Latin-1", KSString::stringWithCharacters(u"\u00e6\u00f8\u00e5 \u65e5\u672c \U0001F600"), "text"},
        {"empty text", KSStr(""), "text"},
        {"int", KSNumber::numberWithInt(-42), "integer"},
        {"whole float", KSNumber::numberWithFloat(3.0f), "integer"},
        {"fraction", KSNumber::numberWithDouble(2.5), "real"},
        {"null", KSRef<KSObject>::retain(PVNull::null()), "null"},
        {"data", KSData::dataWithBytes(std::string_view("\x00\xff\x01", 3)), "blob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("DELETE FROM t");
        EXPECT_EQ(execute("INSERT INTO t (v) VALUES (?)", values({c.value})), 1);
        KSRef<KSArray> r = rows("SELECT v, typeof(v) AS type FROM t");
        ASSERT_EQ(r->count(), 1u);
        // Key-value coding reads a NULL column (PVNull in the row) as none.
        KSRef<KSObject> back = field(r->objectAtIndex(0), "v");
        if (PVIsNull(c.value.get()))
            EXPECT_FALSE(back);
        else
            EXPECT_TRUE(back && back->isEqual(c.value.get())) << (back ? back->description()->UTF8String() : "none");
        EXPECT_EQ(field(r->objectAtIndex(0), "type")->description()->UTF8String(), c.expectedType);
    }
    // The injection attempt left the table as it was.
    EXPECT_EQ(count(), 1);
    // A value past 32 bits comes back as a (double) number, not wrapped.
    execute("DELETE FROM t");
    execute("INSERT INTO t (v) VALUES (1099511627776)");
    EXPECT_EQ(ks_cast<KSNumber>(field(rows("SELECT v FROM t")->objectAtIndex(0), "v"))->doubleValue(),
              1099511627776.0);
}

// Rows are dictionaries keyed by column name (aliases included), in order, read by key-value
// coding like any dictionary; the row id and change count follow each statement.
TEST_F(PVDatabaseTest, RowsAreDictionaries) {
    execute("INSERT INTO t (name, v) VALUES (?, ?)", values({KSStr("b"), KSNumber::numberWithInt(2)}));
    EXPECT_EQ(db_->lastInsertRowID(), 1);
    execute("INSERT INTO t (name, v) VALUES (:name, :v)",
            KSDictionary::dictionaryWithPairs({{KSStr("name"), KSStr("a")}, {KSStr("v"), KSNumber::numberWithInt(1)}}));
    EXPECT_EQ(db_->lastInsertRowID(), 2);
    KSRef<KSArray> r = rows("SELECT name, v * 10 AS tens FROM t ORDER BY name");
    ASSERT_EQ(r->count(), 2u);
    KSRef<KSDictionary> first = KSRetain(ks_cast<KSDictionary>(r->objectAtIndex(0)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count(), 2u);
    EXPECT_EQ(PVValueForKey(first.get(), KSStr("name").get())->description()->UTF8String(), "a");
    EXPECT_EQ(PVValueForKey(r->objectAtIndex(1), KSStr("tens").get())->description()->UTF8String(), "20");
    EXPECT_TRUE(rows("SELECT * FROM t WHERE name = ?", values({KSStr("zz")}))->count() == 0);
    EXPECT_FALSE(db_->firstRowForStatement(KSStr("SELECT * FROM t WHERE 0").get(), nullptr));
    EXPECT_EQ(execute("UPDATE t SET v = v + 1"), 2);
    EXPECT_EQ(db_->changes(), 2);
}

// A failing statement undoes the whole transaction: the earlier statements' rows are gone and
// the failure, with SQLite's message, reaches the caller.
TEST_F(PVDatabaseTest, TransactionsRollBackOnError) {
    execute("INSERT INTO t (name) VALUES ('taken')");
    auto statements = values({KSStr("INSERT INTO t (name) VALUES ('one')"),
                              values({KSStr("INSERT INTO t (name, v) VALUES (?, ?)"), KSStr("two"), KSStr("x")}),
                              values({KSStr("INSERT INTO t (name) VALUES (?)"), KSStr("taken")})});
    std::string reason = reasonOf([&] { db_->executeStatements(ks_cast<KSArray>(statements).get()); });
    EXPECT_NE(reason.find("UNIQUE constraint failed: t.name"), std::string::npos) << reason;
    EXPECT_EQ(count(), 1);

    // A native body that throws rolls back the same way; a good batch commits.
    EXPECT_THROW(db_->performTransaction([&] {
        execute("INSERT INTO t (name) VALUES ('three')");
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(db_->executeStatements(ks_cast<KSArray>(values({KSStr("INSERT INTO t (name) VALUES ('four')"),
                                                              KSStr("UPDATE t SET v = 1")}))
                                         .get()),
              3);
    EXPECT_EQ(count(), 2);
}

// Failures carry SQLite's own text (or say what was wrong with the call) and leave the
// connection usable.
TEST_F(PVDatabaseTest, ErrorsCarrySQLiteMessages) {
    struct Case {
        const char* name;
        const char* sql;
        KSRef<KSObject> parameters;
        const char* reason;
    } cases[] = {
        {"syntax", "SELEC 1", nullptr, "near \"SELEC\": syntax error"},
        {"no table", "SELECT * FROM nope", nullptr, "no such table: nope"},
        {"constraint", "INSERT INTO t (id) VALUES (1), (1)", nullptr, "UNIQUE constraint failed: t.id"},
        {"too few values", "SELECT ? + ?", values({KSStr("1")}), "takes 2 values, 1 given"},
        {"values for none", "SELECT 1", values({KSStr("1")}), "takes 0 values, 1 given"},
        {"named, missing", "SELECT :a", KSDictionary::dictionary(), "no value for parameter :a"},
        {"unbindable", "SELECT ?", values({KSArray::array()}), "cannot bind a value of class KSArray"},
        {"two statements", "SELECT 1; DROP TABLE t", nullptr, "more than one statement"},
    };
    for (const Case& c : cases) {
        std::string reason = reasonOf([&] { rows(c.sql, c.parameters); });
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(execute("INSERT INTO t (name) VALUES ('still works')"), 1);
}

// Databases open only at absolute paths, and by name only inside the data directory.
TEST_F(PVDatabaseTest, PathsAndNames) {
    EXPECT_NE(reasonOf([] { PVDatabase::databaseWithPath(KSStr("shop.sqlite").get()); }).find("is not absolute"),
              std::string::npos);
    EXPECT_NE(reasonOf([&] { PVDatabase::databaseWithPath(KSStr(dir_ + "/missing/x.sqlite").get()); })
                  .find("cannot open"),
              std::string::npos);
    const std::string standard = PVRuntime::host().dataDirectory();
    PVRuntime::host().setDataDirectory(dir_ + "/data/apps");
    for (const char* bad : {"../escape", "a/b", "", ".hidden"})
        EXPECT_NE(reasonOf([&] { PVDatabase::databaseNamed(KSStr(bad).get()); }).find("is no database name"),
                  std::string::npos)
            << bad;
    KSRef<PVDatabase> named = PVDatabase::databaseNamed(KSStr("Shop-1").get());
    PVRuntime::host().setDataDirectory(standard);
    EXPECT_EQ(named->path()->UTF8String(), dir_ + "/data/apps/Shop-1.sqlite");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ + "/data/apps").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    named->close();
    EXPECT_NE(reasonOf([&] { named->changes(); }).find("is closed"), std::string::npos);
}

// A statement waits for another connection's write lock as long as the runtime says, then
// fails with SQLite's message; once the lock is given up it goes through.
TEST_F(PVDatabaseTest, WaitsForAnotherConnectionsLockAsConfiguredThenFails) {
    const double standard = PVRuntime::host().databaseBusyTimeOut();
    EXPECT_EQ(standard, 5.0);
    EXPECT_EQ(db_->busyTimeOut(), 5.0);
    PVRuntime::host().setDatabaseBusyTimeOut(0.05);
    KSRef<PVDatabase> other = PVDatabase::databaseWithPath(db_->path().get());
    PVRuntime::host().setDatabaseBusyTimeOut(standard);
    EXPECT_EQ(other->busyTimeOut(), 0.05);
    KSRef<KSString> insert = KSStr("INSERT INTO t (name) VALUES (?)");
    db_->performTransaction([&] {
        execute("INSERT INTO t (name) VALUES ('held')");
        std::string reason = reasonOf([&] { other->executeStatement(insert.get(), values({KSStr("waits")}).get()); });
        EXPECT_NE(reason.find("database is locked"), std::string::npos) << reason;
    });
    EXPECT_EQ(other->executeStatement(insert.get(), values({KSStr("after")}).get()), 1);
    EXPECT_EQ(count(), 2);
}

// From a script: the statement and its values (nil among them) in one message, rows read by
// key, the new row's id, and SQLite's message in the script's error report when it fails.
TEST_F(PVDatabaseTest, UsedFromAScript) {
    const char* script = R"PLUME(
id db;
- m: path {
    id rows, row, id1;
    db = [PVDatabase databaseWithPath: path];
    [db executeStatement: @"CREATE TABLE books (id INTEGER PRIMARY KEY, title TEXT, note TEXT)"];
    [db executeStatement: @"INSERT INTO books (title, note) VALUES (?, ?)", @"Emma", nil];
    id1 = [db lastInsertRowID];
    [db executeStatement: @"INSERT INTO books (title, note) VALUES (?, ?)", @"it's", @"x"];
    rows = [db rowsForStatement: @"SELECT * FROM books WHERE title LIKE ? ORDER BY id", @"%"];
    row = [db firstRowForStatement: @"SELECT title FROM books WHERE id = ?", id1 + 1];
    return [KSString stringWithFormat: @"%@ %@ %@ %@ %@", [rows count], id1, [[rows objectAtIndex: 0] objectForKey: @"title"], [[rows objectAtIndex: 0] objectForKey: @"note"], [row objectForKey: @"title"]];
}
- bad { return [db rowsForStatement: @"SELECT * FROM nowhere"]; }
)PLUME";
    KSRef<PVPlumeComponentController> c = PVPlumeParser::scriptedObjectWithString(KSStr(script).get());
    KSRef<KSObject> r = c->invokeActionWithNameArguments(
        KSStr("m:").get(), KSArray::arrayWithObjects({KSStr(dir_ + "/script.sqlite")}).get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->description()->UTF8String(), "2 1 Emma <null> it's");

    std::string reason = reasonOf([&] { c->invokeActionWithNameArguments(KSStr("bad").get(), KSArray::array().get()); });
    EXPECT_NE(reason.find("\nPVDatabase: no such table: nowhere (in statement: SELECT * FROM nowhere)"),
              std::string::npos)
        << reason;
}
