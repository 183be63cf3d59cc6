/*
 * Builds one shared display program that loops over strings, testing for 0xFF before each row.
 */
#include "dos/net/frame/texts.h"

namespace qm::net {

const DisplayProgram& StringRows() {
  static const DisplayProgram rows{
      op::Label("next"), op::JumpIfEqual(0xFF, "end"),
      op::String(),      op::EndRow(),
      op::Jump("next"),  op::Label("end"),
      op::Stop(),
  };
  return rows;
}

}  // namespace qm::net
