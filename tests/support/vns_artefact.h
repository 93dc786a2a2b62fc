#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// Leaves a picture of a window in the folder VNS_TEST_ARTEFACTS names (the
// test's own folder below the build's tests/artefacts), for a reader of the
// run; nothing when the variable is unset.
inline void VNSaveArtefact(QWidget* window, const QString& strName)
{
  const QString strFolder = qEnvironmentVariable("VNS_TEST_ARTEFACTS");
  if (strFolder.isEmpty() || !window)
    return;
  QDir().mkpath(strFolder);
  window->grab().save(strFolder + QLatin1Char('/') + strName + QStringLiteral(".png"));
}
