#include "vns_accountname.h"
#include "vns_baseappinterface.h"
#include "vns_commonframework.h"
#include "vns_farmservice.h"
#include "vns_hostprocess.h"
#include "vns_settingsinterface.h"
#include "vns_settingssettle.h"
#include "vns_signinrig.h"
#include "vns_stagedfolder.h"
#include "vns_uiloaderinterface.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace VNSignInUi;

namespace {

const int REPLY_TIMEOUT = 15000;

QString Process(int nType, const QString& strText)
{
  QVariantHash record{{QStringLiteral("TYPE"), nType}, {QStringLiteral("DETAIL"), strText}};
  VNCommonFramework::ProcessString(&record);
  return record.value(QStringLiteral("RESULT")).toString();
}

QVariant UsersValue(const VNSignInRig& rig, const QString& strKey)
{
  QSettings users(rig.UsersFile(), QSettings::IniFormat);
  users.setIniCodec("UTF-8");
  return users.value(strKey);
}

// Clicks into the box and types, as a user does.
void Type(QWidget* box, const QString& strText)
{
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::keyClicks(box, strText);
}

// A remembered login whose password the form fills in: signing in is one click.
QVariantHash Remembered(const QString& strLogin, const QString& strAccount, const QString& strPassword)
{
  return {{"vns.account/accounts", QStringList{strLogin}},
          {"vns.account/lastlogin", strLogin},
          {"vns.general/currentserver", "s1"},
          {QStringLiteral("vns.loginname.id/%1").arg(strLogin), strAccount},
          {QStringLiteral("vns.account.%1/password").arg(strAccount), Process(1, strPassword)},
          {QStringLiteral("vns.account.%1/rememberme").arg(strAccount), true}};
}

// The users-file values the sign-in window writes: the login-to-account
// map, each account's sign-in values and seeded defaults, the general flags.
QMap<QString, QString> SignInKeys(const VNSignInRig& rig)
{
  const QStringList names{"rememberme", "autologin",       "password",     "autoupdate",
                          "interruptsubmit", "prerender", "compressscene"};
  QSettings users(rig.UsersFile(), QSettings::IniFormat);
  users.setIniCodec("UTF-8");
  QMap<QString, QString> values;
  const QStringList keys = users.allKeys();
  for (const QString& key : keys) {
    const QString group = key.section(QLatin1Char('/'), 0, 0);
    if (group == QLatin1String("vns.loginname.id") ||
        (group.startsWith(QLatin1String("vns.account.")) && names.contains(key.section(QLatin1Char('/'), 1))) ||
        key == QLatin1String("vns.general/welcome") || key == QLatin1String("vns.general/enableanalysistimeout"))
      values.insert(key, users.value(key).toString());
  }
  return values;
}

QLineEdit* UsernameEdit()
{
  auto* combo = Child<QComboBox>(Form(), "cmbUsername");
  return combo ? combo->lineEdit() : nullptr;
}

} // namespace

class tst_AuthClient : public QObject
{
  Q_OBJECT

private slots:
  void initTestCase();
  void init();

  void showsRememberedAccountsAndServers();
  void signInRemembersTheAccount_data();
  void signInRemembersTheAccount();
  void welcomePagesLeadToTheMainWindow_data();
  void welcomePagesLeadToTheMainWindow();
  void welcomeGeometryFollowsTheScreen();
  void autoSignInAtTheNextStart();
  void refusalsKeepTheUsersFile_data();
  void refusalsKeepTheUsersFile();
  void accountNames_data();
  void accountNames();
  void incompleteInputSendsNothing_data();
  void incompleteInputSendsNothing();
  void typingFillsFromRememberedAccounts();
  void rememberedNameLeavesThePassword_data();
  void rememberedNameLeavesThePassword();
  void lifeCycle_data();
  void lifeCycle();
  void hostSignsInTheRememberedAccount();
  void portalMakesAPrivateUsersFile();

private:
  QTemporaryDir m_configHome;
  VNFarmService m_farm;
};

void tst_AuthClient::initTestCase()
{
  QVERIFY(m_configHome.isValid());
  // The protected passwords' key file lives below the configuration home.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome.path()));
  QVERIFY2(m_farm.Start(), qPrintable(m_farm.ErrorString()));
}

void tst_AuthClient::init()
{
  const QJsonArray accounts{
      QJsonObject{{"username", "ann"}, {"password", "pw-Ann1"}, {"login", "ann.alias"}, {"token", "tok-ann"}},
      QJsonObject{{"username", "demo"}, {"password", "demo"}}};
  QVERIFY(m_farm.Reset(QJsonObject{{"accounts", accounts}}));
}

// Launch shows the frameless, fixed-size form with its texts, the sites as
// links (escaped), the remembered accounts without empty entries, the last
// login with its remembered values and the servers with the current one.
void tst_AuthClient::showsRememberedAccountsAndServers()
{
  VNSignInRig rig(m_farm);
  VNSignInRig::Write(rig.MainConfig(), {{"vns.web/servers", QStringList{"s3", "s1"}},
                                        {"vns.web/registersite", "https://reg.example/?a=1&b=<x>"},
                                        {"vns.web/passwordsite", "https://pw.example/"}});
  VNSignInRig::Write(rig.UsersFile(), {{"vns.account/accounts", QStringList{"ann", "", "bob"}},
                                       {"vns.account/lastlogin", "ann"},
                                       {"vns.general/currentserver", "s1"},
                                       {"vns.loginname.id/ann", "ann"},
                                       {"vns.account.ann/password", Process(1, "pw-Ann1")},
                                       {"vns.account.ann/rememberme", true}});
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));

  QWidget* form = Form();
  QVERIFY(form);
  QTRY_VERIFY(form->isVisible());
  Save(form, "signin-form");
  QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
  QCOMPARE(form->minimumSize(), form->maximumSize());
  QCOMPARE(form->windowTitle(), QString("NIMBRALO Render Farm Client"));
  QCOMPARE(Child<QLabel>(form, "lblUsername")->text(), QString("Username"));
  QCOMPARE(Child<QLabel>(form, "lblPassword")->text(), QString("Password"));
  QCOMPARE(Child<QLabel>(form, "lblServer")->text(), QString("Server"));
  QCOMPARE(Child<QCheckBox>(form, "chkRememberPassword")->text(), QString("Remember me"));
  QCOMPARE(Child<QPushButton>(form, "btnLogin")->text(), QString("Sign in"));
  const QString strRegister = Child<QLabel>(form, "lblRegister")->text();
  QVERIFY2(strRegister.contains("href=\"https://reg.example/?a=1&amp;b=&lt;x&gt;\""), qPrintable(strRegister));
  QVERIFY(strRegister.contains(">Register<"));
  QVERIFY(Child<QLabel>(form, "lblForgetPassword")->text().contains("href=\"https://pw.example/\""));

  auto* users = Child<QComboBox>(form, "cmbUsername");
  QStringList items;
  for (int i = 0; i < users->count(); ++i)
    items << users->itemText(i);
  QCOMPARE(items, QStringList({"ann", "bob"}));
  QCOMPARE(users->currentText(), QString("ann"));
  auto* password = Child<QLineEdit>(form, "txtPassword");
  QCOMPARE(password->text(), QString("pw-Ann1"));
  QCOMPARE(password->echoMode(), QLineEdit::Password);
  QVERIFY(Child<QCheckBox>(form, "chkRememberPassword")->isChecked());
  QVERIFY(!Child<QCheckBox>(form, "chkAutoLogin")->isVisibleTo(form));

  auto* servers = Child<QComboBox>(form, "cmbServers");
  QVERIFY(!servers->isEditable());
  QCOMPARE(servers->count(), 2);
  QCOMPARE(servers->itemData(0).toString(), QString("s3"));
  QCOMPARE(servers->currentData().toString(), QString("s1"));
  QCOMPARE(servers->currentText(), QString("s1"));
}

// A user types a login and password, ticks "Remember me" and signs in: one
// request with the configured application key, the form hides, the account
// menu shows, and the users file remembers the account with the password
// protected and is readable by its owner alone. A second login name of the
// same account shares its group. A program folder without the lower-case
// "data" link keeps one users file all the same.
void tst_AuthClient::signInRemembersTheAccount_data()
{
  QTest::addColumn<bool>("bDataLink");
  QTest::newRow("with the data link") << true;
  QTest::newRow("without the data link") << false;
}

void tst_AuthClient::signInRemembersTheAccount()
{
  QFETCH(bool, bDataLink);
  VNSignInRig rig(m_farm);
  const QString strLink = rig.Framework().ProgramFolder() + "/data";
  if (!bDataLink)
    QVERIFY(QFile::remove(strLink));
  VNSignInRig::Write(rig.MainConfig(), {{"vns.web/appkey", 4711}});
  VNSignInRig::Write(rig.UsersFile(), {{"vns.general/welcome", 1},
                                       {"vns.general/currentserver", "s1"},
                                       // Stored in another spelling: still present.
                                       {"vns.account.ann/compressScene", 0}});
  QFile::setPermissions(rig.UsersFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ReadOther);
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QWidget* form = Form();
  QVERIFY(form);
  QTRY_VERIFY(form->isVisible());

  Type(UsernameEdit(), "ann");
  Type(Child<QLineEdit>(form, "txtPassword"), "pw-Ann1");
  QTest::mouseClick(Child<QCheckBox>(form, "chkRememberPassword"), Qt::LeftButton, {}, QPoint(5, 5));
  QVERIFY(Child<QCheckBox>(form, "chkRememberPassword")->isChecked());
  auto* login = Child<QPushButton>(form, "btnLogin");
  QTest::mouseClick(login, Qt::LeftButton);
  QVERIFY(!login->isEnabled());
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), REPLY_TIMEOUT);
  QVERIFY(login->isEnabled());

  const QJsonArray requests = m_farm.Requests("/api/user/login");
  QCOMPARE(requests.size(), 1);
  const QJsonObject fields = requests.at(0).toObject().value("fields").toObject();
  QCOMPARE(requests.at(0).toObject().value("method").toString(), QString("POST"));
  QCOMPARE(fields.value("username").toString(), QString("ann"));
  QCOMPARE(fields.value("password").toString(), QString("pw-Ann1"));
  QCOMPARE(fields.value("appkey").toString(), QString("4711"));

  QCOMPARE(AccountMenu()->title(), QString("ann"));
  QVERIFY(AccountMenu()->menuAction()->isVisible());
  QCOMPARE(AccountAction()->text(), QString("Sign Out"));
  QTRY_VERIFY(MainWindow() && MainWindow()->isVisible());

  QCOMPARE(UsersValue(rig, "vns.account/accounts").toStringList(), QStringList{"ann"});
  QCOMPARE(UsersValue(rig, "vns.account/lastlogin").toString(), QString("ann"));
  QCOMPARE(UsersValue(rig, "vns.general/currentserver").toString(), QString("s1"));
  QCOMPARE(UsersValue(rig, "vns.loginname.id/ann").toString(), QString("ann"));
  QCOMPARE(UsersValue(rig, "vns.account.ann/rememberme").toBool(), true);
  const QString strProtected = UsersValue(rig, "vns.account.ann/password").toString();
  QVERIFY(!strProtected.isEmpty());
  QVERIFY(!rig.UsersBytes().contains("pw-Ann1"));
  QCOMPARE(Process(2, strProtected), QString("pw-Ann1"));
  for (const char* key : {"vns.account.ann/autoupdate", "vns.account.ann/interruptsubmit",
                          "vns.account.ann/prerender", "vns.general/enableanalysistimeout"})
    QVERIFY2(UsersValue(rig, key).toInt() == 1, key);
  QCOMPARE(UsersValue(rig, "vns.account.ann/compressScene").toInt(), 0);
  QVERIFY(!UsersValue(rig, "vns.account.ann/compressscene").isValid());
  QCOMPARE(QFile::permissions(rig.UsersFile()) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther),
           QFileDevice::Permissions());

  // The loader's request for the main window leaves the form alone; its
  // request for the sign-in window shows it.
  auto* uiLoader = rig.Framework().Service<VNUiLoaderInterface>("VNUiLoaderInterface");
  uiLoader->ShowApp("com.vns.zqclient");
  QVERIFY(!form->isVisible());
  uiLoader->ShowApp("com.vns.authclient");
  QVERIFY(form->isVisible());

  // Sign out through the account action, then in again with the other login
  // name, not remembering the password this time.
  AccountAction()->trigger();
  QTRY_COMPARE_WITH_TIMEOUT(AccountAction()->text(), QString("Sign In"), REPLY_TIMEOUT);
  QVERIFY(form->isVisible());
  const QJsonArray signOuts = m_farm.Requests("/api/user/logout");
  QCOMPARE(signOuts.size(), 1);
  QCOMPARE(signOuts.at(0).toObject().value("fields").toObject().value("username").toString(), QString("ann"));
  QCOMPARE(signOuts.at(0).toObject().value("fields").toObject().value("token").toString(), QString("tok-ann"));

  UsernameEdit()->clear();
  Type(UsernameEdit(), "ann.alias");
  Type(Child<QLineEdit>(form, "txtPassword"), "pw-Ann1");
  QVERIFY(!Child<QCheckBox>(form, "chkRememberPassword")->isChecked());
  QTest::mouseClick(login, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), REPLY_TIMEOUT);
  QCOMPARE(Child<QLineEdit>(form, "txtPassword")->text(), QString());
  QCOMPARE(UsersValue(rig, "vns.account.ann/password").toString(), QString());
  QCOMPARE(UsersValue(rig, "vns.account.ann/rememberme").toBool(), false);
  QCOMPARE(UsersValue(rig, "vns.loginname.id/ann.alias").toString(), QString("ann"));
  QCOMPARE(UsersValue(rig, "vns.account/accounts").toStringList(), QStringList({"ann", "ann.alias"}));
  QSettings users(rig.UsersFile(), QSettings::IniFormat);
  QVERIFY(!users.childGroups().contains("vns.account.ann.alias"));
  QCOMPARE(QFileInfo(strLink).isSymLink(), bDataLink);
  QCOMPARE(QFileInfo::exists(strLink), bDataLink);
}

void tst_AuthClient::welcomePagesLeadToTheMainWindow_data()
{
  QTest::addColumn<int>("nPage");
  QTest::addColumn<bool>("bFinish");
  QTest::addColumn<bool>("bKeys");
  QTest::newRow("finished") << 3 << true << false;
  QTest::newRow("finished by Enter") << 3 << true << true;
  for (int nPage = 0; nPage < 4; ++nPage) {
    QTest::addRow("closed on page %d", nPage + 1) << nPage << false << false;
    QTest::addRow("Escape on page %d", nPage + 1) << nPage << false << true;
  }
}

// The first sign-in of the folder shows the welcome pages and not the main
// window; "Finished" after three "Next", or the close button on any page,
// closes them and brings up the main window. By keyboard, "Next" has the
// focus: Enter steps and finishes, Escape closes.
void tst_AuthClient::welcomePagesLeadToTheMainWindow()
{
  QFETCH(int, nPage);
  QFETCH(bool, bFinish);
  QFETCH(bool, bKeys);
  VNSignInRig rig(m_farm);
  VNSignInRig::Write(rig.UsersFile(), Remembered("ann", "ann", "pw-Ann1"));
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QWidget* form = Form();
  QTRY_VERIFY(form && form->isVisible());
  QTest::mouseClick(Child<QPushButton>(form, "btnLogin"), Qt::LeftButton);

  QWidget* welcome = Welcome();
  QVERIFY(welcome);
  QTRY_VERIFY_WITH_TIMEOUT(welcome->isVisible(), REPLY_TIMEOUT);
  QVERIFY(!form->isVisible());
  QVERIFY(!MainWindow()->isVisible());
  QCOMPARE(UsersValue(rig, "vns.general/welcome").toInt(), 1);

  auto* next = Child<QPushButton>(welcome, "btnNext");
  auto* pages = Child<QStackedWidget>(welcome, "stackedWidget");
  QCOMPARE(welcome->focusWidget(), next);
  // A key goes where the window's focus is.
  const auto press = [welcome](Qt::Key key) { QTest::keyClick(welcome->focusWidget(), key); };
  const auto step = [&] {
    if (bKeys)
      press(Qt::Key_Return);
    else
      QTest::mouseClick(next, Qt::LeftButton);
  };
  // The pictures are read as their pages first show: every page shown has its own.
  const auto pictureShown = [welcome](int nIndex) {
    auto* picture = Child<QLabel>(welcome, qPrintable(QStringLiteral("lblPic%1").arg(nIndex + 1)));
    return picture && !picture->pixmap(Qt::ReturnByValue).isNull();
  };
  QVERIFY(pictureShown(0));
  if (bFinish) {
    for (int i = 0; i < 3; ++i) {
      QVERIFY(pictureShown(i));
      QCOMPARE(next->text(), QString("Next"));
      Save(welcome, QStringLiteral("welcome-page%1").arg(i + 1));
      step();
      QCOMPARE(pages->currentIndex(), i + 1);
    }
    QCOMPARE(next->text(), QString("Finished"));
    QVERIFY(pictureShown(3));
    Save(welcome, "welcome-page4");
    QVERIFY(welcome->isVisible());
    QVERIFY(!MainWindow()->isVisible());
    step();
  } else if (bKeys) {
    for (int i = 0; i < nPage; ++i)
      press(Qt::Key_Return);
    QCOMPARE(pages->currentIndex(), nPage);
    QCOMPARE(welcome->focusWidget(), next);
    press(Qt::Key_Escape);
  } else {
    QTest::mouseClick(Child<QPushButton>(welcome, qPrintable(QStringLiteral("btnPage%1").arg(nPage + 1))),
                      Qt::LeftButton);
    QCOMPARE(pages->currentIndex(), nPage);
    QVERIFY(pictureShown(nPage));
    QTest::mouseClick(Child<QPushButton>(welcome, "btnClose"), Qt::LeftButton);
  }
  QVERIFY(!welcome->isVisible());
  QTRY_VERIFY(MainWindow()->isVisible());
}

// The welcome window takes its size from the primary screen; at 1920 x 1080
// (the Xvfb run) the figures are fixed.
void tst_AuthClient::welcomeGeometryFollowsTheScreen()
{
  VNSignInRig rig(m_farm);
  VNSignInRig::Write(rig.UsersFile(), Remembered("ann", "ann", "pw-Ann1"));
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QTRY_VERIFY(Form() && Form()->isVisible());
  QTest::mouseClick(Child<QPushButton>(Form(), "btnLogin"), Qt::LeftButton);
  QWidget* welcome = Welcome();
  QVERIFY(welcome);
  QTRY_VERIFY_WITH_TIMEOUT(welcome->isVisible(), REPLY_TIMEOUT);

  const QSize screen = QGuiApplication::primaryScreen()->size();
  const int nWidth = int(screen.width() * 0.6);
  const int nHeight = int(nWidth * 0.6);
  QRect expected(int(screen.width() * 0.1), int(screen.height() * 0.1), nWidth, nHeight);
  QPoint firstPageButton((nWidth - 260) / 2, nHeight - 100);
  QPoint closeButton(nWidth - 100, 50);
  if (screen == QSize(1920, 1080)) {
    expected = QRect(192, 108, 1152, 691);
    firstPageButton = QPoint(446, 591);
    closeButton = QPoint(1052, 50);
  }
  QTRY_COMPARE(welcome->geometry(), expected);
  for (int j = 0; j < 4; ++j) {
    auto* button = Child<QPushButton>(welcome, qPrintable(QStringLiteral("btnPage%1").arg(j + 1)));
    QCOMPARE(button->geometry(), QRect(firstPageButton + QPoint(80 * j, 0), QSize(20, 20)));
  }
  QCOMPARE(Child<QPushButton>(welcome, "btnClose")->geometry(), QRect(closeButton, QSize(40, 40)));
  Save(welcome, QStringLiteral("welcome-%1x%2").arg(screen.width()).arg(screen.height()));
}

// The next start on the same folder, with automatic sign-in stored as the
// settings window stores it: Launch signs in at once with the remembered
// password, and the main window follows without welcome pages. Signing
// out shows the form again even when the service answers with an error.
void tst_AuthClient::autoSignInAtTheNextStart()
{
  VNSignInRig rig(m_farm);
  VNSignInRig::Write(rig.UsersFile(), Remembered("ann", "ann", "pw-Ann1"));
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QTRY_VERIFY(Form() && Form()->isVisible());
  QTest::mouseClick(Child<QPushButton>(Form(), "btnLogin"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(Welcome() && Welcome()->isVisible(), REPLY_TIMEOUT);
  QTest::mouseClick(Child<QPushButton>(Welcome(), "btnClose"), Qt::LeftButton);

  VNSignInRig::Write(rig.UsersFile(), {{"vns.account.ann/autologin", true}});
  QVERIFY2(rig.Restart(), qPrintable(rig.ErrorString()));
  QVERIFY(m_farm.ClearRequests());
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QWidget* form = Form();
  QVERIFY(form);
  QTRY_VERIFY_WITH_TIMEOUT(MainWindow() && MainWindow()->isVisible(), REPLY_TIMEOUT);
  QVERIFY(!form->isVisible());
  QVERIFY(!Welcome()->isVisible());
  const QJsonArray requests = m_farm.Requests("/api/user/login");
  QCOMPARE(requests.size(), 1);
  QCOMPARE(requests.at(0).toObject().value("fields").toObject().value("password").toString(), QString("pw-Ann1"));
  QCOMPARE(AccountAction()->text(), QString("Sign Out"));

  QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/user/logout"}, {"mode", "http"}, {"status", 500}}));
  AccountAction()->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), REPLY_TIMEOUT);
  QCOMPARE(AccountAction()->text(), QString("Sign In"));
  QVERIFY(!AccountMenu()->menuAction()->isVisible());
}

void tst_AuthClient::refusalsKeepTheUsersFile_data()
{
  QTest::addColumn<QString>("strCase");
  // For "account": the account name the service's reply carries.
  QTest::addColumn<QString>("strAccount");
  QTest::newRow("wrong password") << "wrong" << QString();
  QTest::newRow("body not JSON") << "nonjson" << QString();
  QTest::newRow("connection refused") << "refused" << QString();
  // A reply's account name that would reach another account's group of the
  // users file ("ann/" is ann's), or no group of its own; accountNames has
  // the other names the check refuses.
  QTest::newRow("trailing slash") << "account" << "ann/";
  QTest::newRow("no account name") << "account" << "";
}

// A refused sign-in of a remembered login warns "Login failed", enables the
// button again, keeps the form and leaves the users file as it was.
void tst_AuthClient::refusalsKeepTheUsersFile()
{
  QFETCH(QString, strCase);
  QFETCH(QString, strAccount);
  VNSignInRig rig(m_farm);
  if (strCase == "account") {
    const QJsonArray accounts{
        QJsonObject{{"username", "ann"}, {"password", "pw-Ann1"}},
        QJsonObject{{"username", strAccount}, {"password", "pw-Odd1"}, {"login", "odd"}}};
    QVERIFY(m_farm.SetState(QJsonObject{{"accounts", accounts}}));
    VNSignInRig::Write(rig.UsersFile(), Remembered("ann", "ann", "pw-Ann1"));
    VNSignInRig::Write(rig.UsersFile(), Remembered("odd", "odd", "pw-Odd1"));
  } else {
    VNSignInRig::Write(rig.UsersFile(), Remembered("ann", "ann", strCase == "wrong" ? "not-it" : "pw-Ann1"));
  }
  VNSignInRig::Write(rig.UsersFile(), {{"vns.general/welcome", 1}});
  if (strCase == "nonjson")
    QVERIFY(m_farm.AddFault(QJsonObject{{"path", "/api/user/login"}, {"mode", "nonjson"}}));
  if (strCase == "refused")
    VNSignInRig::Write(rig.MainConfig(), {{"vns.web.s1/server", VNFarmService::UnusedUrl()}});
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QWidget* form = Form();
  QTRY_VERIFY(form && form->isVisible());
  // What the other services seed at start-up is in before the click.
  QVERIFY(VNSettleSettings(rig.Framework().Service<VNSettingsInterface>("VNSettingsInterface"), rig.UsersFile(),
                           REPLY_TIMEOUT));
  const QByteArray before = rig.UsersBytes();
  const QMap<QString, QString> signInBefore = SignInKeys(rig);

  VNBoxAnswerer boxes(QStringLiteral("login-failed-%1").arg(strCase));
  auto* login = Child<QPushButton>(form, "btnLogin");
  QTest::mouseClick(login, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QStringList{"Login failed"}, REPLY_TIMEOUT);
  QTRY_VERIFY(login->isEnabled());
  QVERIFY(form->isVisible());
  QVERIFY(!MainWindow()->isVisible());
  QCOMPARE(AccountAction()->text(), QString("Sign In"));
  // A reply of the service was a success for the other plugins, which may
  // write their own keys meanwhile: what the sign-in window writes stays.
  if (strCase == "account")
    QCOMPARE(SignInKeys(rig), signInBefore);
  else
    QCOMPARE(rig.UsersBytes(), before);
}

void tst_AuthClient::accountNames_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("usable");
  QTest::newRow("plain") << "ann" << true;
  QTest::newRow("dots and blanks") << "ann.b c" << true;
  QTest::newRow("outside ASCII") << QString::fromUtf8("Jürgen 目录") << true;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("trailing slash") << "ann/" << false;
  QTest::newRow("leading slash") << "/ann" << false;
  QTest::newRow("backslash") << "ann\\x" << false;
  QTest::newRow("tab") << "ann\tx" << false;
  QTest::newRow("line break") << "ann\nx" << false;
  QTest::newRow("delete") << "ann\x7fx" << false;
  QTest::newRow("256 characters") << QString(256, QLatin1Char('a')) << true;
  QTest::newRow("257 characters") << QString(257, QLatin1Char('a')) << false;
  // Characters, not UTF-16 units: 256 of them outside the BMP still pass.
  QTest::newRow("256 outside the BMP") << QString::fromUcs4(QVector<uint>(256, 0x1F600u).constData(), 256) << true;
  QTest::newRow("2 MB") << QString(2 << 20, QLatin1Char('a')) << false;
}

// The check every account name of a reply passes before it names a group of
// the users file.
void tst_AuthClient::accountNames()
{
  QFETCH(QString, name);
  QFETCH(bool, usable);
  QCOMPARE(VNIsUsableAccountName(name), usable);
}

void tst_AuthClient::incompleteInputSendsNothing_data()
{
  QTest::addColumn<bool>("bServers");
  QTest::addColumn<bool>("bAddress");      // the current server has its address
  QTest::addColumn<QString>("strMessage"); // "%1": the main configuration
  QTest::newRow("no server") << false << true
                             << "No available server: %1 names none (key \"servers\" of the group [vns.web])";
  QTest::newRow("no address for the server")
    << true << false << "The server s1 has no address: %1 has no key \"server\" in the group [vns.web.s1]";
  QTest::newRow("no password") << true << true << "Please input valid username and password";
}

// Without a server or a password nothing is sent; the new login name is
// remembered first all the same.
void tst_AuthClient::incompleteInputSendsNothing()
{
  QFETCH(bool, bServers);
  QFETCH(bool, bAddress);
  QFETCH(QString, strMessage);
  VNSignInRig rig(m_farm);
  strMessage = strMessage.arg(rig.MainConfig());
  VNSignInRig::Write(rig.UsersFile(), {{"vns.general/currentserver", "s1"}});
  if (!bServers)
    VNSignInRig::Write(rig.MainConfig(), {{"vns.web/servers", QStringList()}});
  if (!bAddress)
    VNSignInRig::Write(rig.MainConfig(), {{"vns.web.s1/server", QString()}});
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QWidget* form = Form();
  QTRY_VERIFY(form && form->isVisible());

  VNBoxAnswerer boxes;
  Type(UsernameEdit(), "newbie");
  if (!bServers || !bAddress)
    Type(Child<QLineEdit>(form, "txtPassword"), "secret");
  QTest::mouseClick(Child<QPushButton>(form, "btnLogin"), Qt::LeftButton);
  QTRY_COMPARE(boxes.Texts(), QStringList{strMessage});
  QVERIFY(Child<QPushButton>(form, "btnLogin")->isEnabled());
  QVERIFY(form->isVisible());
  QCOMPARE(m_farm.Requests("/api/user/login").size(), 0);
  QTRY_COMPARE(UsersValue(rig, "vns.account/accounts").toStringList(), QStringList{"newbie"});
  QCOMPARE(UsersValue(rig, "vns.account/lastlogin").toString(), QString("newbie"));
  QCOMPARE(UsersValue(rig, "vns.general/currentserver").toString(), bServers ? QString("s1") : QString());
}

// Each key typed into the user name box looks the login up: an unknown one
// clears the password and both boxes, a remembered one fills them in. The
// remember and automatic sign-in boxes pull each other.
void tst_AuthClient::typingFillsFromRememberedAccounts()
{
  VNSignInRig rig(m_farm);
  QVariantHash remembered = Remembered("ann", "ann", "pw-Ann1");
  remembered.insert("vns.account.ann/autologin", false);
  remembered.insert("vns.account/lastlogin", QString());
  VNSignInRig::Write(rig.UsersFile(), remembered);
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QWidget* form = Form();
  QTRY_VERIFY(form && form->isVisible());
  auto* password = Child<QLineEdit>(form, "txtPassword");
  auto* remember = Child<QCheckBox>(form, "chkRememberPassword");
  auto* autoLogin = Child<QCheckBox>(form, "chkAutoLogin");

  QLineEdit* user = UsernameEdit();
  QTest::mouseClick(user, Qt::LeftButton);
  for (const QChar& key : QStringLiteral("zed")) {
    password->setText("typed");
    autoLogin->setChecked(true);
    QVERIFY(remember->isChecked());
    QTest::keyClick(user, key.toLatin1());
    QCOMPARE(password->text(), QString());
    QVERIFY(!remember->isChecked());
    QVERIFY(!autoLogin->isChecked());
  }

  user->clear();
  QTest::keyClicks(user, "ann");
  QCOMPARE(password->text(), QString("pw-Ann1"));
  QVERIFY(remember->isChecked());
  QVERIFY(!autoLogin->isChecked());

  autoLogin->setChecked(true);
  QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(5, 5));
  QVERIFY(!remember->isChecked());
  QVERIFY(!autoLogin->isChecked());
  autoLogin->setChecked(true);
  QVERIFY(remember->isChecked());
}

void tst_AuthClient::rememberedNameLeavesThePassword_data()
{
  QTest::addColumn<QString>("strRemembered");
  QTest::addColumn<QString>("strEnterIn");  // the box Enter is pressed in, the password's when empty
  QTest::newRow("no password remembered") << QString() << QString();
  QTest::newRow("an old password remembered") << QStringLiteral("pw-Old") << QString();
  QTest::newRow("Enter in the server box") << QStringLiteral("pw-Old") << QStringLiteral("cmbServers");
}

// The form opens with the last login filled in: the keys a user types go to
// the password, replacing a remembered one, and Enter signs in, in the server
// box too; so does the form shown again after a sign-out.
void tst_AuthClient::rememberedNameLeavesThePassword()
{
  QFETCH(QString, strRemembered);
  QFETCH(QString, strEnterIn);
  VNSignInRig rig(m_farm);
  QVariantHash remembered = Remembered("ann", "ann", strRemembered);
  if (strRemembered.isEmpty())
    remembered.remove("vns.account.ann/password");
  remembered.insert("vns.general/welcome", 1);
  VNSignInRig::Write(rig.UsersFile(), remembered);
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QWidget* form = Form();
  QTRY_VERIFY(form && form->isVisible());
  QCOMPARE(UsernameEdit()->text(), QString("ann"));

  for (int nRound = 0; nRound < 2; ++nRound) {
    QTRY_VERIFY(form->focusWidget());
    QTest::keyClicks(form->focusWidget(), "pw-Ann1");
    QTest::keyClick(strEnterIn.isEmpty() ? form->focusWidget() : Child<QWidget>(form, qPrintable(strEnterIn)),
                    Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), REPLY_TIMEOUT);
    QCOMPARE(AccountMenu()->title(), QString("ann"));
    const QJsonArray requests = m_farm.Requests("/api/user/login");
    QCOMPARE(requests.size(), nRound + 1);
    QCOMPARE(requests.last().toObject().value("fields").toObject().value("username").toString(), QString("ann"));
    QCOMPARE(requests.last().toObject().value("fields").toObject().value("password").toString(), QString("pw-Ann1"));

    AccountAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), REPLY_TIMEOUT);
  }
}

void tst_AuthClient::lifeCycle_data()
{
  QTest::addColumn<QStringList>("sltSkip");
  QTest::addColumn<int>("nInits");
  QTest::addColumn<int>("nInit");
  QTest::addColumn<QString>("strCritical");
  QTest::addColumn<int>("nCreate");
  QTest::addColumn<int>("nOtherId");
  QTest::addColumn<QString>("strFilter");
  QTest::addColumn<int>("nFilter");
  QTest::addColumn<bool>("bForm");

  const QStringList all;
  QTest::newRow("init twice") << all << 2 << 0 << QString() << 0 << -1 << QString() << 0 << true;
  QTest::newRow("create before init") << all << 0 << 0 << QString() << -3 << -1 << QString() << 0 << false;
  QTest::newRow("launch and release id 2") << all << 1 << 0 << QString() << 0 << -4 << QString() << 0 << true;
  // With the main configuration gone after Init only the settings step fails.
  QTest::newRow("filter skips the settings") << all << 1 << 0 << QString() << 0 << -1 << "com.vns.logger" << 0 << true;
  QTest::newRow("no communication") << QStringList{"com.vns.communication_1.0.0"} << 1 << -1
                                    << "[com.vns.authclient] Module com.vns.communication is invalid" << -3 << -1
                                    << QString() << 0 << false;
}

// The service's life cycle on its own (no portal).
void tst_AuthClient::lifeCycle()
{
  QFETCH(QStringList, sltSkip);
  QFETCH(int, nInits);
  QFETCH(int, nInit);
  QFETCH(QString, strCritical);
  QFETCH(int, nCreate);
  QFETCH(int, nOtherId);
  QFETCH(QString, strFilter);
  QFETCH(int, nFilter);
  QFETCH(bool, bForm);

  VNSignInRig rig(m_farm);
  sltSkip << "com.vns.zqclient_1.0.0";
  QVERIFY2(rig.Start(sltSkip), qPrintable(rig.ErrorString()));
  QObject* object = rig.Framework().ServiceObject("VNBaseAppInterface");
  auto* service = qobject_cast<VNBaseAppInterface*>(object);
  QVERIFY(service);

  if (!strCritical.isEmpty())
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(strCritical));
  for (int i = 0; i < nInits; ++i)
    QCOMPARE(service->Init(rig.Framework().Properties()), nInit);
  QVariant instance;
  QCOMPARE(service->CreateInstance(instance, VNParameters()), nCreate);
  if (nCreate == 0) {
    QCOMPARE(instance.toInt(), 1);
    QCOMPARE(service->CreateInstance(instance, VNParameters()), 0);
    QCOMPARE(instance.toInt(), 1);
  }
  QCOMPARE(bool(Form()), bForm);
  int nFormsBuilt = 0;
  for (QWidget* window : QApplication::topLevelWidgets())
    nFormsBuilt += window->objectName() == "VNAuthClientForm";
  QCOMPARE(nFormsBuilt, bForm ? 1 : 0);

  if (nOtherId != -1) {
    QCOMPARE(service->Launch(2, VNParameters()), nOtherId);
    QCOMPARE(service->ReleaseInstance(2), nOtherId);
    QVERIFY(Form());
    QVERIFY(!Form()->isVisible());
  }
  if (!strFilter.isEmpty()) {
    QVERIFY(QFile::remove(rig.MainConfig()));
    int nRet = -100;
    QTest::ignoreMessage(QtCriticalMsg, "[com.vns.authclient] Module com.vns.settings is invalid");
    QVERIFY(QMetaObject::invokeMethod(object, "AttachPlugins", Q_RETURN_ARG(int, nRet), Q_ARG(QString, QString())));
    QCOMPARE(nRet, -1);
    QVERIFY(QMetaObject::invokeMethod(object, "AttachPlugins", Q_RETURN_ARG(int, nRet), Q_ARG(QString, strFilter)));
    QCOMPARE(nRet, nFilter);
  }
}

// The real host on a staged program folder with the built plugins signs in
// at once as the remembered "demo", whose password was protected with the
// key location of the host's environment.
void tst_AuthClient::hostSignsInTheRememberedAccount()
{
  VNStagedFolder folder;
  QVERIFY2(folder.IsValid() && folder.AddBuiltPlugins(), qPrintable(folder.ErrorString()));
  const QString strProgram = folder.ProgramFolder();
  VNSignInRig::Write(strProgram + "/Conf/com.vns.zqclient.ini",
                     {{"vns.web.s1/server", m_farm.WebUrl()}, {"vns.web/servers", QStringList{"s1"}}});
  const QString strHostConfig = folder.Root() + "/home/.config";
  const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(strHostConfig));
  QVariantHash remembered = Remembered("demo", "demo", "demo");
  qputenv("XDG_CONFIG_HOME", ownConfig);
  remembered.insert("vns.account.demo/autologin", true);
  remembered.insert("vns.general/welcome", 1);
  const QString strUsers = strProgram + "/Data/com.vns.users.ini";
  QFile::copy(strProgram + "/Conf/com.vns.users.ini", strUsers);
  QFile::setPermissions(strUsers, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  VNSignInRig::Write(strUsers, remembered);

  VNHostProcess host(folder);
  QVERIFY(host.Start());
  QTRY_VERIFY_WITH_TIMEOUT(m_farm.Requests("/api/user/login").size() == 1, 30000);
  const QJsonObject fields = m_farm.Requests("/api/user/login").at(0).toObject().value("fields").toObject();
  QCOMPARE(fields.value("username").toString(), QString("demo"));
  QCOMPARE(fields.value("password").toString(), QString("demo"));
  // The defaults are seeded only after a successful reply.
  auto seeded = [&strUsers]() {
    QSettings users(strUsers, QSettings::IniFormat);
    return users.value("vns.account.demo/autoupdate").toInt() == 1;
  };
  QTRY_VERIFY_WITH_TIMEOUT(seeded(), 30000);
  QVERIFY2(!host.HasLine("Login failed"), qPrintable(host.Output()));
  host.Stop();
}

// The users file the portal makes from the template is its owner's alone
// from the start.
void tst_AuthClient::portalMakesAPrivateUsersFile()
{
  VNSignInRig rig(m_farm);
  QVERIFY(!QFile::exists(rig.UsersFile()));
  QVERIFY2(rig.Start(), qPrintable(rig.ErrorString()));
  QVERIFY2(rig.Launch(), qPrintable(rig.ErrorString()));
  QTRY_VERIFY(Form() && Form()->isVisible());
  QVERIFY(QFile::exists(rig.UsersFile()));
  QCOMPARE(QFile::permissions(rig.UsersFile()) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                  QFileDevice::ReadOther | QFileDevice::WriteOther),
           QFileDevice::Permissions());
}

QTEST_MAIN(tst_AuthClient)
#include "tst_authclient.moc"
