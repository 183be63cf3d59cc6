#pragma once

#include <QObject>
#include <QWidget>
#include <cstdint>

// Control ids. Every dialog item, menu item and page keeps the numeric id that its hints, help
// panels, string table entries and tests know it by. The id is a property of the object; its
// object name is "id<N>" so that a test can find it as well.
namespace qm::pm {

void SetId(QObject* object, uint32_t id);
// 0 when the object has none.
uint32_t IdOf(const QObject* object);

// The first descendant of `root` (the root itself included) with the id; with `type`, the first
// that is of that class or derived from it (a label and its field may share an id). nullptr
// when there is none.
QObject* FindById(QObject* root, uint32_t id, const QMetaObject* type = nullptr);
template <typename T>
T* Item(QObject* root, uint32_t id) {
  return static_cast<T*>(FindById(root, id, &T::staticMetaObject));
}

}  // namespace qm::pm
