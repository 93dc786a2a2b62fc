#pragma once

#include "vns_lifecycle.h"
#include "vns_messageboxinterface.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>

class ctkPluginContext;
class QDialog;
class QEventLoop;
class QLabel;
class QPushButton;
class QTextEdit;
class VNLoggerInterface;
class VNSettingsInterface;
class VNUiLoaderInterface;

// The one skinned message box of the client. All of it runs in the GUI thread.
//
// A box with two or more buttons is modal: its show runs an event loop of its
// own until the box is answered, and the answer goes to that show alone, so a
// box opened while another show is waiting (from a timer, a reply) cannot take
// an answer meant for someone else. A queued show waits, without blocking the
// thread, until the box shown before it has been answered; the waiting shows
// take the box in the order they were asked, whichever of them waits
// innermost.
//
// The box is the child of the owner window the user sees, so that it stands
// above that window and comes to the front with it.
class VNMessagebox : public VNMessagboxInterface
{
  Q_OBJECT
  Q_INTERFACES(VNMessagboxInterface VNBaseInterface)

public:
  VNMessagebox();
  ~VNMessagebox() override;

  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  void ShowQueued(QString& strClicked, int nIconType, const QString& strTitle, const QString& strTheme,
                  const QIcon& icon, const QString& strMessage, const QVariantHash& hshButtons,
                  bool bAutoSize) override;
  void ShowWithWarning(QString& strClicked, int nIconType, const QString& strTitle, const QString& strTheme,
                       const QIcon& icon, const QString& strMessage, const QString& strWarning,
                       const QVariantHash& hshButtons, bool bAutoSize) override;
  void ShowTranslated(QString& strClicked, int nIconType, const QIcon& icon,
                      const std::function<QVariantHash()>& fnTexts, bool bAutoSize) override;
  void AddOwner(QWidget* window) override;
  void RemoveOwner(QWidget* window) override;
  virtual void Show(QString& strClicked, int nIconType, const QString& strTitle, const QString& strTheme,
                    const QIcon& icon, const QString& strMessage, const QVariantHash& hshButtons, bool bAutoSize);

public slots:
  void TriggerMessageboxClicked();
  void ChangeSkin(QString strSkin);
  void ChangeLanguage(QString strLanguage);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
  void TriggerFormFinished(int nResult);

private:
  struct Request;
  struct Asked;
  // What the box shows, kept to word it anew in another language.
  struct Shown
  {
    int nIconType = 2;
    QString strTitle;
    QString strTheme;
    QIcon icon;
    std::function<QVariantHash()> fnTexts;
    bool bAutoSize = false;
  };

  int AttachPlugins();
  int AttachFailed(const char* strModule);
  void BuildBox();
  void FillHeader(int nIconType, const QString& strTitle, const QString& strTheme, const QIcon& icon,
                  const QString& strMessage);
  // Fills and sizes the box for what it is to show, without showing it.
  void FillBox(const Shown& shown);
  // Waits for the box in the order asked and shows asked's texts on it.
  void ShowInTurn(QString& strClicked, Asked& asked);
  // Shows the first of the waiting shows for its asker.
  void ServeNext();
  // The owner window the user sees, null when none shows.
  QWidget* VisibleOwner() const;
  void FollowOwner();
  void LayOutButtons(const QVariantHash& hshButtons);
  // How many of the box's buttons the hash names.
  int ButtonCount(const QVariantHash& hshButtons) const;
  void RunBox(QString& strClicked, const QVariantHash& hshButtons);
  void FinishBox(const QString& strName);
  void SetFree();

  VNLifeCycle m_lifeCycle;
  ctkPluginContext* m_pContext = nullptr;
  int m_nMainHandle = -1;
  int m_nUsersHandle = -1;
  VNSettingsInterface* m_settings = nullptr;
  int m_nUiLoaderInstance = -1;
  VNUiLoaderInterface* m_uiLoader = nullptr;
  VNLoggerInterface* m_logger = nullptr;
  VNParameters m_properties;

  // The owner window deletes the box should it go without letting go of it.
  QPointer<QDialog> m_form;
  QPushButton* m_btnMessageBox_1 = nullptr;
  QPushButton* m_btnMessageBox_2 = nullptr;
  QPushButton* m_btnMessageBox_3 = nullptr;
  QPushButton* m_btnSystemClose = nullptr;
  QLabel* m_lblTitle = nullptr;
  QLabel* m_lblTheme = nullptr;
  QLabel* m_lblMessageBoxIcon = nullptr;
  QLabel* m_lblWarning = nullptr;
  QTextEdit* m_txtMessage = nullptr;
  QList<QPushButton*> m_buttons;
  QMap<int, QString> m_icons;
  // The icon type of the box shown last: its window title follows it.
  int m_nIconType = 2;
  QString m_strSkin;
  QRect m_rectOrigin;
  // Where the form puts the warning line when the box is not sized to its message.
  QRect m_rectWarning;

  // Answer of a box that no modal show is waiting for (fewer than two
  // buttons); handed out by the next show.
  QString m_strClicked;
  // The modal show the box currently belongs to, null when none.
  Request* m_request = nullptr;
  bool m_bFree = true;
  // Queued shows waiting for the box to become free, in the order asked.
  QList<Asked*> m_queue;
  QList<QPointer<QWidget>> m_owners;
  Shown m_shown;
  // Set while the box closes itself, so that its own close is not taken for
  // the user's.
  bool m_bClosing = false;

  // The window's title for the shown icon type, in the current language.
  QString WindowTitle() const;
};
