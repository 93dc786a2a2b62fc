#pragma once

#include <QMetaType>

// Rate settings handed to the RUXO and Aspera paths whenever the settings are
// (re)loaded. Travels by value in queued connections.
struct TRANS_SETTINGS
{
  int nUploadMode = 0;
  int nDownloadMode = 0;
  int nUploadTargetRate = 0;
  int nDownloadTargetRate = 0;
  int nMinRate = 0;
};

Q_DECLARE_METATYPE(TRANS_SETTINGS)
