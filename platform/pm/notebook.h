#pragma once

#include <QString>
#include <QWidget>
#include <memory>

// The notebook: pages in order, grouped under major tabs on the right. A page without a tab of
// its own belongs to the tab before it (the second page of "Options", say); the page buttons at
// the bottom right turn to the previous and next page, and the status line at the bottom left
// says which page is shown. The tab texts may hold a mnemonic ("~Accounts"; "~" marks it).
//
// A page's window may be given later (pages are loaded when first shown): until then the page is
// empty. The notebook owns the windows given to it.
namespace qm::pm {

class Notebook : public QWidget {
  Q_OBJECT

 public:
  explicit Notebook(QWidget* parent = nullptr);
  ~Notebook() override;

  // Appends a page; `tab` empty for a page without a tab. Returns its index.
  int AddPage(const QString& tab, const QString& status_line);
  // Gives page `index` its window, which the notebook sizes and owns.
  void SetPageWindow(int index, QWidget* window);
  QWidget* PageWindow(int index) const;
  // Removes every page and destroys their windows.
  void Clear();

  int PageCount() const;
  // -1 when there are no pages, and until a page is turned to: the program turns to the first
  // page once it has added them, and so loads it.
  int CurrentPage() const;
  // Turns to the page: emits PageSelected when the page changes.
  void TurnToPage(int index);

  // The size that shows the largest of the given page sizes whole.
  QSize SizeForPage(QSize page) const;

 signals:
  // The user or TurnToPage selected page `now`; `old` was current before (-1 for none).
  void PageSelected(int old, int now);
  // F1 inside the notebook: the program forwards it to the current page.
  void HelpRequested();

 protected:
  bool event(QEvent* event) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::pm
