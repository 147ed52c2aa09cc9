// One item's savegame record written and read through the game's own stream, for the item
// tests' round trips and cut-record cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "items/items.h"
#include "script/script.h"
#include "support/testsupport.h"

namespace vmtest {

// The bytes the item writes as its record (the write itself must go through).
inline std::string WriteItemRecord(cItem_class& item, const std::string& path) {
  SaveGameBegin(std::fopen(path.c_str(), "wb"), 1);
  item.Serialize();
  EXPECT_EQ(SaveGameClose(), 1);
  return ReadFile(path);
}

// Reads bytes into the item as a record; 1 when the whole record was read.
inline int ReadItemRecord(cItem_class& item, const std::string& bytes, const std::string& path) {
  WriteFile(path, bytes);
  SaveGameBegin(std::fopen(path.c_str(), "rb"), 0);
  item.Serialize();
  return SaveGameClose();
}

}  // namespace vmtest
