#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QJsonDocument;
class QTcpServer;
class QTcpSocket;
class VNRenderCore;

// A small TCP server through which a program on this machine hands over the
// finished analysis of a 3ds Max or Maya scene: it asks for the program
// folder ("GIVE ME YOUR LOCALTION"), then sends the analysis as a JSON
// object and gets one digit back (ANALYSIS_REPLY). An accepted analysis
// leaves through AnalysisResult.
//
// The peer is local: the listener binds the loopback addresses only. A
// message has no framing of its own; it is complete once it parses, what
// follows it in the same read is the next, and one that grows past
// MAX_MESSAGE closes its connection.
class VNAnalysisListenner : public QObject
{
  Q_OBJECT

public:
  enum ANALYSIS_REPLY {
    AR_ACCEPTED = 0,
    AR_NOT_SIGNED_IN = 1,
    AR_IN_LIST = 2,
    AR_BAD_JSON = 3,
    AR_UNKNOWN_APPLICATION = 4,
    AR_EMPTY_SCENE = 5
  };
  static constexpr int DEFAULT_PORT = 45890;
  static constexpr int READ_BUFFER = 4096;
  static constexpr qint64 MAX_MESSAGE = 16 * 1024 * 1024;

  // Listens at once on DEFAULT_PORT; nPort 0 takes a free port, a negative
  // one listens nowhere until StartListen.
  explicit VNAnalysisListenner(QObject* parent = nullptr, int nPort = DEFAULT_PORT);
  ~VNAnalysisListenner() override;

  bool StartListen(int nPort);
  // The port listened on; 0 while not listening.
  quint16 Port() const;
  // The addresses listened on.
  QStringList Addresses() const;
  // The folder the location request is answered with; by default the
  // render core's program folder.
  void SetProgramFolder(const QString& strFolder) { m_strProgramFolder = strFolder; }
  // The render core asked for the sign-in and the submit list; by default
  // the process's one.
  void SetRenderCore(VNRenderCore* pCore) { m_pCore = pCore; }

signals:
  void AnalysisResult(QString strScene, QVariantMap mapResult);

private slots:
  void TriggerNewConnection();
  void TriggerReadyRead();

private:
  // One complete message; pDocument null for one that is not JSON.
  void HandleMessage(QTcpSocket* pSocket, const QJsonDocument* pDocument, const QString& strError);
  void Reply(QTcpSocket* pSocket, ANALYSIS_REPLY nReply);
  void Log(const QString& strText) const;
  QString ProgramFolder() const;
  VNRenderCore* Core() const;

  QList<QTcpServer*> m_servers;
  QMap<QTcpSocket*, QByteArray> m_mapBuffers; // the message in progress per connection
  int m_nConnections = 0;
  QString m_strProgramFolder;
  VNRenderCore* m_pCore = nullptr;
};
