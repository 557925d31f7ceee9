/*
 * Wraps one SQLite connection for scripts: it opens a file by absolute path or by a checked name
 * under the host's data directory, runs one statement at a time with positional or named values,
 * and runs a list of statements inside one immediate transaction. Every statement passes through
 * prepare, which rejects trailing text and binds strings, numbers, data and null. run then steps
 * the statement and turns each row into a dictionary keyed by column name. Failures raise KS
 * exceptions that carry SQLite's message and the statement text. close clears the connection and
 * the transaction flag, and after that connection() raises for every later operation.
 */
#include "PVF/Data/PVDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "PVF/Adaptor/PVPaths.h"
#include "foundation/KSException.h"
#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(PVDatabase)

namespace {

using Objects = std::span<KSObject* const>;

// Finalizes a prepared statement however the caller leaves.
struct Statement {
    // Null until a statement is prepared, and set back to null once ownership is handed off.
    // Finalizing a null handle does nothing, so a raise before the handoff leaves nothing to clean
    // up.
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

// Turns a missing statement into an invalid-argument exception, so callers can dereference the
// result without checking it.
const KSString* requiredStatement(const KSString* sql) {
    if (!sql) KSException::raise(KSInvalidArgumentException, "PVDatabase: no statement given");
    return sql;
}

// Only values in 32-bit int range become int numbers. A larger one, e.g. 5000000000, becomes a
// double, which holds integers exactly up to 2^53.
KSRef<KSNumber> integerNumber(sqlite3_int64 v) {
    if (v >= INT_MIN && v <= INT_MAX) return KSNumber::numberWithInt(static_cast<int>(v));
    return KSNumber::numberWithDouble(static_cast<double>(v));
}

// rc receives the bind call's status for the caller to check. Null is tested first, so a null
// value never reaches the class casts below.
void bindValue(sqlite3_stmt* s, int index, const KSObject* value, int& rc) {
    if (KSIsNull(value)) {
        rc = sqlite3_bind_null(s, index);
    } else if (auto* n = ks_cast<const KSNumber>(value)) {
        char code = n->typeCode();
        if (code == 'f' || code == 'd') {
            // Script arithmetic makes floats: a whole number goes in as an integer, so that
            // it compares equal to the integers already stored.
            double d = n->doubleValue();
            // 9.0e15 stays under 2^53, so the cast to int64 is exact. For example, 3.0 binds as
            // the integer 3, while 2.5 and 1e16 bind as doubles.
            if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
                rc = sqlite3_bind_int64(s, index, static_cast<sqlite3_int64>(d));
            else
                rc = sqlite3_bind_double(s, index, d);
        } else {
            // Other numbers pass through doubleValue and are truncated toward zero into a 64-bit
            // integer.
            rc = sqlite3_bind_int64(s, index, static_cast<sqlite3_int64>(n->doubleValue()));
        }
    } else if (auto* str = ks_cast<const KSString>(value)) {
        // The UTF-8 copy lives only until this branch ends, which is why SQLITE_TRANSIENT makes
        // SQLite keep its own copy.
        std::string utf8 = str->UTF8String();
        rc = sqlite3_bind_text64(s, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (auto* data = ks_cast<const KSData>(value)) {
        rc = sqlite3_bind_blob64(s, index, data->bytes(), data->length(), SQLITE_TRANSIENT);
    } else {
        KSException::raise(KSInvalidArgumentException,
                           "PVDatabase: cannot bind a value of class %s (parameter %d); bind strings, numbers, "
                           "data or null",
                           value->ksClass()->name().c_str(), index);
    }
}

// Maps each SQLite storage class to a script value. NULL and any unlisted type become PVNull.
KSRef<KSObject> columnValue(sqlite3_stmt* s, int column) {
    switch (sqlite3_column_type(s, column)) {
        case SQLITE_INTEGER:
            return integerNumber(sqlite3_column_int64(s, column));
        case SQLITE_FLOAT:
            return KSNumber::numberWithDouble(sqlite3_column_double(s, column));
        case SQLITE_TEXT: {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
            // The length comes from sqlite3_column_bytes, which is read after sqlite3_column_text,
            // so any embedded NUL bytes stay in the string.
            return KSString::stringWithUTF8(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(s, column))));
        }
        case SQLITE_BLOB: {
            const void* bytes = sqlite3_column_blob(s, column);
            return KSData::dataWithBytes(bytes, static_cast<size_t>(sqlite3_column_bytes(s, column)));
        }
        default:
            return KSRef<KSObject>::retain(PVNull::null());
    }
}

// A valid name has 1 to 100 UTF-16 units, uses only ASCII letters, digits, '_', '-' and '.', and
// does not start with '.'. So "notes.v2" passes, while ".x" and "a/b" fail, which keeps the name a
// single file inside the data directory.
bool validName(std::u16string_view name) {
    if (name.empty() || name.size() > 100 || name[0] == u'.') return false;
    for (char16_t c : name) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
                  c == u'-' || c == u'.';
        if (!ok) return false;
    }
    return true;
}

// Makes the directory and its missing parents; the last one private to the instance's user.
void makeDirectory(const std::string& path) {
    struct stat st {};
    // Returns at once if anything already exists at the path, whatever kind of file it is.
    if (::stat(path.c_str(), &st) == 0) return;
    size_t slash = path.find_last_of('/');
    // slash > 0 stops the recursion at the root, so "/data" never tries to create "".
    if (slash != std::string::npos && slash > 0) {
        std::string parent = path.substr(0, slash);
        // A parent that had to be made is opened to 0755. Only the last directory keeps the
        // private 0700 mode set below.
        if (::stat(parent.c_str(), &st) != 0) {
            makeDirectory(parent);
            ::chmod(parent.c_str(), 0755);
        }
    }
    // EEXIST is accepted because another process may create the directory between the stat and
    // this mkdir.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        KSException::raise(KSGenericException, "PVDatabase: cannot make the data directory %s: %s", path.c_str(),
                           std::strerror(errno));
}

// The values a script gave after the statement text: none, one array or dictionary (used as
// is), or the values themselves.
KSRef<KSObject> parametersFromValues(Objects values) {
    // No values means no parameters, so prepare then expects the statement to have zero markers.
    if (values.empty()) return nullptr;
    // A lone array or dictionary is taken as the whole parameter set, so ("SELECT ?", [5]) and
    // ("SELECT ?", 5) bind the same value.
    if (values.size() == 1 && (ks_cast<KSArray>(values[0]) || ks_cast<KSDictionary>(values[0])))
        return KSRef<KSObject>::retain(values[0]);
    auto array = KSMutableArray::array();
    // Null pointers become PVNull so that every position in the array holds an object.
    for (KSObject* v : values) array->addObject(KSRef<KSObject>::retain(v ? v : PVNull::null()));
    return array;
}

}  // namespace

PVDatabase::~PVDatabase() { close(); }

// Uses the host's directory, or PVDataDirectory when the host gives an empty one.
std::string PVDatabase::dataDirectory() {
    const std::string& directory = PVRuntime::host().dataDirectory();
    return directory.empty() ? std::string(PVDataDirectory) : directory;
}

KSRef<PVDatabase> PVDatabase::databaseWithPath(const KSString* path) {
    if (!path || path->length() == 0)
        KSException::raise(KSInvalidArgumentException, "PVDatabase: no database path given");
    std::string file = path->UTF8String();
    // The path must be absolute and free of NUL bytes. c_str() would cut the path short at a NUL.
    if (file[0] != '/' || file.find('\0') != std::string::npos)
        KSException::raise(KSInvalidArgumentException,
                           "PVDatabase: the database path '%@' is not absolute (an instance works in its "
                           "application's directory, under the document root)",
                           path);
    KSRef<PVDatabase> database = KSMake<PVDatabase>();
    database->path_ = KSStr(file);
    // SQLITE_OPEN_NOMUTEX means SQLite does no locking for this connection, so it must be used by
    // one thread at a time.
    int rc = sqlite3_open_v2(file.c_str(), &database->db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually allocates a handle even when opening fails, so its message is preferred.
        // close() then releases that handle before the raise.
        std::string message = database->db_ ? sqlite3_errmsg(database->db_) : sqlite3_errstr(rc);
        database->close();
        KSException::raise(KSGenericException, "PVDatabase: cannot open %s: %s", file.c_str(), message.c_str());
    }
    // Another instance of the application may hold the file's write lock for a moment.
    database->busyTimeOut_ = std::clamp(PVRuntime::host().databaseBusyTimeOut(), 0.0, double(INT_MAX) / 1000);
    sqlite3_busy_timeout(database->db_, static_cast<int>(std::lround(database->busyTimeOut_ * 1000)));
    // Return codes then carry SQLite's extended detail instead of only the primary codes.
    sqlite3_extended_result_codes(database->db_, 1);
    return database;
}

KSRef<PVDatabase> PVDatabase::databaseNamed(const KSString* name) {
    if (!name || !validName(name->view()))
        KSException::raise(KSInvalidArgumentException,
                           "PVDatabase: '%@' is no database name (letters, digits, '_', '-' and '.', not first)",
                           name ? static_cast<const KSObject*>(name) : static_cast<const KSObject*>(PVNull::null()));
    std::string directory = dataDirectory();
    makeDirectory(directory);
    // For example, the name "notes" becomes <dataDirectory>/notes.sqlite.
    return databaseWithPath(KSStr(directory + "/" + name->UTF8String() + ".sqlite").get());
}

void PVDatabase::close() {
    // sqlite3_close_v2 tolerates unfinalized statements, and setting db_ to null makes close
    // callable more than once, including from the destructor.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    inTransaction_ = false;
}

sqlite3* PVDatabase::connection() const {
    // Every operation that needs the connection goes through this check, so any use after close
    // raises instead of touching a null handle.
    if (!db_) KSException::raise(KSGenericException, "PVDatabase: the database %@ is closed", path_.get());
    return db_;
}

void PVDatabase::raiseSQLiteError(const KSString* sql) const {
    KSException::raise(KSGenericException, "PVDatabase: %s (in statement: %@)", sqlite3_errmsg(db_), sql);
}

// Returns a prepared, bound statement that the caller owns and must finalize.
sqlite3_stmt* PVDatabase::prepare(const KSString* sql, const KSObject* parameters) {
    sqlite3* db = connection();
    std::string text = requiredStatement(sql)->UTF8String();
    Statement statement;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()), 0, &statement.s, &tail) != SQLITE_OK)
        raiseSQLiteError(sql);
    // Text that is empty or holds only comments compiles to no statement.
    if (!statement.s) KSException::raise(KSInvalidArgumentException, "PVDatabase: no statement in '%@'", sql);
    // One statement per call: text after it would otherwise be silently ignored.
    for (const char* p = tail; p && p < text.data() + text.size(); ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';')
            KSException::raise(KSInvalidArgumentException,
                               "PVDatabase: more than one statement in '%@' (executeStatements: runs several)", sql);
    }

    int wanted = sqlite3_bind_parameter_count(statement.s);
    auto* array = ks_cast<const KSArray>(parameters);
    auto* dictionary = ks_cast<const KSDictionary>(parameters);
    if (parameters && !array && !dictionary && !KSIsNull(parameters))
        KSException::raise(KSInvalidArgumentException,
                           "PVDatabase: the parameters of '%@' must be an array or a dictionary, not %s", sql,
                           parameters->ksClass()->name().c_str());
    // Named markers such as :id, @id or $id are looked up without their first character, so :id
    // reads the dictionary key "id". A bare "?" has no name and raises.
    if (dictionary) {
        for (int i = 1; i <= wanted; ++i) {
            const char* marker = sqlite3_bind_parameter_name(statement.s, i);
            if (!marker)
                KSException::raise(KSInvalidArgumentException,
                                   "PVDatabase: parameter %d of '%@' has no name, so a dictionary cannot give it", i,
                                   sql);
            KSObject* value = dictionary->objectForKey(KSStr(marker + 1).get());
            if (!value)
                KSException::raise(KSInvalidArgumentException, "PVDatabase: no value for parameter %s of '%@'", marker,
                                   sql);
            int rc = SQLITE_OK;
            bindValue(statement.s, i, value, rc);
            if (rc != SQLITE_OK) raiseSQLiteError(sql);
        }
    } else {
        // With an array, null or no parameters at all, the value count must equal the marker
        // count. No parameters counts as zero values.
        size_t given = array ? array->count() : 0;
        if (given != static_cast<size_t>(wanted))
            KSException::raise(KSInvalidArgumentException, "PVDatabase: '%@' takes %d values, %lu given", sql, wanted,
                               static_cast<unsigned long>(given));
        for (int i = 1; i <= wanted; ++i) {
            int rc = SQLITE_OK;
            bindValue(statement.s, i, array->objectAtIndex(static_cast<size_t>(i - 1)), rc);
            if (rc != SQLITE_OK) raiseSQLiteError(sql);
        }
    }
    // Ownership passes to the caller, and clearing statement.s keeps the guard from finalizing the
    // statement.
    sqlite3_stmt* prepared = statement.s;
    statement.s = nullptr;
    return prepared;
}

// With collect false, the statement is stepped to completion and no rows are kept. Otherwise
// collection stops once limit rows are gathered, e.g. limit 1 steps only once after the first row.
// Duplicate column names collapse, the later column overwriting the earlier key.
KSRef<KSArray> PVDatabase::run(const KSString* sql, const KSObject* parameters, bool collect, size_t limit) {
    Statement statement{prepare(sql, parameters)};
    auto rows = KSMutableArray::array();
    int columns = sqlite3_column_count(statement.s);
    std::vector<KSRef<KSString>> names;
    for (int c = 0; c < columns; ++c) names.push_back(KSStr(sqlite3_column_name(statement.s, c)));
    for (;;) {
        int rc = sqlite3_step(statement.s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) raiseSQLiteError(sql);
        if (!collect) continue;
        auto row = KSMutableDictionary::dictionary();
        for (int c = 0; c < columns; ++c) row->setObjectForKey(columnValue(statement.s, c), names[c].get());
        rows->addObject(row);
        // The limit is checked after adding a row, so it only applies when rows are being
        // collected.
        if (rows->count() >= limit) break;
    }
    return rows;
}

KSRef<KSArray> PVDatabase::rowsForStatement(const KSString* sql, const KSObject* parameters) {
    return run(sql, parameters, true, SIZE_MAX);
}

KSRef<KSDictionary> PVDatabase::firstRowForStatement(const KSString* sql, const KSObject* parameters) {
    KSRef<KSArray> rows = run(sql, parameters, true, 1);
    // Returns none when the statement produced no row.
    return rows->count() ? KSRef<KSDictionary>::retain(ks_cast<KSDictionary>(rows->objectAtIndex(0))) : nullptr;
}

int PVDatabase::executeStatement(const KSString* sql, const KSObject* parameters) {
    run(sql, parameters, false, 0);
    // The count comes from sqlite3_changes for the connection, that is, from the last completed
    // data-changing statement.
    return changes();
}

// BEGIN IMMEDIATE takes the write lock at the start, so waiting for another writer happens before
// body runs. Transactions do not nest: a second one raises while inTransaction_ is set.
void PVDatabase::performTransaction(const std::function<void()>& body) {
    sqlite3* db = connection();
    if (inTransaction_)
        KSException::raise(KSInvalidArgumentException, "PVDatabase: a transaction is already open on %@", path_.get());
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        raiseSQLiteError(KSStr("BEGIN IMMEDIATE").get());
    inTransaction_ = true;
    try {
        body();
    } catch (...) {
        // db_ is checked again because body may have closed the database.
        if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction_ = false;
        throw;
    }
    // The flag is cleared before COMMIT, so it is clear whether the commit succeeds or fails.
    inTransaction_ = false;
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        KSRef<KSString> commit = KSStr("COMMIT");
        // The message is copied first because the ROLLBACK would replace sqlite3_errmsg.
        std::string message = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        KSException::raise(KSGenericException, "PVDatabase: %s (in statement: %@)", message.c_str(), commit.get());
    }
}

// Each entry is either a statement or an array of a statement followed by its values, e.g.
// ["DELETE FROM t", ["INSERT INTO t VALUES (?)", 1]]. The change counts are summed, and any raise
// rolls back every entry.
int PVDatabase::executeStatements(const KSArray* statements) {
    if (!statements) KSException::raise(KSInvalidArgumentException, "PVDatabase: no statements given");
    int total = 0;
    performTransaction([&] {
        for (size_t i = 0; i < statements->count(); ++i) {
            KSObject* entry = statements->objectAtIndex(i);
            if (auto* sql = ks_cast<KSString>(entry)) {
                total += executeStatement(sql, nullptr);
                continue;
            }
            auto* parts = ks_cast<KSArray>(entry);
            KSString* sql = parts && parts->count() ? ks_cast<KSString>(parts->objectAtIndex(0)) : nullptr;
            if (!sql)
                KSException::raise(KSInvalidArgumentException,
                                   "PVDatabase: entry %lu of the statements is neither a statement nor an array "
                                   "starting with one",
                                   static_cast<unsigned long>(i));
            auto values = KSMutableArray::array();
            for (size_t v = 1; v < parts->count(); ++v) values->addObject(KSRef<KSObject>::retain(parts->objectAtIndex(v)));
            total += executeStatement(sql, values.get());
        }
    });
    return total;
}

// The rowid of the most recent successful insert on this connection.
long long PVDatabase::lastInsertRowID() const { return sqlite3_last_insert_rowid(connection()); }

int PVDatabase::changes() const { return sqlite3_changes(connection()); }

void PVDatabase::registerClass(KSClassBuilder<PVDatabase>& c) {
    c.classMethod("databaseWithPath:", &PVDatabase::databaseWithPath);
    c.classMethod("databaseNamed:", &PVDatabase::databaseNamed);
    // The class selectors return an object, so the path string is wrapped in a KSString.
    c.classMethod("dataDirectory", +[] { return KSStr(PVDatabase::dataDirectory()); });
    // The statement text, then its values: none, each value in turn, or one array or
    // dictionary holding them.
    c.method("rowsForStatement:", +[](PVDatabase* self, const KSString* sql, Objects values) {
        return self->rowsForStatement(sql, parametersFromValues(values).get());
    });
    c.method("rowsForStatement:parameters:", &PVDatabase::rowsForStatement);
    c.method("firstRowForStatement:", +[](PVDatabase* self, const KSString* sql, Objects values) {
        return self->firstRowForStatement(sql, parametersFromValues(values).get());
    });
    c.method("executeStatement:", +[](PVDatabase* self, const KSString* sql, Objects values) {
        return KSNumber::numberWithInt(self->executeStatement(sql, parametersFromValues(values).get()));
    });
    c.method("executeStatement:parameters:", &PVDatabase::executeStatement);
    c.method("executeStatements:", &PVDatabase::executeStatements);
    // Goes through integerNumber, so rowids beyond int range come back as doubles.
    c.method("lastInsertRowID", +[](const PVDatabase* self) { return integerNumber(self->lastInsertRowID()); });
    c.method("changes", &PVDatabase::changes);
    c.method("path", +[](const PVDatabase* self) { return self->path(); });
    c.method("close", &PVDatabase::close);
}
