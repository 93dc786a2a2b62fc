#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVariantMap>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QToolBox;
class QWidget;

// The navigation panel at the left of the main window: job states, download
// states and the user's job groups, each turned into a filter for the main
// window; and the small dialog that names a new group.
class VNGroup : public QObject
{
  Q_OBJECT

public:
  VNGroup(QWidget* pMainForm, QWidget* wgtGroup, QWidget* pInputForm);
  ~VNGroup() override;

  void InitUi();
  QVariantMap GetCondition();
  // The page of the tool box on display (3 is the Group page).
  int CurrentIndex() const { return m_nCurrentIndex; }
  // The account signed out: nothing of its groups stays on show.
  void Logout();

signals:
  void condition(QVariantMap mapCondition);
  void downloadStatus(int nStatus);
  void downloadListStatus(int nStatus);

public slots:
  void UpdateGroup();
  void ChangeLanguage();
  void AddGroup();
  void Login(QString strServer, QString strUsername, QString strToken, QString strUserId);
  void CustomContextMenu(QPoint pos);
  void DeleteGroup();
  void StatusItemClicked(QListWidgetItem* item);
  void DownloadItemClicked(QListWidgetItem* item);
  void DownloadListItemClicked(QListWidgetItem* item);
  void GroupItemClicked(QListWidgetItem* item);
  void CurrentChanged(int index);
  void ChangeSkin(QString strSkin);
  void ClickedOk();
  void ClickedCancel();
  void WindowSizeChanged();
  void HandleAddGroupResponse(int nRet, QVariantMap mapData);
  void HandleDelGroupResponse(int nRet, QVariantMap mapData);
  void HandleGetGroupsResponse(int nRet, QVariantMap mapData);
  void HandleGroupStatusChanged(int nIndex, int nStatus);

private:
  void GetGroups();
  void SendGroupRequest(int nIdentifier, const QString& strTag);
  void StoreGroupId(const QString& strId);
  QString StoredGroupId() const;
  // The account panel's group row: the group the job list is filtered by.
  void ShowGroupName(const QString& strName);
  QListWidget* NewList(const QString& strName);
  void AddStatusItems(QListWidget* list, const QStringList& keys);

  QToolBox* m_pToolBox = nullptr;
  QString m_strUsername;
  QString m_strUserId;
  QString m_strToken;
  bool m_bSignedIn = false;
  QMenu* m_pMenu = nullptr;
  QAction* m_pAddAction = nullptr;
  QAction* m_pDeleteAction = nullptr;
  QListWidget* m_pGroupList = nullptr;
  QListWidget* m_pStatusList = nullptr;
  QListWidget* m_pDownloadList = nullptr;
  QListWidget* m_pDownloadFileList = nullptr;
  QMap<QString, int> m_mapJobStatus;
  int m_nCurrentIndex = 0;
  QMap<int, int> m_mapPageHeights;
  QMap<QString, int> m_mapDownloadStatus;
  QMap<QString, int> m_mapDownloadListStatus;
  QPointer<QDialog> m_pInputDialog;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QLabel* lblTip = nullptr;
  QLineEdit* lneInput = nullptr;
  QLabel* lblTitle = nullptr;
  QString m_strSkin;
  QString m_strClosedIcon;
  QString m_strOpenIcon;
  QPointer<QWidget> m_pMainForm;
  QLabel* lblProject = nullptr;
  QLabel* lblProjectV = nullptr;
  QWidget* m_pGroupHost = nullptr;
  // Group id to group name, as the service listed them.
  QHash<QString, QString> m_hashGroups;
  QVariantMap m_mapStatusCondition;
  QVariantMap m_mapGroupCondition;
  // The name of the group being deleted, or of the group picked last.
  QString m_strGroupName;
};
