// The version page: the installed and the latest version, the updater.

#include "vns_configuration.h"

#include "vns_communicationinterface.h"
#include "vns_configurationcommon.h"
#include "vns_filenames.h"
#include "vns_messageboxinterface.h"
#include "vns_registry.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

using namespace VNConfigurationCommon;

namespace {

// Set by a build macro. The same id finds the uninstall entry, goes to the service as "sid" and is
// handed to the updater, so changing it affects all three.
const char INSTALLER_ID[] = VNS_INSTALLER_ID;
const char BUTTON_CANCEL[] = "btnMessageBox_1";
// On 64-bit Windows the uninstall entries of 32-bit programs are kept under Wow6432Node.
// GetCurrentVersion chooses between the two paths by Is64BitSystem.
const char UNINSTALL_64[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char UNINSTALL_32[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Ends the program after the updater has started, unless m_pQuitCall names another function.
void DefaultQuit()
{
  QCoreApplication::quit();
}

} // namespace

bool VNConfiguration::Is64BitSystem() const
{
  // A preset answer goes before the registry: 1 means 64-bit, 0 and other positive numbers mean
  // not, and a negative number means no answer is set.
  if (m_nIs64BitAnswer >= 0)
    return m_nIs64BitAnswer == 1;
  return VNRegistry::IsAmd64Processor();
}

// Takes the version from the first uninstall entry whose key name contains the installer id, and
// stores it. The result is "0.0.0" when there is no such entry, and empty when there is one but
// its DisplayVersion cannot be read.
QString VNConfiguration::GetCurrentVersion()
{
  QString strVersion = QStringLiteral("0.0.0");
  const QString strRoot = QLatin1String(Is64BitSystem() ? UNINSTALL_64 : UNINSTALL_32);
  const QStringList keys = VNRegistry::SubKeys(VNRegistry::View64, strRoot);
  for (const QString& strKey : keys) {
    if (!strKey.contains(QLatin1String(INSTALLER_ID), Qt::CaseInsensitive))
      continue;
    QString strValue;
    strVersion = VNRegistry::ReadValue(VNRegistry::View64, strRoot + QLatin1Char('\\') + strKey,
                                       QStringLiteral("DisplayVersion"), &strValue)
                     ? strValue
                     : QString();
    break;
  }
  Write(m_nUsersHandle, QStringLiteral("vns.general/version"), strVersion);
  return strVersion;
}

// Sends the fixed version "0.0.0", not the installed one. Whether the answer is newer is decided
// here, in TriggerLatestVersionResponse.
void VNConfiguration::GetLatestVersion()
{
  if (!m_pCommunication)
    return;
  m_pCommunication->GetLatestVersion(m_nCommunicationInstance,
                                     VNParameters{{QStringLiteral("sid"), QLatin1String(INSTALLER_ID)},
                                                  {QStringLiteral("sys"), QStringLiteral("Win32")},
                                                  {QStringLiteral("ver"), QStringLiteral("0.0.0")}});
}

void VNConfiguration::TriggerLatestVersionResponse(int nRet, QVariantMap mapData)
{
  if (!m_pForm)
    return;
  const QVariant varLatest = mapData.value(QStringLiteral("ver"));
  // A "ver" that is no text is a broken reply, shown like a failed one.
  if (nRet != 200 || varLatest.type() == QVariant::List || varLatest.type() == QVariant::Map) {
    // The installed version is shown in place of the latest. m_strLatestVersion and the update
    // button stay as they were.
    lblLatestVersionV->setText(m_strCurrentVersion);
    return;
  }
  // A reply without "ver" gets this far as an empty text. It has no parts to compare, so it counts
  // as not newer and the button is disabled.
  m_strLatestVersion = varLatest.toString();
  lblLatestVersionV->setText(m_strLatestVersion);
  const bool bNewer = IsNewerVersion(m_strCurrentVersion, m_strLatestVersion);
  btnUpdate->setEnabled(bNewer);
  // Automatic updating only spares the user the click on the button: CheckforUpdates still asks
  // before it quits.
  if (bNewer && chkAutoUpdate->isChecked())
    CheckforUpdates();
}

// Compares part by part as numbers, not as text: 1.10.0 is newer than 1.9.0 because 10 is greater
// than 9. A part that is no number counts as 0, and equal versions are not newer.
bool VNConfiguration::IsNewerVersion(const QString& strCurrent, const QString& strLatest)
{
  const QStringList current = strCurrent.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  const QStringList latest = strLatest.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  const int nCount = qMin(current.size(), latest.size());
  for (int i = 0; i < nCount; ++i) {
    const int nCurrent = current.at(i).toInt();
    const int nLatest = latest.at(i).toInt();
    if (nLatest > nCurrent)
      return true;
    // The first differing part decides. Without this return, 1.9.9 would pass as newer than 2.0.5,
    // since its second part is greater.
    if (nLatest < nCurrent)
      return false;
  }
  return false;
}

// Asks the user, starts the updater and quits, in that order. A cancelled question or a failed
// start leaves the program running.
void VNConfiguration::CheckforUpdates()
{
  // Called for its side effect of refreshing the stored version; the returned text is not needed.
  GetCurrentVersion();
  // The property can name another updater; without it the one in the program folder is used.
  QString strProgram = m_properties.value(QStringLiteral("updater_path")).toString();
  if (strProgram.isEmpty())
    strProgram = QDir(ProgramFolder()).filePath(VNProgramFileName(QStringLiteral("vns_updater")));
  const QString strArgument = QStringLiteral("sid=%1").arg(QLatin1String(INSTALLER_ID));
  if (!m_pMessagebox)
    return;
  QString strClicked;
  m_pMessagebox->ShowQueued(strClicked, 4, QString(), QString(), SkinIcon(),
                            Tr("Do you want to quit and update to latest version %1?").arg(m_strLatestVersion),
                            QVariantHash{{QLatin1String(BUTTON_CANCEL), Tr("Cancel")}, {QLatin1String(BUTTON_OK), Tr("Ok")}},
                            false);
  // The box reports the name of the clicked button through strClicked. An answer other than OK, an
  // empty one included, ends the attempt.
  if (strClicked != QLatin1String(BUTTON_OK))
    return;
  // Quitting without a running updater would leave the user with neither.
  if (!QFileInfo(strProgram).isFile() ||
      !QProcess::startDetached(strProgram, QStringList(strArgument), ProgramFolder())) {
    QString strAnswer;
    m_pMessagebox->ShowQueued(strAnswer, 3, QString(), QString(), SkinIcon(),
                              Tr("The updater could not be started: %1").arg(QDir::toNativeSeparators(strProgram)),
                              QVariantHash{{QLatin1String(BUTTON_OK), Tr("Ok")}}, false);
    return;
  }
  (m_pQuitCall ? m_pQuitCall : &DefaultQuit)();
}
