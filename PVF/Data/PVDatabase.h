#pragma once
// An SQLite database file, for scripts (through the bridge) and native code alike.
//
// Values reach SQL only as bound parameters: a statement is fixed text with markers ("?",
// "?NNN", ":name", "@name", "$name") and the values travel beside it, so nothing a user types
// can change what a statement does. The class offers no way to splice a value into SQL text.
//
// Rows come back as an array of dictionaries, one per row, keyed by column name, so a
// repetition walks them and key paths (book.title) read them directly. Column values are
// KSString (TEXT), KSNumber (INTEGER as an int when it fits in 32 bits, else a double; REAL as
// a double), KSData (BLOB) and PVNull (NULL).
//
// Every SQLite failure raises KSGenericException whose reason holds SQLite's own message;
// wrong use (a relative path, a wrong number of values, a value that cannot be bound) raises
// KSInvalidArgumentException.
//
// Script use:
//   db = [PVDatabase databaseNamed: @"Shop"];
//   rows = [db rowsForStatement: @"SELECT id, title FROM books WHERE title LIKE ?", pattern];
//   [db executeStatement: @"INSERT INTO orders (name) VALUES (?)", name];
//   orderID = [db lastInsertRowID];

#include <functional>
#include <string>

#include "foundation/Foundation.h"

struct sqlite3;
struct sqlite3_stmt;

class PVDatabase : public KSObject {
    KS_DECLARE_CLASS(PVDatabase, KSObject)
public:
    PVDatabase() = default;
    ~PVDatabase() override;

    // Opens (making it when missing) the database file at an absolute path. A relative path
    // is refused: an instance works in its application's directory, under the document root.
    // A statement waits up to the runtime's databaseBusyTimeOut for a lock that another
    // connection holds, then fails with SQLite's "database is locked".
    static KSRef<PVDatabase> databaseWithPath(const KSString* path);
    // Opens "<name>.sqlite" in the data directory (made, mode 0700, when missing). The name is
    // letters, digits, "_", "-" and "." (not first), so it cannot leave the directory.
    static KSRef<PVDatabase> databaseNamed(const KSString* name);
    // Where databaseNamed: looks: /var/lib/Plover/Data unless the host's --data-directory
    // setting named another, which the application gives its runtime (PVRuntime) at start-up.
    // Both are the host runtime's, since scripts, which send them, are handed no runtime.
    static std::string dataDirectory();

    // `parameters` is none, an array (values by position) or a dictionary (values by the
    // names of ":name" markers, without the prefix). Exactly one statement per call.
    KSRef<KSArray> rowsForStatement(const KSString* sql, const KSObject* parameters);
    // The first row, or none when there is none.
    KSRef<KSDictionary> firstRowForStatement(const KSString* sql, const KSObject* parameters);
    // Runs a statement that returns no rows (rows it does return are dropped); answers the
    // number of rows it inserted, changed or deleted.
    int executeStatement(const KSString* sql, const KSObject* parameters);
    // Several statements in one transaction: all take effect or, when one fails, none does
    // (and the failure is raised). Each entry is the statement text, or an array whose first
    // element is the statement text and whose other elements are its values. Answers the total
    // number of rows changed.
    int executeStatements(const KSArray* statements);
    // Runs `body` inside a transaction: committed when it returns, rolled back when it throws
    // (and the exception passed on). Transactions do not nest.
    void performTransaction(const std::function<void()>& body);

    // The row id of the last successful INSERT on this connection (0 before any).
    long long lastInsertRowID() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    const KSRef<KSString>& path() const { return path_; }
    // Seconds a statement waits for another connection's lock.
    double busyTimeOut() const { return busyTimeOut_; }
    // Closes the file; any later statement raises.
    void close();

    static void registerClass(KSClassBuilder<PVDatabase>& c);

private:
    sqlite3* connection() const;
    // Prepares exactly one statement and binds the parameters; raises on failure.
    sqlite3_stmt* prepare(const KSString* sql, const KSObject* parameters);
    [[noreturn]] void raiseSQLiteError(const KSString* sql) const;
    KSRef<KSArray> run(const KSString* sql, const KSObject* parameters, bool collect, size_t limit);

    sqlite3* db_ = nullptr;
    KSRef<KSString> path_;
    bool inTransaction_ = false;
    double busyTimeOut_ = 0;
};
