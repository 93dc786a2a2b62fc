/*
 * Serves as the congestion control of one UDT socket and as its command channel to the peer. UDT's
 * callbacks first send whatever commands are due, then take m_lock and pass the event either to
 * m_algorithm or, when that is null, to the stock control, whose period is then raised to the
 * minimum that the rate limit sets. Local calls and the peer's messages change mode and rate
 * through the same two setters, which take m_lock themselves. Commands for the peer wait in four
 * slots under m_commandLock, and that lock is released before a packet is sent.
 */
#include "ruxo_ccc.h"

#include "ruxo_ccc_implbase.h"

#include <vns_filenames.h>

#include <log4cpp/Category.hh>

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>

namespace RUXO_CCC {

namespace {

const QString ModeDefault = QStringLiteral("default");
const QString ModeFixed = QStringLiteral("fixed");

// A caller's -1 goes out as "-1", which peerPeriod and peerWindow at the other end turn into "keep
// the current value".
QString number(double value)
{
  return QStringLiteral("%1").arg(value, 0, 'g', -1);
}

QString compact(const QMap<QString, QString>& members)
{
  QJsonObject object;
  for (auto it = members.cbegin(); it != members.cend(); ++it)
    object.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is no JSON object gives an empty map. Only string values keep their text:
// {"nMode":"3"} yields "3", while {"nMode":3} yields an empty string, which toInt reads as 0.
QMap<QString, QString> members(const QString& text)
{
  QMap<QString, QString> result;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isObject())
    return result;
  const QJsonObject object = document.object();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it)
    result.insert(it.key(), it.value().isString() ? it.value().toString() : QString());
  return result;
}

// A period, window or rate a peer sends: what is not a finite, non-negative
// number up to largest keeps the current value, as -1 does.
double peerValue(const QString& text, double largest = std::numeric_limits<double>::max())
{
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok && std::isfinite(value) && value >= 0.0 && value <= largest ? value : -1.0;
}

// UDT's sender takes the window as an int: 2^31 packets or more would read
// as a negative window, and nothing would ever be sent again; below one
// packet it sends nothing either.
double peerWindow(const QString& text)
{
  const double window = peerValue(text, double(std::numeric_limits<int>::max()));
  return window >= 1.0 ? window : -1.0;
}

double peerPeriod(const QString& text)
{
  return peerValue(text, RuxoCcc::SlowestPeerPeriodUs);
}

// A rate below 0.01 is no limit; any other one must not pace packets of mss
// bytes slower than the slowest period a peer may ask for.
double peerRate(const QString& text, int mss)
{
  const double rate = peerValue(text);
  if (rate < 0.01)
    return rate;
  // With an mss of 1500, a rate of 1500 bytes per second gives exactly 1000000 us and passes; 1000
  // would give 1500000 us and is refused as -1.
  return 1000000.0 / (rate / mss) <= RuxoCcc::SlowestPeerPeriodUs ? rate : -1.0;
}

// Only a plain name can select an algorithm library: a peer chooses it.
bool isPlainName(const QString& mode)
{
  // Neither a slash nor a dot matches, so the name cannot lead out of the algorithm folder; an
  // empty mode fails too.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
  return plain.match(mode).hasMatch();
}

void info(const QString& text)
{
  log4cpp::Category::getRoot().info(text.toStdString());
  qDebug().noquote() << text;
}

void warn(const QString& text)
{
  log4cpp::Category::getRoot().warn(text.toStdString());
  qDebug().noquote() << text;
}

} // namespace

RuxoCcc::RuxoCcc()
  : m_mode(ModeDefault)
  , m_path(programAlgorithmFolder())
{
}

RuxoCcc::~RuxoCcc()
{
  QMutexLocker locker(&m_lock);
  unload();
}

QString RuxoCcc::programAlgorithmFolder()
{
  // Following the link to the real program file makes the folder independent of the working
  // directory and of a symlink used to start the program. The static is worked out once per
  // process.
  static const QString folder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath() +
                                QStringLiteral("/cc/");
  return folder;
}

void RuxoCcc::setMode(const QString& mode, double pktSendPeriod, double cwndSize)
{
  QMutexLocker locker(&m_lock);
  setModeNLock(mode, pktSendPeriod, cwndSize);
}

// The caller holds m_lock, since this replaces the m_algorithm that the callbacks use under it.
void RuxoCcc::setModeNLock(const QString& mode, double pktSendPeriod, double cwndSize)
{
  // A peer repeats its command until it is acknowledged, so the same mode can arrive several
  // times: a running algorithm is then neither reloaded nor reset, and only the fixed mode takes
  // over new values.
  if (mode == m_mode) {
    if (mode == ModeFixed)
      setFixed(pktSendPeriod, cwndSize);
    return;
  }
  // Set before load(), which builds the library's file name from m_mode.
  m_mode = mode;
  if (mode == ModeDefault) {
    info(QStringLiteral("change mode to default."));
    unload();
    // The stock init sets its own starting period, so the minimum has to be applied again after
    // it.
    RuxoUdtCC::init();
    keepMinSendPeriod();
  } else if (mode == ModeFixed) {
    info(QStringLiteral("change mode to fixed."));
    unload();
    // A non-null m_algorithm keeps the callbacks away from the stock control, which would
    // otherwise move the fixed period and window.
    m_algorithm = new CccImplBase(this);
    setFixed(pktSendPeriod, cwndSize);
  } else if (load()) {
    info(QStringLiteral("change mode to %1.").arg(mode));
    m_algorithm->init();
  } else {
    warn(QStringLiteral("try change mode to %1, change mode to default.").arg(mode));
    m_mode = ModeDefault;
    // load() can return before its own unload(), leaving the previous algorithm in place; without
    // this call the callbacks would go on using it although the mode reads default.
    unload();
    RuxoUdtCC::init();
    keepMinSendPeriod();
  }
}

void RuxoCcc::setFixed(double pktSendPeriod, double cwndSize)
{
  // -1 keeps the current value; so does any other value that is no usable
  // period or window.
  if (std::isfinite(pktSendPeriod) && pktSendPeriod >= 0.0)
    setSendPeriod(pktSendPeriod);
  if (std::isfinite(cwndSize) && cwndSize >= 0.0) {
    m_dCWndSize = cwndSize;
    // The setting is kept apart from the window in use, because followPath() overwrites
    // m_dCWndSize; bounding by that value instead would let one short round trip shrink the window
    // for good.
    m_windowLimit = cwndSize;
  }
}

double RuxoCcc::pathWindow(double rttUs, double periodUs, int ackPeriodUs, double limit)
{
  // The negated comparisons also catch NaN, for which every ordered comparison is false.
  if (!(periodUs > 0.0) || !(rttUs > 0.0) || !std::isfinite(rttUs) || !std::isfinite(periodUs))
    return limit;
  const double perRound = (rttUs + double(AckAllowance) * qMax(ackPeriodUs, 0)) / periodUs;
  // For a round trip of 100000 us, a period of 100 us and an acknowledgement period of 10000 us,
  // perRound is (100000 + 100000) / 100 = 2000 and the window 8000 packets, or 5000 if that is the
  // limit. The limit is applied last, so one of 16 wins over the minimum of 32.
  return qMin(limit, qMax(MinimumWindow, std::ceil(perRound * WindowRounds)));
}

double RuxoCcc::periodForRate(double bitsPerSecond, int mss)
{
  // An mss no larger than the headers would make the payload zero or negative, and with it the
  // period.
  if (!(bitsPerSecond > 0.0) || !std::isfinite(bitsPerSecond) || mss <= PacketOverhead)
    return 0.0;
  // Without the pairs counted the data would move a fifteenth faster than
  // set: past the link at a rate set near it, and every packet above the
  // link's rate lost and sent again.
  return (mss - PacketOverhead) * 8.0 * 1000000.0 / bitsPerSecond * ProbeSpacing / (ProbeSpacing - 1);
}

// The caller holds m_lock. The period in use counts, so a minimum that raises it also narrows the
// window at the next acknowledgement.
void RuxoCcc::followPath()
{
  // Until the first round trip is measured the window stays as set.
  if (m_mode != ModeFixed || m_iRTT <= 0 || !(m_windowLimit > 0.0))
    return;
  m_dCWndSize = pathWindow(m_iRTT, m_dPktSndPeriod, m_iSYNInterval, m_windowLimit);
}

// Changes nothing at this end and sends nothing itself: the command waits for the next
// execCommand(). There is one slot per kind, so a newer call replaces an earlier one that is still
// pending.
void RuxoCcc::setRemoteMode(const QString& mode, double pktSendPeriod, double cwndSize)
{
  markPending(m_setMode,
              compact({{QStringLiteral("operator"), QStringLiteral("setMode")},
                       {QStringLiteral("mode"), mode},
                       {QStringLiteral("dPktSendPeriod"), number(pktSendPeriod)},
                       {QStringLiteral("dCWndSize"), number(cwndSize)}}),
              2);
}

void RuxoCcc::setMaxSendRate(double rate)
{
  if (!(rate >= 0.0) || !std::isfinite(rate))
    return;
  // Callers that mean "no limit" pass 0; 1000000 us per packet would make it
  // one packet a second.
  QMutexLocker locker(&m_lock);
  // A rate of 1500000 bytes per second with an MSS of 1500 is 1000 packets per second, hence a
  // minimum of 1000 us.
  m_minSendPeriod.store(rate < 0.01 ? 0.0 : 1000000.0 / (rate / m_iMSS));
  // Applies at once: in the fixed mode nothing else would set the period again.
  keepMinSendPeriod();
  info(QStringLiteral("change max send rate to %1.").arg(number(rate)));
}

void RuxoCcc::setRemoteMaxSendRate(double rate)
{
  markPending(m_setMaxRate,
              compact({{QStringLiteral("operator"), QStringLiteral("setMaxSendRate")},
                       {QStringLiteral("dMaxSendRate"), number(rate)}}),
              2);
}

// Starts an exchange that keeps bit 4 off until the peer has answered. For flags 5, the peer sets
// 1 and answers setPktVerify2, this end sets 5 and sends setPktVerify3, then the peer sets 5 and
// sends setPktVerifyFinished. Each step waiting for an answer reuses the m_pktVerify slot, so it
// replaces the step repeated before.
void RuxoCcc::setRemotePktVerify(int flags)
{
  const int current = getPktVerify();
  setPktVerify(current & ~4);
  markPending(m_pktVerify,
              compact({{QStringLiteral("operator"), QStringLiteral("setPktVerify")},
                       {QStringLiteral("pktVerify"), QString::number(flags)}}),
              current);
}

void RuxoCcc::setSendPeriod(double period)
{
  m_dPktSndPeriod = qMax(period, m_minSendPeriod.load());
}

double RuxoCcc::getSendPeriod()
{
  return m_dPktSndPeriod;
}

// Only raises the period; one already above the minimum stays as it is.
void RuxoCcc::keepMinSendPeriod()
{
  const double minimum = m_minSendPeriod.load();
  if (m_dPktSndPeriod < minimum)
    m_dPktSndPeriod = minimum;
}

// Shares its slot with cancel(), so whichever is called later replaces the other's text.
void RuxoCcc::pause()
{
  markPending(m_peerControl, QStringLiteral("pause"), 2);
}

void RuxoCcc::cancel()
{
  markPending(m_peerControl, QStringLiteral("cancel"), 2);
}

void RuxoCcc::markPending(Command& command, const QString& text, int argument)
{
  {
    QMutexLocker locker(&m_commandLock);
    command.text = text;
    command.argument = argument;
    // Zero means "not sent yet": the command is due at once, and an acknowledgement arriving
    // before it goes out is not taken for its own.
    command.lastSent = 0;
  }
  // Raised after the text is stored, so a thread that sees the flag finds the new command. It also
  // restores the flag if an acknowledgement of the old command clears it in the meantime.
  command.pending.store(1, std::memory_order_release);
}

void RuxoCcc::sendPending(Command& command)
{
  QString text;
  int argument = 2;
  {
    QMutexLocker locker(&m_commandLock);
    const uint64_t now = getTime();
    // A command sent at 50000 us is held back at 55000 and goes out again at 60000.
    if (command.lastSent != 0 && now - command.lastSent < ResendIntervalUs)
      return;
    // Stamped under the lock before sending, so that two callbacks running at once do not both
    // send the same command.
    command.lastSent = now;
    text = command.text;
    argument = command.argument;
  }
  postCustomMsg(text, argument);
}

void RuxoCcc::acknowledged(Command& command)
{
  QMutexLocker locker(&m_commandLock);
  if (command.lastSent != 0)
    command.pending.store(0, std::memory_order_release);
}

void RuxoCcc::postCustomMsg(const QString& text, int arg)
{
  QByteArray data = text.toUtf8();
  data.append('\0');
  sendUserPacket(CommandPacketType, data.constData(), data.size(), arg);
}

void RuxoCcc::execCommand()
{
  // While a verification step is pending the other commands wait, even when that step is not yet
  // due again.
  if (m_pktVerify.pending.load(std::memory_order_acquire)) {
    sendPending(m_pktVerify);
    return;
  }
  if (m_peerControl.pending.load(std::memory_order_acquire))
    sendPending(m_peerControl);
  if (m_setMode.pending.load(std::memory_order_acquire))
    sendPending(m_setMode);
  if (m_setMaxRate.pending.load(std::memory_order_acquire))
    sendPending(m_setMaxRate);
}

// Takes no lock itself: setMode and setMaxSendRate lock m_lock, which is not recursive, and the
// replies must go out with it released.
void RuxoCcc::processCustomMsg(const CPacket* packet)
{
  if (!packet || extendedTypeOf(packet) != CommandPacketType)
    return;
  const int length = lengthOf(packet);
  const char* data = packet->m_pcData;
  if (length <= 0 || !data)
    return;
  // The length bounds the search for the closing zero, so text without one is not read past the
  // packet.
  const QString text = QString::fromUtf8(data, static_cast<int>(strnlen(data, static_cast<size_t>(length))));

  if (text == QLatin1String("pause")) {
    Q_EMIT m_proxy.sigPause();
    return;
  }
  if (text == QLatin1String("cancel")) {
    Q_EMIT m_proxy.sigCancel();
    return;
  }
  if (text == QLatin1String("setModeFinished")) {
    acknowledged(m_setMode);
    return;
  }
  if (text == QLatin1String("setMaxSendRateFinished")) {
    acknowledged(m_setMaxRate);
    return;
  }

  const QMap<QString, QString> command = members(text);
  const QString op = command.value(QStringLiteral("operator"));
  const QString verify = command.value(QStringLiteral("pktVerify"));
  // Messages without an operator choose the mode by number: "1" is default and "3" fixed. Any
  // other text, even if it is not JSON, ends up here too, changes nothing and is still answered.
  if (op.isEmpty()) {
    const int numbered = command.value(QStringLiteral("nMode")).toInt();
    const QString mode = numbered == 1 ? ModeDefault : numbered == 3 ? ModeFixed : QString();
    if (!mode.isEmpty())
      setMode(mode, peerPeriod(command.value(QStringLiteral("dPktSendPeriod"), QStringLiteral("-1"))),
              peerWindow(command.value(QStringLiteral("dCWndSize"), QStringLiteral("-1"))));
    postCustomMsg(QStringLiteral("setModeFinished"), 2);
  } else if (op == QLatin1String("setMode")) {
    setMode(command.value(QStringLiteral("mode")),
            peerPeriod(command.value(QStringLiteral("dPktSendPeriod"), QStringLiteral("-1"))),
            peerWindow(command.value(QStringLiteral("dCWndSize"), QStringLiteral("-1"))));
    postCustomMsg(QStringLiteral("setModeFinished"), 2);
  } else if (op == QLatin1String("setMaxSendRate")) {
    // A peer cannot lift a limit by sending garbage, nor stall this end with
    // a rate that is no number or too small to pace: they are ignored, and
    // still acknowledged so that the peer stops repeating them.
    const double rate = peerRate(command.value(QStringLiteral("dMaxSendRate")), m_iMSS);
    if (rate >= 0.0)
      setMaxSendRate(rate);
    postCustomMsg(QStringLiteral("setMaxSendRateFinished"), 2);
  } else if (op == QLatin1String("setPktVerify")) {
    const int flags = verify.toInt();
    setPktVerify(flags & ~4);
    markPending(m_pktVerify,
                compact({{QStringLiteral("operator"), QStringLiteral("setPktVerify2")},
                         {QStringLiteral("pktVerify"), verify}}),
                flags);
  } else if (op == QLatin1String("setPktVerify2")) {
    const int flags = verify.toInt();
    setPktVerify(flags);
    markPending(m_pktVerify,
                compact({{QStringLiteral("operator"), QStringLiteral("setPktVerify3")},
                         {QStringLiteral("pktVerify"), verify}}),
                flags);
  } else if (op == QLatin1String("setPktVerify3")) {
    // The third step shows that the second has arrived, so repeating it stops here.
    m_pktVerify.pending.store(0, std::memory_order_release);
    setPktVerify(verify.toInt());
    postCustomMsg(compact({{QStringLiteral("operator"), QStringLiteral("setPktVerifyFinished")}}), 2);
  } else if (op == QLatin1String("setPktVerifyFinished")) {
    m_pktVerify.pending.store(0, std::memory_order_release);
  }
}

// Takes effect at the next load; an algorithm already running stays.
void RuxoCcc::setPath(const QString& path)
{
  QMutexLocker locker(&m_lock);
  m_path = path;
  if (!m_path.endsWith(QLatin1Char('/')) && !m_path.endsWith(QLatin1Char('\\')))
    m_path.append(QLatin1Char('/'));
}

QString RuxoCcc::getLibraryName(const QString& mode)
{
  return VNLibraryFileName(mode);
}

bool RuxoCcc::load()
{
  if (!isPlainName(m_mode))
    return false;
  const QString file = m_path + getLibraryName(m_mode);
  const QFileInfo info(file);
  if (!info.isFile() || !QLibrary::isLibrary(file))
    return false;
  // m_library holds one library at a time, so the previous algorithm has to go first, but only
  // once the new file is known to exist.
  unload();
  m_library.setFileName(info.absoluteFilePath());
  if (!m_library.load())
    return false;
  using Create = CccImplBase* (*)(RuxoCcc*);
  // The library's create function builds the algorithm for this object, which owns it from then
  // on; a null result counts as a failed load.
  if (auto create = reinterpret_cast<Create>(m_library.resolve("create"))) {
    m_algorithm = create(this);
    if (m_algorithm)
      return true;
  }
  m_library.unload();
  return false;
}

// A loaded library means that its create function made the algorithm, so its destroy function, if
// it has one, takes the object back. The object must go before the library, which holds its code.
void RuxoCcc::unload()
{
  if (m_library.isLoaded()) {
    using Destroy = void (*)(CccImplBase*);
    if (auto destroy = reinterpret_cast<Destroy>(m_library.resolve("destroy")))
      destroy(m_algorithm);
    else
      delete m_algorithm;
    m_library.unload();
  } else {
    delete m_algorithm;
  }
  m_algorithm = nullptr;
}

void RuxoCcc::init()
{
  QMutexLocker locker(&m_lock);
  if (m_algorithm) {
    m_algorithm->init();
  } else {
    RuxoUdtCC::init();
    keepMinSendPeriod();
  }
}

void RuxoCcc::onACK(int32_t ack)
{
  execCommand();
  QMutexLocker locker(&m_lock);
  if (m_algorithm) {
    m_algorithm->onACK(ack);
    // Runs on acknowledgements because the round trip may have changed; outside the fixed mode it
    // does nothing, so a loaded algorithm keeps its own window.
    followPath();
  } else {
    RuxoUdtCC::onACK(ack);
    keepMinSendPeriod();
  }
}

void RuxoCcc::onTimeout()
{
  execCommand();
  QMutexLocker locker(&m_lock);
  if (m_algorithm) {
    m_algorithm->onTimeout();
  } else {
    RuxoUdtCC::onTimeout();
    keepMinSendPeriod();
  }
}

void RuxoCcc::onLoss(const int32_t* losslist, int size)
{
  execCommand();
  QMutexLocker locker(&m_lock);
  if (m_algorithm) {
    m_algorithm->onLoss(losslist, size);
  } else {
    RuxoUdtCC::onLoss(losslist, size);
    keepMinSendPeriod();
  }
}

// With no algorithm set, nothing happens here.
void RuxoCcc::onPktSent(const CPacket* packet)
{
  QMutexLocker locker(&m_lock);
  if (m_algorithm)
    m_algorithm->onPktSent(packet);
}

void RuxoCcc::onPktReceived(const CPacket* packet)
{
  execCommand();
  QMutexLocker locker(&m_lock);
  if (m_algorithm)
    m_algorithm->onPktReceived(packet);
}

void RuxoCcc::onSendCommand()
{
  execCommand();
}

// Once pause() or cancel() has been called this stays true, as no answer clears that slot.
bool RuxoCcc::holdsStopCommand()
{
  return m_peerControl.pending.load(std::memory_order_acquire) != 0;
}

// The proxy is a member of this object, so the pointer must not be used after the object is gone.
RuxoCccProxy* RuxoCcc::proxy()
{
  return &m_proxy;
}

QString RuxoCcc::getMode()
{
  QMutexLocker locker(&m_lock);
  return m_mode;
}

double RuxoCcc::getMinSendPeriod()
{
  return m_minSendPeriod.load();
}

double RuxoCcc::getWindowLimit()
{
  QMutexLocker locker(&m_lock);
  return m_windowLimit;
}

} // namespace RUXO_CCC
