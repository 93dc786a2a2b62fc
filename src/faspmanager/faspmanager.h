#pragma once

// The FASP job manager: starts the program-folder "aspera/ascp" for each job,
// feeds it the files of the job and turns what it reports into job events,
// delivered to the job's listener on a thread of the job's own.
//
// This is a narrow layer of our own; it speaks the line protocol of the
// "ascp" program shipped beside it. Transfers to a real server need the
// vendor's own software in place of that program.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#if defined(VNS_FASPMANAGER_LIBRARY)
#define VNS_FASP_EXPORT __attribute__((visibility("default")))
#else
#define VNS_FASP_EXPORT
#endif

namespace Aspera {
namespace FaspManager {

enum callback_event_e {
  EVENT_BANDWIDTH_MEASUREMENT = 0,
  EVENT_CONNECTING = 1,
  EVENT_FILE_ERROR = 2,
  EVENT_FILE_STARTED = 3,
  EVENT_FILE_COMPLETED = 4,
  EVENT_PROGRESS = 5,
  EVENT_TARGET_RATE_CHANGED = 6,
  EVENT_SESSION_ERROR = 7,
  EVENT_SESSION_STARTED = 8,
  EVENT_SESSION_STOPPED = 9,
};

// Direction of a job as JobStats reports it.
enum Direction { DIRECTION_NONE = 0, DIRECTION_UPLOAD = 1, DIRECTION_DOWNLOAD = 2 };

// What an event knows about the job. The strings live for the duration of
// the listener call.
struct JobStats
{
  const char* jobId = "";
  uint64_t targetRate = 0; // kilobits per second
  int direction = DIRECTION_NONE;
  const char* sessionError = "";
};

// What an event knows about the current file; the name is the local path.
struct FileStats
{
  const char* fileName = "";
  int64_t fileSize = 0;
  int64_t bytesWritten = 0;
  const char* fileError = "";
};

class VNS_FASP_EXPORT Exception : public std::exception
{
public:
  explicit Exception(std::string message);
  const char* what() const noexcept override;

private:
  std::string text;
};

// One end of a transfer: the local side, or a server with its credentials.
class VNS_FASP_EXPORT Location
{
public:
  Location();
  Location(const char* host, const char* user, const char* password);

  bool IsLocal() const { return local; }
  const std::string& Host() const { return host; }
  const std::string& User() const { return user; }
  const std::string& Password() const { return password; }

private:
  bool local = true;
  std::string host;
  std::string user;
  std::string password;
};

// Settings of one session; the defaults are the manager's.
struct XferParams
{
  bool encryption = true;
  bool measureBandwidth = false;
  bool createDirectories = false;
  std::string cookie;
  int resumeCheck = 2;
  bool persistent = false;
  uint16_t tcpPort = 22;
  uint16_t udpPort = 33001;
  int64_t targetRate = 10000; // kilobits per second
  int64_t minRate = 0;
  int policy = 2; // 0 fixed, 1 high, 2 fair, 3 low
};

// A job to launch: its two ends and its settings.
struct JobOrder
{
  const Location* source = nullptr;
  const Location* destination = nullptr;
  const XferParams* params = nullptr;
};

// Receives every event of one job, on the job's event thread.
class CallbackListener
{
public:
  virtual ~CallbackListener() = default;
  virtual void operator()(callback_event_e event, const JobStats* job, const FileStats* file) = 0;
};

// Binds a listener to a member function of an object. Given a shared
// pointer, the functor keeps the object alive as long as the manager may
// still call it.
template <class T>
class CallbackFunctor : public CallbackListener
{
public:
  using Method = void (T::*)(callback_event_e, const JobStats*, const FileStats*);

  CallbackFunctor(T* target, Method m)
    : object(target)
    , method(m)
  {
  }
  CallbackFunctor(std::shared_ptr<T> target, Method m)
    : keeper(std::move(target))
    , object(keeper.get())
    , method(m)
  {
  }

  void operator()(callback_event_e event, const JobStats* job, const FileStats* file) override
  {
    if (object && method)
      (object->*method)(event, job, file);
  }

private:
  std::shared_ptr<T> keeper;
  T* object;
  Method method;
};

// The rate record of ControlJob's rate change.
struct RateControl
{
  int64_t targetRate = 0; // kilobits per second
  int64_t minRate = 0;
  int policy = 0;
};

class VNS_FASP_EXPORT Manager
{
public:
  // The control code of a change of target rate, minimum rate and policy.
  static constexpr int ControlChangeRate = 56;

  // The program each launch starts; set before the first launch.
  static void SetAscpPath(const char* path);
  // The process-wide manager, made on the first call.
  static Manager* GetInstance(bool logging = false);
  // Stops every job and waits (bounded) for their programs to end. The
  // manager object itself stays, so that a pointer any user kept remains
  // valid and can launch again.
  static void Destroy();

  void SetDebugLevel(int level);

  // Starts a session for the order; with no source paths it waits for
  // files added by AddSourcePath. Returns the job id, valid until Destroy.
  const char* ExtendedLaunchJob(const JobOrder& order, std::shared_ptr<CallbackListener> listener,
                                const char* name = "");
  // Queues one file into a running job.
  void AddSourcePath(const char* jobId, const char* source, const char* destination, int64_t offset = 0,
                     int64_t length = 0, int64_t reserved1 = 0, int64_t reserved2 = 0);
  // Aborts the job's current file and ends its session.
  void CancelJob(const char* jobId);
  // Ends the job's session. The session-stopped event follows.
  void StopJob(const char* jobId);
  void ControlJob(int code, const void* data, const char* jobId);

  // How many jobs still have a running program (for tests and shutdown).
  int RunningJobs();

  class Private;

private:
  Manager();
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  std::unique_ptr<Private> d;
};

} // namespace FaspManager
} // namespace Aspera
