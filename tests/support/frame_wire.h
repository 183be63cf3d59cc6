#pragma once

#include <string>
#include <vector>

#include "tests/support/machine_rig.h"

// Two network namespaces of the test's own joined by a veth pair with no addresses, for
// machines on frames; and the lines that put a machine on frames.
namespace qm::test {

// Removed with the object, also when the test fails.
class VethWire {
 public:
  VethWire();
  ~VethWire();
  VethWire(const VethWire&) = delete;
  VethWire& operator=(const VethWire&) = delete;

  // Why the host gives no such wire, or empty.
  std::string denied() const { return denied_; }
  // The interface of a side (0 or 1), in that side's namespace.
  const std::string& link(int side) const { return links_[side]; }
  // Its station address, as 12 hexadecimal digits.
  std::string Station(int side) const;
  // Puts the calling thread, and the programs it starts from then on, in a side's namespace,
  // or back in its own.
  bool Enter(int side) const;
  void Leave() const;

 private:
  std::vector<std::string> spaces_, links_;
  std::string denied_;
  int own_ = -1;
};

// Puts the calling process in a network namespace of its own, with the veth pair `a`-`b` and the
// station addresses given ("02:00:00:00:00:0a"), both up and carrying frames. Why not, or empty.
// Once a process: later calls give the first answer.
std::string OwnVethPair(const std::string& a, const std::string& mac_a, const std::string& b,
                        const std::string& mac_b);

// Puts the drivers of a card on `link` before the rest of the machine's CONFIG.SYS, and gives it
// a PROTOCOL.INI whose one adapter binds to OV-NDIS on that card; `faults` are further lines of
// the card's section.
void PutOnFrames(TestMachine& machine, const std::string& link, const std::string& faults = "");

}  // namespace qm::test
