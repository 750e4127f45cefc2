/*
 * Tests TSQLiteDatabase and TSQLiteQuery on GeoPackages made by WriteGeoPackage and on a plain
 * SQLite file. Opening refuses missing files and folders without creating anything. Columns are
 * looked up by name regardless of case, and NULL reads back as empty or zero. Writes through the
 * connection raise ESQLiteError, as do unknown tables. Queries issued after another connection
 * changes the file see the new contents.
 */
#include "app/convert/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "tests/conversion/gpkg_fixture.h"

using namespace quillmere;
using namespace quillmere::test;

TEST(SQLiteDb, MissingFileIsRefusedAndNeverCreated) {
  const std::string dir = FreshFolder("SQLiteMissing");
  TSQLiteDatabase db;
  EXPECT_THROW(db.Open(dir + "nothing.gpkg"), ESQLiteError);
  EXPECT_FALSE(std::filesystem::exists(dir + "nothing.gpkg"));
  EXPECT_THROW(db.Open(dir), ESQLiteError);  // a folder is not a database
  EXPECT_FALSE(db.IsOpen());
}

TEST(SQLiteDb, ReadsColumnsByNameWithNullsAsEmptyValues) {
  const std::string dir = FreshFolder("SQLiteRead");
  TTable t{"things", {{"Name"}, {"count", TColType::Integer}, {"size", TColType::Real}}, {}};
  t.Rows.push_back({{std::string("a,b"), 7LL, 2.5}, {{1, 2, 0}, {3, 4, 0}}});
  // An all-NULL row with NoGeometry, so its geometry column is NULL as well.
  t.Rows.push_back({{TCell{}, TCell{}, TCell{}}, {}, true});
  WriteGeoPackage(dir + "t.gpkg", {t});

  TSQLiteDatabase db(dir + "t.gpkg");
  TSQLiteQuery q(db, "select * from things order by fid");
  // The lookups differ in case from the stored names. ColumnIndex throws for an absent column and
  // names both the column and the table, whereas FindColumn returns -1.
  const int name = q.ColumnIndex("NAME", "things");
  const int count = q.ColumnIndex("Count", "things");
  const int size = q.FindColumn("SIZE");
  const int geom = q.ColumnIndex("geom", "things");
  EXPECT_EQ(q.FindColumn("nothing"), -1);
  try {
    q.ColumnIndex("cyclefacility", "things");
    FAIL();
  } catch (const ESQLiteError& e) {
    EXPECT_NE(e.Message().find("cyclefacility"), std::string::npos);
    EXPECT_NE(e.Message().find("things"), std::string::npos);
  }

  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q.AsText(name), "a,b");
  EXPECT_EQ(q.AsInteger(count), 7);
  // A non-zero integer reads as true.
  EXPECT_TRUE(q.AsBoolean(count));
  EXPECT_DOUBLE_EQ(q.AsFloat(size), 2.5);
  auto blob = q.AsBlob(geom);
  ASSERT_GE(blob.size(), 8u);
  // A GeoPackage geometry blob starts with the magic bytes 'G' 'P'.
  EXPECT_EQ(blob[0], 'G');
  EXPECT_EQ(blob[1], 'P');

  ASSERT_TRUE(q.Next());
  EXPECT_TRUE(q.IsNull(name));
  EXPECT_EQ(q.AsText(name), "");
  EXPECT_EQ(q.AsInteger(count), 0);
  EXPECT_FALSE(q.AsBoolean(count));
  EXPECT_EQ(q.AsFloat(size), 0.0);
  EXPECT_TRUE(q.AsBlob(geom).empty());
  EXPECT_FALSE(q.Next());
}

TEST(SQLiteDb, ConnectionIsReadOnlyAndBadStatementsRaise) {
  const std::string dir = FreshFolder("SQLiteReadOnly");
  WriteGeoPackage(dir + "t.gpkg", {TTable{"things", {{"name"}}, {}, false}});
  TSQLiteDatabase db(dir + "t.gpkg");
  TSQLiteQuery del(db, "delete from things");
  // The delete compiles but fails on its first step because the connection is read-only.
  EXPECT_THROW(del.Next(), ESQLiteError);
  // An unknown table already fails when the query is constructed.
  EXPECT_THROW(TSQLiteQuery(db, "select * from missing_table"), ESQLiteError);
  TSQLiteQuery count(db, "select count(*) from things");
  EXPECT_EQ(count.ScalarInteger(), 0);
}

// A file larger than the read-ahead window, read in order and out of order,
// and changed by another connection between two statements: each statement
// sees the file as it is.
TEST(SQLiteDb, ReadsAheadWithoutServingStalePages) {
  const std::string dir = FreshFolder("SQLiteReadAhead");
  const std::string file = dir + "big.sqlite";
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  // Each of the 20000 rows pads a 300-digit number, so the table spans many pages. Because 7 and
  // 20000 share no factor, v = i*7 % 20000 takes every value from 0 to 19999 exactly once, and
  // walking index t_v jumps between pages.
  ASSERT_EQ(sqlite3_exec(writer,
                         "create table t(id integer primary key, v integer, pad text);"
                         "create index t_v on t(v);"
                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
                         "insert into t select i, i * 7 % 20000, printf('%.300d', i) from n;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  TSQLiteDatabase db(file);
  auto scalar = [&db](const char* sql) {
    TSQLiteQuery q(db, sql);
    return q.ScalarInteger();
  };
  // The sum of 1 to 20000 is 200010000.
  EXPECT_EQ(scalar("select sum(id) from t"), int64_t{20000} * 20001 / 2);
  // Only id 19999 ends its zero-padded pad with 19999; id 20000 ends with 20000.
  EXPECT_EQ(scalar("select count(*) from t where pad like '%19999'"), 1);
  // Through the index, page after page out of order.
  {
    TSQLiteQuery q(db, "select id, v, pad from t where v between 100 and 5000 order by v");
    int64_t rows = 0, last = -1;
    while (q.Next()) {
      EXPECT_GT(q.AsInteger(1), last);
      last = q.AsInteger(1);
      EXPECT_EQ(q.AsText(2).size(), 300u);
      ++rows;
    }
    // v runs from 100 to 5000 inclusive, which is 4901 values, each held by exactly one row.
    EXPECT_EQ(rows, 4901);
  }

  ASSERT_EQ(sqlite3_exec(writer, "update t set v = v + 1000000 where id % 2 = 0; delete from t where id > 19000;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // After the delete, ids 1 to 19000 remain, and the even ones among them, 9500, were moved up by
  // 1000000.
  EXPECT_EQ(scalar("select count(*) from t where v >= 1000000"), 9500);
  EXPECT_EQ(scalar("select sum(id) from t"), int64_t{19000} * 19001 / 2);
  // The reader is closed before the writer connection.
  db.Close();
  sqlite3_close(writer);
}
