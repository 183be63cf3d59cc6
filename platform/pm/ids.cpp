#include "platform/pm/ids.h"

#include <QVariant>

namespace qm::pm {
namespace {

constexpr const char* kIdProperty = "qm_id";

}  // namespace

void SetId(QObject* object, uint32_t id) {
  object->setProperty(kIdProperty, QVariant::fromValue(id));
  object->setObjectName(QStringLiteral("id%1").arg(id));
}

uint32_t IdOf(const QObject* object) {
  if (object == nullptr) return 0;
  const QVariant id = object->property(kIdProperty);
  return id.isValid() ? id.value<uint32_t>() : 0;
}

QObject* FindById(QObject* root, uint32_t id, const QMetaObject* type) {
  if (root == nullptr || id == 0) return nullptr;
  if (IdOf(root) == id && (type == nullptr || root->metaObject()->inherits(type))) return root;
  // Depth first, in the order the children were made: a dialog's own item comes before one of
  // a dialog that it owns.
  for (QObject* child : root->children()) {
    if (QObject* found = FindById(child, id, type)) return found;
  }
  return nullptr;
}

}  // namespace qm::pm
