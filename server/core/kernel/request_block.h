#pragma once

#include <array>
#include <cstdint>

#include "base/status.h"
#include "client/api/records.h"

// The server request block: one request on its way from the module that sends it, through the
// core, to the module that carries it out, and back with its result. The sender clears the whole
// block (`SXB{}`) before it fills it for a request. The core reads and fills a block only while
// it dispatches it and keeps no pointer to it afterwards.
//
// The header is common to all classes. Each class reads its parameters from a view of its own
// (`sxb.file`, `sxb.resource`, ...); a handler uses only the view of the request's class. Where
// one place carries different things for different functions, its names are alternatives.
namespace qm::core {

// Classes (`dwClass`).
enum SxbClass : uint32_t {
  kSxbFile = 1,
  kSxbPrint = 2,
  kSxbResource = 3,
  kSxbAdmin = 4,
  kSxbService = 5,  // from the core and service modules to the protocol module
};

// Functions of the service class.
enum ServiceFunction : uint32_t {
  kServiceMinuteTick = 1,
  kServiceDeliverMessage = 2,
  kServiceGoingDown = 3,
  kServiceTerminateConnection = 4,
  kServiceDirectMessage = 5,
};

// Bits of `dwFlags`. One bit may mean different things in different classes.
namespace sxb_flag {
enum : uint32_t {
  kDosDateTime = 0x00000001,      // file: dosDate/dosTime carry the last-write stamp; minute tick
  kSecondsDate = 0x00000002,      // file: the stamp is given in seconds
  kShutdownMessage = 0x00000002,  // administration shutdown: a message is given
  kLocalPathForm = 0x00000002,    // resolve path: translate into the local form
  kThirdDateForm = 0x00000004,    // file: the unsupported third form
  kFollowIndirect = 0x00000004,   // resolve path: follow indirect files first
  kUserPrefix = 0x00000004,       // administration terminate: the user pattern is a prefix
  kSetDateTime = 0x00000008,      // file opens and close: set the stamp; queries: seconds out
  kMachinePrefix = 0x00000008,    // administration terminate: the machine pattern is a prefix
  kCloseOnFailedLogin = 0x00000010,
  kDeleteWithMask = 0x00000020,  // file delete honours the attribute mask
  kPowerOff = 0x00000020,        // administration shutdown
  kPrintJobHandle = 0x00000040,  // file information and I/O control on a print job
  kCommit = 0x00000080,          // file write: commit to disk
  kSearchWithEas = 0x00000100,   // the protocol module's
  kNamedPipe = 0x00000200,
  kClearPassword = 0x00010000,  // login: the password is clear text
  kProtocolReply = 0x00FE0000,  // the protocol module's own reply handling
  kRequest = 0x00040000,        // set by the protocol module on every request
  kChained = 0x02000000,        // skipped with the error of an earlier failure in the chain
  kNoReply = 0x04000000,        // the protocol module's
  kInternal = 0x08000000,       // the protocol module's, completed through dwCompletion
  kOtherServer = 0x10000000,    // the path lies on another server's resource
  // An account request of a trusted server that is not logged in: the account server of another
  // one. It is answered from this server's own accounts only, never passed on to another.
  kFromPeerServer = 0x20000000,
};
}  // namespace sxb_flag

// Results of the core's own besides the OS/2 errors.
constexpr Status kUnknownClass{256};
constexpr Status kUnknownFileFunction{512};
constexpr Status kUnknownAdminFunction{0x02000001};
constexpr Status kUnknownResourceFunction{0x03000001};

constexpr uint32_t kScratchSize = 496;

// Disk information of a file-system query.
struct SxbDiskInfo {
  uint32_t fileSystemId;
  uint32_t bytesPerSector;
  uint32_t sectorsPerUnit;
  uint32_t totalUnits;
  uint32_t freeUnits;
};

struct SxbFileParams {
  union {
    uint32_t level;  // information level
    uint32_t ioctlCategory;
    uint32_t timeoutMs;
    uint32_t pipeState;
  };
  union {
    uint32_t callForm16;  // the 16-bit form of EA, find, path and file information calls
    uint32_t eaErrorOffset;
    uint32_t ioctlFunction;
    uint32_t lockFlags;
  };
  uint32_t hFile;        // in, or out of an open
  uint32_t hTarget;      // copy target
  uint32_t driveNumber;  // out: A = 1
  const char* path;
  union {
    void* eaList;
    const char* targetPath;  // rename and copy
    void* ioctlParams;
  };
  void* data;
  union {
    uint32_t length;
    uint32_t inBufferSize;  // pipe
  };
  union {
    uint32_t done;           // bytes done, size returned
    uint32_t outBufferSize;  // pipe creation
  };
  union {
    uint32_t position;  // in, and out after a seek
    uint32_t lockOffset;
  };
  union {
    uint32_t targetPosition;
    uint32_t ioctlParamLength;
    uint32_t unlockOffset;
  };
  uint32_t* action;  // out of a multi-mode open
  uint32_t seekOrigin;
  union {
    uint32_t fileSize;   // out
    uint32_t available;  // pipe
    uint32_t unlockLength;
  };
  union {
    uint32_t openMode;
    uint32_t pipeMode;
    uint32_t handleState;
  };
  union {
    uint32_t openFlags;
    uint32_t pipeOpenMode;
  };
  union {
    uint32_t attributes;  // in and out
    uint32_t searchAttributes;
  };
  union {
    uint32_t sharing;  // open
    uint32_t createAttributes;
  };
  union {
    uint32_t lockLength;
    uint32_t outputSize;
  };
  uint16_t dosDate;  // last write
  uint16_t dosTime;
  uint32_t seconds;                  // last write, since 1970-01-01
  std::array<uint8_t, 8> thirdDate;  // not supported
  SxbDiskInfo disk;                  // out
  uint32_t searchCount;              // wanted in, returned out
  uint32_t hSearch;                  // in and out
  uint32_t entryExtra;               // bytes of extra data per search entry
  union {
    uint32_t nameLength;  // of a search entry
    uint32_t deleteMask;  // attributes of a delete
  };
  void* ioBuffer;  // pipe, I/O control and file-system information data
};

// A date and time of day as the control program gives them.
struct SxbDateTime {
  uint8_t hours;
  uint8_t minutes;
  uint8_t seconds;
  uint8_t hundredths;
  uint8_t day;
  uint8_t month;
  uint16_t year;
};

struct SxbPrintParams {
  union {
    uint32_t index;  // queue entry, stream
    uint32_t stream;
  };
  uint32_t control;  // control code
  union {
    uint32_t number;  // printer or job
    uint32_t sequence;
  };
  uint32_t hJob;
  union {
    const char* resourceName;
    void* reply;
  };
  const char* comment;  // document name
  uint32_t copies;
  const void* data;
  uint32_t length;
  uint32_t done;
  uint32_t directoryKnown;
  std::array<uint8_t, 4> unused;
  SxbDateTime printTime;             // with sxb_flag::kSecondsDate
  std::array<char, 29> spooledFile;  // also a stream pattern, a despooler or printer name
  union {
    uint32_t printer;  // printer status
    uint32_t slot;     // remote despooler
  };
  union {
    uint32_t enable;  // stream
    uint32_t state;   // remote despooler block
  };
  std::array<uint32_t, 4> blockValues;  // remote despooler block
};

struct SxbResourceParams {
  char* networkPath;  // or resource name; a path is rewritten in place
  union {
    char* pathText;  // out
    void* reply;
  };
};

struct SxbAdminParams {
  union {
    uint32_t stateMask;  // 0 reads the state
    uint32_t state;      // out
    uint32_t count;      // out
  };
  uint32_t stateBits;
  uint32_t firstSessionId;   // of a new connection
  uint32_t secondSessionId;  // of a new connection
  const char* name;          // user, module or machine; NULL: the caller
  const void* password;      // 16 bytes; also the old password
  const void* newPassword;
  uint32_t index;  // enumeration, in and out
  uint32_t minutes;
  const char* message;  // shutdown and audit text
  union {
    const char* program;
    const char* machinePattern;
    const char* secondText;
  };
  void* reply;
  const TIME_BLOCK* time;
};

struct SxbServiceParams {
  uint32_t secondSessionId;  // of the connection to terminate: the adapter
  uint32_t firstSessionId;   // its NetBIOS session
};

struct SXB {
  SXB* pNext;        // chain; nullptr ends it
  uint32_t dwClass;  // SxbClass
  uint32_t dwFunction;
  uint32_t dwSubFunction;  // the protocol module's; the core never reads it
  uint32_t dwCompletion;   // the protocol module's, with sxb_flag::kInternal
  uint32_t dwModuleID;     // registry id of the sender
  uint32_t hModuleObj;     // the sender's MODULE object, owner of its connections
  uint32_t dwProcessID;    // client process (16 bits)
  uint32_t dwFlags;        // sxb_flag
  uint32_t dwClientType;   // nonzero: a DOS-style client
  uint32_t dwResult;
  std::array<uint8_t, 12> protocolOwn;  // the protocol module's
  uint32_t dwErrorExtra;                // beside the error number in the reply
  uint32_t hResource;
  uint32_t hConnection;  // the caller
  void* pScratch;        // kScratchSize bytes, 16-aligned
  uint32_t cbScratch;
  void* pRequest;  // the received request; a message block in the service class
  uint32_t cbSessionBuffer;
  void* pSession;
  std::array<void*, 2> pExtraBuf;

  SxbFileParams file;
  SxbPrintParams print;
  SxbResourceParams resource;
  SxbAdminParams admin;
  SxbServiceParams service;
};

// The result as the client of the request must see it: a DOS-style client knows no sharing
// violation (5) nor open failure (2), and hears of a drive not ready with dwErrorExtra set.
Status MapError(SXB& sxb, Status result);

}  // namespace qm::core
