/*
 * Checks two sets of rules on plain strings, without a server or files: how a client's path is
 * reduced to clean components or refused, and how file templates are matched against a path below
 * a share. The order of a template list matters as well, since the first match decides.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/core/resources/resources.h"
#include "server/core/resources/templates.h"

namespace qm::core {
namespace {

// Empty and "." components drop out, so `A\.\.\B\` becomes `A\B`. A ".." that climbs above the
// start, a colon, a slash, a NUL or another control character refuses the whole path.
TEST(NormaliseClientPath, CollapsesWhatNamesNoOtherPlaceAndRefusesWhatLeavesTheShare) {
  struct Case {
    std::string text;
    Status status;
    std::string normalised;
  };
  const Case cases[] = {
      {"", NO_ERROR, ""},
      {".", NO_ERROR, ""},
      {"\\.", NO_ERROR, ""},  // what the protocol module appends to a bare resource name
      {"DIR\\FILE.TXT", NO_ERROR, "DIR\\FILE.TXT"},
      {"\\DIR\\\\FILE", NO_ERROR, "DIR\\FILE"},
      {".\\X.EXE", NO_ERROR, "X.EXE"},
      {"A\\.\\.\\B\\", NO_ERROR, "A\\B"},
      {"*.*", NO_ERROR, "*.*"},
      {"...", NO_ERROR, "..."},  // a name, and the any-depth component of templates
      {"N\xC4ME", NO_ERROR, "N\xC4ME"},
      {"..", ERROR_PATH_NOT_FOUND, ""},
      {"A\\..\\..\\B", ERROR_PATH_NOT_FOUND, ""},
      {"\\..", ERROR_PATH_NOT_FOUND, ""},
      {"C:\\X", ERROR_PATH_NOT_FOUND, ""},
      {"A:B", ERROR_PATH_NOT_FOUND, ""},
      {"A/../B", ERROR_PATH_NOT_FOUND, ""},
      {"/etc/passwd", ERROR_PATH_NOT_FOUND, ""},
      {std::string("A\0B", 3), ERROR_PATH_NOT_FOUND, ""},
      {"A\nB", ERROR_PATH_NOT_FOUND, ""},
      {"A\x7F", ERROR_PATH_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    // The preset text shows that a refusal leaves the output argument as it was.
    std::string normalised = "untouched";
    EXPECT_EQ(NormaliseClientPath(c.text, &normalised), c.status) << c.text;
    EXPECT_EQ(normalised, c.status == NO_ERROR ? c.normalised : "untouched") << c.text;
  }
}

// Name and extension are compared as separate parts, without regard to case. That is why `\*`
// matches README but not READ.ME, which has an extension to account for.
TEST(FileTemplates, MatchByNameAndExtensionAtTheirDepthOrAnyDepthWithThreeDots) {
  struct Case {
    std::string pattern;
    std::string path;
    bool matches;
  };
  // A "..." component stands for any number of directories, including none: `\...\*.DOC` matches
  // both `A.DOC` and `X\Y\Z\A.DOC`. It cannot stand for the file itself, so `\...` alone does not
  // match `A.DOC`.
  const Case cases[] = {
      {"\\*.EXE", "X.EXE", true},  // stored patterns begin with a backslash
      {"*.EXE", "prog.exe", true},
      {"\\*.EXE", "D\\X.EXE", false},  // one directory lower
      {"\\*.EXE", "X.EX", false},
      {"\\*.EXE", "X.EXEC", false},
      {"\\*.EX?", "X.EX", true},  // "?" stands for the padding of a short part
      {"\\A?.TXT", "A.TXT", true},
      {"\\A?.TXT", "ABC.TXT", false},
      {"\\*", "README", true},
      {"\\*", "READ.ME", false},  // "*" fills its own part only
      {"\\*.*", "READ.ME", true},
      {"\\D\\*.DOC", "D\\A.DOC", true},
      {"\\D\\*.DOC", "E\\A.DOC", false},
      {"\\D\\*.DOC", "D", false},
      {"\\...\\*.DOC", "A.DOC", true},
      {"\\...\\*.DOC", "X\\Y\\Z\\A.DOC", true},
      {"\\...\\*.DOC", "X\\Y\\A.TXT", false},
      {"\\D\\...\\*.DOC", "D\\Y\\A.DOC", true},
      {"\\D\\...\\*.DOC", "E\\Y\\A.DOC", false},
      {"\\...", "A.DOC", false},
      {"\\", "A", false},
      {"\\*.EXE", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TemplateMatches(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
  }
}

TEST(FileTemplates, TheFirstMatchingTemplateDecides) {
  // `A.DOC` fits both patterns and gets the first; `D\A.DOC` lies one directory lower and fits
  // only the second. The result points into this list, so the list has to outlive it.
  const ResourceTemplateList templates = {{"\\*.DOC", AclEntryList::Everybody(0x8000)},
                                          {"\\...\\*.DOC", AclEntryList::Everybody(0x4000)}};
  EXPECT_EQ(FindTemplate(templates, "A.DOC"), &templates[0]);
  EXPECT_EQ(FindTemplate(templates, "D\\A.DOC"), &templates[1]);
  EXPECT_EQ(FindTemplate(templates, "D\\A.TXT"), nullptr);
}

}  // namespace
}  // namespace qm::core
