// The connection library in a workstation machine, against a real server: what it lists, the
// logins it makes and the connections it makes and ends, seen from the redirector and the disk.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/api/nos.h"
#include "platform/os2/machine.h"
#include "tests/system/network_rig.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::test {
namespace {

using nwiapi::NERR_BufTooSmall;

// A description that fills its field: the server keeps no NUL behind it.
const std::string kFullDescription(64, 'L');

// One network for the whole program: a server whose DATA and @LASER have descriptions, and a
// workstation whose programs this test process is.
class ConnectionLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network_ = new Network({.server_setup = {{"describe", "DATA", "Shared data"},
                                             {"describe", "@LASER", kFullDescription}}});
    if (network_->failure().empty()) {
      os2::SetMachineDirectory(network_->workstation(0).directory());
    }
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(network_->failure(), ""); }
  void TearDown() override {
    // Each test begins logged out, without connections and without a default login.
    Ignore(NOSLogoutAll());
    Ignore(NOSSetAutoLogin("", nullptr, 0));
    for (const char* device : {"X:", "Y:", "LPT1"}) Ignore(NOSCancelRedir(device));
  }

  static Network& network() { return *network_; }
  static Status LogIn() {
    return NOSLogin("\\\\SRV\\ADMIN", network_->password().c_str(), nos::kAnyAdapter);
  }

 private:
  static Network* network_;
};
Network* ConnectionLibrary::network_ = nullptr;

// A list read with the two calls that callers make: the size, then the records.
template <typename Record>
struct Listed {
  Status first = NO_ERROR;
  Status second = NO_ERROR;
  std::vector<uint8_t> buffer;
  std::vector<Record> records;
};

template <typename Record, typename Call>
Listed<Record> TwoCalls(const Call& call) {
  Listed<Record> listed;
  uint32_t count = 0;
  uint32_t available = 0;
  uint32_t needed = 0;
  listed.first = call(nullptr, 0, &count, &available, &needed);
  listed.buffer.resize(needed);
  listed.second = call(listed.buffer.data(), needed, &count, &available, &needed);
  EXPECT_EQ(count, available);
  for (uint32_t i = 0; i < count; ++i) {
    Record record;
    std::memcpy(&record, listed.buffer.data() + i * sizeof(Record), sizeof(Record));
    listed.records.push_back(record);
  }
  return listed;
}

Listed<SERVERINFO2> Servers() {
  return TwoCalls<SERVERINFO2>(
      [](void* buffer, uint32_t size, uint32_t* count, uint32_t* available, uint32_t* needed) {
        return NetworkEnumServer("Quillmesh:", nwiapi::kLoggedInServers, 2, buffer, size, count,
                                 available, needed, nullptr, nullptr);
      });
}

Listed<RESOURCEINFO2> Resources(uint32_t type) {
  return TwoCalls<RESOURCEINFO2>(
      [type](void* buffer, uint32_t size, uint32_t* count, uint32_t* available, uint32_t* needed) {
        return NetworkEnumResource("Quillmesh:\\\\SRV", type, 2, buffer, size, count, available,
                                   needed, nullptr);
      });
}

Listed<CONNECTINFO1> Connections(const char* network, uint32_t type) {
  return TwoCalls<CONNECTINFO1>([network, type](void* buffer, uint32_t size, uint32_t* count,
                                                uint32_t* available, uint32_t* needed) {
    return NetworkEnumConnection(network, type, 1, buffer, size, count, available, needed, nullptr);
  });
}

// The resource's flInfo, or 0xFFFF with the failure.
uint32_t ResourceInfo(const char* resource, Status* status) {
  uint32_t needed = 0;
  *status = NetworkQueryResource("Quillmesh:\\\\SRV", resource, nwiapi::kDiskResource, 1, nullptr,
                                 0, &needed);
  if (*status != NERR_BufTooSmall) return 0xFFFF;
  std::vector<uint8_t> buffer(needed);
  *status = NetworkQueryResource("Quillmesh:\\\\SRV", resource, nwiapi::kDiskResource, 1,
                                 buffer.data(), needed, &needed);
  if (*status != NO_ERROR) return 0xFFFF;
  RESOURCEINFO1 info;
  std::memcpy(&info, buffer.data(), sizeof info);
  EXPECT_STREQ(info.pszResourceName, resource);
  return info.flInfo;
}

// The connection of a device, or its failure.
struct Connection {
  Status status = NO_ERROR;
  std::string computer, resource, device;
  uint32_t type = 0;
};
Connection Query(const char* device) {
  Connection connection;
  std::vector<uint8_t> buffer(796);
  uint32_t needed = 0;
  connection.status = NetworkQueryConnection(device, 1, buffer.data(), buffer.size(), &needed);
  if (connection.status != NO_ERROR) return connection;
  CONNECTINFO1 info;
  std::memcpy(&info, buffer.data(), sizeof info);
  connection = {NO_ERROR, info.pszComputerName, info.pszResourceName, info.pszConnectName,
                info.flType};
  return connection;
}

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ConnectionLibrary, ListsThisNetworkAndTheRegisteredOnesInTheCallersBuffer) {
  ASSERT_EQ(NetworkRegisterNetwork("QMWORKER", "Quillmesh"), NO_ERROR);
  ASSERT_EQ(NetworkRegisterNetwork("OTHERWKR", "OtherNet"), NO_ERROR);
  auto call = [](void* buffer, uint32_t size, uint32_t* count, uint32_t* available,
                 uint32_t* needed) {
    return NetworkEnumNetwork(1, buffer, size, count, available, needed);
  };
  const size_t first = sizeof(NETWORKINFO1) + sizeof("Quillmesh:");
  const size_t all = first + sizeof(NETWORKINFO1) + sizeof("OtherNet:");

  // No room at all, room for one of the two, room for both.
  struct Case {
    size_t room;
    Status result;
    uint32_t count;
  };
  for (const Case& test : {Case{0, NERR_BufTooSmall, 0}, Case{first, ERROR_MORE_DATA, 1},
                           Case{all - 1, ERROR_MORE_DATA, 1}, Case{all, NO_ERROR, 2}}) {
    SCOPED_TRACE(test.room);
    std::vector<uint8_t> buffer(test.room + 16, 0xEE);
    uint32_t count = 99, available = 0, needed = 0;
    EXPECT_EQ(call(test.room ? buffer.data() : nullptr, test.room, &count, &available, &needed),
              test.result);
    EXPECT_EQ(count, test.count);
    EXPECT_EQ(available, 2u);
    EXPECT_EQ(needed, all);
    // Nothing is written past the room given.
    for (size_t i = test.room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    if (test.count == 0) continue;
    NETWORKINFO1 ours;
    std::memcpy(&ours, buffer.data(), sizeof ours);
    EXPECT_STREQ(ours.pszNetworkName, "Quillmesh:");
    EXPECT_EQ(ours.flCapabilities, nwiapi::kCanEnumerateServers);
    // The strings lie in the buffer, behind the records that fitted.
    EXPECT_GE(ours.pszNetworkName,
              reinterpret_cast<const char*>(buffer.data()) + test.count * sizeof(NETWORKINFO1));
    EXPECT_LT(ours.pszNetworkName, reinterpret_cast<const char*>(buffer.data()) + test.room);
  }
  const Listed<NETWORKINFO1> listed = TwoCalls<NETWORKINFO1>(call);
  EXPECT_EQ(listed.first, NERR_BufTooSmall);
  EXPECT_EQ(listed.second, NO_ERROR);
  ASSERT_EQ(listed.records.size(), 2u);
  EXPECT_STREQ(listed.records[1].pszNetworkName, "OtherNet:");
  EXPECT_EQ(listed.records[1].flCapabilities, 0u);

  // Nothing of the other network can be reached.
  uint32_t count = 0, available = 0, needed = 0;
  EXPECT_EQ(NetworkEnumServer("OtherNet:", 1, 2, nullptr, 0, &count, &available, &needed, nullptr,
                              nullptr),
            ERROR_NOT_SUPPORTED);
  EXPECT_EQ(NetworkEnumResource("OtherNet:\\\\HOST", nwiapi::kDiskResource, 2, nullptr, 0, &count,
                                &available, &needed, nullptr),
            ERROR_NOT_SUPPORTED);
  EXPECT_EQ(NetworkAddConnection("OtherNet:\\\\HOST", "DISK", "X:", nwiapi::kDiskResource),
            ERROR_NOT_SUPPORTED);
  EXPECT_EQ(Query("X:").status, nwiapi::ERROR_NOT_CONNECTED);
}

TEST_F(ConnectionLibrary, ServersOfTypeOneAreTheLoggedInOnesAndALoginAuthenticatesResources) {
  Listed<SERVERINFO2> servers = Servers();
  EXPECT_EQ(servers.first, NO_ERROR);
  EXPECT_TRUE(servers.buffer.empty());

  // Before a login every resource asks for one and none has it; the server is not asked.
  Status status = NO_ERROR;
  EXPECT_EQ(ResourceInfo("DATA", &status), nwiapi::kResourceNeedsAuthentication);
  EXPECT_EQ(status, NO_ERROR);

  EXPECT_EQ(NetworkAuthenticateResource("Quillmesh:\\\\SRV", "DATA", nwiapi::kDiskResource, "ADMIN",
                                        "WRONG"),
            ERROR_INVALID_PASSWORD);
  // A password longer than the server reads cannot be the account's, whatever it begins with.
  const std::string longer = network().password() + "XXXXX";
  EXPECT_EQ(NetworkAuthenticateResource("Quillmesh:\\\\SRV", "DATA", nwiapi::kDiskResource, "ADMIN",
                                        longer.c_str()),
            ERROR_INVALID_PASSWORD);
  EXPECT_TRUE(Servers().records.empty());

  ASSERT_EQ(NetworkAuthenticateResource("Quillmesh:\\\\SRV", "DATA", nwiapi::kDiskResource, "admin",
                                        network().password().c_str()),
            NO_ERROR);
  servers = Servers();
  EXPECT_EQ(servers.first, NERR_BufTooSmall);
  EXPECT_EQ(servers.second, NO_ERROR);
  ASSERT_EQ(servers.records.size(), 1u);
  EXPECT_STREQ(servers.records[0].pszComputerName, "Quillmesh:\\\\SRV");
  EXPECT_STREQ(servers.records[0].pszComment, "");

  EXPECT_EQ(ResourceInfo("DATA", &status),
            nwiapi::kResourceNeedsAuthentication | nwiapi::kResourceAuthenticated);
  EXPECT_EQ(status, NO_ERROR);
  // A name that the server does not share is no resource of it.
  ResourceInfo("NOSUCH", &status);
  EXPECT_NE(status, NO_ERROR);

  ASSERT_EQ(NOSLogout("\\\\SRV"), NO_ERROR);
  EXPECT_TRUE(Servers().records.empty());
  EXPECT_EQ(ResourceInfo("DATA", &status), nwiapi::kResourceNeedsAuthentication);
}

TEST_F(ConnectionLibrary, ListsAServersResourcesWithTheirDescriptions) {
  // With neither a login nor a default login the server tells nothing.
  uint32_t count = 0, available = 0, needed = 0;
  EXPECT_EQ(NetworkEnumResource("Quillmesh:\\\\SRV", nwiapi::kDiskResource, 2, nullptr, 0, &count,
                                &available, &needed, nullptr),
            ERROR_INVALID_PASSWORD);

  // The redirector's default login serves before any login of the user's own.
  ASSERT_TRUE(Servers().records.empty());
  ASSERT_EQ(NOSSetAutoLogin("ADMIN", network().password().c_str(), 1), NO_ERROR);
  const Listed<RESOURCEINFO2> disks = Resources(nwiapi::kDiskResource);
  EXPECT_EQ(disks.first, NERR_BufTooSmall);
  EXPECT_EQ(disks.second, NO_ERROR);
  // DATA, and the print module's spool area, which every server shares.
  ASSERT_EQ(disks.records.size(), 2u);
  const RESOURCEINFO2* data = nullptr;
  for (const RESOURCEINFO2& resource : disks.records) {
    EXPECT_EQ(resource.flType, nwiapi::kDiskResource);
    if (std::string_view(resource.pszResourceName) == "DATA") data = &resource;
  }
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->pszPathName, "\\\\SRV\\DATA");
  EXPECT_STREQ(data->pszComment, "Shared data");

  const Listed<RESOURCEINFO2> printers = Resources(nwiapi::kPrintResource);
  ASSERT_EQ(printers.records.size(), 1u);
  EXPECT_STREQ(printers.records[0].pszResourceName, "@LASER");
  EXPECT_EQ(printers.records[0].flType, nwiapi::kPrintResource);
  EXPECT_EQ(printers.records[0].pszComment, kFullDescription);

  EXPECT_EQ(Resources(nwiapi::kDiskResource | nwiapi::kPrintResource).records.size(), 3u);
}

TEST_F(ConnectionLibrary, ConnectsADriveWhoseMountReachesTheServersDisk) {
  ASSERT_EQ(FuseUnavailable(), "");
  ASSERT_EQ(LogIn(), NO_ERROR);
  // A drive letter takes a disk, a port a printer.
  EXPECT_EQ(NetworkAddConnection("Quillmesh:\\\\SRV", "DATA", "LPT1", nwiapi::kDiskResource),
            ERROR_INVALID_PARAMETER);
  ASSERT_EQ(NetworkAddConnection("Quillmesh:\\\\SRV", "data", "x:", nwiapi::kDiskResource),
            NO_ERROR);

  const std::string mount = network().workstation(0).Path("drives/X");
  ASSERT_TRUE(IsMountPoint(mount));
  std::ofstream(mount + "/FROMWS.TXT") << "written through X:\n";
  EXPECT_EQ(Read(network().data() + "/FROMWS.TXT"), "written through X:\n");

  const Connection x = Query("x:");
  EXPECT_EQ(x.status, NO_ERROR);
  EXPECT_EQ(x.computer, "Quillmesh:\\\\SRV");
  EXPECT_EQ(x.resource, "DATA");
  EXPECT_EQ(x.device, "X:");
  EXPECT_EQ(x.type, nwiapi::kDiskResource);

  // By the device alone.
  ASSERT_EQ(NetworkDelConnection(nullptr, nullptr, "X:", nwiapi::kDiskResource), NO_ERROR);
  EXPECT_EQ(Query("X:").status, nwiapi::ERROR_NOT_CONNECTED);
  EXPECT_FALSE(IsMountPoint(mount));
  EXPECT_EQ(NetworkDelConnection(nullptr, nullptr, "X:", nwiapi::kDiskResource),
            nwiapi::ERROR_NOT_CONNECTED);
}

TEST_F(ConnectionLibrary, ListsTheRedirectorsConnectionsWhoeverMadeThem) {
  ASSERT_EQ(LogIn(), NO_ERROR);
  // Made straight through the redirector, not through the library.
  ASSERT_EQ(NOSRedirDevice(nos::kDriveRedirection, "Y:", "\\\\SRV\\DATA", nullptr), NO_ERROR);
  ASSERT_EQ(NetworkAddConnection("Quillmesh:\\\\SRV", "@LASER", "lpt1", nwiapi::kPrintResource),
            NO_ERROR);

  const Listed<CONNECTINFO1> all = Connections(nullptr, nwiapi::kAllConnections);
  EXPECT_EQ(all.first, NERR_BufTooSmall);
  EXPECT_EQ(all.second, NO_ERROR);
  ASSERT_EQ(all.records.size(), 2u);
  EXPECT_STREQ(all.records[0].pszConnectName, "Y:");
  EXPECT_STREQ(all.records[0].pszComputerName, "Quillmesh:\\\\SRV");
  EXPECT_STREQ(all.records[0].pszResourceName, "DATA");
  EXPECT_STREQ(all.records[1].pszConnectName, "LPT1");
  EXPECT_STREQ(all.records[1].pszResourceName, "@LASER");
  EXPECT_EQ(all.records[1].flType, nwiapi::kPrintResource);

  const Listed<CONNECTINFO1> disks = Connections("Quillmesh:", nwiapi::kDiskResource);
  ASSERT_EQ(disks.records.size(), 1u);
  EXPECT_STREQ(disks.records[0].pszConnectName, "Y:");
  const Connection lpt = Query("LPT1");
  EXPECT_EQ(lpt.status, NO_ERROR);
  EXPECT_EQ(lpt.resource, "@LASER");
  EXPECT_EQ(lpt.type, nwiapi::kPrintResource);

  // A record with all its strings or none: room for one of the two.
  uint32_t count = 0, available = 0, needed = 0;
  std::vector<uint8_t> buffer(sizeof(CONNECTINFO1) + sizeof("Quillmesh:\\\\SRV") + sizeof("DATA") +
                              sizeof("Y:"));
  EXPECT_EQ(NetworkEnumConnection(nullptr, nwiapi::kAllConnections, 1, buffer.data(), buffer.size(),
                                  &count, &available, &needed, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(available, 2u);
  EXPECT_EQ(needed, all.buffer.size());

  ASSERT_EQ(NetworkDelConnection("Quillmesh:\\\\SRV", nullptr, "LPT1", nwiapi::kPrintResource),
            NO_ERROR);
  EXPECT_EQ(Query("LPT1").status, nwiapi::ERROR_NOT_CONNECTED);
  EXPECT_EQ(Connections(nullptr, nwiapi::kAllConnections).records.size(), 1u);
}

}  // namespace
}  // namespace qm::test
