// The transfer page: transfer types, modes and rate limits.

#include "vns_configuration.h"

#include "vns_communicationinterface.h"
#include "vns_configurationcommon.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <cmath>

using namespace VNConfigurationCommon;

namespace {

// Stands in for a stored rate that is missing or not positive. Both users of it still clamp the
// result to the maximum in force, so the rate that ends up on the page can be lower than 512.
const int DEFAULT_TARGET_RATE = 512;

} // namespace

// Only sends the request. The page keeps the types it offers until a reply is handled in
// TriggerAllowedTransferTypeResponse.
void VNConfiguration::GetTransferType()
{
  if (!m_pCommunication)
    return;
  m_pCommunication->AllowedTransferType(m_nCommunicationInstance,
                                        VNParameters{{QStringLiteral("username"), m_strAccount},
                                                     {QStringLiteral("token"), m_strToken},
                                                     {QStringLiteral("include_speed_info"), 1}});
}

// Rebuilds the type list from the reply, fits the stored rates to the service's limits, then
// selects the stored type and reloads the modes. A failed reply changes nothing, and without a
// form there are no widgets to fill.
void VNConfiguration::TriggerAllowedTransferTypeResponse(int nRet, QVariantMap mapData)
{
  if (nRet != 200 || !m_pForm)
    return;
  // "data" of another shape is a broken reply: the offered types stay.
  const QVariant varData = mapData.value(QStringLiteral("data"));
  // A reply without "data" passes this test and becomes an empty map, which leaves FTP as the sole
  // type offered.
  if (varData.isValid() && varData.type() != QVariant::Map)
    return;
  const QVariantMap data = varData.toMap();
  // With the signals connected, clearing reports index -1 and the first item added reports index
  // 0. HandleTransferModeChanged reads both as type 0 and hides the rate pages until the stored
  // type is selected below.
  cmbTransferType->clear();
  // The item data is the type's number: 0 for FTP, 1 for RUXO, 2 for Aspera. Lookup and page
  // choice go by this number, so the order of the rows is free.
  cmbTransferType->addItem(QStringLiteral("FTP"), 0);
  // A limit the service leaves out is no limit; only an explicit 0 pins a
  // rate. A limit that is not a whole number of 0 to NO_RATE_LIMIT is
  // refused and leaves its rate as it was: read as an int, 3000000000 once
  // wrapped negative and 4294967296 became 0, which froze the rate.
  auto limit = [](const QVariantMap& speeds, const char* key, int* pnLimit) {
    const QVariant value = speeds.value(QLatin1String(key));
    if (!value.isValid() || value.isNull()) {
      *pnLimit = NO_RATE_LIMIT;
      return true;
    }
    bool bOk = false;
    // A double holds large numbers intact until the range is checked, so the cast to int below
    // cannot overflow. For example, 1024.5 differs from its floor 1024 and is refused, and -1
    // fails the range test.
    const double dLimit = value.toDouble(&bOk);
    // The range test is written as a negation so that NaN, for which each comparison is false, is
    // refused as well.
    if (!bOk || !(dLimit >= 0 && dLimit <= NO_RATE_LIMIT) || dLimit != std::floor(dLimit))
      return false;
    *pnLimit = int(dLimit);
    return true;
  };
  auto apply = [this, &limit](const QVariantMap& speeds, const char* key, QSpinBox* spinBox, const QString& strKey) {
    int nLimit = 0;
    if (limit(speeds, key, &nLimit))
      ApplyTargetRateLimit(nLimit, spinBox, strKey);
  };
  for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
    // An entry that is no map gives an empty one: its type is still offered, and both of its rates
    // count as unlimited.
    const QVariantMap speeds = it.value().toMap();
    if (it.key() == QLatin1String("TRANSMISSION_TYPE_ASPERA")) {
      cmbTransferType->addItem(QStringLiteral("ASPERA"), 2);
      apply(speeds, "max_upload_speed", spbUploadSpeedA, QStringLiteral("vns.aspera/uploadtargetrate"));
      apply(speeds, "max_download_speed", spbDownloadSpeedA, QStringLiteral("vns.aspera/downloadtargetrate"));
    } else if (it.key() == QLatin1String("TRANSMISSION_TYPE_RUXO")) {
      cmbTransferType->addItem(QStringLiteral("RUXO"), 1);
      apply(speeds, "max_upload_speed", spbUploadSpeedU, QStringLiteral("vns.ruxo/uploadtargetrate"));
      apply(speeds, "max_download_speed", spbDownloadSpeedU, QStringLiteral("vns.ruxo/downloadtargetrate"));
    }
    m_bTransferTypesReceived = true;
  }
  m_nTransferType = Value(m_nUsersHandle, QStringLiteral("vns.transfer/type")).toInt();
  // A stored type that is not offered selects row 0, FTP, in the box, while m_nTransferType keeps
  // the stored number.
  const int nIndex = cmbTransferType->findData(m_nTransferType);
  cmbTransferType->setCurrentIndex(nIndex < 0 ? 0 : nIndex);
  LoadRuxoModes();
  LoadAsperaModes();
}

// Brings the stored rate under a new maximum and writes it back. With a maximum of 300, a stored 0
// first becomes 512 and then 300. A maximum of 0 ends with the rate and the range both at 0.
void VNConfiguration::ApplyTargetRateLimit(int nMaximum, QSpinBox* spinBox, const QString& strKey)
{
  int nStored = Value(m_nUsersHandle, strKey).toInt();
  if (nStored <= 0)
    nStored = DEFAULT_TARGET_RATE;
  if (nStored > nMaximum)
    nStored = nMaximum;
  Write(m_nUsersHandle, strKey, nStored);
  // The range comes first because a spin box cuts setValue to its current range: under an old
  // maximum of 300, a rate of 800 would be shown as 300.
  spinBox->setRange(0, nMaximum);
  spinBox->setValue(nStored);
}

// Shows the stored rate within the spin box's present maximum, which is NO_RATE_LIMIT from InitUi
// until ApplyTargetRateLimit sets another. The store is written only when the value had to be
// corrected.
void VNConfiguration::LoadTargetRate(QSpinBox* spinBox, const QString& strKey)
{
  int nValue = Value(m_nUsersHandle, strKey).toInt();
  bool bCorrected = false;
  // This test precedes the one for the maximum so that the default is clamped too: a stored 0 with
  // a maximum of 300 gives 300, not 512.
  if (nValue < 1) {
    nValue = DEFAULT_TARGET_RATE;
    bCorrected = true;
  }
  if (nValue > spinBox->maximum()) {
    nValue = spinBox->maximum();
    bCorrected = true;
  }
  spinBox->setValue(nValue);
  if (bCorrected)
    Write(m_nUsersHandle, strKey, nValue);
}

void VNConfiguration::HandleTransferModeChanged(int nIndex)
{
  // The index is -1 when the box has been cleared, and that counts as FTP.
  const int nType = nIndex >= 0 && nIndex < cmbTransferType->count() ? cmbTransferType->itemData(nIndex).toInt() : 0;
  if (nType == 0) {
    swtTransmisson->hide();
  } else {
    swtTransmisson->show();
    // FTP has no page, so the pages start with type 1: RUXO is page 0 and Aspera page 1.
    swtTransmisson->setCurrentIndex(nType - 1);
  }
  EnableApply();
}

// Checks the buttons by code, which does not emit clicked(), so HandleRadioButtonChanged is not
// run. A missing mode reads as 0, the default; a mode other than 0 or 1 leaves that direction's
// buttons as they are.
void VNConfiguration::LoadModes(const QString& strGroup, QRadioButton* upDefault, QRadioButton* upHigh,
                                QRadioButton* downDefault, QRadioButton* downHigh, QLabel* tips)
{
  const int nUpload = Value(m_nUsersHandle, strGroup + QStringLiteral("/uploadmode")).toInt();
  if (nUpload == 0) {
    upDefault->setChecked(true);
    tips->hide();
  } else if (nUpload == 1) {
    upHigh->setChecked(true);
    tips->show();
  }
  const int nDownload = Value(m_nUsersHandle, strGroup + QStringLiteral("/downloadmode")).toInt();
  if (nDownload == 0) {
    downDefault->setChecked(true);
    tips->hide();
  } else if (nDownload == 1) {
    downHigh->setChecked(true);
    tips->show();
  }
}

void VNConfiguration::LoadRuxoModes()
{
  LoadModes(QStringLiteral("vns.ruxo"), radUploadDefaultU, radUploadHighU, radDownloadDefaultU, radDownloadHighU,
            lblTipsU);
}

void VNConfiguration::LoadAsperaModes()
{
  LoadModes(QStringLiteral("vns.aspera"), radUploadDefaultA, radUploadHighA, radDownloadDefaultA, radDownloadHighA,
            lblTipsA);
}

// The tip belongs to a whole group, not to one direction. Choosing the default upload therefore
// hides it only if the download is not on high either, and choosing high for one direction shows
// it at once. It needs sender(), so it works only when called through a signal.
void VNConfiguration::HandleRadioButtonChanged()
{
  QObject* button = sender();
  if (button == radUploadDefaultU)
    lblTipsU->setVisible(radDownloadHighU->isChecked());
  else if (button == radDownloadDefaultU)
    lblTipsU->setVisible(radUploadHighU->isChecked());
  else if (button == radUploadHighU || button == radDownloadHighU)
    lblTipsU->show();
  else if (button == radUploadDefaultA)
    lblTipsA->setVisible(radDownloadHighA->isChecked());
  else if (button == radDownloadDefaultA)
    lblTipsA->setVisible(radUploadHighA->isChecked());
  else if (button == radUploadHighA || button == radDownloadHighA)
    lblTipsA->show();
  EnableApply();
}

// Writes the keys that LoadModes and LoadTargetRate read. A direction counts as mode 1 whenever
// its default button is unchecked. The rates need no check here, as the spin boxes already hold
// them within their range.
void VNConfiguration::SaveTransfer(const QString& strGroup, QRadioButton* upDefault, QRadioButton* downDefault,
                                   QSpinBox* up, QSpinBox* down)
{
  Write(m_nUsersHandle, strGroup + QStringLiteral("/uploadmode"), upDefault->isChecked() ? 0 : 1);
  Write(m_nUsersHandle, strGroup + QStringLiteral("/downloadmode"), downDefault->isChecked() ? 0 : 1);
  Write(m_nUsersHandle, strGroup + QStringLiteral("/downloadtargetrate"), down->value());
  Write(m_nUsersHandle, strGroup + QStringLiteral("/uploadtargetrate"), up->value());
}

// The group name must stay the same as in LoadRuxoModes and in the rate keys of
// TriggerAllowedTransferTypeResponse, or saved values would not be found again.
void VNConfiguration::SaveRuxoTransfer()
{
  SaveTransfer(QStringLiteral("vns.ruxo"), radUploadDefaultU, radDownloadDefaultU, spbUploadSpeedU, spbDownloadSpeedU);
}

void VNConfiguration::SaveAsperaTransfer()
{
  SaveTransfer(QStringLiteral("vns.aspera"), radUploadDefaultA, radDownloadDefaultA, spbUploadSpeedA,
               spbDownloadSpeedA);
}
