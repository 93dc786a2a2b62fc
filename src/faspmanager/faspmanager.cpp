/*
 * Runs one ascp process per job, joined to it by a socket pair that serves as the program's
 * standard input and output, and exchanges tab-separated lines with it. ExtendedLaunchJob starts
 * the process, registers the job and hands it to a detached reader thread. That thread turns each
 * line into a listener call and, at end of input, reaps the process and removes the job. Other
 * callers look the job up under Private::lock and write commands under the job's own writeLock.
 * Private::lock is not held during a send or a listener call, so a listener may call back into the
 * manager.
 */
#include "faspmanager.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Aspera {
namespace FaspManager {

namespace {

using Clock = std::chrono::steady_clock;

// How long a stopped program may take to end before it is killed.
constexpr auto kExitGrace = std::chrono::seconds(5);
const char* const kPasswordVariable = "ASCP_PASSWORD";

// Fields of a protocol line are separated by tabs; a field escapes the
// characters that would break the line.
std::string escapeField(const std::string& text)
{
  // The percent sign must be escaped too, or a name holding a literal "%09" would come back as a
  // tab; "a%b" becomes "a%25b".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '%':
      out += "%25";
      break;
    case '\t':
      out += "%09";
      break;
    case '\n':
      out += "%0A";
      break;
    case '\r':
      out += "%0D";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// Gives 0 to 15, or -1 for a character that is no hex digit, so that the digit 0 stays distinct
// from a failure.
int hexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Reverses escapeField and accepts any two-digit hex code: "%41" gives 4 * 16 + 1 = 65, the letter
// A. A percent sign without two hex digits after it is kept as it stands, so "100%" is unchanged.
std::string unescapeField(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The result has at least one field, even for an empty line, so f[0] in handleLine is valid. Empty
// fields are kept: "A", tab, tab, "B" gives three fields.
std::vector<std::string> splitLine(const std::string& line)
{
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    // Unescaping comes after the cut; done before it, an escaped tab inside a file name would
    // split the field.
    fields.push_back(unescapeField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos)
      break;
    start = tab + 1;
  }
  return fields;
}

// Text without a leading number, or one out of range, gives 0; text after the digits is ignored,
// so "12x" gives 12. errno is cleared first because strtoll does not reset it on success.
int64_t toInt(const std::string& text)
{
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno || end == text.c_str())
    return 0;
  return value;
}

// Function-local statics are built on first use, so the path can be set even while other static
// objects are still being constructed.
std::mutex& pathLock()
{
  static std::mutex lock;
  return lock;
}

std::string& ascpPath()
{
  static std::string path;
  return path;
}

} // namespace

Exception::Exception(std::string message)
  : text(std::move(message))
{
}

const char* Exception::what() const noexcept
{
  return text.c_str();
}

Location::Location() = default;

Location::Location(const char* h, const char* u, const char* p)
  : local(false)
  , host(h ? h : "")
  , user(u ? u : "")
  , password(p ? p : "")
{
}

// One launched program and what the manager knows of its session.
struct Job
{
  std::string id;
  pid_t pid = -1;
  // Becomes -1, under writeLock, once the reader has closed it.
  int fd = -1; // our end of the program's standard input and output
  // Keeps command lines from different threads whole, and stops the reader from closing fd in the
  // middle of a send.
  std::mutex writeLock;
  // Released by the reader after the last event, which ends the job's hold on the object behind
  // it.
  std::shared_ptr<CallbackListener> listener;
  int direction = DIRECTION_NONE;
  std::atomic<uint64_t> targetRate{0};
  bool sessionErrorSeen = false; // the reader thread only
  bool sessionStopSeen = false;  // the reader thread only
};

class Manager::Private
{
public:
  void reader(std::shared_ptr<Job> job);
  void handleLine(Job& job, const std::string& line);
  void deliver(Job& job, callback_event_e event, const FileStats* file, const char* sessionError = "");
  std::shared_ptr<Job> find(const char* jobId);
  void send(Job& job, const std::string& line);
  void trace(const std::string& text);

  std::mutex lock;
  std::condition_variable readersDone;
  std::map<std::string, std::shared_ptr<Job>> jobs; // guarded by lock
  std::deque<std::string> issuedIds;                // guarded by lock; stable storage of returned ids
  // Raised at launch and lowered as a reader's last act, together with the change to jobs; Destroy
  // waits for it to reach 0.
  int liveReaders = 0;                              // guarded by lock
  uint64_t nextId = 0;                              // guarded by lock
  std::atomic<int> debugLevel{0};
  bool logging = false;
};

namespace {

std::mutex& instanceLock()
{
  static std::mutex lock;
  return lock;
}

// Callers hold instanceLock. The manager is not deleted, since detached reader threads may still
// be using it.
Manager*& instance()
{
  static Manager* manager = nullptr;
  return manager;
}

} // namespace

void Manager::Private::trace(const std::string& text)
{
  if (logging && debugLevel >= 4)
    std::fprintf(stderr, "fasp manager: %s\n", text.c_str());
}

// Throws for an unknown or already removed job. The returned pointer keeps the Job alive even if
// the reader removes it from the map meanwhile.
std::shared_ptr<Job> Manager::Private::find(const char* jobId)
{
  std::lock_guard<std::mutex> locker(lock);
  auto it = jobs.find(jobId ? jobId : "");
  if (it == jobs.end())
    throw Exception(std::string("no running job ") + (jobId ? jobId : ""));
  return it->second;
}

// Writes one whole line, looping because the socket may take only part of it at a time. Throws
// when the job has ended or the write fails.
void Manager::Private::send(Job& job, const std::string& line)
{
  std::lock_guard<std::mutex> locker(job.writeLock);
  // Checked under writeLock: after the close, the system may give the same descriptor number to
  // something unrelated.
  if (job.fd < 0)
    throw Exception("job " + job.id + " has ended");
  trace(job.id + " <- " + line);
  const std::string data = line + '\n';
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a program that is gone into an error return instead of a
    // SIGPIPE that could end this process.
    const ssize_t n = ::send(job.fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw Exception("job " + job.id + ": " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

// Runs on the job's reader thread. The records and the strings they point to last only for the
// call, so a listener must copy what it wants to keep.
void Manager::Private::deliver(Job& job, callback_event_e event, const FileStats* file, const char* sessionError)
{
  JobStats stats;
  stats.jobId = job.id.c_str();
  stats.targetRate = job.targetRate;
  stats.direction = job.direction;
  stats.sessionError = sessionError;
  // Stands in when an event has no file, so the listener gets a valid record rather than null.
  FileStats none;
  if (!job.listener)
    return;
  try {
    (*job.listener)(event, &stats, file ? file : &none);
  } catch (...) {
    // A listener's failure must not end the job's event thread.
  }
}

// Maps the first field to an event. A known word with too few fields ends in the last branch and
// is ignored. For example, PROGRESS with the fields "a.bin", "512" and "2048" reports 512 of 2048
// bytes. The file record points into f, which outlives the listener call.
void Manager::Private::handleLine(Job& job, const std::string& line)
{
  trace(job.id + " -> " + line);
  const std::vector<std::string> f = splitLine(line);
  const std::string& word = f[0];
  FileStats file;
  if (f.size() > 1)
    file.fileName = f[1].c_str();
  if (word == "MEASURING") {
    deliver(job, EVENT_BANDWIDTH_MEASUREMENT, nullptr);
  } else if (word == "CONNECTING") {
    deliver(job, EVENT_CONNECTING, nullptr);
  } else if (word == "SESSION_START") {
    deliver(job, EVENT_SESSION_STARTED, nullptr);
  } else if (word == "FILE_START" && f.size() >= 3) {
    file.fileSize = toInt(f[2]);
    deliver(job, EVENT_FILE_STARTED, &file);
  } else if (word == "PROGRESS" && f.size() >= 4) {
    file.bytesWritten = toInt(f[2]);
    file.fileSize = toInt(f[3]);
    deliver(job, EVENT_PROGRESS, &file);
  } else if (word == "FILE_DONE" && f.size() >= 3) {
    // The line carries only the size, so a finished file is reported with all its bytes written.
    file.fileSize = toInt(f[2]);
    file.bytesWritten = file.fileSize;
    deliver(job, EVENT_FILE_COMPLETED, &file);
  } else if (word == "FILE_ERROR" && f.size() >= 3) {
    file.fileError = f[2].c_str();
    deliver(job, EVENT_FILE_ERROR, &file);
  } else if (word == "RATE" && f.size() >= 2) {
    // Stored before delivery, because deliver copies the rate from the job into the event.
    job.targetRate = static_cast<uint64_t>(toInt(f[1]));
    deliver(job, EVENT_TARGET_RATE_CHANGED, nullptr);
  } else if (word == "SESSION_ERROR") {
    // Tells the reader that a reason was already reported, so it adds none of its own at the end.
    job.sessionErrorSeen = true;
    deliver(job, EVENT_SESSION_ERROR, nullptr, f.size() > 1 ? f[1].c_str() : "");
  } else if (word == "SESSION_STOP") {
    job.sessionStopSeen = true;
    deliver(job, EVENT_SESSION_STOPPED, nullptr);
  } else {
    trace(job.id + ": unexpected line ignored");
  }
}

// Body of the job's thread. The pointer is taken by value so the Job survives its removal from the
// map at the end.
void Manager::Private::reader(std::shared_ptr<Job> job)
{
  std::string buffer;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::read(job->fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR)
      continue;
    // 0 means the program closed its end; a read error is treated the same way.
    if (n <= 0)
      break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t end;
    // One read can hold several lines or a part of one. Complete lines are handled in order and
    // the rest waits in buffer for the next chunk; a last line without a newline is dropped.
    while ((end = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (!line.empty())
        handleLine(*job, line);
    }
  }
  {
    std::lock_guard<std::mutex> locker(job->writeLock);
    ::close(job->fd);
    job->fd = -1;
  }
  // The program closed its output: it ends now, or is made to.
  int status = 0;
  // Measured on the steady clock, so setting the system time cannot stretch or cut the wait. With
  // WNOHANG, waitpid gives 0 while the program still runs, hence the polling every 20
  // milliseconds.
  const auto deadline = Clock::now() + kExitGrace;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(job->pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The second waitpid blocks until the killed process is reaped, so no zombie is left behind.
  if (reaped == 0) {
    ::kill(job->pid, SIGKILL);
    ::waitpid(job->pid, &status, 0);
  }
  // The listener gets a session-stopped event even if the program crashed. Unless an error was
  // already reported, one naming the exit status or signal goes first, such as "(exit status 3)".
  if (!job->sessionStopSeen) {
    if (!job->sessionErrorSeen) {
      std::string reason = "ascp ended without ending its session";
      if (WIFEXITED(status))
        reason += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
      else if (WIFSIGNALED(status))
        reason += " (signal " + std::to_string(WTERMSIG(status)) + ")";
      deliver(*job, EVENT_SESSION_ERROR, nullptr, reason.c_str());
    }
    deliver(*job, EVENT_SESSION_STOPPED, nullptr);
  }
  // Must precede the count below: once liveReaders is 0, a caller may rely on no job still holding
  // its listener.
  job->listener.reset();
  std::lock_guard<std::mutex> locker(lock);
  jobs.erase(job->id);
  --liveReaders;
  readersDone.notify_all();
}

Manager::Manager()
  : d(new Private)
{
}

Manager::~Manager() = default;

void Manager::SetAscpPath(const char* path)
{
  std::lock_guard<std::mutex> locker(pathLock());
  ascpPath() = path ? path : "";
}

// The logging flag counts only on the call that creates the manager; later calls ignore it.
Manager* Manager::GetInstance(bool logging)
{
  std::lock_guard<std::mutex> locker(instanceLock());
  if (!instance()) {
    instance() = new Manager;
    instance()->d->logging = logging;
  }
  return instance();
}

// Works in two stages: STOP to each job and a wait of up to five seconds, then SIGKILL for those
// left and a second wait of the same length.
void Manager::Destroy()
{
  Manager* manager = nullptr;
  {
    std::lock_guard<std::mutex> locker(instanceLock());
    manager = instance();
  }
  if (!manager)
    return;
  Private* d = manager->d.get();
  std::vector<std::shared_ptr<Job>> running;
  {
    // The jobs are copied so that the sends run without this lock, which the readers need in order
    // to finish.
    std::lock_guard<std::mutex> locker(d->lock);
    for (auto& entry : d->jobs)
      running.push_back(entry.second);
  }
  for (auto& job : running) {
    // A job that has just ended makes send throw; the remaining jobs must still get their STOP.
    try {
      d->send(*job, "STOP");
    } catch (...) {
    }
  }
  std::unique_lock<std::mutex> locker(d->lock);
  // The wait releases the lock while it sleeps, which lets the readers remove their jobs.
  if (!d->readersDone.wait_for(locker, kExitGrace, [d] { return d->liveReaders == 0; })) {
    for (auto& entry : d->jobs)
      ::kill(entry.second->pid, SIGKILL);
    if (!d->readersDone.wait_for(locker, kExitGrace, [d] { return d->liveReaders == 0; }))
      std::fprintf(stderr, "fasp manager: event threads did not end in time\n");
  }
}

void Manager::SetDebugLevel(int level)
{
  d->debugLevel = level;
}

// Checks the order, builds arguments and environment, spawns the program, then registers the job
// and starts its reader. The order's pointers are needed only during the call. Failed checks and a
// failed spawn throw before a job is registered.
const char* Manager::ExtendedLaunchJob(const JobOrder& order, std::shared_ptr<CallbackListener> listener,
                                       const char* name)
{
  (void)name;
  if (!order.source || !order.destination || !order.params)
    throw Exception("incomplete job order");
  // Equal answers mean both ends are local or both are remote.
  if (order.source->IsLocal() == order.destination->IsLocal())
    throw Exception("a job needs one local and one remote end");
  std::string program;
  {
    std::lock_guard<std::mutex> locker(pathLock());
    program = ascpPath();
  }
  if (program.empty())
    throw Exception("no ascp path set");
  const XferParams& p = *order.params;
  const bool upload = order.source->IsLocal();
  const Location& remote = upload ? *order.destination : *order.source;

  // Each value is an argument of its own and no shell is involved, so spaces or quotes in a host
  // or cookie need no quoting. argv points into these strings, so they must stay unchanged until
  // the spawn.
  const std::vector<std::string> args = {program,
                                         "--mode", upload ? "send" : "recv",
                                         "--host", remote.Host(),
                                         "--user", remote.User(),
                                         "--tcp-port", std::to_string(p.tcpPort),
                                         "--udp-port", std::to_string(p.udpPort),
                                         "--target-rate", std::to_string(p.targetRate),
                                         "--min-rate", std::to_string(p.minRate),
                                         "--policy", std::to_string(p.policy),
                                         "--encrypt", p.encryption ? "1" : "0",
                                         "--resume", std::to_string(p.resumeCheck),
                                         "--create-dirs", p.createDirectories ? "1" : "0",
                                         "--keepalive", p.persistent ? "1" : "0",
                                         "--measure", p.measureBandwidth ? "1" : "0",
                                         "--cookie", p.cookie};
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The password reaches the program in its environment, never on its
  // command line, where every user of the machine could read it.
  std::vector<std::string> envStrings;
  // The name has 13 characters, so this is 14 with the equals sign. Comparing 13 characters and
  // then testing index 13 for "=" drops only the exact variable; a longer name with the same
  // beginning is kept.
  const size_t prefixLength = std::strlen(kPasswordVariable) + 1;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, kPasswordVariable, prefixLength - 1) == 0 && (*e)[prefixLength - 1] == '=')
      continue;
    envStrings.emplace_back(*e);
  }
  // The inherited value was left out above, so without a password in the order the program sees no
  // such variable.
  if (!remote.Password().empty())
    envStrings.push_back(std::string(kPasswordVariable) + "=" + remote.Password());
  std::vector<char*> envp;
  for (const std::string& e : envStrings)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int fds[2];
  // SOCK_CLOEXEC keeps both ends out of other programs started meanwhile; a stray copy of the
  // child's end would hold back end of input. The dup2 copies on descriptors 0 and 1 lack that
  // flag and survive the start. For the same reason this process closes fds[1] after the spawn.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw Exception(std::string("socketpair: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The program starts with default signal handling, whatever this process
  // ignores (a broken pipe must end it quietly, not be ignored).
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why rc and not errno goes into the
  // message.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw Exception("cannot start " + program + ": " + std::strerror(rc));
  }

  auto job = std::make_shared<Job>();
  job->pid = pid;
  job->fd = fds[0];
  job->listener = std::move(listener);
  job->direction = upload ? DIRECTION_UPLOAD : DIRECTION_DOWNLOAD;
  job->targetRate = static_cast<uint64_t>(p.targetRate);
  const char* id = nullptr;
  {
    // The id, the map entry and the count change under one lock and before the thread starts, so
    // Destroy cannot miss a new job and the reader cannot count down first.
    std::lock_guard<std::mutex> locker(d->lock);
    // In process 4711 the first job is "job-4711-1". The counter is not reset by Destroy, so ids
    // are not reused within the process.
    job->id = "job-" + std::to_string(::getpid()) + "-" + std::to_string(++d->nextId);
    // Appending to a deque does not move its elements, so pointers returned for earlier jobs stay
    // valid.
    d->issuedIds.push_back(job->id);
    id = d->issuedIds.back().c_str();
    d->jobs[job->id] = job;
    ++d->liveReaders;
  }
  d->trace(job->id + " started as process " + std::to_string(pid));
  // A detached thread cannot be joined; Destroy follows it through liveReaders instead.
  std::thread([this, job] { d->reader(job); }).detach();
  return id;
}

// Returns once the line is written, not when the file is transferred; the outcome arrives as
// events. Throws if the job has ended.
void Manager::AddSourcePath(const char* jobId, const char* source, const char* destination, int64_t, int64_t,
                            int64_t, int64_t)
{
  std::shared_ptr<Job> job = d->find(jobId);
  d->send(*job, "ADD\t" + escapeField(source ? source : "") + "\t" + escapeField(destination ? destination : ""));
}

void Manager::CancelJob(const char* jobId)
{
  std::shared_ptr<Job> job = d->find(jobId);
  d->send(*job, "CANCEL");
}

// Unlike CancelJob, it accepts a job that is unknown or has ended, so stopping twice does no harm.
void Manager::StopJob(const char* jobId)
{
  std::shared_ptr<Job> job;
  {
    std::lock_guard<std::mutex> locker(d->lock);
    auto it = d->jobs.find(jobId ? jobId : "");
    if (it == d->jobs.end())
      return; // ended already
    job = it->second;
  }
  try {
    d->send(*job, "STOP");
  } catch (const Exception&) {
    // The program is ending already; its end is reported all the same.
  }
}

// data must point to a RateControl, as the cast cannot check it. The rate that events report
// changes only when the program answers with a RATE line of its own.
void Manager::ControlJob(int code, const void* data, const char* jobId)
{
  if (code != ControlChangeRate)
    throw Exception("unknown control code " + std::to_string(code));
  if (!data)
    throw Exception("no rate record");
  const RateControl* rate = static_cast<const RateControl*>(data);
  std::shared_ptr<Job> job = d->find(jobId);
  d->send(*job, "RATE\t" + std::to_string(rate->targetRate) + "\t" + std::to_string(rate->minRate) + "\t" +
                  std::to_string(rate->policy));
}

// Counts readers, so a job is included until its last event is delivered and it has left the map.
int Manager::RunningJobs()
{
  std::lock_guard<std::mutex> locker(d->lock);
  return d->liveReaders;
}

} // namespace FaspManager
} // namespace Aspera
