#include "platform/os2/modules.h"

#include <gmock/gmock.h>
#include <stdlib.h>

#include "platform/os2/environment.h"

namespace qm::os2 {
namespace {

using Increment = int (*)(int);

TEST(Modules, BindsByOrdinalAndByNameAndCountsReferences) {
  Result<HMODULE> first = DosLoadModule("QMTCOUNT");
  ASSERT_TRUE(first.ok()) << first.status();
  // Another spelling of the same module is the same module.
  Result<HMODULE> second = DosLoadModule("qmtcount.dll");
  ASSERT_TRUE(second.ok()) << second.status();
  EXPECT_EQ(*first, *second);

  Result<Increment> increment = QueryProc<Increment>(*first, 1);
  ASSERT_TRUE(increment.ok());
  EXPECT_EQ((*increment)(5), 5);
  // By name: the table's names first, then the host's symbols.
  Result<Increment> by_name = QueryProc<Increment>(*first, 0, "Increment");
  ASSERT_TRUE(by_name.ok());
  EXPECT_EQ(*by_name, *increment);
  Result<int (*)()> value = QueryProc<int (*)()>(*first, 0, "CounterValue");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ((*value)(), 5);

  EXPECT_EQ(DosQueryProcAddr(*first, 3).status(), ERROR_INVALID_ORDINAL);
  EXPECT_EQ(DosQueryProcAddr(*first, 0, "Missing").status(), ERROR_PROC_NOT_FOUND);

  Result<std::string> path = DosQueryModuleName(*first);
  ASSERT_TRUE(path.ok());
  EXPECT_THAT(*path, testing::EndsWith("/lib/libQMTCOUNT.so"));

  // One free leaves the module loaded with its state; the last one unloads it.
  EXPECT_EQ(DosFreeModule(*second), NO_ERROR);
  EXPECT_EQ((*increment)(1), 6);
  EXPECT_EQ(DosFreeModule(*first), NO_ERROR);
  EXPECT_EQ(DosFreeModule(*first), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosQueryProcAddr(*first, 1).status(), ERROR_INVALID_HANDLE);

  Result<HMODULE> again = DosLoadModule("QMTCOUNT");
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *first);  // a freed handle never comes back
  Result<Increment> fresh = QueryProc<Increment>(*again, 1);
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ((*fresh)(1), 1);
  EXPECT_EQ(DosFreeModule(*again), NO_ERROR);
}

TEST(Modules, AModuleWithoutATableHasNoOrdinals) {
  Result<HMODULE> plain = DosLoadModule("QMTPLAIN");
  ASSERT_TRUE(plain.ok()) << plain.status();
  EXPECT_EQ(DosQueryProcAddr(*plain, 1).status(), ERROR_INVALID_ORDINAL);
  // Nor is it given the table of a module that it needs.
  Result<HMODULE> borrower = DosLoadModule("QMTBORROW");
  ASSERT_TRUE(borrower.ok()) << borrower.status();
  EXPECT_EQ(DosQueryProcAddr(*borrower, 1).status(), ERROR_INVALID_ORDINAL);
  EXPECT_EQ(DosFreeModule(*borrower), NO_ERROR);
  Result<int (*)()> answer = QueryProc<int (*)()>(*plain, 0, "PlainAnswer");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)(), 42);
  EXPECT_EQ(DosFreeModule(*plain), NO_ERROR);
}

TEST(Modules, NamesTheModuleThatIsMissing) {
  for (const std::string_view name : {"QMTNOSUCH", "", "../lib/QMTCOUNT"}) {
    std::string failed;
    EXPECT_EQ(DosLoadModule(name, &failed).status(), ERROR_MOD_NOT_FOUND) << name;
    EXPECT_EQ(failed, name);
  }
  // A module that is there, but needs one that is not.
  std::string failed;
  EXPECT_EQ(DosLoadModule("QMTNEEDY", &failed).status(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(failed, "QMTGONE");
}

// BEGINLIBPATH is searched before the program's own library directories.
TEST(Modules, TheExtendedLibraryPathGoesFirst) {
  const std::string gone = ProgramHostDirectory() + "/gone";
  ::setenv("BEGINLIBPATH", (" /nowhere ; " + gone).c_str(), 1);
  Result<HMODULE> plain = DosLoadModule("QMTPLAIN");
  Result<HMODULE> needed = DosLoadModule("QMTGONE");
  ::unsetenv("BEGINLIBPATH");
  ASSERT_TRUE(plain.ok()) << plain.status();
  ASSERT_TRUE(needed.ok()) << needed.status();
  EXPECT_EQ(DosQueryModuleName(*plain).value_or(""), gone + "/libQMTPLAIN.so");
  EXPECT_EQ(DosFreeModule(*plain), NO_ERROR);
  EXPECT_EQ(DosFreeModule(*needed), NO_ERROR);

  // Without it the program's own copy is found again, and a library outside stays unknown.
  Result<HMODULE> own = DosLoadModule("QMTPLAIN");
  ASSERT_TRUE(own.ok());
  EXPECT_NE(DosQueryModuleName(*own).value_or(""), gone + "/libQMTPLAIN.so");
  EXPECT_EQ(DosFreeModule(*own), NO_ERROR);
  EXPECT_EQ(DosLoadModule("QMTGONE").status(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
}  // namespace qm::os2
