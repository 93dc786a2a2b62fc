#pragma once

#include "vns_settingsinterface.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

// Returns once the writes waiting in the settings service are saved and
// announced, so that a test can take the file's bytes or go on typing into a
// window that a late reload would reset. The service saves a short while
// after the first waiting write; a marker written through it now is saved
// with the others and announced in the same call.
inline bool VNSettleSettings(VNSettingsInterface* settings, const QString& strFile, int nTimeoutMs)
{
  QVariant handle;
  if (!settings ||
      settings->CreateInstance(handle, VNParameters{{"config", strFile}, {"config_type", 1}}) != VN_RET_OK)
    return false;
  static int s_nMarker = 0;
  QSignalSpy updated(settings, SIGNAL(SettingsUpdated()));
  if (settings->SetValue(handle, QStringLiteral("vns.test/marker"), ++s_nMarker) != VN_RET_OK)
    return false;
  const QByteArray line = "marker=" + QByteArray::number(s_nMarker) + '\n';
  return QTest::qWaitFor(
      [&] {
        QFile file(strFile);
        return updated.count() > 0 && file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
      },
      nTimeoutMs);
}
