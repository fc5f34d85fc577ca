// The daemon's store on its own: the file is owner-only from the start, a store of a
// newer schema is refused, and failed writes come back as codes rather than silence.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spoold-private.h"

using orvena::spoold::PrinterRow;
using orvena::spoold::Store;

namespace {

class SpooldStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/spoold-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/spoold.db";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  std::string path_;
};

TEST_F(SpooldStore, FileIsOwnerOnlyWhateverTheUmask) {
  mode_t old = umask(0);
  {
    Store store;
    std::string error;
    ASSERT_TRUE(store.open(path_, error)) << error;
  }
  umask(old);
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SpooldStore, StoreOfANewerSchemaIsRefusedWithAReason) {
  {
    Store store;
    std::string error;
    ASSERT_TRUE(store.open(path_, error)) << error;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "UPDATE meta SET value = 2 WHERE name = 'schema_version'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  Store store;
  std::string error;
  EXPECT_FALSE(store.open(path_, error));
  EXPECT_NE(error.find("newer version"), std::string::npos) << error;
}

TEST_F(SpooldStore, WritesReportConflictsAndFailures) {
  Store store;
  std::string error;
  ASSERT_TRUE(store.open(path_, error)) << error;
  PrinterRow row;
  row.name = "Card";
  row.port = "USB001";
  row.driver = "Qira";
  EXPECT_EQ(store.add_printer(row), DWORD{ERROR_SUCCESS});
  row.name = "CARD";  // names compare without case
  EXPECT_EQ(store.add_printer(row), DWORD{ERROR_PRINTER_ALREADY_EXISTS});
  EXPECT_EQ(store.delete_printer("Nobody"), DWORD{ERROR_INVALID_PRINTER_NAME});
  EXPECT_EQ(store.set_default_printer("Nobody"), DWORD{ERROR_INVALID_PRINTER_NAME});

  // A store whose table went missing under it: the write fails with a code, not success.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE printer_data", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  orvena::spoold::PrinterValue value;
  value.type = 4;
  value.data = std::string(4, '\0');
  EXPECT_NE(store.set_value("Card", "Probe", value), DWORD{ERROR_SUCCESS});
}

}  // namespace
