/*
 * Feeds keys straight into a TextEditor, with no screen, and compares its lines, cursor, top line
 * and result text. Press answers kHandled, kBeep for a key that cannot be carried out, or kNotMine
 * for one that the window around it has to take. Each test starts with a new editor whose state
 * builds up from key to key, so the order of the presses is part of the case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/net/files/text_editor.h"

namespace qm::net {
namespace {

using Outcome = TextEditor::Outcome;

// A key without a character, known by its scan code alone, as the BIOS reports function and cursor
// keys.
Key Scan(uint8_t code) { return {0, code}; }
const Key kEnterKey{kEnter, 0x1C};
const Key kBack{kBackspace, 0x0E};

// Stops at the first key that is not handled, so kHandled means that the whole text went in.
Outcome Type(TextEditor& editor, std::string_view text) {
  Outcome last = Outcome::kHandled;
  for (const char c : text) {
    last = editor.Press({static_cast<uint8_t>(c), 0x10});
    if (last != Outcome::kHandled) return last;
  }
  return last;
}

TEST(TextEditor, AnUntouchedOrEmptiedEditorSendsNothing) {
  TextEditor editor;
  EXPECT_EQ(editor.Result(), "");
  Type(editor, "x");
  // F9 takes out the sole line, yet an empty one stays, so the cursor still has a line to stand
  // on.
  editor.Press(Scan(scan::kF9));
  EXPECT_EQ(editor.Result(), "");
  EXPECT_EQ(editor.lines().size(), 1u);
}

TEST(TextEditor, HandsBackEveryLineWithCrLf) {
  TextEditor editor;
  Type(editor, "first");
  editor.Press(kEnterKey);
  editor.Press(kEnterKey);
  Type(editor, "third");
  EXPECT_EQ(editor.Result(), "first\r\n\r\nthird\r\n");
  // Enter inside the text moves on without splitting the line.
  editor.Press(Scan(scan::kCtrlHome));
  editor.Press(Scan(scan::kRight));
  editor.Press(kEnterKey);
  EXPECT_EQ(editor.line(), 1);
  EXPECT_EQ(editor.column(), 0);
  EXPECT_EQ(editor.lines().size(), 3u);
}

TEST(TextEditor, AFullLineRefusesMoreButCanBeOverwritten) {
  TextEditor editor;
  const std::string full(75, 'a');
  ASSERT_EQ(Type(editor, full), Outcome::kHandled);
  EXPECT_EQ(Type(editor, "b"), Outcome::kBeep);
  editor.Press(Scan(scan::kHome));
  EXPECT_EQ(Type(editor, "b"), Outcome::kBeep);  // inserting would push one out
  EXPECT_EQ(editor.lines()[0], full);
  editor.Press(Scan(scan::kIns));
  EXPECT_FALSE(editor.insert());
  EXPECT_EQ(Type(editor, "XY"), Outcome::kHandled);
  EXPECT_EQ(editor.lines()[0], "XY" + std::string(73, 'a'));
  editor.Press(Scan(scan::kEnd));
  EXPECT_EQ(Type(editor, "z"), Outcome::kBeep);  // overwriting at the end adds
}

TEST(TextEditor, DeletesCharactersWithoutJoiningLines) {
  TextEditor editor;
  Type(editor, "abc");
  editor.Press(kEnterKey);
  Type(editor, "def");
  editor.Press(Scan(scan::kHome));
  editor.Press(kBack);  // at column 0: the character under the cursor
  EXPECT_EQ(editor.lines()[1], "ef");
  editor.Press(Scan(scan::kEnd));
  editor.Press(kBack);
  EXPECT_EQ(editor.lines()[1], "e");
  editor.Press(Scan(scan::kUp));
  EXPECT_EQ(editor.column(), 1);  // the column that the line still has
  editor.Press(Scan(scan::kDel));
  EXPECT_EQ(editor.lines(), (std::vector<std::string>{"ac", "e"}));
  // Right stops at the line's end.
  editor.Press(Scan(scan::kRight));
  editor.Press(Scan(scan::kRight));
  EXPECT_EQ(editor.column(), 2);
}

TEST(TextEditor, InsertsAndDeletesLinesWithin66) {
  TextEditor editor;
  EXPECT_EQ(editor.Press(Scan(scan::kF7)), Outcome::kBeep);  // nothing to insert above
  Type(editor, "one");
  editor.Press(kEnterKey);
  Type(editor, "two");
  ASSERT_EQ(editor.Press(Scan(scan::kF7)), Outcome::kHandled);
  EXPECT_EQ(editor.lines(), (std::vector<std::string>{"one", "", "two"}));
  EXPECT_EQ(editor.line(), 1);
  editor.Press(Scan(scan::kF9));
  editor.Press(Scan(scan::kF9));
  EXPECT_EQ(editor.lines(), (std::vector<std::string>{"one"}));
  EXPECT_EQ(editor.line(), 0);

  while (editor.lines().size() < 66) ASSERT_EQ(editor.Press(kEnterKey), Outcome::kHandled);
  EXPECT_EQ(editor.Press(kEnterKey), Outcome::kBeep);
  // The limit of 66 holds for inserting above as well as for adding at the end.
  editor.Press(Scan(scan::kCtrlHome));
  EXPECT_EQ(editor.Press(Scan(scan::kF7)), Outcome::kBeep);
  EXPECT_EQ(editor.lines().size(), 66u);
}

TEST(TextEditor, PagesKeepTheCursorInView) {
  TextEditor editor;
  for (int i = 0; i < 40; ++i) editor.Press(kEnterKey);
  EXPECT_EQ(editor.line(), 40);
  // The window shows 18 lines, here 23 to 40, and scrolls just far enough to show the cursor.
  EXPECT_EQ(editor.top(), 40 - 17);
  editor.Press(Scan(scan::kPgUp));
  // A page is 18 lines: 40 goes to 22, then 4, then stops at 0.
  EXPECT_EQ(editor.line(), 22);
  editor.Press(Scan(scan::kPgUp));
  editor.Press(Scan(scan::kPgUp));
  EXPECT_EQ(editor.line(), 0);
  EXPECT_EQ(editor.top(), 0);
  editor.Press(Scan(scan::kPgDn));
  EXPECT_EQ(editor.line(), 18);
  EXPECT_EQ(editor.top(), 1);
  editor.Press(Scan(scan::kCtrlEnd));
  EXPECT_EQ(editor.line(), 40);
  // The window's own keys are left to it.
  EXPECT_EQ(editor.Press(Scan(scan::kF2)), Outcome::kNotMine);
  EXPECT_EQ(editor.Press({kEsc, 0x01}), Outcome::kNotMine);
}

}  // namespace
}  // namespace qm::net
