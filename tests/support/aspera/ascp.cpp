// Stand-in transfer program for the tests. The client starts it as a child
// process and drives it over stdin/stdout, one tab-separated line per
// message. It copies files between local folders; the folder named by
// ASCP_REMOTE_ROOT stands for the remote side. Environment knobs let a test
// inject a failing file, stall the session, demand a password and record what
// happened in a log.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Largest single read in copyFile, which is also the size of its buffer; chunkFor never returns
// more than this.
constexpr std::size_t kMaxChunk = 64 * 1024;
// Limits the unfinished line held by readCommands (1 MiB). Input with no newline beyond that ends
// the session as a bad command and stops memory from growing.
constexpr std::size_t kMaxLine = 1 << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// ---------------------------------------------------------------- escaping

std::string escapeField(const std::string &in)
{
    // '%' has to be escaped along with the separators, or a literal "%09" in a file name would
    // come back as a tab. Example: "a%", tab, "b" becomes "a%25%09b".
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        switch (c) {
        case '%': out += "%25"; break;
        case '\t': out += "%09"; break;
        case '\n': out += "%0A"; break;
        case '\r': out += "%0D"; break;
        default: out += c;
        }
    }
    return out;
}

// Only the four escapes we produce are accepted; anything else after '%'
// means the sender did not escape its fields.
bool unescapeField(const std::string &in, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Two characters must follow the '%'. For "%2", i is 0 and the size is 2, so 0 + 2 >= 2
        // rejects it; "%25" has size 3 and passes.
        if (i + 2 >= in.size())
            return false;
        std::string code = in.substr(i + 1, 2);
        for (char &c : code)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The code was upper-cased above, so "%0a" and "%0A" both decode to a newline.
        if (code == "25") out += '%';
        else if (code == "09") out += '\t';
        else if (code == "0A") out += '\n';
        else if (code == "0D") out += '\r';
        else return false;
        // Skips the two code characters; the loop's own ++i steps past the '%'. Decoded text is
        // not scanned again, so "%2509" gives "%09" and not a tab.
        i += 2;
    }
    return true;
}

// Always returns at least one field, so callers may read fields[0] even for an empty line. Empty
// fields are kept: "A", tab, tab, "B" gives "A", "", "B".
std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Accepts a whole decimal number and nothing else: "12x" fails because ptr stops before end, " 5"
// and "+5" fail because from_chars takes neither blanks nor a plus sign, and a value outside long
// long sets ec.
bool parseInt(const std::string &text, long long &value)
{
    if (text.empty())
        return false;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::string errnoText(int err)
{
    return std::error_code(err, std::generic_category()).message();
}

// Loops because write() may take only part of the data, and retries when a signal interrupts it.
// On false, errno still holds the cause, which copyFile turns into the error text; some of the
// data may already be written.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---------------------------------------------------------------- options

struct Options {
    std::string mode;
    std::string host, user, cookie;
    long long tcpPort = 0, udpPort = 0;
    long long targetRate = 0, minRate = 0, policy = 0;
    long long encrypt = 0, resume = 0, createDirs = 0, keepalive = 0, measure = 0;
};

// Returns an empty string on success, otherwise the reason for the error.
std::string parseOptions(int argc, char **argv, Options &opt)
{
    struct Number { long long *value; long long min, max; };
    const long long big = INT64_MAX / 1000;
    // Each numeric option maps to its target field and inclusive range, so a new one needs only a
    // row here. Rates may be negative; bytesPerSecond treats zero and below as no pacing.
    std::map<std::string, Number> numbers = {
        {"--tcp-port", {&opt.tcpPort, 0, 65535}},
        {"--udp-port", {&opt.udpPort, 0, 65535}},
        {"--target-rate", {&opt.targetRate, -big, big}},
        {"--min-rate", {&opt.minRate, -big, big}},
        {"--policy", {&opt.policy, 0, 3}},
        {"--encrypt", {&opt.encrypt, 0, 1}},
        {"--resume", {&opt.resume, 0, big}},
        {"--create-dirs", {&opt.createDirs, 0, 1}},
        {"--keepalive", {&opt.keepalive, 0, 1}},
        {"--measure", {&opt.measure, 0, 1}},
    };
    std::map<std::string, std::string *> texts = {
        {"--mode", &opt.mode}, {"--host", &opt.host}, {"--user", &opt.user}, {"--cookie", &opt.cookie},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto num = numbers.find(name);
        auto txt = texts.find(name);
        if (num == numbers.end() && txt == texts.end())
            return "unknown option " + name;
        if (i + 1 >= argc)
            return "missing value for " + name;
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // "--". When an option is repeated, the last value wins.
        const std::string value = argv[++i];
        if (txt != texts.end()) {
            *txt->second = value;
            continue;
        }
        long long v = 0;
        if (!parseInt(value, v) || v < num->second.min || v > num->second.max)
            return "bad value for " + name + ": " + value;
        *num->second.value = v;
    }
    // The mode is the only mandatory option, because copyFile needs it to know which side of a job
    // is the remote one.
    if (opt.mode != "send" && opt.mode != "recv")
        return opt.mode.empty() ? std::string("missing --mode") : "bad value for --mode: " + opt.mode;
    return {};
}

// ---------------------------------------------------------------- state

enum class StopKind { None, Stop, Cancel, Eof, BadCommand, OutputGone, Done };

// Which path is local depends on the mode: with "send" the source is local and the destination
// lies under the remote root, with "recv" it is the other way round.
struct Job {
    std::string source, destination;
};

// This and the next three globals are filled in by main before the reader thread starts and only
// read afterwards, so they need no lock.
Options g_opt;
fs::path g_remoteRoot;
std::string g_failName;
int g_logFd = -1;
const long g_pid = static_cast<long>(::getpid());

// Session state shared between the command reader and the copying thread.
std::mutex g_mutex;
// Signalled when a job, a rate change or a stop request arrives. Only the copying thread waits on
// it, either for work or for the next chunk to fall due.
std::condition_variable g_cond;
std::deque<Job> g_queue;
StopKind g_stop = StopKind::None;
long long g_rate = 0;           // target kbit/s
// Lets copyFile notice a rate change by comparing numbers. A RATE command that repeats the current
// rate also counts as a change and restarts the pacing.
std::uint64_t g_rateEpoch = 0;  // bumped by every RATE command

// Output side: a closed channel drops every further line.
std::mutex g_outMutex;
bool g_outClosed = false;

// The first reason wins. If the client sends STOP and the output pipe then breaks, the session
// still ends as a stop.
void requestStop(StopKind kind)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_stop == StopKind::None)
            g_stop = kind;
    }
    g_cond.notify_all();
}

// Both threads call this, and g_outMutex keeps their lines whole. Never call it with g_mutex held:
// a failed write leads to requestStop, which locks that mutex. The first field must not be empty,
// since a non-empty line is what triggers the tab. With last set, the channel closes after this
// line, so a late RATE reply cannot follow SESSION_STOP.
void emit(std::initializer_list<std::string> fields, bool last = false)
{
    std::string line;
    for (const std::string &f : fields) {
        if (!line.empty())
            line += '\t';
        line += escapeField(f);
    }
    line += '\n';
    bool gone = false;
    {
        std::lock_guard<std::mutex> lock(g_outMutex);
        if (g_outClosed)
            return;
        if (!writeAll(STDOUT_FILENO, line.data(), line.size()))
            gone = true;
        if (gone || last)
            g_outClosed = true;
    }
    // Done after g_outMutex is released, so the two mutexes are never held together.
    if (gone)
        requestStop(StopKind::OutputGone);
}

// One line per call, written with a single write() so that several
// processes can share one log file.
// Values that may hold any text are escaped as on the wire.
void logLine(const char *keyword, const std::string &rest)
{
    if (g_logFd < 0)
        return;
    std::string line = std::string(keyword) + " pid=" + std::to_string(g_pid) + ' ' + rest + '\n';
    ssize_t n;
    do {
        n = ::write(g_logFd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
}

// Uses _exit, as finishSession does, because the detached reader may still be running; a normal
// exit would destroy the queue and mutexes under it.
[[noreturn]] void sessionError(const std::string &reason)
{
    std::fprintf(stderr, "ascp: %s\n", reason.c_str());
    emit({"SESSION_ERROR", reason}, true);
    ::_exit(1);
}

// Ends the session after a stop request; never returns.
[[noreturn]] void finishSession()
{
    StopKind kind;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied under the lock and used after its release, because emit must run without g_mutex.
        kind = g_stop;
    }
    switch (kind) {
    case StopKind::OutputGone:
        ::_exit(0);
    case StopKind::BadCommand:
        logLine("STOP", "reason=error");
        // Not marked as last, otherwise the SESSION_STOP after it would be dropped.
        emit({"SESSION_ERROR", "bad command"});
        emit({"SESSION_STOP"}, true);
        ::_exit(1);
    default:
        break;
    }
    const char *reason = kind == StopKind::Cancel ? "cancel"
                       : kind == StopKind::Eof    ? "eof"
                       : kind == StopKind::Done   ? "done"
                                                  : "stop";
    logLine("STOP", std::string("reason=") + reason);
    emit({"SESSION_STOP"}, true);
    ::_exit(0);
}

// ---------------------------------------------------------------- commands

// Returns false once the session is to end and no more input is wanted.
bool handleCommand(const std::string &line)
{
    // Splits before decoding, so a "%09" inside a field becomes a tab in the path and not another
    // separator.
    std::vector<std::string> fields = splitTabs(line);
    for (std::string &f : fields) {
        std::string decoded;
        if (!unescapeField(f, decoded)) {
            requestStop(StopKind::BadCommand);
            return false;
        }
        f = decoded;
    }
    const std::string &cmd = fields[0];
    // A command with the wrong number of fields or an empty path matches no branch and reaches the
    // BadCommand at the end, which ends the whole session.
    if (cmd == "ADD" && fields.size() == 3 && !fields[1].empty() && !fields[2].empty()) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_queue.push_back({fields[1], fields[2]});
        }
        g_cond.notify_all();
        return true;
    }
    if (cmd == "RATE" && fields.size() == 4) {
        long long target = 0, minRate = 0, policy = 0;
        // Only the target rate has an effect on copying. The minimum must parse and the policy
        // must be 0 to 3, but both are then merely logged.
        if (parseInt(fields[1], target) && parseInt(fields[2], minRate) && parseInt(fields[3], policy)
            && policy >= 0 && policy <= 3 && target < INT64_MAX / 1000 && target > -INT64_MAX / 1000) {
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                // Rate and epoch change under one lock, so copyFile cannot see a new epoch with
                // the old rate.
                g_rate = target;
                ++g_rateEpoch;
            }
            g_cond.notify_all();
            logLine("RATE", "rate=" + std::to_string(target) + " min=" + std::to_string(minRate)
                    + " policy=" + std::to_string(policy));
            emit({"RATE", std::to_string(target)});
            return true;
        }
    }
    if ((cmd == "STOP" || cmd == "CANCEL") && fields.size() == 1) {
        requestStop(cmd == "STOP" ? StopKind::Stop : StopKind::Cancel);
        return false;
    }
    requestStop(StopKind::BadCommand);
    return false;
}

// Runs on its own thread so that STOP and RATE are seen while a file is being copied. It returns
// after the first command that ends the session, leaving any later input unread.
void readCommands()
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error is handled like end of input. Either one stops the session even with jobs
        // still queued, so the client has to keep stdin open until its files are done.
        if (n <= 0) {
            // A last line without its newline still counts.
            if (!pending.empty() && !handleCommand(pending))
                return;
            requestStop(StopKind::Eof);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        // One read may carry several lines or part of one. Complete lines are handled in turn, and
        // the rest stays in pending for the next read.
        std::size_t start = 0, nl;
        while ((nl = pending.find('\n', start)) != std::string::npos) {
            if (!handleCommand(pending.substr(start, nl - start)))
                return;
            start = nl + 1;
        }
        pending.erase(0, start);
        if (pending.size() > kMaxLine) {
            requestStop(StopKind::BadCommand);
            return;
        }
    }
}

// ---------------------------------------------------------------- copying

enum class Outcome { Done, Failed, Aborted };

// Holds the descriptors and partial file of one copy. The destructor closes descriptors but does
// not delete the partial file, so every unsuccessful exit after its creation must go through fail
// or dropPartial.
struct FileCopy {
    // A reference into the Job, which must outlive this object.
    const std::string &local;  // the path reported in events
    fs::path source, destination, partial;
    int in = -1, out = -1;
    bool partialCreated = false;

    ~FileCopy()
    {
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ::close(out);
    }

    void dropPartial()
    {
        if (out >= 0) {
            ::close(out);
            // Reset so that the destructor does not close the same number again; by then it could
            // belong to another file.
            out = -1;
        }
        if (partialCreated) {
            std::error_code ec;
            fs::remove(partial, ec);
            partialCreated = false;
        }
    }

    Outcome fail(const std::string &reason)
    {
        // Cleans up before reporting, so the partial file has been dealt with by the time the
        // client reads FILE_ERROR.
        dropPartial();
        logLine("ERROR", "file=" + escapeField(local) + " reason=" + escapeField(reason));
        emit({"FILE_ERROR", local, reason});
        return Outcome::Failed;
    }

    Outcome done(std::uint64_t size)
    {
        logLine("DONE", "file=" + escapeField(local));
        emit({"FILE_DONE", local, std::to_string(size)});
        return Outcome::Done;
    }
};

// Maps a remote path onto the remote root; empty when the path is refused.
fs::path remotePath(const std::string &remote)
{
    fs::path rel(remote);
    // Drops the leading slash, because joining an absolute path with operator/ would replace the
    // root. "/a/b" ends up as root/a/b, while "/" alone becomes empty and is refused.
    rel = rel.relative_path();
    if (rel.empty())
        return {};
    // Any ".." component is refused, even one that would stay below the root, such as "a/../b".
    for (const fs::path &part : rel)
        if (part.string() == "..")
            return {};
    return g_remoteRoot / rel;
}

double bytesPerSecond(long long kbit)
{
    // Example: 1000 kbit/s gives 125000 bytes per second. Zero is the signal for unpaced copying.
    return kbit > 0 ? static_cast<double>(kbit) * 1000.0 / 8.0 : 0.0;
}

std::size_t chunkFor(double bps)
{
    if (bps <= 0)
        return kMaxChunk;
    // Small chunks keep the flow even and the reaction to STOP quick. At 1000 kbit/s a slice is
    // 6250 bytes; from about 10486 kbit/s the 64 KiB cap applies.
    double perSlice = bps * 0.05;  // what 50 ms at this rate carries
    if (perSlice >= static_cast<double>(kMaxChunk))
        return kMaxChunk;
    // At least one byte, since a zero-byte read would look like the end of the source in copyFile.
    return perSlice < 1 ? 1 : static_cast<std::size_t>(perSlice);
}

// Writes to a ".partial" file beside the destination and renames it once complete, so the final
// name never shows a half-copied file. A failure concerns this file only; Aborted means a stop
// request was seen, and main then ends the session.
Outcome copyFile(const Job &job)
{
    const bool send = g_opt.mode == "send";
    const std::string &local = send ? job.source : job.destination;
    FileCopy f{local, {}, {}, {}, -1, -1, false};

    logLine("FILE", "src=" + escapeField(job.source) + " dst=" + escapeField(job.destination));

    fs::path remote = remotePath(send ? job.destination : job.source);
    if (remote.empty())
        return f.fail("invalid remote path");
    f.source = send ? fs::path(job.source) : remote;
    f.destination = send ? remote : fs::path(job.destination);
    f.partial = f.destination;
    // += extends the file name ("b.bin" becomes "b.bin.partial"), whereas /= would add a path
    // component.
    f.partial += ".partial";

    struct stat st {};
    f.in = ::open(f.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.in < 0 || ::fstat(f.in, &st) != 0 || !S_ISREG(st.st_mode))
        return f.fail("source not found");
    // Fixed for the whole copy. Data appended to the source later is not copied, and a source that
    // shrinks hits the n == 0 case below.
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);

    // Any resume level above zero skips a file whose destination already has the same size;
    // contents are not compared. The events are those of a finished copy. This comes before the
    // injected failure, so a file skipped here does not fail.
    if (g_opt.resume > 0) {
        struct stat dst {};
        if (::stat(f.destination.c_str(), &dst) == 0 && S_ISREG(dst.st_mode)
            && static_cast<std::uint64_t>(dst.st_size) == size) {
            emit({"FILE_START", local, std::to_string(size)});
            emit({"PROGRESS", local, std::to_string(size), std::to_string(size)});
            return f.done(size);
        }
    }

    fs::path parent = f.destination.parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::exists(parent, ec)) {
        if (!g_opt.createDirs)
            return f.fail("destination folder missing");
        fs::create_directories(parent, ec);
        if (ec)
            return f.fail(ec.message());
    }
    f.out = ::open(f.partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f.out < 0)
        return f.fail(errnoText(errno));
    // Set only after open succeeded, so an earlier failure does not delete something this copy did
    // not create.
    f.partialCreated = true;

    emit({"FILE_START", local, std::to_string(size)});

    const bool injectFailure = !g_failName.empty() && fs::path(local).filename().string() == g_failName;
    // A 10-byte file fails after 5 bytes. With 0 or 1 byte this is 0, and the file fails before
    // anything is read.
    const std::uint64_t failAt = size / 2;

    std::uint64_t written = 0;
    std::vector<char> buffer(kMaxChunk);
    std::uint64_t epoch;
    double bps;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Read together with the rate, so any RATE command after this point shows up as a
        // different epoch.
        epoch = g_rateEpoch;
        bps = bytesPerSecond(g_rate);
    }
    Clock::time_point paceStart = Clock::now();
    std::uint64_t paceBytes = 0;
    Clock::time_point lastProgress = paceStart;

    auto progress = [&] {
        emit({"PROGRESS", local, std::to_string(written), std::to_string(size)});
        lastProgress = Clock::now();
    };

    // The second condition lets an empty file enter the loop when it is meant to fail; written <
    // size alone would skip it.
    while (written < size || (injectFailure && written == failAt)) {
        if (injectFailure && written >= failAt) {
            progress();
            return f.fail("injected failure");
        }
        // Never zero here: written is below size, and the check above has already returned if
        // failAt was reached. So n == 0 below can only mean the source ended early.
        std::uint64_t want = std::min<std::uint64_t>(chunkFor(bps), size - written);
        if (injectFailure)
            want = std::min<std::uint64_t>(want, failAt - written);
        ssize_t n;
        do {
            n = ::read(f.in, buffer.data(), static_cast<std::size_t>(want));
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return f.fail(errnoText(errno));
        if (n == 0)
            return f.fail("source changed during transfer");
        if (!writeAll(f.out, buffer.data(), static_cast<std::size_t>(n)))
            return f.fail(errnoText(errno));
        written += static_cast<std::uint64_t>(n);
        paceBytes += static_cast<std::uint64_t>(n);

        // Skipped once the last byte is written, because the call after the loop reports the full
        // size.
        if (written < size && Clock::now() - lastProgress >= kProgressInterval)
            progress();

        // Pace: wait until the bytes sent since the pacing began are due.
        std::unique_lock<std::mutex> lock(g_mutex);
        for (;;) {
            // Checked after every chunk, paced or not, so a stop takes effect within one chunk. An
            // empty file never gets here, and main sees the stop after it.
            if (g_stop != StopKind::None) {
                lock.unlock();
                f.dropPartial();
                return Outcome::Aborted;
            }
            if (g_rateEpoch != epoch) {
                epoch = g_rateEpoch;
                bps = bytesPerSecond(g_rate);
                // Starts the count afresh, so bytes sent at the old rate are not charged against
                // the new one. The break also skips the rest of the old wait.
                paceStart = Clock::now();
                paceBytes = 0;
                break;
            }
            if (bps <= 0)
                break;
            // Due time is counted from paceStart, not from the previous chunk, so late wake-ups do
            // not add up. At 125000 bytes per second, 12500 bytes are due 100 ms after the start.
            auto due = paceStart + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(paceBytes) / bps));
            if (Clock::now() >= due)
                break;
            // Releases g_mutex while waiting, so the reader can deliver commands. An ADD also
            // wakes it; the loop then finds nothing changed and waits again.
            g_cond.wait_until(lock, due);
        }
    }

    // Closed explicitly because close can still report a write error, which must prevent the
    // rename.
    if (::close(f.out) != 0) {
        f.out = -1;
        return f.fail(errnoText(errno));
    }
    f.out = -1;
    progress();
    // Comes before f.done, so the file has its final name when the client reads FILE_DONE.
    if (::rename(f.partial.c_str(), f.destination.c_str()) != 0)
        return f.fail(errnoText(errno));
    return f.done(size);
}

} // namespace

int main(int argc, char **argv)
{
    // A vanished reader or a file size limit must show as write errors.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);

    std::string reason = parseOptions(argc, argv, g_opt);
    if (!reason.empty())
        sessionError(reason);
    // Set without the lock, which is fine only because the reader thread does not exist yet.
    g_rate = g_opt.targetRate;

    if (const char *path = std::getenv("ASCP_LOG"); path && *path) {
        g_logFd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        // A log that cannot be opened is not fatal; g_logFd stays negative and logLine does
        // nothing.
        if (g_logFd < 0)
            std::fprintf(stderr, "ascp: cannot open log %s: %s\n", path, std::strerror(errno));
    }
    logLine("START", "mode=" + g_opt.mode + " host=" + escapeField(g_opt.host) + " user=" + escapeField(g_opt.user)
            + " tcp=" + std::to_string(g_opt.tcpPort) + " udp=" + std::to_string(g_opt.udpPort)
            + " rate=" + std::to_string(g_opt.targetRate) + " min=" + std::to_string(g_opt.minRate)
            + " policy=" + std::to_string(g_opt.policy) + " encrypt=" + std::to_string(g_opt.encrypt)
            + " keepalive=" + std::to_string(g_opt.keepalive) + " resume=" + std::to_string(g_opt.resume)
            + " cookie=" + escapeField(g_opt.cookie));

    const char *root = std::getenv("ASCP_REMOTE_ROOT");
    std::error_code ec;
    if (!root || !*root || !fs::is_directory(root, ec))
        sessionError("no remote root");
    g_remoteRoot = root;
    // Compared with the last component of the local path, so "x.bin" matches /a/b/x.bin in either
    // mode.
    if (const char *fail = std::getenv("ASCP_FAIL_FILE"))
        g_failName = fail;
    const char *stall = std::getenv("ASCP_STALL");
    const bool stallSession = stall && std::string(stall) == "session";
    // "files": the session comes up but no file is ever taken up.
    const bool stallFiles = stall && std::string(stall) == "files";

    // Started once the configuration is complete and before the first event, so commands sent
    // early are already queued. It is detached because it may block in read for good; the process
    // ends through _exit without joining it.
    std::thread(readCommands).detach();

    if (g_opt.measure)
        emit({"MEASURING"});
    emit({"CONNECTING"});
    // With ASCP_EXPECT_PASSWORD set the stand-in plays a server that checks
    // the credential the client put into ASCP_PASSWORD: any other one ends
    // the session with an error before it starts.
    if (const char *expected = std::getenv("ASCP_EXPECT_PASSWORD"); expected && *expected) {
        const char *given = std::getenv("ASCP_PASSWORD");
        const bool accepted = given && std::strcmp(given, expected) == 0;
        logLine("AUTH", accepted ? "result=accepted" : "result=refused");
        if (!accepted)
            sessionError("authentication failed");
    }
    if (stallSession || stallFiles) {
        if (stallFiles)
            emit({"SESSION_START"});
        std::unique_lock<std::mutex> lock(g_mutex);
        // Waits for a stop only. ADD commands are still accepted into the queue, but nothing takes
        // them out.
        g_cond.wait(lock, [] { return g_stop != StopKind::None; });
        lock.unlock();
        finishSession();
    }
    emit({"SESSION_START"});

    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_cond.wait(lock, [] { return g_stop != StopKind::None || !g_queue.empty(); });
            // A stop takes precedence over waiting jobs, so whatever is still queued is abandoned.
            if (g_stop != StopKind::None) {
                lock.unlock();
                finishSession();
            }
            job = g_queue.front();
            g_queue.pop_front();
        }
        // A failed file does not end the session; the next job is taken as usual.
        if (copyFile(job) == Outcome::Aborted)
            finishSession();
        if (!g_opt.keepalive) {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Without keepalive the session ends when the queue is empty after a file, so further
            // jobs must be queued before the current one finishes. Check and assignment share one
            // lock, so no ADD can slip in between. requestStop would lock g_mutex a second time,
            // and no wake-up is needed because this thread is the one that waits.
            if (g_queue.empty() && g_stop == StopKind::None)
                g_stop = StopKind::Done;
        }
    }
}
