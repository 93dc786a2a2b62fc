#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QPushButton;
class QSettings;

// The route switch of the settings window's transfer page: lists the routes
// of the current service server for the chosen transfer mode from
// "Conf/server.conf", writes the chosen route's server address into the main
// configuration and remembers the route per account and mode, through the
// two INI objects it is given (the settings window's, kept for its life).
class vns_shiftserver : public QObject
{
  Q_OBJECT

public:
  vns_shiftserver(QComboBox* cmbMode, QComboBox* cmbRoute, QPushButton* btnApply, QPushButton* btnCancel,
                  const QString& strServerId, const QString& strAccount, const QString& strProgramFolder,
                  QSettings* pMainConfig, QSettings* pUsers);
  ~vns_shiftserver() override;

signals:
  void sigRouteSetted(bool bChanged);

public slots:
  void slotCurrentModeIndexChanged(QString text);
  void slotApplyClicked();
  void slotCancelClicked();
  void slotCurrentRouteIndexChanged(int nIndex);

private:
  void LoadRoute(const QString& strMode);
  void ShowRouteBox(bool bShow);
  // True when the address was written; the caller saves.
  bool WriteServerAddress(const QString& strMode, const QString& strAddress);
  QString RouteKey(const QString& strMode) const;

  QSettings* m_pMainConfig = nullptr;
  QSettings* m_pUsers = nullptr;
  QComboBox* m_pRoute = nullptr;
  QComboBox* m_pMode = nullptr;
  QPushButton* m_pApply = nullptr;
  int m_nAppliedRoute = -1;
  QString m_strAccount;
  QVariantMap m_routes;
  QString m_strServerId;
};
