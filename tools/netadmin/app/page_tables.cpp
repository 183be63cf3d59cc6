#include "tools/netadmin/app/page_tables.h"

namespace qm::netadmin::app {
namespace {

// A page of the control directory's records, and one of the server configuration.
constexpr PageRow Records(const char* page, uint16_t status, uint16_t tab, uint32_t dialog) {
  return {page, status, tab, dialog, true, false};
}
constexpr PageRow Config(const char* page, uint16_t status, uint16_t tab, uint32_t dialog) {
  return {page, status, tab, dialog, false, true};
}

constexpr PageRow kDosServer[] = {
    Records("dpAccounts", 9801, 9800, 100),  Records("dpGroups", 9803, 9802, 300),
    Records("dpResources", 9805, 9804, 200), Config("dpGeneral1", 9808, 9806, 400),
    Config("dpGeneral2", 9809, 0, 402),      Config("dpPerform1", 9812, 9810, 600),
    Config("dpPerform2", 9813, 0, 602),      Config("dpPrinting", 9815, 9814, 800),
    Config("dpSecurity1", 9817, 9816, 1000), Config("dpSecurity2", 9818, 0, 1002),
    Config("dpAudit1", 9820, 9819, 1200),    Config("dpAudit2", 9821, 0, 1202),
    Config("dpAudit3", 9822, 0, 1204),       Config("dpNotify", 9824, 9823, 1400),
};

constexpr PageRow kKeystrandServer[] = {
    Records("dpAccounts", 9801, 9800, 100),  Records("dpGroups", 9803, 9802, 300),
    Records("dpResources", 9805, 9804, 200), Config("dpGeneral1", 9807, 9806, 404),
    Config("dpPerform2", 9811, 9810, 604),   Config("dpSecurity1", 9817, 9816, 1000),
    Config("dpSecurity2", 9818, 0, 1002),    Config("dpAudit1", 9820, 9819, 1200),
    Config("dpAudit2", 9821, 0, 1202),       Config("dpAudit3", 9822, 0, 1204),
    Config("dpNotify", 9824, 9823, 1400),
};

constexpr PageRow kOs2Server[] = {
    Records("dpAccounts", 9801, 9800, 100),  Records("dpGroups", 9803, 9802, 300),
    Records("dpResources", 9805, 9804, 200), Config("dpGeneral1", 9808, 9806, 406),
    Config("dpGeneral2", 9809, 0, 408),      Config("dpPerform2", 9811, 9810, 606),
    Config("dpSecurity1", 9817, 9816, 1000), Config("dpSecurity2", 9818, 0, 1002),
    Config("dpAudit1", 9820, 9819, 1200),    Config("dpAudit2", 9821, 0, 1202),
    Config("dpAudit3", 9822, 0, 1204),       Config("dpNotify", 9824, 9823, 1400),
};

static_assert(std::size(kDosServer) == 14);
static_assert(std::size(kKeystrandServer) == 11);
static_assert(std::size(kOs2Server) == 12);

}  // namespace

std::span<const PageRow> PageTable(EditMode mode) {
  switch (mode) {
    case EditMode::kDosServer:
      return kDosServer;
    case EditMode::kKeystrandServer:
      return kKeystrandServer;
    case EditMode::kOs2Server:
      break;
  }
  return kOs2Server;
}

}  // namespace qm::netadmin::app
